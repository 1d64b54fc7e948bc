#pragma once

#include <QLineEdit>
#include <functional>

namespace lattiscope::editor {

// A one-line field over a header for renaming in place. Leaving it commits a non-empty
// text; Enter leaves it. When emptied, it shows `emptyText` at once (a node's schema name).
class RenameField : public QLineEdit {
public:
    RenameField(const QString& text, QString emptyText, QWidget* parent);

    std::function<void(const QString&)> onCommit; // called once, then the field goes

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finish();

    QString emptyText_;
    bool finished_ = false;
};

} // namespace lattiscope::editor
