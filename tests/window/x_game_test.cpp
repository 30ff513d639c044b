// The real binary in its window on an X server of the test's own: keys
// typed with xdotool, the window's pixels read back and compared, dot by
// dot, with the cells of the same game (same seed, same keys) played on
// the headless console.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "core/headless_device.h"
#include "core/random.h"
#include "game/main_loop.h"
#include "png/png_file.h"
#include "savegame/save_store.h"
#include "window/picture_check.h"
#include "window/x_server.h"

namespace nebula::window_test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kSeed = 7;

std::string gameBinary() {
    if (const char* path = std::getenv("NEBULA_BINARY")) return path;
    return NEBULA_BINARY;
}

fs::path freshFolder(const char* stem) {
    std::string pattern = std::string("/tmp/") + stem + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    return pattern;
}

// The game binary on the test's display, without a terminal: input from
// /dev/null, output into a file.
class GameProcess {
public:
    GameProcess(const std::string& display, const std::vector<std::string>& args, const fs::path& dataHome,
                const fs::path& log) {
        pid_ = fork();
        if (pid_ == 0) {
            int in = open("/dev/null", O_RDONLY);
            int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
            setenv("DISPLAY", display.c_str(), 1);
            setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
            // Its recordings go beside the saves, not into the tester's home.
            setenv("XDG_STATE_HOME", (dataHome / "state").c_str(), 1);
            // And its settings (the window's size it keeps).
            setenv("XDG_CONFIG_HOME", (dataHome / "config").c_str(), 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            unsetenv("SDL_VIDEODRIVER");
            unsetenv("SDL_RENDER_DRIVER");
            // What SDL loads to talk to a display (its X11 libraries, D-Bus,
            // the input method) keeps a few allocations to the end and
            // unloads before the leak check can name it. Our own code's leaks
            // are checked by the in-process window tests and the terminal
            // tests of the same binary.
            const char* asan = std::getenv("ASAN_OPTIONS");
            std::string options =
                std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
            setenv("ASAN_OPTIONS", options.c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            std::string binary = gameBinary();
            std::vector<char*> argv = {binary.data()};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(binary.c_str(), argv.data());
            _exit(127);
        }
    }
    ~GameProcess() {
        if (!status_ && pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Exit status, or no value while it still runs after `timeoutMs`.
    std::optional<int> waitExit(int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!status_) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else if (std::chrono::steady_clock::now() >= end) {
                break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// The same game on the headless console after the same keys: the cells it
// holds when it waits for the next key.
struct Reference {
    Screen cells{};
    PictureCursor cursor;
    GameState state{};
};

Reference playHeadless(const std::vector<KeyPress>& keys, const fs::path& saveFolder) {
    HeadlessConsole con;
    GameRandom random(kSeed);
    FolderSaveStore saves(saveFolder);
    Game game(con, random, saves);
    game.startMuted = true;
    for (KeyPress k : keys) con.pressKey(k);
    try {
        runGame(game);
    } catch (const InputClosed&) {
    }
    return {con.cells(), {con.cursorColumn(), con.cursorRow()}, game.state};
}

class WindowedGame : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string missing = missingXTools(); !missing.empty()) GTEST_SKIP() << missing;
        x.emplace();
        dataHome = freshFolder("nebula-window-data");
        headlessSaves = freshFolder("nebula-window-headless");
    }
    void TearDown() override {
        game.reset();
        x.reset();
        std::error_code ignored;
        if (!dataHome.empty()) fs::remove_all(dataHome, ignored);
        if (!headlessSaves.empty()) fs::remove_all(headlessSaves, ignored);
    }

    void start(const std::vector<std::string>& args) {
        game.emplace(x->display(), args, dataHome, dataHome / "log");
        // SDL may make its window anew once it knows how it draws: wait
        // until the same window is found twice.
        unsigned long found = 0;
        for (int i = 0; i < 50 && (window == 0 || window != found); ++i) {
            window = found;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            found = x->windowOf(game->pid());
        }
        ASSERT_NE(window, 0u) << "no window came";
    }

    // Empty when `on` (the game's window, or the screen) shows the cells of
    // `ref` in the largest rectangle of the picture's shape that fits, sharp
    // and black around it; otherwise what differs.
    std::string screenDiff(const Reference& ref, unsigned long on) {
        int w = 0;
        int h = 0;
        auto shot = x->screenshot(on, w, h);
        if (shot.size() != static_cast<std::size_t>(w) * h || w <= 0) return "no screenshot";
        const PictureRect rect = fittingRect(w, h, squarePixels ? 720.0 / 400 : 4.0 / 3);
        // The blinking cells in either half, the cursor on or off.
        std::string first;
        for (bool blinkOn : {true, false}) {
            for (bool cursorOn : {false, true}) {
                std::optional<PictureCursor> cursor;
                if (cursorOn) cursor = ref.cursor;
                std::string diff =
                    scaledPictureDiff(shot, w, h, rect, expectedPicture(ref.cells, blinkOn, cursor)).diff;
                if (diff.empty()) return diff;
                if (first.empty()) first = diff;
            }
        }
        return first;
    }

    // Waits until the window (or `on`) shows what the headless game shows
    // after the same keys; empty then, otherwise the last difference.
    std::string waitForSameScreen(int timeoutMs, unsigned long on = 0) {
        if (on == 0) on = window;
        Reference ref = playHeadless(keysSoFar, headlessSaves);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string diff;
        do {
            diff = screenDiff(ref, on);
            if (diff.empty()) return diff;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < end);
        // What the window showed, to look at beside the failure.
        int w = 0;
        int h = 0;
        auto shot = x->screenshot(on, w, h);
        if (!shot.empty()) writePng((fs::current_path() / "window-failed.png").string(), w, h, shot);
        return diff + " (the screenshot: window-failed.png)";
    }

    // Waits until the window has this size.
    bool waitForSize(int width, int height, int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (x->size(window) != std::pair<int, int>{width, height}) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    // A new X server with a screen of this size, and a window manager on it
    // when asked, for a game started anew with settings and saves of its own.
    void newDisplay(int width, int height, bool windowManager) {
        game.reset();
        x.reset();
        window = 0;
        keysSoFar.clear();
        std::error_code ignored;
        fs::remove_all(dataHome, ignored);
        fs::remove_all(headlessSaves, ignored);
        dataHome = freshFolder("nebula-window-data");
        headlessSaves = freshFolder("nebula-window-headless");
        x.emplace(width, height);
        if (windowManager) x->startWindowManager();
    }

    // From the title, `key` switches to full screen: the window covers the
    // screen, and the screen shows the picture as large as it fits, sharp.
    void fullScreenFills(int width, int height, bool windowManager, bool square, const std::string& key) {
        newDisplay(width, height, windowManager);
        squarePixels = square;
        std::vector<std::string> args = {"--window", "--mute", "--speed",
                                         "0",        "--seed", std::to_string(kSeed)};
        if (square) args.push_back("--square-pixels");
        start(args);
        if (HasFatalFailure()) return;
        ASSERT_EQ(waitForSameScreen(10000), "") << "the title in its first window";
        x->keys(window, {key});
        ASSERT_TRUE(waitForSize(width, height, 5000))
            << "full screen covers the screen; the window is " << x->size(window).first << " x "
            << x->size(window).second;
        ASSERT_EQ(waitForSameScreen(5000, x->root()), "") << "the screen in full screen";
    }

    // Presses keys in the window and notes them for the headless game.
    void press(const std::string& xdotoolName, KeyPress key) {
        x->keys(window, {xdotoolName});
        keysSoFar.push_back(key);
    }
    void typeLine(const std::string& text) {
        if (!text.empty()) x->type(window, text);
        x->keys(window, {"Return"});
        for (char c : text) keysSoFar.push_back({static_cast<std::uint8_t>(c), false});
        keysSoFar.push_back({kEnter, false});
    }

    std::optional<XServer> x;
    std::optional<GameProcess> game;
    unsigned long window = 0;
    fs::path dataHome;
    fs::path headlessSaves;
    std::vector<KeyPress> keysSoFar;
    bool squarePixels = false;
};

TEST_F(WindowedGame, TitleSetupAttackSaveAndQuitShowTheGamesCells) {
    start({"--window", "--mute", "--seed", std::to_string(kSeed)});
    if (HasFatalFailure()) return;
    EXPECT_EQ(x->size(window), (std::pair<int, int>{kPictureWidth, kPictureWidth * 3 / 4}))
        << "720 x 400 dots in 4 : 3 at scale 1";

    ASSERT_EQ(waitForSameScreen(20000), "") << "the title";
    typeLine("");
    typeLine("N");
    typeLine("1");
    typeLine("Alice");  // lower case as typed
    typeLine("CAPTAIN");
    typeLine("50");
    typeLine("0");
    typeLine("Y");
    ASSERT_EQ(waitForSameScreen(30000), "") << "the first turn's map and menu";
    {
        int w = 0;
        int h = 0;
        auto full = x->screenshot(window, w, h);
        writePng((fs::current_path() / "window.png").string(), w, h, full);
        if (std::getenv("NEBULA_UPDATE_DOCS") != nullptr) {
            writePng(std::string(NEBULA_SOURCE_DIR) + "/docs/window.png", w, h, full);
        }
    }

    // Resized, the picture fills the height, centred between black bars.
    x->resize(window, 1000, 600);
    ASSERT_EQ(waitForSameScreen(5000), "") << "in a window of 1000 x 600";
    x->resize(window, kPictureWidth, kPictureWidth * 3 / 4);

    // F1, the home planet's letter and Enter: the fleet order asks where to.
    const GameState state = playHeadless(keysSoFar, headlessSaves).state;
    char home = 0;
    char target = 0;
    for (int p = 1; p <= 26; ++p) {
        if (state.planet(p).owner == 1 && home == 0) home = static_cast<char>('A' + p - 1);
        if (state.planet(p).owner == kComputer && target == 0) target = static_cast<char>('A' + p - 1);
    }
    ASSERT_TRUE(home != 0 && target != 0);
    press("F1", {scan::kF1, true});
    typeLine(std::string(1, home));
    ASSERT_EQ(waitForSameScreen(10000), "") << "SEND TO PLANET after F1 and " << home;
    typeLine(std::string(1, target));
    typeLine("1");
    ASSERT_EQ(waitForSameScreen(10000), "") << "one ship sent, back at the menu";

    // Alt-S saves under a typed name.
    press("alt+s", {scan::kAltS, true});
    ASSERT_EQ(waitForSameScreen(10000), "") << "the save asks for a name";
    typeLine("WINDOW");
    ASSERT_EQ(waitForSameScreen(10000), "") << "saved, back at the menu";
    EXPECT_TRUE(fs::exists(dataHome / "nebula-domination" / "WINDOW.ZR1"));

    // Alt-Q: the final standings and the story of the game, then Enter ends it.
    press("alt+q", {scan::kAltQ, true});
    ASSERT_EQ(waitForSameScreen(10000), "") << "the final standings";
    typeLine("");
    ASSERT_EQ(waitForSameScreen(10000), "") << "the story of the game";
    typeLine("");
    EXPECT_EQ(game->waitExit(10000), std::optional<int>(0));
}

TEST_F(WindowedGame, WithoutATerminalItOpensItsWindowAndClosingItEndsTheGame) {
    start({"--mute"});  // no --window: stdin is /dev/null, the display is there
    if (HasFatalFailure()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // in the middle of the title's stars
    x->askToClose(window);
    EXPECT_EQ(game->waitExit(3000), std::optional<int>(0)) << "closed at once, status 0";
    EXPECT_FALSE(fs::exists(dataHome / "nebula-domination")) << "nothing saved";
}

TEST_F(WindowedGame, FullScreenFillsA1280x1024ScreenWithAndWithoutAWindowManager) {
    if (std::string missing = missingWindowManager(); !missing.empty()) GTEST_SKIP() << missing;
    {
        SCOPED_TRACE("openbox, F11, 4 : 3: the width filled, 1280 x 960");
        fullScreenFills(1280, 1024, true, false, "F11");
        if (HasFatalFailure()) return;
        // Back to the window, and the window dragged larger: it fills that.
        x->keys(window, {"F11"});
        ASSERT_TRUE(waitForSize(kPictureWidth, kPictureWidth * 3 / 4, 5000)) << "the window's own size again";
        x->resize(window, 1200, 900);
        ASSERT_TRUE(waitForSize(1200, 900, 5000));
        ASSERT_EQ(waitForSameScreen(5000), "") << "in a window of 1200 x 900";
    }
    {
        SCOPED_TRACE("no window manager, Alt-Enter, square dots: 1280 x 711");
        fullScreenFills(1280, 1024, false, true, "alt+Return");
        if (HasFatalFailure()) return;
        x->keys(window, {"alt+Return"});
        ASSERT_TRUE(waitForSize(kPictureWidth, kPictureHeight, 5000))
            << "the window's own size again, not the screen's";
    }
}

TEST_F(WindowedGame, FullScreenFillsA1920x1080ScreenWithAndWithoutAWindowManager) {
    if (std::string missing = missingWindowManager(); !missing.empty()) GTEST_SKIP() << missing;
    {
        SCOPED_TRACE("openbox, Alt-Enter, square dots: the width filled, 1920 x 1067");
        fullScreenFills(1920, 1080, true, true, "alt+Return");
        if (HasFatalFailure()) return;
    }
    {
        SCOPED_TRACE("no window manager, F11, 4 : 3: the height filled, 1440 x 1080");
        fullScreenFills(1920, 1080, false, false, "F11");
    }
}

}  // namespace
}  // namespace nebula::window_test
