#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <vector>

class QToolButton;

namespace lattiscope::editor {

// A compact colour choice for a narrow sidebar: a grid of swatches, the shown colour's one
// marked, and "Custom..." opening the full colour dialog as a window of its own.
class TintPicker : public QWidget {
public:
    explicit TintPicker(QWidget* parent = nullptr);

    // The swatches' colours, in their order on the grid.
    static const std::vector<QColor>& swatchColours();

    // Shows the colour without reporting it as a pick.
    void setColour(const QColor& colour);
    const QColor& colour() const { return colour_; }
    // The swatch at that index, as a user clicks it.
    QToolButton* swatch(size_t index) const { return swatches_[index]; }
    QToolButton* customButton() const { return custom_; }

    std::function<void(const QColor&)> onPick;

private:
    void pick(const QColor& colour);
    void chooseCustom();

    QColor colour_;
    std::vector<QToolButton*> swatches_;
    QToolButton* custom_;
};

} // namespace lattiscope::editor
