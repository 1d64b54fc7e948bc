#include "WindowClasses.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace lattiscope::testing {

QStringList shownWindowClasses(Display* display) {
    QStringList classes;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        XClassHint hint{};
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable && XGetClassHint(display, children[i], &hint)) {
            classes << QString::fromLatin1(hint.res_class);
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
    }
    if (children) XFree(children);
    return classes;
}

} // namespace lattiscope::testing
