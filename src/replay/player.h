// Plays a recording back: the game is given the recorded keys at the
// recorded times, and checks at every year's checkpoint that it is still in
// the recorded game. On the screen the keyboard steers the replay: Space
// pauses and goes on, + and - double and halve the speed, Esc takes over
// (the game goes on live from that moment), q quits. A check runs without
// waiting and without a keyboard.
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
    enum class Mode { screen, check };
    // `speed` is the wrapper that + and - change; it may be null.
    ReplayPlayer(Device& inner, std::vector<RecordedEvent> events, Mode mode, SpeedDevice* speed = nullptr);

    // Called once when the player takes over.
    std::function<void()> onTakeOver;
    bool takenOver() const { return takenOver_; }
    // Milliseconds of game time spent waiting for keys so far.
    long long waitedMs() const { return waitedMs_; }
    int yearsChecked() const { return yearsChecked_; }
    bool finished() const { return next_ >= events_.size(); }

    // The game finished a year's update; throws ReplayLeft on a mismatch.
    void checkpoint(int year, std::uint64_t checksum);
    // The next event, which must be of `kind` for `name` (a load or save).
    const RecordedEvent& takeSaveEvent(RecordedEvent::Kind kind, std::string_view name);

    void present(const Screen& cells, int cursorColumn, int cursorRow) override;
    KeyPress nextKey(Read what) override;
    void willRead(Read what) override;
    void pause(int milliseconds) override;
    void setTone(int hertz) override;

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
    void show(std::string message);
    KeyPress liveKey(Read what);

    std::vector<RecordedEvent> events_;
    std::size_t next_ = 0;
    Mode mode_;
    SpeedDevice* speed_;
    bool takenOver_ = false;
    int tone_ = 0;  // the game's tone now
    long long pausedMs_ = 0;
    long long waitedMs_ = 0;
    int yearsChecked_ = 0;
    std::string message_;  // shown on the last row while not empty
    Screen cells_{};
    int cursorColumn_ = 1;
    int cursorRow_ = 1;
};

}  // namespace nebula
