#pragma once
// What a window manager sends when a person clicks a window's close button:
// WM_DELETE_WINDOW in a WM_PROTOCOLS client message. The test servers run no
// window manager, so the tests send it themselves.

#include <X11/Xlib.h>

#include <string>

namespace velmo::test {

inline bool SendWindowClose(const std::string& display, unsigned long window) {
    ::Display* d = ::XOpenDisplay(display.c_str());
    if (!d) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = ::XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(::XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    const bool sent = ::XSendEvent(d, window, False, NoEventMask, &e) != 0;
    ::XSync(d, False);
    ::XCloseDisplay(d);
    return sent;
}

}  // namespace velmo::test
