/*
 * Gathers printed text from the core's print subscription, one widget per print with the local
 * time above the text. New widgets go to the top of the rows, while entries_ keeps the order of
 * arrival, and the current search is applied to each new entry at once. Each change of the search
 * reruns the filter over every entry: it hides entries that do not match and renders the
 * highlights again for those that do. Clearing deletes every entry's widget.
 */
#include "editor/panels/PrintOutputPanel.h"

#include "core/engine/Core.h"
#include "editor/context/EditorContext.h"
#include "editor/panels/IconButton.h"
#include "editor/panels/PanelLayout.h"
#include "editor/panels/PrintHighlight.h"
#include "editor/panels/TextField.h"
#include "editor/panels/WordFilter.h"

#include <QLabel>
#include <QLocale>
#include <QTime>
#include <QVBoxLayout>

namespace lattiscope::editor {

namespace {
QString localeTime(const QTime& time) {
    // The long format without the time zone, as a clock shows it.
    QLocale locale = QLocale::system();
    // Removing 't' drops the time-zone field: "h:mm:ss AP t" becomes "h:mm:ss AP".
    QString format = locale.timeFormat(QLocale::LongFormat).remove('t').trimmed();
    return locale.toString(time, format);
}
} // namespace

PrintOutputPanel::PrintOutputPanel(EditorContext& context, QWidget* parent)
    : QWidget(parent), search_(new SearchField(this)), rows_(new QVBoxLayout) {
    auto* trash = new IconButton(PanelIcon::Trash, "Clear print output", this);
    trash->setObjectName("clear");
    setUpPanelLayout(this, {search_, trash}, rows_);
    connect(search_, &QLineEdit::textChanged, this, [this] { applySearch(); });
    connect(trash, &QToolButton::clicked, this, [this] { clear(); });
    printed_ = context.core().printSubscribe([this](const QString& text) { add(text); });
}

void PrintOutputPanel::add(const QString& text) {
    auto* widget = new QWidget(this);
    widget->setObjectName("print-entry");
    auto* time = new QLabel(localeTime(QTime::currentTime()), widget);
    time->setObjectName("print-time");
    time->setStyleSheet("color: grey; font-size: 10px;");
    auto* label = new QLabel(widget);
    label->setObjectName("print-text");
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(0);
    layout->addWidget(time);
    layout->addWidget(label);
    // Inserting at index 0 puts the newest print first.
    rows_->insertWidget(0, widget);
    entries_.push_back({text, widget, label});
    applySearch(entries_.back());
}

void PrintOutputPanel::clear() {
    for (const Entry& entry : entries_)
        delete entry.widget;
    entries_.clear();
}

void PrintOutputPanel::applySearch() {
    for (const Entry& entry : entries_)
        applySearch(entry);
}

void PrintOutputPanel::applySearch(const Entry& entry) {
    const QString search = search_->text();
    bool shown = matchesSearch(search, entry.text);
    entry.widget->setVisible(shown);
    // A hidden entry keeps its old highlights until a later search shows it and renders it again.
    if (shown) entry.textLabel->setText(highlightedHtml(entry.text, highlightTerms(search)));
}

} // namespace lattiscope::editor
