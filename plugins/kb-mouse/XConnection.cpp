#include "plugins/kb-mouse/XConnection.h"

#include <X11/Xlib.h>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace lattiscope::kbmouse {

namespace {

// Xlib's default reaction to an error is to end the process. A synthesis the server refuses,
// or a window that went away while we looked at it, is not worth that.
int ignoreError(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

XConnection openXConnection(const std::string& displayName) {
    static std::once_flag initialised;
    std::call_once(initialised, [] {
        XInitThreads();
        XSetErrorHandler(ignoreError);
    });
    const char* name = displayName.empty() ? std::getenv("DISPLAY") : displayName.c_str();
    if (!name || !*name) throw std::runtime_error("no X display (DISPLAY is not set)");
    XConnection connection(XOpenDisplay(name), XCloseDisplay);
    if (!connection)
        throw std::runtime_error(std::string("cannot connect to the X display ") + name);
    return connection;
}

} // namespace lattiscope::kbmouse
