#pragma once

#include "core/engine/Subscription.h"

#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace lattiscope::editor {

class EditorContext;
class SearchField;

// The "Print Output" section: what running graphs print while the panel exists, newest
// first with its arrival time. The search filters entries and highlights its words.
class PrintOutputPanel : public QWidget {
public:
    PrintOutputPanel(EditorContext& context, QWidget* parent = nullptr);

private:
    struct Entry {
        QString text;
        QWidget* widget;
        QLabel* textLabel;
    };

    void add(const QString& text);
    void clear();
    void applySearch();
    void applySearch(const Entry& entry);

    SearchField* search_;
    QVBoxLayout* rows_;
    std::vector<Entry> entries_; // oldest first; shown newest first
    Subscription printed_;
};

} // namespace lattiscope::editor
