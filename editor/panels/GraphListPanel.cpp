#include "editor/panels/GraphListPanel.h"

#include "core/Project.h"
#include "editor/context/EditorContext.h"

#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace lattiscope::editor {

GraphListPanel::GraphListPanel(EditorContext& context, QWidget* parent)
    : QWidget(parent), context_(context), list_(new QListWidget(this)) {
    list_->setObjectName("graph-list");
    list_->setFrameShape(QFrame::NoFrame);
    auto* create = new QPushButton("New Graph", this);
    create->setObjectName("new-graph");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(list_);
    layout->addWidget(create);

    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        context_.openGraph(item->data(Qt::UserRole).toLongLong());
    });
    connect(create, &QPushButton::clicked, this, [this] {
        Project& project = context_.project();
        int64_t id;
        {
            auto change = project.change();
            id = project.createGraph().id();
        }
        context_.openGraph(id);
        context_.save();
    });
    stopSettled_ = context_.project().settled().connect([this] { refresh(); });
    refresh();
}

GraphListPanel::~GraphListPanel() {
    stopSettled_();
}

void GraphListPanel::refresh() {
    list_->clear();
    for (const auto& [id, graph] : context_.project().graphs()) {
        auto* item = new QListWidgetItem(graph->name(), list_);
        item->setData(Qt::UserRole, qint64(id));
    }
}

} // namespace lattiscope::editor
