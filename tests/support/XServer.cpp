/*
 * Starts a private Xvfb, learns its display number through a pipe, and opens an Xlib connection to
 * it. Any failed step leaves a reason in failure_. XWindowDriver polls the root window's children
 * for a top-level window it wants, fakes pointer and key input through XTest, and reads window
 * pictures back with XGetImage. Its actions end with XSync, so the server has handled each request
 * before the test looks at the result. With no window manager running, the driver does the
 * manager's parts itself: focus, close requests and iconic state.
 */
#include "XServer.h"

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QThread>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace lattiscope::testing {

namespace {

// Windows come and go between listing them and asking about them (a dialog closing, the
// program's own short-lived windows): such a request fails with BadWindow, which the caller
// reads as "not there". Xlib's default handler would end the test program instead.
int ignoreVanishedWindows(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow) return 0;
    char text[256];
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X error: %s (request %d)\n", text, int(error->request_code));
    // Other errors are printed but also ignored, so the test keeps running and sees the failed
    // call's result.
    return 0;
}

// Reads the display number Xvfb writes to the descriptor once it accepts connections.
QString readDisplayNumber(int fd, int timeoutMs) {
    QByteArray text;
    QDeadlineTimer deadline(timeoutMs);
    // Reads one byte at a time until a newline, EOF, error or deadline. Only a complete line such
    // as "1\n" yields a number ("1"); anything else gives an empty string.
    while (!text.endsWith('\n') && !deadline.hasExpired()) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(deadline.remainingTime())) <= 0) break;
        char c;
        if (read(fd, &c, 1) != 1) break;
        text += c;
    }
    return text.endsWith('\n') ? QString::fromLatin1(text.trimmed()) : QString();
}

QString windowTitle(Display* display, Window window) {
    XTextProperty property{};
    if (!XGetWMName(display, window, &property) || !property.value) return {};
    QString title =
        QString::fromUtf8(reinterpret_cast<const char*>(property.value), int(property.nitems));
    XFree(property.value);
    return title;
}

} // namespace

XServer::XServer() {
    QString program = QStandardPaths::findExecutable("Xvfb");
    if (program.isEmpty()) {
        failure_ = "Xvfb is not installed (scripts/install-deps installs it)";
        return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        failure_ = "cannot make a pipe for Xvfb";
        return;
    }
    // Only the write end is passed to Xvfb through -displayfd; the read end is closed on exec, so
    // Xvfb does not hold it.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    xvfb_.setProgram(program);
    // -nolisten tcp keeps the server off the network. -noreset stops it from resetting when its
    // last client disconnects.
    xvfb_.setArguments({"-displayfd", QString::number(fds[1]), "-screen", "0", "1280x800x24",
                        "-nolisten", "tcp", "-noreset"});
    xvfb_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test program that crashes or is killed takes its X server with it.
    xvfb_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    xvfb_.start();
    // The parent drops its copy of the write end. If Xvfb exits, the read then sees EOF and
    // returns at once instead of waiting out the time-out.
    close(fds[1]);
    QString number = xvfb_.waitForStarted(5000) ? readDisplayNumber(fds[0], 15000) : QString();
    close(fds[0]);
    if (number.isEmpty()) {
        failure_ = "Xvfb did not start";
        return;
    }
    displayName_ = ":" + number;
    display_ = XOpenDisplay(displayName_.toLatin1().constData());
    if (!display_) {
        failure_ = "cannot connect to Xvfb at " + displayName_;
        return;
    }
    // The handler is process-wide, so it covers every display the test opens.
    XSetErrorHandler(ignoreVanishedWindows);
    int event, error, major, minor;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor))
        failure_ = "the X server has no XTest extension";
}

XServer::~XServer() {
    if (display_) XCloseDisplay(display_);
    if (xvfb_.state() != QProcess::NotRunning) {
        // Asks politely with a terminate signal, kills after five seconds, then waits briefly for
        // the exit.
        xvfb_.terminate();
        if (!xvfb_.waitForFinished(5000)) xvfb_.kill();
        xvfb_.waitForFinished(2000);
    }
}

unsigned long XWindowDriver::waitForTopLevel(const std::function<bool(unsigned long)>& wanted,
                                             int timeoutMs) {
    Display* display = server_.display();
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        Window root, parent, *children = nullptr, found = 0;
        unsigned count = 0;
        // Re-lists the root's children on every pass, since windows map and unmap between polls.
        // The first match in stacking order wins.
        XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            // Tooltips and pop-ups bypass the window manager: they are not windows a user
            // would be given.
            if (XGetWindowAttributes(display, children[i], &attributes) &&
                attributes.map_state == IsViewable && !attributes.override_redirect &&
                wanted(children[i]))
                found = children[i];
        }
        if (children) XFree(children);
        if (found) {
            // What a window manager would do for a new window: give it the keyboard.
            XSetInputFocus(display, found, RevertToParent, CurrentTime);
            return found;
        }
        // Polls every 50 ms until the deadline, then returns 0.
        QThread::msleep(50);
    }
    return 0;
}

bool XWindowDriver::findWindow(const QString& title, int timeoutMs) {
    Display* display = server_.display();
    window_ = waitForTopLevel(
        [&](unsigned long window) {
            // A title may carry the unsaved mark.
            const QString shown = windowTitle(display, window);
            return shown == title || shown == title + "*";
        },
        timeoutMs);
    // Waits for the first picture to be drawn, so a test's first grab is not blank.
    if (window_) settle();
    return window_ != 0;
}

QString XWindowDriver::title() const {
    return windowTitle(server_.display(), window_);
}

unsigned long XWindowDriver::waitForDialog(const std::vector<unsigned long>& seen, int timeoutMs) {
    unsigned long dialog = waitForTopLevel(
        [&](unsigned long window) {
            // Callers pass earlier dialogs in seen to wait for the next one.
            return window != window_ && std::find(seen.begin(), seen.end(), window) == seen.end();
        },
        timeoutMs);
    if (dialog) flush();
    return dialog;
}

void XWindowDriver::moveTo(QPoint point) {
    Display* display = server_.display();
    int x, y;
    Window child;
    // XTest motion is absolute on the screen, so window-relative points are turned into root
    // coordinates first.
    XTranslateCoordinates(display, window_, DefaultRootWindow(display), point.x(), point.y(), &x,
                          &y, &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    flush();
}

QPoint XWindowDriver::screenOrigin() const {
    Display* display = server_.display();
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display, window_, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y};
}

void XWindowDriver::click(QPoint point, int button) {
    moveTo(point);
    XTestFakeButtonEvent(server_.display(), unsigned(button), True, CurrentTime);
    XTestFakeButtonEvent(server_.display(), unsigned(button), False, CurrentTime);
    flush();
}

void XWindowDriver::drag(QPoint from, QPoint to, int steps) {
    moveTo(from);
    XTestFakeButtonEvent(server_.display(), 1, True, CurrentTime);
    flush();
    for (int i = 1; i <= steps; ++i) {
        // Integer steps: from (0,0) to (100,0) in 10 steps, step 3 lands on (30,0), and the last
        // step lands exactly on the end. With 0 steps the loop is skipped and the button is
        // released where it was pressed.
        moveTo(from + (to - from) * i / steps);
        QThread::msleep(10); // pointer moves a user makes arrive apart
    }
    XTestFakeButtonEvent(server_.display(), 1, False, CurrentTime);
    flush();
}

void XWindowDriver::key(const char* keysymName, std::initializer_list<const char*> modifiers) {
    Display* display = server_.display();
    auto code = [display](const char* name) {
        return XKeysymToKeycode(display, XStringToKeysym(name));
    };
    for (const char* modifier : modifiers)
        XTestFakeKeyEvent(display, code(modifier), True, CurrentTime);
    XTestFakeKeyEvent(display, code(keysymName), True, CurrentTime);
    XTestFakeKeyEvent(display, code(keysymName), False, CurrentTime);
    // Modifiers are released in the order they were pressed, after the key itself is up.
    for (const char* modifier : modifiers)
        XTestFakeKeyEvent(display, code(modifier), False, CurrentTime);
    flush();
}

void XWindowDriver::type(const QString& asciiText) {
    for (QChar c : asciiText) {
        // For Latin-1 characters the keysym matches the code point. Characters without a keysym
        // name are skipped.
        KeySym keysym = c == ' ' ? XK_space : KeySym(c.unicode());
        const char* name = XKeysymToString(keysym);
        if (!name) continue;
        // Characters that sit on a key's shifted level need Shift, as a user types them.
        KeyCode code = XKeysymToKeycode(server_.display(), keysym);
        // Level 0 is the unshifted symbol: 'A' shares a key with 'a', so it differs and Shift is
        // held.
        bool shifted = XkbKeycodeToKeysym(server_.display(), code, 0, 0) != keysym;
        if (shifted)
            key(name, {"Shift_L"});
        else
            key(name);
    }
}

void XWindowDriver::focusElsewhere() {
    Display* display = server_.display();
    // The bottom-right pixel. With PointerRoot, the focus goes to whatever lies under the pointer.
    XTestFakeMotionEvent(display, DefaultScreen(display), DisplayWidth(display, 0) - 1,
                         DisplayHeight(display, 0) - 1, CurrentTime);
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    flush();
}

void XWindowDriver::close() {
    Display* display = server_.display();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // The standard WM_DELETE_WINDOW request, sent to the window's own client; the program decides
    // how to answer.
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window_, False, NoEventMask, &event);
    flush();
}

void XWindowDriver::minimize() {
    Display* display = server_.display();
    Atom wmState = XInternAtom(display, "WM_STATE", False);
    // WM_STATE holds the state and an icon window, here none. A program reading it then sees the
    // window as iconic rather than withdrawn.
    const long iconic[2] = {IconicState, None};
    XChangeProperty(display, window_, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(iconic), 2);
    XUnmapWindow(display, window_);
    flush();
}

QImage XWindowDriver::grab() const {
    return grabWindow(window_);
}

QImage XWindowDriver::grabScreen() const {
    return grabWindow(DefaultRootWindow(server_.display()));
}

QImage XWindowDriver::grabWindow(unsigned long window) const {
    Display* display = server_.display();
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return {};
    XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width),
                              unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image) return {};
    // Each row is copied as width×4 bytes, which assumes 32 bits per pixel. Rows start at
    // bytes_per_line, which may include padding.
    QImage picture(image->width, image->height, QImage::Format_RGB32);
    for (int y = 0; y < image->height; ++y)
        std::memcpy(picture.scanLine(y), image->data + y * image->bytes_per_line,
                    size_t(image->width) * 4);
    XDestroyImage(image);
    return picture;
}

void XWindowDriver::settle(int timeoutMs) const {
    flush();
    QDeadlineTimer deadline(timeoutMs);
    QImage last = grab();
    int unchanged = 0;
    // Needs three matching grabs in a row, 60 ms apart, so it takes at least about 180 ms. It
    // returns silently at the deadline even if the picture is still changing.
    while (unchanged < 3 && !deadline.hasExpired()) {
        QThread::msleep(60);
        QImage next = grab();
        unchanged = next == last ? unchanged + 1 : 0;
        last = std::move(next);
    }
}

void XWindowDriver::flush() const {
    // Waits until the server has handled every request sent so far; False keeps queued events.
    XSync(server_.display(), False);
}

} // namespace lattiscope::testing
