#pragma once

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

struct _XDisplay;

namespace lattiscope::testing {

// A private X server (Xvfb) for tests that drive real windows with real X input events.
// Tests skip, saying why, where Xvfb is missing.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Empty when the server runs; otherwise why it could not be started.
    const QString& failure() const { return failure_; }
    // ":N", for the DISPLAY of the programs under test.
    const QString& displayName() const { return displayName_; }
    _XDisplay* display() const { return display_; }

private:
    QProcess xvfb_;
    QString failure_, displayName_;
    _XDisplay* display_ = nullptr;
};

// Finds a program's top-level window and sends it real pointer and key events through XTest,
// as a user's hardware would. Positions are relative to the window's top-left corner.
class XWindowDriver {
public:
    explicit XWindowDriver(XServer& server) : server_(server) {}

    // Waits for a mapped top-level window with this title (or it with the unsaved mark, "*");
    // gives it the input focus.
    bool findWindow(const QString& title, int timeoutMs = 20000);
    // Waits for a mapped top-level window other than the program's own and those given (a
    // dialog the program opens) and gives it the input focus: keys sent before it shows would
    // reach the window under it. Returns it, or 0 on time-out.
    unsigned long waitForDialog(const std::vector<unsigned long>& seen = {}, int timeoutMs = 20000);

    void moveTo(QPoint point);
    void click(QPoint point, int button = 1);
    // Presses the left button at one point, moves in steps to the other and releases there.
    void drag(QPoint from, QPoint to, int steps = 10);
    // A key by its X keysym name ("BackSpace", "Left", "z"), with modifier names held
    // ("Control_L", "Shift_L").
    void key(const char* keysymName, std::initializer_list<const char*> modifiers = {});
    void type(const QString& asciiText);
    // Takes the keyboard from the window, as when the user turns to another program: the
    // pointer goes to the screen's corner, over no window, and the focus follows it.
    void focusElsewhere();
    // Asks the window to close, as a window manager's close button does.
    void close();
    // Minimises the window as a window manager does: marks it iconic and unmaps it.
    void minimize();

    // The window's title as the window manager shows it.
    QString title() const;
    // Where the window's top-left corner is on the screen.
    QPoint screenOrigin() const;
    // The window's current picture.
    QImage grab() const;
    // The whole screen's: the window with the dialogs it opened.
    QImage grabScreen() const;
    // Waits until the window has answered the input so far and drawn the result: the picture
    // stays the same over consecutive looks.
    void settle(int timeoutMs = 5000) const;

private:
    void flush() const;
    QImage grabWindow(unsigned long window) const;
    // Waits for a mapped top-level window that passes the test; focuses it.
    unsigned long waitForTopLevel(const std::function<bool(unsigned long)>& wanted, int timeoutMs);

    XServer& server_;
    unsigned long window_ = 0;
};

} // namespace lattiscope::testing
