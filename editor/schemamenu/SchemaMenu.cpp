/*
 * A pop-up node menu that is a view over a SchemaMenuModel. The model holds the items, the active
 * index and which groups are open, and the widget mirrors them. Search text goes to the model, and
 * refill rebuilds the list rows, so row i is always model item i. Hovering, arrow keys and Tab
 * move the active item. Clicks and Enter go through choose, which toggles groups itself and passes
 * every other item to onChoose. The PopUpEffect plays its entrance each time the menu is shown.
 */
#include "editor/schemamenu/SchemaMenu.h"

#include "core/schemas/NodeSchema.h"
#include "core/schemas/Package.h"
#include "editor/canvas/NodeLayout.h"
#include "editor/schemamenu/PopUpEffect.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QVBoxLayout>

namespace lattiscope::editor {

namespace {

constexpr int kWidth = 320, kHeight = 480;
constexpr double kCornerRadius = 12;

// A 12-pixel dot in the schema's header colour, after the 16-pixel indent of schema items.
QIcon indentedDot(const QColor& colour) {
    // 28 pixels wide: a 16-pixel indent, then the 12-pixel dot. This matches the icon size set on
    // the list.
    QPixmap pixmap(28, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(16, 0, 12, 12);
    return QIcon(pixmap);
}

} // namespace

SchemaMenu::SchemaMenu(SchemaMenuModel model, QWidget* parent)
    : QFrame(parent), model_(std::move(model)), search_(new QLineEdit(this)),
      list_(new QListWidget(this)), description_(new QLabel(this)) {
    setObjectName("schema-menu");
    setFixedSize(kWidth, kHeight);
    setStyleSheet("#schema-menu { background: rgb(23, 23, 23); border: 1px solid black;"
                  " border-radius: 12px; }"
                  "QListWidget { background: transparent; border: none; color: white; }"
                  "QListWidget::item:selected { background: rgba(255, 255, 255, 40); }"
                  "QLabel { color: rgb(190, 190, 190); }");
    // size() is already the fixed 320 × 480 here, so the shadow is made once for the final panel.
    effect_ = new PopUpEffect(size(), kCornerRadius, this);
    setGraphicsEffect(effect_);

    search_->setPlaceholderText("Search Nodes...");
    search_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    list_->setMouseTracking(true);
    list_->setIconSize(QSize(28, 12));
    // The list never takes focus, so typed keys stay in the search field and pass through its
    // event filter.
    list_->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(search_);
    layout->addWidget(list_);
    description_->setWordWrap(true);
    description_->setMinimumHeight(description_->fontMetrics().lineSpacing() * 3);
    description_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(description_);

    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        model_.setSearch(text);
        refill();
    });
    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { choose(size_t(list_->row(item))); });
    connect(list_, &QListWidget::itemEntered, this, [this](QListWidgetItem* item) {
        // Scrolling after a keyboard move must not steal the active item.
        if (sinceKeyboardMove_.isValid() && sinceKeyboardMove_.elapsed() < 2) return;
        model_.setActive(size_t(list_->row(item)));
        showActive(false);
    });
    // Keys typed in the search field reach handleKey first, through eventFilter.
    search_->installEventFilter(this);
    refill();
    search_->setFocus();
}

bool SchemaMenu::isEntering() const {
    return effect_->isEntering();
}

void SchemaMenu::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    effect_->enter();
}

void SchemaMenu::refill() {
    list_->clear();
    for (const auto& entry : model_.items()) {
        auto* item = new QListWidgetItem(list_);
        switch (entry.kind) {
        case SchemaMenuItem::Kind::AddCommentBox:
            item->setText("Add Comment Box");
            break;
        case SchemaMenuItem::Kind::Group:
            // The chevron turns a quarter when the group is open.
            item->setText(QString(entry.open ? "▾ " : "▸ ") + entry.package->name());
            break;
        case SchemaMenuItem::Kind::Schema:
            item->setText(entry.schema->name);
            item->setToolTip(entry.schema->description);
            item->setIcon(indentedDot(headerColorFor(*entry.schema)));
            break;
        }
    }
    // Reselects the model's active item without scrolling. rebuild has already cleared an active
    // index that fell past the end.
    showActive(false);
}

void SchemaMenu::showActive(bool centre) {
    auto active = model_.active();
    // Only schema items carry a description. Comment-box and group rows leave the label empty.
    const NodeSchema* schema = active ? model_.items()[*active].schema : nullptr;
    description_->setText(schema ? schema->description : QString());
    if (!active) {
        list_->clearSelection();
        return;
    }
    QListWidgetItem* item = list_->item(int(*active));
    list_->setCurrentItem(item);
    // Only keyboard moves centre the item. Hover leaves the scroll alone, so the list does not
    // jump under the mouse.
    if (centre) list_->scrollToItem(item, QAbstractItemView::PositionAtCenter);
}

void SchemaMenu::choose(size_t index) {
    // An index past the end, for example from a stale click, is ignored.
    if (index >= model_.items().size()) return;
    // Copied, because toggleGroup clears and rebuilds the model's items.
    SchemaMenuItem item = model_.items()[index];
    if (item.kind == SchemaMenuItem::Kind::Group) {
        model_.toggleGroup(item.package);
        refill();
        return;
    }
    if (onChoose) onChoose(item);
}

bool SchemaMenu::handleKey(int key, Qt::KeyboardModifiers modifiers) {
    // Either Control or Meta counts as the modifier for the search shortcut.
    bool ctrl = modifiers & (Qt::ControlModifier | Qt::MetaModifier);
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Down:
        // next and previous wrap around the ends of the list.
        model_.next();
        break;
    case Qt::Key_Backtab:
    case Qt::Key_Up:
        model_.previous();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto active = model_.active()) choose(*active);
        // Enter is consumed even when no item is active.
        return true;
    case Qt::Key_Escape:
        if (onClose) onClose();
        return true;
    case Qt::Key_F:
        // A plain F is not handled, so it is typed into the search field.
        if (!ctrl) return false;
        search_->setFocus();
        return true;
    default:
        return false;
    }
    // Only the four movement keys get here. They stamp the time that hover checks against, and
    // scroll the new active item to the middle.
    sinceKeyboardMove_.start();
    showActive(true);
    return true;
}

bool SchemaMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Keys that handleKey does not take go on to the line edit as usual.
        if (handleKey(key->key(), key->modifiers())) return true;
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace lattiscope::editor
