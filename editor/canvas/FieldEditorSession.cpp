/*
 * Opens one proxied editor widget over a painted field and tears it down again. begin builds the
 * editor for an input's type and places it. For string inputs with a suggestion source, it also
 * places a list of names underneath. Key presses and focus changes from every part of the editor
 * pass through eventFilter, which lets the arrows and Enter pick a name and ends the session when
 * focus leaves. end commits the field by clearing focus and schedules both proxies for deletion.
 */
#include "editor/canvas/FieldEditorSession.h"

#include "editor/canvas/CanvasLayers.h"
#include "editor/canvas/FieldEditors.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QListWidget>
#include <QTimer>

namespace lattiscope::editor {

namespace {
constexpr int kSuggestionDelayMs = 150;
constexpr double kListGap = 4;
constexpr int kListWidth = 208;
constexpr int kListMaxHeight = 192;
} // namespace

FieldEditorSession::FieldEditorSession(CanvasEnvironment& env, QGraphicsScene& scene)
    : env_(env), scene_(scene) {}

FieldEditorSession::~FieldEditorSession() {
    ending_ = true; // the scene deletes the proxies; nothing is written on the way out
}

QWidget* FieldEditorSession::editor() const {
    return proxy_ ? proxy_->widget() : nullptr;
}

std::optional<std::pair<int64_t, QString>> FieldEditorSession::target() const {
    if (!proxy_) return std::nullopt;
    return std::pair(nodeId_, inputId_);
}

void FieldEditorSession::begin(int64_t nodeId, const QString& inputId, FieldKind kind,
                               const QRectF& rect) {
    // Any session already open is ended first, which commits its field.
    end();
    auto* input = pinAs<DataInput>(env_.resolve({nodeId, PinDirection::Input, inputId}));
    // Only data inputs have editable defaults; for any other pin nothing opens.
    if (!input) return;
    nodeId_ = nodeId;
    inputId_ = inputId;
    // The writer captures the environment and the ids, not the session, so a write does not depend
    // on the session still being open.
    auto write = [&env = env_, nodeId, inputId](Value value) {
        env.editDefault(nodeId, inputId, std::move(value));
    };
    // Created before the proxy exists: a start value written now must not end the session.
    auto* container = static_cast<KeyContainer*>(
        createValueEditor(kind, input->type(), input->defaultValue(), write));
    // If no editor comes back, nothing opens and isEditing stays false.
    if (!container) return;
    container->setFixedSize(rect.size().toSize());
    proxy_ = scene_.addWidget(container);
    proxy_->setZValue(layers::kFieldEditor);
    proxy_->setPos(rect.topLeft());
    // Filtering every child lets eventFilter see keys and focus loss from each part, such as the
    // line edit inside an IntEditor.
    for (auto* widget : container->findChildren<QWidget*>())
        widget->installEventFilter(this);
    if (kind == FieldKind::String && input->fetchSuggestions())
        setUpSuggestions(container->control(), input->fetchSuggestions(), rect);
    // Focus goes to the proxy first, then to the container, which hands it on to its control as
    // its focus proxy.
    proxy_->setFocus();
    container->setFocus();
    // The popup opens only once control returns to the event loop, after the proxy has been placed
    // and focused.
    if (auto* combo = qobject_cast<QComboBox*>(container->control()))
        QTimer::singleShot(0, combo, [combo] { combo->showPopup(); });
}

void FieldEditorSession::setUpSuggestions(QWidget* control, const SuggestionsFn& source,
                                          const QRectF& rect) {
    auto* edit = static_cast<QLineEdit*>(control);
    list_ = new QListWidget;
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setFixedWidth(kListWidth);
    listProxy_ = scene_.addWidget(list_);
    listProxy_->setZValue(layers::kFieldEditor);
    // A click on a name leaves the focus in the text: taking it would end the session before
    // the click's release picks the name.
    listProxy_->setFlag(QGraphicsItem::ItemStopsFocusHandling);
    listProxy_->setPos(rect.bottomLeft() + QPointF(0, kListGap));
    listProxy_->hide();
    textChanged_ = false;
    SuggestionCache::Key key{env_.graphId, nodeId_, inputId_};
    // Cached names for this graph, node and input show at once; fresh ones are requested after a
    // 150 ms pause.
    suggestions_ = cache_.cached(key);
    showSuggestions();
    connect(edit, &QLineEdit::textEdited, this, [this] {
        textChanged_ = true;
        showSuggestions();
    });
    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { choose(item->text()); });
    // The timer's context is the list, so the request is dropped if the list is deleted before the
    // timer fires.
    QTimer::singleShot(kSuggestionDelayMs, list_, [this, key, source] {
        cache_.request(key, source, [this, key](const QStringList& answer) {
            // An answer is dropped if it arrives after the session ended or moved to another
            // field.
            if (!list_ || target() != std::pair(key.nodeId, key.inputId)) return;
            suggestions_ = answer;
            showSuggestions();
        });
    });
}

void FieldEditorSession::showSuggestions() {
    if (!list_ || !listProxy_) return;
    auto* edit = qobject_cast<QLineEdit*>(static_cast<KeyContainer*>(editor())->control());
    QStringList shown =
        filterSuggestions(suggestions_, edit ? edit->text() : QString(), textChanged_);
    list_->clear();
    list_->addItems(shown);
    // One row's height per name plus both frame edges, capped at 192: five rows of 20 with a
    // 1-unit frame give 102.
    int rows = list_->sizeHintForRow(0) * int(shown.size()) + 2 * list_->frameWidth();
    list_->setFixedHeight(std::min(kListMaxHeight, rows));
    // A list with no names is hidden rather than shown empty.
    listProxy_->setVisible(!shown.isEmpty());
}

void FieldEditorSession::choose(const QString& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(static_cast<KeyContainer*>(editor())->control()))
        edit->setText(text);
    // The name is written directly, because setText does not emit textEdited and so the editor's
    // own writer never sees it.
    env_.editDefault(nodeId_, inputId_, text);
    end();
}

void FieldEditorSession::end() {
    // ending_ keeps end from running again while focus is cleared and values are written below.
    if (ending_ || !proxy_) return;
    ending_ = true;
    // Losing focus is what commits Int and Float fields.
    if (QWidget* widget = editor(); widget && widget->focusWidget())
        widget->focusWidget()->clearFocus();
    // deleteLater rather than delete, since end can run inside the editor's own handlers, such as
    // a list click through choose.
    proxy_->deleteLater();
    proxy_ = nullptr;
    if (listProxy_) listProxy_->deleteLater();
    listProxy_ = nullptr;
    list_ = nullptr;
    ending_ = false;
}

void FieldEditorSession::follow(std::optional<QRectF> rect) {
    if (!proxy_) return;
    if (!rect) {
        end();
        return;
    }
    proxy_->setPos(rect->topLeft());
    if (listProxy_) listProxy_->setPos(rect->bottomLeft() + QPointF(0, kListGap));
}

bool FieldEditorSession::pickWithKey(int key) {
    if (!list_ || !listProxy_ || !listProxy_->isVisible()) return false;
    int row = list_->currentRow();
    switch (key) {
    case Qt::Key_Down:
        // Clamped to the last row. From no current row (-1), both Down and Up go to row 0.
        list_->setCurrentRow(std::min(row + 1, list_->count() - 1));
        return true;
    case Qt::Key_Up:
        list_->setCurrentRow(std::max(row - 1, 0));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter with no name marked returns false, so the text field gets the key.
        if (!list_->currentItem()) return false;
        choose(list_->currentItem()->text());
        return true;
    default:
        return false;
    }
}

bool FieldEditorSession::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && pickWithKey(static_cast<QKeyEvent*>(event)->key()))
        return true;
    // Focus lost to a popup, such as the combo's list, does not end the session.
    if (event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        // Focus may only be moving between the editor's own parts.
        QTimer::singleShot(0, this, [this] {
            if (proxy_ && scene_.focusItem() != proxy_) end();
        });
    }
    // Every event still goes on to its target; only keys that pickWithKey used are consumed.
    return QObject::eventFilter(watched, event);
}

} // namespace lattiscope::editor
