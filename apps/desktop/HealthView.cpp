/*
 * A dialog listing each connection's state and its times away, then the last hour's failed runs
 * grouped by graph, each with a button to show the run. The whole list is rebuilt when the dialog
 * is shown, and again while it is visible whenever the health log changes. The connection and run
 * buttons report through onOpenConnections and onShowRun.
 */
#include "apps/desktop/HealthView.h"

#include "packages/kit/ConnectionState.h"
#include "packages/kit/HealthLog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <map>

namespace lattiscope {

namespace {

// Wrapped and selectable with the mouse, so the text can be copied.
QLabel* textRow(const QString& text, QWidget* parent, const char* style = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (style) label->setStyleSheet(style);
    return label;
}

QLabel* heading(const QString& text, QWidget* parent) {
    return textRow(text, parent, "font-weight: bold; font-size: 14px; margin-top: 8px;");
}

QString clock(const QDateTime& at) {
    // Shown in local time to the second.
    return at.toLocalTime().toString("HH:mm:ss");
}

} // namespace

HealthView::HealthView(HealthLog& log, QWidget* parent)
    : QDialog(parent), log_(log), rows_(nullptr) {
    setObjectName("health");
    setWindowTitle("Health");
    resize(560, 480);
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    rows_ = new QVBoxLayout(content);
    rows_->setAlignment(Qt::AlignTop);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    // A single-shot timer with no delay turns several changes in one pass of the event loop into
    // one rebuild.
    refresh_.setSingleShot(true);
    refresh_.setInterval(0);
    connect(&refresh_, &QTimer::timeout, this, [this] { refresh(); });
    changed_ = log_.changed().connect([this] {
        // A hidden dialog is not rebuilt; showEvent rebuilds it when it appears.
        if (isVisible()) refresh_.start();
    });
}

void HealthView::showEvent(QShowEvent* event) {
    refresh();
    QDialog::showEvent(event);
}

void HealthView::refresh() {
    QWidget* content = rows_->parentWidget();
    // Removes every row, deleting both its widget and its layout item, before building again.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    rows_->addWidget(heading("Connections", content));
    if (ConnectionStatus::identified().empty())
        rows_->addWidget(textRow("No connection is set up.", content, "color: grey;"));
    for (const ConnectionStatus* connection : ConnectionStatus::identified()) {
        const ConnectionState& state = connection->state();
        // Peer and address are escaped because the row is shown as rich text.
        QString line = "<b>" + connection->peer().toHtmlEscaped() + "</b>";
        if (!connection->address().isEmpty())
            line += " at " + connection->address().toHtmlEscaped();
        line += ": " + describe(state).toHtmlEscaped();
        if (state.lastMessageAt.isValid()) line += " · last message " + clock(state.lastMessageAt);
        auto* row = textRow(line, content);
        row->setTextFormat(Qt::RichText);
        rows_->addWidget(row);
        for (const AwayWindow& window : connection->awayWindows())
            rows_->addWidget(textRow(awayText(*connection, window), content,
                                     window.until ? "color: #f0b040; margin-left: 12px;"
                                                  : "color: #ff6060; margin-left: 12px;"));
    }
    auto* connections = new QPushButton("Open Connections", content);
    connect(connections, &QPushButton::clicked, this, [this] {
        if (onOpenConnections) onOpenConnections();
    });
    rows_->addWidget(connections, 0, Qt::AlignLeft);

    rows_->addWidget(heading("Failed runs in the last hour", content));
    const std::vector<RunFailure> failures = log_.recentFailures();
    if (failures.empty())
        rows_->addWidget(textRow("No run failed in the last hour.", content, "color: grey;"));
    // The map sorts the groups by graph name.
    std::map<QString, std::vector<const RunFailure*>> byGraph;
    for (const RunFailure& failure : failures)
        byGraph[failure.graphName].push_back(&failure);
    for (const auto& [graph, list] : byGraph) {
        // For example "Intro: 3 failed".
        rows_->addWidget(textRow(QString("%1: %2 failed").arg(graph).arg(list.size()), content,
                                 "font-weight: bold; margin-top: 4px;"));
        // Within a graph, failures are listed in the reverse of the log's order.
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            const RunFailure& failure = **it;
            auto* line = new QWidget(content);
            auto* layout = new QHBoxLayout(line);
            layout->setContentsMargins(12, 0, 0, 0);
            QString text = clock(failure.at) + " " + failure.event;
            if (!failure.node.isEmpty()) text += " → " + failure.node;
            layout->addWidget(textRow(text + ": " + failure.error, line), 1);
            auto* show = new QPushButton("Show", line);
            show->setObjectName("show-run");
            connect(show, &QPushButton::clicked, this, [this, show, run = failure.run] {
                // onShowRun answers false when the run can no longer be shown; the button is then
                // disabled and its tooltip says why.
                if (onShowRun && !onShowRun(run)) {
                    show->setEnabled(false);
                    show->setToolTip("The run is no longer in the Runs list");
                }
            });
            layout->addWidget(show);
            rows_->addWidget(line);
        }
    }
    // Failures the log no longer holds are only counted.
    if (log_.failuresDropped() > 0)
        rows_->addWidget(
            textRow(QString("%1 earlier failures are not listed.").arg(log_.failuresDropped()),
                    content, "color: grey;"));
}

} // namespace lattiscope
