#include "window/x11_full_screen.h"

#include <SDL_syswm.h>

// After SDL's headers: Xlib defines words such as None and Status as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace nebula {

namespace {

struct XWindow {
    Display* display = nullptr;
    Window window = 0;
};

XWindow xWindowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return {};
    return {info.info.x11.display, info.info.x11.window};
}

// The window that a property of `on` names, 0 when it names none.
Window windowProperty(Display* display, Window on, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Window named = 0;
    if (XGetWindowProperty(display, on, property, 0, 1, False, XA_WINDOW, &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr) {
        if (type == XA_WINDOW && format == 32 && items == 1) named = *reinterpret_cast<Window*>(data);
        XFree(data);
    }
    return named;
}

bool rootListsAtom(Display* display, Window root, Atom list, Atom wanted) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display, root, list, 0, 4096, False, XA_ATOM, &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr) {
        if (type == XA_ATOM && format == 32) {
            const Atom* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < items && !found; ++i) found = atoms[i] == wanted;
        }
        XFree(data);
    }
    return found;
}

// A window named by a property may have gone: an error then is an answer,
// not the end of the program as Xlib's own handler would make it.
int xErrors = 0;
int countError(Display*, XErrorEvent*) {
    ++xErrors;
    return 0;
}

}  // namespace

bool fullScreenByHand(SDL_Window* window) {
    const XWindow x = xWindowOf(window);
    if (x.display == nullptr) return false;
    const Window root = DefaultRootWindow(x.display);
    XSync(x.display, False);
    auto* before = XSetErrorHandler(countError);
    xErrors = 0;
    // A window manager that follows the common hints names a window of its
    // own on the root window, and that window names itself; a stale name
    // left by one that has gone does not.
    const Atom check = XInternAtom(x.display, "_NET_SUPPORTING_WM_CHECK", False);
    const Window own = windowProperty(x.display, root, check);
    bool byHand = own == 0 || windowProperty(x.display, own, check) != own ||
                  !rootListsAtom(x.display, root, XInternAtom(x.display, "_NET_SUPPORTED", False),
                                 XInternAtom(x.display, "_NET_WM_STATE_FULLSCREEN", False));
    XSync(x.display, False);
    byHand = byHand || xErrors != 0;
    XSetErrorHandler(before);
    return byHand;
}

void placeOnX(SDL_Window* window, const SDL_Rect& place) {
    const XWindow x = xWindowOf(window);
    if (x.display == nullptr) return;
    XMoveResizeWindow(x.display, x.window, place.x, place.y, static_cast<unsigned>(place.w),
                      static_cast<unsigned>(place.h));
    XRaiseWindow(x.display, x.window);
    XSync(x.display, False);
}

}  // namespace nebula
