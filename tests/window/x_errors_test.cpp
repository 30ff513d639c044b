// The X errors the game lets pass, on an X server of the test's own: an
// event sent to a window that has gone (SDL's wakeup racing the window's
// end) passes; every other X error still ends the program with status 1.
#include "window/x_errors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "window/x_server.h"

// After our headers: Xlib defines words such as None and Status as macros.
#include <X11/Xlib.h>

namespace nebula::window_test {
namespace {

enum class Request { eventToAGoneWindow, mapAGoneWindow };

// Exit status of a child that connects to `display`, makes and destroys a
// window, then sends it `request` and waits for the server's answer.
int statusAfter(const std::string& display, bool passing, Request request) {
    pid_t child = fork();
    if (child == 0) {
        int quiet = open("/dev/null", O_WRONLY);  // Xlib's report of the error
        dup2(quiet, STDERR_FILENO);
        XSetErrorHandler(nullptr);  // Xlib's own, not the test's
        if (passing) passEventsToVanishedWindows();
        Display* d = XOpenDisplay(display.c_str());
        if (d == nullptr) _exit(3);
        Window gone = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
        XDestroyWindow(d, gone);
        XSync(d, False);
        if (request == Request::eventToAGoneWindow) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = gone;
            event.xclient.format = 8;
            XSendEvent(d, gone, False, NoEventMask, &event);
        } else {
            XMapWindow(d, gone);
        }
        XSync(d, False);
        XCloseDisplay(d);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(XErrors, OnlyAnEventForAWindowThatHasGonePasses) {
    if (std::string missing = missingXTools(); !missing.empty()) GTEST_SKIP() << missing;
    XServer x;
    struct Case {
        bool passing;
        Request request;
        int status;
        const char* what;
    } cases[] = {
        {false, Request::eventToAGoneWindow, 1, "Xlib alone ends the program for it"},
        {true, Request::eventToAGoneWindow, 0, "an event for a window that has gone passes"},
        {true, Request::mapAGoneWindow, 1, "any other error still ends the program"},
    };
    for (const Case& c : cases) EXPECT_EQ(statusAfter(x.display(), c.passing, c.request), c.status) << c.what;
}

}  // namespace
}  // namespace nebula::window_test
