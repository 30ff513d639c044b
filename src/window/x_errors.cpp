#include "window/x_errors.h"

// After our headers: Xlib defines words such as None and Status as macros.
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace nebula {

namespace {

// Xlib keeps one error handler for the whole process: the one before ours.
XErrorHandler handlerBefore = nullptr;

// SDL wakes its own event wait by sending an event to the game's window
// over a second connection to the X server. The server serves the two
// connections in an order of its own, so when the window closes just after
// a key or a close request woke the wait, the server may take the wakeup
// after the window is gone: BadWindow on that SendEvent. Xlib reads that
// error only when SDL closes the second connection, and its default handler
// then ends a game that has just been quit properly with status 1. An event
// for a window that is no longer there has nothing left to do.
int passVanishedWindows(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
    return handlerBefore != nullptr ? handlerBefore(display, error) : 0;
}

}  // namespace

void passEventsToVanishedWindows() {
    XErrorHandler before = XSetErrorHandler(passVanishedWindows);
    if (before != passVanishedWindows) handlerBefore = before;
}

}  // namespace nebula
