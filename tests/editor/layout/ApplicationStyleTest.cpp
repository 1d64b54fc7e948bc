/*
 * Checks that applyApplicationStyle gives the application a dark look whose text stays readable.
 * The anonymous helpers turn colours into relative luminance and contrast ratios, and one averages
 * luminance over a grabbed image. Each test calls applyApplicationStyle on qApp itself, so the
 * tests do not depend on the order they run in. The first test compares palette colours. The other
 * two render real widgets offscreen and measure their pixels.
 */
#include "editor/layout/ApplicationStyle.h"

#include "core/engine/Core.h"
#include "core/schemas/Package.h"
#include "editor/canvas/RenameField.h"
#include "editor/schemamenu/SchemaMenu.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>

using namespace lattiscope;
using namespace lattiscope::editor;

namespace {

// Each 0..1 channel is turned into linear light: linearly below 0.03928, and by the 2.4 power
// curve above it. Green weighs most. Black gives 0 and white gives 1.
double luminance(const QColor& c) {
    auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The lighter luminance is divided by the darker, each offset by 0.05. The ratio runs from 1 for
// equal colours to 21 for white on black, since (1 + 0.05) / (0 + 0.05) = 21.
double contrast(const QColor& a, const QColor& b) {
    double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double meanLuminance(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += luminance(image.pixelColor(x, y));
    return sum / (image.width() * image.height());
}

} // namespace

// Body text roles need a ratio of 4.5 against their background, while placeholder and bright text
// need only 3.
TEST(ApplicationStyle, EveryTextRoleReadsAgainstItsBackground) {
    applyApplicationStyle(*qApp);
    QPalette palette = QApplication::palette();
    struct Case {
        QPalette::ColorRole text, background;
        double least;
    } cases[] = {
        {QPalette::WindowText, QPalette::Window, 4.5},
        {QPalette::Text, QPalette::Base, 4.5},
        {QPalette::ButtonText, QPalette::Button, 4.5},
        {QPalette::HighlightedText, QPalette::Highlight, 4.5},
        {QPalette::ToolTipText, QPalette::ToolTipBase, 4.5},
        {QPalette::Text, QPalette::AlternateBase, 4.5},
        {QPalette::PlaceholderText, QPalette::Base, 3},
        {QPalette::BrightText, QPalette::Base, 3},
    };
    // Active and Inactive groups are checked against the whole table, while the Disabled group is
    // checked only for window text, at 3.
    for (auto group : {QPalette::Active, QPalette::Inactive})
        for (const Case& c : cases)
            EXPECT_GE(contrast(palette.color(group, c.text), palette.color(group, c.background)),
                      c.least)
                << "role " << c.text << " on " << c.background << " in group " << group;
    EXPECT_GE(contrast(palette.color(QPalette::Disabled, QPalette::WindowText),
                       palette.color(QPalette::Disabled, QPalette::Window)),
              3);
}

// Dialogs, text boxes and the field renaming a node on the canvas follow the dark look
// instead of the platform's light default.
TEST(ApplicationStyle, DialogsAndTextFieldsAreDark) {
    applyApplicationStyle(*qApp);
    QMessageBox question(QMessageBox::Question, "Lattiscope",
                         "Would you like to save this project?",
                         QMessageBox::Yes | QMessageBox::No);
    QPlainTextEdit box("[]");
    box.resize(200, 80);
    RenameField rename("Print", "Print", nullptr);
    // ensurePolished applies the style before grab renders the widget. A mean luminance under 0.1
    // means nearly every pixel is dark.
    for (QWidget* widget : std::initializer_list<QWidget*>{&question, &box, &rename}) {
        widget->ensurePolished();
        QImage picture = widget->grab().toImage();
        EXPECT_LT(meanLuminance(picture), 0.1) << widget->metaObject()->className();
    }
}

// A scroll bar's groove is as dark as the panel it sits in, as in the schema menu: the light
// grey one the style draws by default stands out against the theme.
TEST(ApplicationStyle, ScrollBarGroovesAreDark) {
    applyApplicationStyle(*qApp);
    // The 60 schemas are all named "Node i", so the search "node" keeps every one of them listed.
    Core core; // more schemas than the schema menu shows at once
    core.registerPackage([](Core&) {
        auto package = std::make_unique<Package>("Many");
        for (int i = 0; i < 60; ++i) {
            NodeSchema schema;
            schema.name = "Node " + QString::number(i);
            schema.kind = SchemaKind::Pure;
            schema.runNow = [](RunArgs&) {};
            package->createSchema(std::move(schema));
        }
        return package;
    });
    SchemaMenu menu(SchemaMenuModel(core, std::nullopt));
    menu.searchField()->setText("node");
    menu.show();
    QScrollBar* bar = menu.list()->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    QImage picture = bar->grab().toImage();
    // Each pixel colour is counted, and the colour covering most of the bar is taken as the
    // groove.
    std::map<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ++counts[picture.pixel(x, y)];
    QColor groove = QColor::fromRgb(
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first);
    // The groove may be no lighter than the palette's Window colour.
    EXPECT_LE(groove.lightness(), QApplication::palette().color(QPalette::Window).lightness())
        << groove.name().toStdString();
}
