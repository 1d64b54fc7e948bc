/*
 * Shows a type as nested chips, outermost first, one TypeChip per typeChips entry, with each chip
 * building the next one inside itself. Clicking a chip or pressing Enter on it calls openChoices
 * with the chip's depth. That opens a PopupList of primitives, containers, structs and enums, and
 * records openDepth_ so the chip stays highlighted until the popup closes. A chosen entry rebuilds
 * the whole type with replaceChip and hands it to onChange. The chips only change when the caller
 * passes the new type back through setType.
 */
#include "editor/panels/TypePicker.h"

#include "core/engine/Core.h"
#include "editor/canvas/CanvasColors.h"
#include "editor/context/EditorContext.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

namespace lattiscope::editor {

namespace {

constexpr int kPopupWidth = 192;
constexpr int kPopupMaxHeight = 208;

// One chip: its label and, for a container, the chip of its inner type.
class TypeChip : public QWidget {
public:
    // `chips` is the whole chip list; this chip labels chips[depth]. For List<Option<Int>>, the
    // List chip contains the Option chip, which contains the Int chip.
    TypeChip(TypePicker& picker, const std::vector<TypePtr>& chips, size_t depth, QWidget* parent)
        : QWidget(parent), picker_(picker), depth_(depth) {
        setObjectName("type-chip");
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        auto* label = new QLabel(chipLabel(chips[depth]), this);
        label->setStyleSheet("color: white;");
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(4, 1, 4, 1);
        layout->setSpacing(4);
        layout->addWidget(label);
        // The last chip, a non-container type, has no inner chip.
        if (depth + 1 < chips.size()) {
            inner_ = new TypeChip(picker, chips, depth + 1, this);
            layout->addWidget(inner_);
        }
    }

protected:
    bool event(QEvent* event) override {
        // An outer chip's highlight depends on whether the pointer is on its inner chip.
        if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) picker_.update();
        return QWidget::event(event);
    }

    // Gaining or losing focus flips the highlight, so the chip repaints.
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) picker_.openChoices(depth_);
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            picker_.openChoices(depth_);
        else
            QWidget::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the one-pixel antialiased border on pixel centres.
        QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (highlighted()) {
            // A highlighted chip gets the focus colour at 20% alpha as its fill, with a
            // full-strength border.
            QColor fill = colors::kFocus;
            fill.setAlphaF(0.2);
            p.setBrush(fill);
            p.setPen(colors::kFocus);
        } else {
            p.setBrush(Qt::NoBrush);
            p.setPen(QColor(82, 82, 82));
        }
        p.drawRoundedRect(box, 3, 3);
    }

private:
    bool highlighted() const {
        // The chip counts as under the pointer only when the pointer is not on its inner chip. A
        // chip whose popup is open stays highlighted as well.
        bool pointerOnSelf = underMouse() && !(inner_ && inner_->underMouse());
        return pointerOnSelf || hasFocus() || picker_.isOpenAt(depth_);
    }

    TypePicker& picker_;
    size_t depth_;
    TypeChip* inner_ = nullptr;
};

} // namespace

TypePicker::TypePicker(EditorContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName("type-picker");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#type-picker { background: black; border-radius: 4px; }");
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    setFont(mono);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->addStretch();
}

void TypePicker::setType(TypePtr type) {
    // A null type is ignored. A type equal by eq and with the same text keeps the existing chips,
    // so a repeated refresh does not destroy a focused chip.
    if (!type || (type_ && type_->eq(*type) && type_->toString() == type->toString())) return;
    type_ = std::move(type);
    // On the first call chips_ is null and the delete does nothing.
    delete chips_;
    chips_ = new TypeChip(*this, typeChips(type_), 0, this);
    // Inserting at 0 puts the chips before the stretch added in the constructor, keeping them
    // left-aligned.
    static_cast<QHBoxLayout*>(layout())->insertWidget(0, chips_);
}

void TypePicker::openChoices(size_t depth) {
    // With no type, or a depth past the last chip, no popup opens.
    if (!type_ || depth >= typeChips(type_).size()) return;
    auto* popup = new PopupList(choices(depth), kPopupWidth, kPopupMaxHeight, this);
    // Closing the popup clears the open depth and repaints, so the chip's highlight goes away.
    popup->onClosed = [this] {
        openDepth_.reset();
        update();
    };
    // Set before opening so the chip shows as highlighted while its popup is open.
    openDepth_ = depth;
    update();
    popup->open();
}

std::vector<PopupEntry> TypePicker::choices(size_t depth) {
    std::vector<PopupEntry> entries;
    // Each entry captures the depth and its choice. The replacement is computed from type_ at pick
    // time, not at the time the popup opened.
    auto add = [&](const QString& label, TypeChoice choice) {
        entries.push_back(PopupEntry::choice(label, [this, depth, choice] {
            if (!type_) return;
            TypePtr chosen = replaceChip(type_, depth, choice);
            if (onChange) onChange(chosen);
        }));
    };
    entries.push_back(PopupEntry::group("Primitives"));
    add("String", stringType());
    add("Int", intType());
    add("Float", floatType());
    add("Bool", boolType());
    entries.push_back(PopupEntry::group("Containers"));
    // Container entries carry only a kind; replaceChip decides what goes inside.
    add("Option", ContainerKind::Option);
    add("List", ContainerKind::List);
    add("Map", ContainerKind::Map);

    entries.push_back(PopupEntry::group("Structs"));
    const auto& custom = context_.project().customStructs();
    // The "Custom" sub-heading appears only when the project has custom structs.
    if (!custom.empty()) entries.push_back(PopupEntry::subGroup("Custom"));
    for (const auto& [id, def] : custom)
        add(def->name(), structOf(def));
    for (const auto& package : context_.core().packages()) {
        // Packages with no structs add no sub-heading; the same holds for enums below.
        if (package->structs().empty()) continue;
        entries.push_back(PopupEntry::subGroup(package->name()));
        for (const auto& def : package->structs())
            add(def->name(), structOf(def));
    }
    entries.push_back(PopupEntry::group("Enums"));
    for (const auto& package : context_.core().packages()) {
        if (package->enums().empty()) continue;
        entries.push_back(PopupEntry::subGroup(package->name()));
        for (const auto& def : package->enums())
            add(def->name(), enumOf(def));
    }
    return entries;
}

} // namespace lattiscope::editor
