// Plays a recording back: the game is given the recorded keys at the
// recorded times, and checks at every year's checkpoint that it is still in
// the recorded game. On the screen the last row shows the year, the game
// time gone and the whole recording's, and the keys that steer the replay:
// Space pauses and goes on, + and - double and halve the speed, Y jumps to
// the start of a year ahead (typed, then Enter; the game runs there
// unseen), Esc takes over (the game goes on live from that moment, and the
// row says so until the next key), q quits. A check runs without
// waiting and without a keyboard. A resume runs so too, and shows nothing
// until the recording runs out: there the player takes over, and the game
// appears as it stands.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/device.h"
#include "replay/recording.h"
#include "replay/speed.h"

namespace nebula {

// The game did something the recording does not: a checkpoint that does
// not match, or a read of another kind than the recorded one. `year` is
// the year of the checkpoint, when it was one.
class ReplayLeft : public std::runtime_error {
public:
    ReplayLeft(const std::string& why, std::optional<int> atYear) : std::runtime_error(why), year(atYear) {}
    std::optional<int> year;
};

// The player quit the replay with q.
struct ReplayQuit {};

// A check came to the end of a recording while the game went on: the
// recorded game ended there.
struct ReplayEnded {};

class ReplayPlayer : public DeviceWrapper {
public:
    enum class Mode { screen, check, resume };
    // `speed` is the wrapper that + and - change; it may be null.
    ReplayPlayer(Device& inner, std::vector<RecordedEvent> events, Mode mode, SpeedDevice* speed = nullptr);

    // Called once when the player takes over.
    std::function<void()> onTakeOver;
    bool takenOver() const { return takenOver_; }
    // Milliseconds of game time spent waiting for keys so far.
    long long waitedMs() const { return waitedMs_; }
    int yearsChecked() const { return yearsChecked_; }
    bool finished() const { return next_ >= events_.size(); }
    // A resume goes live at the game's first step after the last recorded
    // event (what the game does then is recorded): at a call of the device,
    // or before the session notes an event. True once live.
    void goLiveIfDue();
    bool live();
    // Leaves out the message said when the game goes live.
    void quietTakeOver() { message_.clear(); }
    // The game has begun (the start of its first year).
    void gameBegan();
    // The start of `year` is ahead in the recording: its first year before
    // the game has begun, a later one after, up to one past the last year
    // it holds the end of.
    bool canJumpTo(int year) const;
    // Runs the replay unseen and unheard up to the start of `year`.
    void jumpTo(int year);

    // The game finished a year's update; throws ReplayLeft on a mismatch.
    void checkpoint(int year, std::uint64_t checksum);
    // The next event, which must be of `kind` for `name` (a load or save).
    const RecordedEvent& takeSaveEvent(RecordedEvent::Kind kind, std::string_view name);

    void present(const Screen& cells, int cursorColumn, int cursorRow) override;
    KeyPress nextKey(Read what) override;
    void willRead(Read what) override;
    void pause(int milliseconds) override;
    void setTone(int hertz) override;
    void players(int count) override;
    void turn(int player) override;

private:
    long long now() const { return pausedMs_ + waitedMs_; }
    [[noreturn]] void left(const std::string& why, std::optional<int> year = std::nullopt) const;
    // Handles a key pressed during the replay; true when it took over.
    bool steer(KeyPress key);
    // Waits for the replay to go on (or be taken over) after Space, in
    // silence: a tone the game had on comes back when it goes on.
    bool holdPaused();
    bool waitWhilePaused();
    void takeOver();
    // After an event is taken: a resume is due to go live once none is left.
    void noteTaken();
    void show(std::string message);
    // What row 25 shows now, and the replay's place: year, time gone/all.
    std::string rowText() const;
    std::string whereText() const;
    // Presents again when row 25 changed.
    void refreshRow();
    void askYear();
    void endJump();
    KeyPress liveKey(Read what);

    std::vector<RecordedEvent> events_;
    std::size_t next_ = 0;
    Mode mode_;
    SpeedDevice* speed_;
    bool takenOver_ = false;
    // The screen and the speaker are held back (a resume before it goes live).
    bool hidden_ = false;
    bool liveDue_ = false;
    int tone_ = 0;  // the tone the game sounds
    long long pausedMs_ = 0;
    long long waitedMs_ = 0;
    long long waitingMs_ = 0;  // of the wait for the next key, so far
    int yearsChecked_ = 0;
    std::string message_;  // shown on the last row while not empty
    std::string shown_;    // what the last row shows
    bool noteUntilKey_ = false;
    int firstYear_ = 0, lastYear_ = 0;  // of the recording's checkpoints (0: none)
    int year_ = 0;                      // the year played now
    bool began_ = false;
    std::optional<int> jumpYear_;
    Screen cells_{};
    int cursorColumn_ = 1;
    int cursorRow_ = 1;
};

}  // namespace nebula
