// The real game binary in a pseudo-terminal, its screen read through a
// terminal emulator, keys typed as a terminal sends them.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/terminal_screen.h"

namespace nebula::e2e {

// Keys as xterm sends them.
inline constexpr const char* kF10 = "\x1b[21~";
inline constexpr const char* kAltQ = "\xc3\xb1";  // ñ, as xterm sends Alt-Q by default

// Path of the game binary under test.
std::string gameBinary();

// The settings of the terminal on `fd` (stty -a), in one line.
std::string terminalModesOf(int fd);

struct PtyOptions {
    int columns = 80;
    int rows = 25;
    std::string term = "xterm-256color";
    std::string lang = "C.UTF-8";
    std::vector<std::string> extraEnv;  // "NAME=value"
    std::string dataHome;               // XDG_DATA_HOME; a fresh folder when empty
    std::vector<std::string> prefix;    // a program that runs the game ("setpriv", ...)
    // A slow link: the terminal takes this many bytes a second, one after
    // the other as a serial line carries them (0: as fast as they come).
    int bytesPerSecond = 0;
    // The line's speed says so (10 bits a byte); false leaves it as every
    // pseudo-terminal's, which says nothing (a link behind SSH).
    bool lineSpeedSays = true;
    // The largest file the game may write, in bytes (RLIMIT_FSIZE, as
    // ulimit -f sets it); 0 leaves the limit as it is.
    long fileSizeLimit = 0;
};

class PtyGame {
public:
    explicit PtyGame(std::vector<std::string> args = {}, PtyOptions options = {});
    ~PtyGame();
    PtyGame(const PtyGame&) = delete;
    PtyGame& operator=(const PtyGame&) = delete;

    void send(std::string_view bytes);
    // Reads the terminal until `ready` holds or the time is up. With
    // `settle`, the rest of a screen update that is arriving is read too and
    // `ready` must still hold; a screen that shows only for a moment is
    // waited for without it.
    bool waitFor(const std::function<bool()>& ready, int timeoutMs = 15000, bool settle = true);
    bool waitForText(std::string_view text, int timeoutMs = 15000);
    // Reads whatever arrives during `ms`.
    void settle(int ms);

    // The emulated screen (see TerminalScreen).
    std::string rowText(int row) const { return screen_.rowText(row); }
    std::string textAt(int column, int row, int length) const { return screen_.textAt(column, row, length); }
    std::string textAt(int column, int row, std::string_view expected) const {
        return screen_.textAt(column, row, expected);
    }
    std::string screenText() const { return screen_.screenText(); }
    bool screenHas(std::string_view text) const { return screen_.screenHas(text); }
    ScreenCell cell(int column, int row) const { return screen_.cell(column, row); }
    int cursorColumn() const { return screen_.cursorColumn(); }
    int cursorRow() const { return screen_.cursorRow(); }
    bool cursorVisible() const { return screen_.cursorVisible(); }
    // Feeds bytes to the emulated terminal as if another program had
    // written them there (a shell clearing the screen).
    void scribble(std::string_view bytes) { screen_.feed(bytes); }
    // The command menu shows (its first line on row 20). A game in a
    // terminal can only be read from its picture.
    bool menuShown() const { return textAt(1, 20, 9) == "F1=ATTACK"; }

    void resize(int columns, int rows);
    void hangUp();  // closes the terminal, as when its window is closed
    void signal(int sig);
    // Exit status (128 + n for a signal n), or no value if still running.
    std::optional<int> waitExit(int timeoutMs = 10000);

    pid_t pid() const { return pid_; }
    // The terminal's settings as the game left them (stty -a), in one line.
    std::string terminalModes() const;
    // Called after each read from the terminal has reached the emulated
    // screen, with the bytes just read.
    std::function<void(std::string_view)> onOutput;

    const std::string& output() const { return output_; }
    // When each byte of output() reached the player, in microseconds of the
    // steady clock: on a slow link when its last bit came down the line.
    const std::vector<long long>& arrivals() const { return arrivals_; }
    const std::string& dataHome() const { return dataHome_; }
    // For a failure's report: the command, how it ended, every byte it
    // wrote to its terminal (stdout and stderr, control bytes spelt out)
    // and the screen as it last stood.
    std::string log() const;

private:
    void pump(int timeoutMs);

    std::string command_;
    pid_t pid_ = -1;
    int master_ = -1;
    TerminalScreen screen_;
    std::size_t received_ = 0;
    std::string output_;
    std::string dataHome_;
    bool ownDataHome_ = false;
    std::optional<int> status_;
    int bytesPerSecond_ = 0;
    // On a slow link: when the line has carried everything read so far.
    long long lineFreeAtUs_ = 0;
    std::size_t backlog_ = 0;  // bytes the last read left in the terminal
    std::vector<long long> arrivals_;
};

}  // namespace nebula::e2e
