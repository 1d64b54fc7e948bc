#include "apps/desktop/WindowKeyFilter.h"

#include "packages/kit/WindowKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace lattiscope;

namespace {

// The filter on the application, with what it handed on.
struct WindowKeyFilterTest : ::testing::Test {
    WindowKeys keys;
    WindowKeyFilter filter{keys};
    QStringList seen;
    Subscription pressed = keys.pressed.connect([this](const QString& k) { seen << "+" + k; });
    Subscription released = keys.released.connect([this](const QString& k) { seen << "-" + k; });

    WindowKeyFilterTest() { qApp->installEventFilter(&filter); }
};

} // namespace

// A key travels from the window to the focused widget and its parents: it counts once.
TEST_F(WindowKeyFilterTest, EachKeyOfAWindowIsHandedOnOnceWithItsText) {
    QWidget window;
    auto* field = new QLineEdit(&window);
    window.show();
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::keyClick(window.windowHandle(), Qt::Key_Q, Qt::NoModifier);
    QTest::keyClick(window.windowHandle(), 'A', Qt::ShiftModifier);
    // Shift itself produces no text.
    EXPECT_EQ(seen, QStringList({"+q", "-q", "+", "+A", "-A", "-"}));
    EXPECT_EQ(field->text(), "qA"); // the filter takes nothing away
}

TEST_F(WindowKeyFilterTest, AHeldKeyRepeatsItsPressOnly) {
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease, QEvent::KeyPress}) {
        QKeyEvent repeat(type, Qt::Key_W, Qt::NoModifier, "w", /*autorep=*/true);
        QCoreApplication::sendEvent(window.windowHandle(), &repeat);
    }
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_W, Qt::NoModifier, "w");
    QCoreApplication::sendEvent(window.windowHandle(), &release);
    EXPECT_EQ(seen, QStringList({"+w", "+w", "-w"}));
}
