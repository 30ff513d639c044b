/*
 * Runs a headless X server as a child process and drives the windows on it. The constructor forks
 * Xvfb, learns its display number through a pipe and opens one Xlib connection, which the later
 * queries, screenshots and close requests share. Keyboard input and resizing go through a
 * short-lived xdotool child instead, pointed at the same display by its environment. A window
 * manager, when wanted, is a further child started after construction. The destructor closes the
 * connection before it ends the children.
 */
#include "window/x_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

// After our headers: Xlib defines words such as None and Status as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace nebula::window_test {

namespace {

// Tries each folder of PATH in turn. For "/usr/bin:/bin" (13 characters) the first colon is at 8,
// so the second folder starts at 9 and ends at 13; start then becomes 14, past the size, and the
// loop stops.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// The header keeps the connection as a void pointer, so that including it doesn't bring in Xlib's
// macros.
Display* dpy(void* x) { return static_cast<Display*>(x); }

// A window that went away between finding it and looking at it is no
// reason to end the test process, as Xlib's own handler would.
int xErrors = 0;
// Xlib ignores the value returned. A failed request then shows as a failed call or a higher count,
// which screenshot() compares before and after its request.
int countError(Display*, XErrorEvent*) {
    ++xErrors;
    return 0;
}

}  // namespace

std::string missingXTools() {
    if (!onPath("Xvfb")) return "Xvfb is not installed (apt-get install xvfb; scripts/install-deps does)";
    if (!onPath("xdotool"))
        return "xdotool is not installed (apt-get install xdotool; scripts/install-deps does)";
    return {};
}

std::string missingWindowManager() {
    if (!onPath("openbox"))
        return "openbox is not installed (apt-get install openbox; scripts/install-deps does)";
    return {};
}

XServer::XServer(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        // The write end of the pipe stays open across exec under the same number, so the number
        // can be passed as an argument. Xvfb picks a free display and writes its number there,
        // followed by a newline, once it is ready.
        std::string fd = std::to_string(fds[1]);
        std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        // Reached when exec fails. _exit leaves without running the exit handlers or flushing the
        // stdio buffers copied from the test process.
        _exit(127);
    }
    // The parent must drop its own write end: otherwise the read below would never see end of
    // file, and would hang if Xvfb died before writing a number.
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    name_ = ":" + number;
    x_ = XOpenDisplay(name_.c_str());
    if (x_ == nullptr) throw std::runtime_error("cannot connect to Xvfb on " + name_);
    // The handler is process-wide, not per connection, so it and the count are shared by every
    // XServer in the test process.
    XSetErrorHandler(countError);
}

// The connection goes first, because Xlib ends the process when it finds its server gone. A pid
// still at -1 is skipped, since kill(-1) would signal every process it may reach. Each waitpid
// reaps its child, so no zombie stays behind.
XServer::~XServer() {
    if (x_) XCloseDisplay(dpy(x_));
    if (windowManager_ > 0) {
        kill(windowManager_, SIGTERM);
        waitpid(windowManager_, nullptr, 0);
    }
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

unsigned long XServer::root() { return DefaultRootWindow(dpy(x_)); }

// The child's pid is stored before the wait, so the destructor still ends it when this throws
// after ten seconds.
void XServer::startWindowManager() {
    windowManager_ = fork();
    if (windowManager_ == 0) {
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        setenv("DISPLAY", name_.c_str(), 1);
        execlp("openbox", "openbox", static_cast<char*>(nullptr));
        _exit(127);
    }
    // It has the screen once it names its own window on the root window.
    Display* d = dpy(x_);
    // False creates the atom if it doesn't exist yet, so the polling can begin before the window
    // manager has used the name.
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // The call also returns Success when the property is absent, with null data, so both the
        // data and the item count are checked before it counts as started.
        if (XGetWindowProperty(d, root(), check, 0, 1, False, XA_WINDOW, &type, &format, &items, &after,
                               &data) == Success &&
            data != nullptr) {
            XFree(data);
            if (items == 1) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("the window manager did not start");
}

namespace {

// A viewable window of `pid` at or below `top`, two levels deep at most
// (a window manager's frame holds the window itself).
Window windowOfPid(Display* d, Window top, long pid, Atom pidAtom, int depth) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // Zero here means that the window has vanished since it was listed; the search then goes on
    // with its siblings.
    if (!XQueryTree(d, top, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                               &after, &data) == Success &&
            data != nullptr) {
            // Xlib hands over 32-bit properties as an array of long, even where a long has 64
            // bits, so reading a 32-bit type here would be wrong in general.
            const long owner = *reinterpret_cast<long*>(data);
            XFree(data);
            XWindowAttributes attributes{};
            // A window that names a process is judged by itself and not searched further; its
            // children are looked at when it has no such property. IsViewable needs the ancestors
            // to be mapped too, so a window inside a still hidden frame doesn't match yet.
            if (owner == pid && XGetWindowAttributes(d, children[i], &attributes) &&
                attributes.map_state == IsViewable) {
                found = children[i];
            }
        } else if (depth > 1) {
            found = windowOfPid(d, children[i], pid, pidAtom, depth - 1);
        }
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

// Polls every 50 ms with a fresh walk of the tree, as the window may appear, be mapped or be moved
// into a frame between two looks. A timeout of 0 returns 0 without looking.
unsigned long XServer::windowOf(pid_t pid, int timeoutMs) {
    Display* d = dpy(x_);
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (Window found = windowOfPid(d, DefaultRootWindow(d), pid, pidAtom, 2)) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

std::pair<int, int> XServer::size(unsigned long window) {
    // Zeroed, so that a window already gone gives 0 by 0 and not leftover memory.
    XWindowAttributes attributes{};
    XGetWindowAttributes(dpy(x_), window, &attributes);
    return {attributes.width, attributes.height};
}

// Returns no pixels when the image can't be read, though width and height are set by then. The
// server refuses a window that reaches beyond the screen's edge.
std::vector<std::uint32_t> XServer::screenshot(unsigned long window, int& width, int& height) {
    auto [w, h] = size(window);
    width = w;
    height = h;
    std::vector<std::uint32_t> pixels;
    const int errorsBefore = xErrors;
    XImage* image = XGetImage(dpy(x_), window, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h),
                              AllPlanes, ZPixmap);
    // Waits until the server has handled the requests so far, so that their errors are counted
    // before the comparison.
    XSync(dpy(x_), False);
    if (image == nullptr || xErrors != errorsBefore) {
        if (image) XDestroyImage(image);
        return pixels;
    }
    pixels.reserve(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            // Moves a colour's bits down to 0..255 by the number of zero bits below its mask. With
            // mask 0xFF00 and pixel 0x123456 the shift is 8, and 0x1234 & 0xFF gives 0x34. The
            // masks come from the image, so the order of the channels isn't assumed; eight bits
            // for each are, as on the 24-bit screen asked for above.
            auto channel = [p](unsigned long mask) {
                int shift = 0;
                while (mask != 0 && (mask & 1) == 0) {
                    mask >>= 1;
                    ++shift;
                }
                return static_cast<std::uint32_t>((p >> shift) & 0xFF);
            };
            pixels.push_back(channel(image->red_mask) << 16 | channel(image->green_mask) << 8 |
                             channel(image->blue_mask));
        }
    }
    XDestroyImage(image);
    return pixels;
}

void XServer::askToClose(unsigned long window) {
    Display* d = dpy(x_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. That client
    // decides what to do, so the window may still be there when this returns.
    XSendEvent(d, window, False, NoEventMask, &event);
    // Xlib buffers requests; without the flush this one could wait until some later call.
    XFlush(d);
}

// Blocks until xdotool has ended, so successive calls take effect in order. A failed exec exits
// with 127 and so throws like a failure of xdotool itself.
void XServer::runXdotool(const std::vector<std::string>& args) {
    pid_t child = fork();
    if (child == 0) {
        setenv("DISPLAY", name_.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>("xdotool"));
        // The pointers borrow from args, which outlives the exec; no shell is involved, so spaces
        // and quotes reach xdotool as they are.
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp("xdotool", argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("xdotool failed");
}

void XServer::keys(unsigned long window, const std::vector<std::string>& names) {
    // One xdotool run chains both commands: --sync holds the keys back until the window has the
    // focus, as they go to whichever window has it. The delay is 40 ms between keys.
    std::vector<std::string> args = {"windowfocus", "--sync", std::to_string(window), "key", "--delay", "40"};
    args.insert(args.end(), names.begin(), names.end());
    runXdotool(args);
}

void XServer::type(unsigned long window, const std::string& text) {
    runXdotool({"windowfocus", "--sync", std::to_string(window), "type", "--delay", "40", text});
}

void XServer::resize(unsigned long window, int width, int height) {
    // At the screen's corner, so that all of it stays on the screen to be read.
    runXdotool({"windowmove", "--sync", std::to_string(window), "0", "0"});
    // Runs after the move has finished; --sync again waits for the window to change before
    // returning.
    runXdotool(
        {"windowsize", "--sync", std::to_string(window), std::to_string(width), std::to_string(height)});
}

}  // namespace nebula::window_test
