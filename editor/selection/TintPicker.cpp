/*
 * Offers a fixed grid of swatches, six per row, and a Custom button that opens a colour dialog.
 * Clicking either goes through pick, which marks the matching swatch with setColour and then calls
 * onPick. setColour on its own only updates the marks and the colour the dialog starts from, so a
 * caller can show a colour without a pick being reported.
 */
#include "editor/selection/TintPicker.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QToolButton>

namespace lattiscope::editor {

namespace {
constexpr int kColumns = 6;
constexpr int kSwatchSize = 22;
} // namespace

const std::vector<QColor>& TintPicker::swatchColours() {
    // The list is built once on first use and shared by every picker; swatches_ is filled in the
    // same order, so index i in both refers to the same colour.
    static const std::vector<QColor> colours{
        QColor("#ffffff"), QColor("#9ca3af"), QColor("#ef4444"), QColor("#f97316"),
        QColor("#eab308"), QColor("#22c55e"), QColor("#14b8a6"), QColor("#06b6d4"),
        QColor("#3b82f6"), QColor("#6366f1"), QColor("#a855f7"), QColor("#ec4899")};
    return colours;
}

TintPicker::TintPicker(QWidget* parent) : QWidget(parent), custom_(new QToolButton(this)) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(6);
    const std::vector<QColor>& colours = swatchColours();
    for (size_t i = 0; i < colours.size(); ++i) {
        auto* swatch = new QToolButton(this);
        swatch->setFixedSize(kSwatchSize, kSwatchSize);
        swatch->setCheckable(true);
        swatch->setToolTip(colours[i].name());
        swatch->setAccessibleName(colours[i].name());
        // The marked swatch wears a ring in the text colour.
        swatch->setStyleSheet(QString("QToolButton { background: %1; border: 1px solid"
                                      " rgba(0, 0, 0, 120); border-radius: 4px; }"
                                      "QToolButton:checked { border: 2px solid white; }")
                                  .arg(colours[i].name()));
        connect(swatch, &QToolButton::clicked, this, [this, colour = colours[i]] { pick(colour); });
        grid->addWidget(swatch, int(i) / kColumns, int(i) % kColumns);
        swatches_.push_back(swatch);
    }
    custom_->setText("Custom...");
    custom_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(custom_, &QToolButton::clicked, this, [this] { chooseCustom(); });
    // The Custom button goes on the first row after the swatches and spans all columns: with
    // twelve colours, (12 + 5) / 6 gives row 2.
    grid->addWidget(custom_, int(colours.size() + kColumns - 1) / kColumns, 0, 1, kColumns,
                    Qt::AlignLeft);
}

void TintPicker::setColour(const QColor& colour) {
    colour_ = colour;
    const std::vector<QColor>& colours = swatchColours();
    for (size_t i = 0; i < colours.size(); ++i)
        swatches_[i]->setChecked(colours[i].rgb() == colour.rgb());
}

void TintPicker::pick(const QColor& colour) {
    setColour(colour);
    if (onPick) onPick(colour);
}

void TintPicker::chooseCustom() {
    QColorDialog dialog(colour_, window());
    dialog.setWindowTitle("Tint");
    dialog.setOptions(QColorDialog::DontUseNativeDialog);
    // A cancelled dialog or an invalid colour changes nothing.
    if (dialog.exec() == QDialog::Accepted && dialog.selectedColor().isValid())
        pick(dialog.selectedColor());
}

} // namespace lattiscope::editor
