// An X server of the test's own (Xvfb), a look at its windows through Xlib,
// and keys typed into it with xdotool, as a player's keyboard would.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nebula::window_test {

// The reason the X tests cannot run here, empty when Xvfb and xdotool are
// installed.
std::string missingXTools();
// The same for the tests under a window manager (openbox).
std::string missingWindowManager();

class XServer {
public:
    // Starts Xvfb on a free display with a screen of this size; throws
    // std::runtime_error when it fails.
    explicit XServer(int width = 1024, int height = 768);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return name_; }  // ":N"
    // The root window: the whole screen.
    unsigned long root();

    // Starts a window manager (openbox) and waits until it has taken the
    // screen; throws std::runtime_error when it does not.
    void startWindowManager();

    // The top-level window of process `pid` (inside its window manager's
    // frame, when there is one), waiting up to `timeoutMs`; 0 when none came.
    unsigned long windowOf(pid_t pid, int timeoutMs = 15000);
    // The window's size in pixels.
    std::pair<int, int> size(unsigned long window);
    // The window's pixels, 0xRRGGBB row by row.
    std::vector<std::uint32_t> screenshot(unsigned long window, int& width, int& height);
    // Asks the window to close, as a window manager does for its close
    // button (WM_DELETE_WINDOW).
    void askToClose(unsigned long window);
    // Types with xdotool into the window: `keys` are xdotool key names
    // ("F1", "alt+s", "Return") or, with `text`, characters to type.
    void keys(unsigned long window, const std::vector<std::string>& keys);
    void type(unsigned long window, const std::string& text);
    // Sets the window's size, as a player dragging its border would.
    void resize(unsigned long window, int width, int height);

private:
    void runXdotool(const std::vector<std::string>& args);
    pid_t pid_ = -1;
    pid_t windowManager_ = -1;
    std::string name_;
    void* x_ = nullptr;  // the Display
};

}  // namespace nebula::window_test
