// The recorder, the player of recordings, the speed and the saved games of
// a replay, each over a headless device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "core/headless_device.h"
#include "replay/player.h"
#include "replay/recorder.h"
#include "replay/replay_saves.h"
#include "replay/speed.h"

namespace nebula {
namespace {

namespace fs = std::filesystem;

// The scratch folder of this process, removed when it ends.
struct Scratch {
    // The process id in the name keeps test processes that run side by side out of each other's
    // files.
    fs::path dir = fs::temp_directory_path() / ("nebula-replay-test-" + std::to_string(getpid()));
    ~Scratch() {
        // The overload with an error code reports a failed removal without throwing; an exception
        // leaving this destructor would end the process.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
} scratchFolder;

using Kind = RecordedEvent::Kind;
using Bytes = std::vector<std::uint8_t>;

// Keeps the last picture a device was given.
class Screenshot : public DeviceWrapper {
public:
    using DeviceWrapper::DeviceWrapper;
    // The picture is copied before it is passed on, so a test can still read it after the caller's
    // cells are gone.
    void present(const Screen& cells, int column, int row) override {
        last = cells;
        ++presents;
        DeviceWrapper::present(cells, column, row);
    }
    std::string lastRow() const {
        std::string text;
        for (const Cell& c : last[kScreenRows - 1]) text += static_cast<char>(c.ch);
        // On a blank row the search returns npos, and npos + 1 wraps to 0, so the result is an
        // empty string.
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    Screen last{};
    int presents = 0;
};

// Creates the scratch folder but not the file, so a test may also use the path as a folder that
// does not exist yet.
fs::path tempFile(const std::string& name) {
    fs::path dir = scratchFolder.dir;
    fs::create_directories(dir);
    return dir / name;
}

std::vector<std::string> linesOf(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// `Kind::key` stands for a key read singly and `Kind::type` for one read as part of a line; the
// player tells the two apart.
RecordedEvent key(Kind kind, long long ms, std::uint8_t code, bool extended = false) {
    RecordedEvent e;
    e.kind = kind;
    e.ms = ms;
    e.key = {code, extended};
    return e;
}

// The time is left at its default, because the recorder stamps its own and the player compares
// just the year and the sum in these tests.
RecordedEvent checkpoint(int year, std::uint64_t sum) {
    RecordedEvent e;
    e.kind = Kind::year;
    e.year = year;
    e.checksum = sum;
    return e;
}

// --- Speed -------------------------------------------------------------

TEST(Speed, ScalesEveryPauseAndKeepsTheFractions) {
    // The fourth case shows why fractions must be carried: 1000 pauses of 5 ms at speed 3 make
    // 5000 / 3 = 1666 ms, while cutting each 1.67 down to 1 would give 1000. Speed 0 means no
    // waiting at all.
    struct Case {
        double speed;
        int pauses, each;
        long long total;
    } cases[] = {{1, 10, 7, 70}, {2, 3, 100, 150}, {0.5, 4, 25, 200}, {3, 1000, 5, 1666}, {0, 50, 1000, 0}};
    for (const Case& c : cases) {
        HeadlessDevice dev;
        SpeedDevice speed(dev, c.speed);
        for (int i = 0; i < c.pauses; ++i) speed.pause(c.each);
        EXPECT_EQ(dev.now(), c.total) << "speed " << c.speed;
        // A wait that a key may cut short is a pause too.
        long long before = dev.now();
        speed.keyWithin(100);
        // The tolerance of 1 ms covers the fraction carried over from the pauses: at speed 3 the
        // 0.67 ms left from 1666.67 joins the 33.33 of this wait and makes 34.
        EXPECT_NEAR(static_cast<double>(dev.now() - before), c.speed == 0 ? 0 : 100 / c.speed, 1) << c.speed;
    }
}

TEST(Speed, AtZeroNothingSoundsAndAToneThatPlaysIsStopped) {
    HeadlessDevice dev;
    SpeedDevice speed(dev, 1);
    speed.setTone(440);
    speed.setSpeed(0);
    // Setting speed 0 must itself end the tone of 440, because the game may not send its own stop
    // until much later.
    ASSERT_EQ(dev.tones().size(), 1u);
    EXPECT_GE(dev.tones()[0].lengthMs, 0) << "the tone still sounds";
    speed.setTone(880);
    speed.pause(30);
    speed.setTone(0);
    // The count is still 1, so the 880 asked for at speed 0 never reached the device.
    EXPECT_EQ(dev.tones().size(), 1u);
}

// --- What every wrapper passes on ------------------------------------------

// A game played from seats learns what is private through the wrappers
// that record, replay and set the speed.
TEST(Wrappers, PassOnThePlayersOwnCells) {
    HeadlessDevice dev;
    std::vector<std::string> seen;
    dev.onOwnCells = [&](int player, std::span<const CellRun> runs) {
        seen.push_back("own " + std::to_string(player) + " " + std::to_string(runs.size()));
    };
    SpeedDevice speed(dev, 2);
    // The chain runs recorder, player, speed, device, so a call made on the recorder has to be
    // forwarded three times to reach `onOwnCells`.
    ReplayPlayer player(speed, {}, ReplayPlayer::Mode::screen, &speed);
    Recorder recorder(player, [] { return 0LL; });
    const std::vector<CellRun> own = {{5, 1, 17}, {18, 1, 38}};
    recorder.ownCells(3, own);
    // An empty list must be forwarded as well: it arrives as "own 0 0" and is not swallowed as
    // nothing to tell.
    recorder.ownCells(0, {});
    EXPECT_EQ(seen, (std::vector<std::string>{"own 3 2", "own 0 0"}));
}

// A headless device that keeps what the wrappers above it say on the
// last row.
class MessageDevice : public HeadlessDevice {
public:
    void textChanged(const TextChange& change) override {
        // The text is stored as a string of its own, so it can be read after the change that
        // carried it is gone.
        if (change.kind == TextChange::Kind::message) said.emplace_back(change.text);
    }
    std::vector<std::string> said;
};

// The factor of "SPEED 2 ..." or "SPEED 0.25 ...".
double saidSpeed(const std::string& message) {
    // The prefix is six characters long, and `stod` stops at the first character that is not part
    // of the number, so the words after the factor do no harm.
    EXPECT_EQ(message.substr(0, 6), "SPEED ") << message;
    return std::stod(message.substr(6));
}

TEST(Speed, TheKeysChangeThePausesByTheFactorTheySay) {
    MessageDevice dev;
    SpeedDevice speed(dev, 1);
    std::vector<double> told;
    // The callback hears of each new speed; the loop compares it with the factor on the last row
    // and with the length of a real pause, so the three cannot drift apart.
    speed.steerWithKeys([&](double s) { told.push_back(s); });
    const KeyPress up = SpeedDevice::kFasterKey;
    const KeyPress down = SpeedDevice::kSlowerKey;
    // Each key is followed by one for the game, which also takes the
    // speed off the last row.
    for (KeyPress k : {up, up, down, down, down, down}) {
        dev.pressKey(k);
        dev.pressKey({'x', false});
        // One read takes two keys from the device: the speed key is handled and swallowed, and the
        // read goes on until the 'x' arrives.
        EXPECT_EQ(speed.nextKey(Read::key), (KeyPress{'x', false})) << "the game never sees a speed key";
        ASSERT_FALSE(dev.said.empty());
        const double factor = saidSpeed(dev.said.back());
        EXPECT_EQ(factor, told.back());
        const long long before = dev.now();
        speed.pause(1200);
        // 1200 divides evenly by the speeds met here, for example 300 ms at speed 4 and 4800 ms at
        // 0.25, so no carried fraction disturbs the comparison.
        EXPECT_EQ(dev.now() - before, static_cast<long long>(1200 / factor)) << dev.said.back();
    }
    EXPECT_EQ(told, (std::vector<double>{2, 4, 2, 1, 0.5, 0.25}));
    // The ends of the range: 64, then no pauses at all; down again from there.
    EXPECT_EQ(SpeedDevice::faster(64), 0);
    // Speed 0 is the top of the range, not the bottom: faster from 64 leads to it, faster from it
    // stays there, and slower leads back to 64.
    EXPECT_EQ(SpeedDevice::faster(0), 0);
    EXPECT_EQ(SpeedDevice::slower(0), 64);
    EXPECT_EQ(SpeedDevice::slower(SpeedDevice::kSlowest), SpeedDevice::kSlowest);
    // A speed given as 0.1 comes back unchanged, so the slower key cannot raise a speed that was
    // set outside the key steps.
    EXPECT_EQ(SpeedDevice::slower(0.1), 0.1) << "never faster";
}

TEST(Speed, AKeyTypedDuringAPauseSteersAtOnceOrWaitsForItsRead) {
    MessageDevice dev;
    SpeedDevice speed(dev, 1);
    // A null callback still turns the keys on; there is just nobody to tell.
    speed.steerWithKeys(nullptr);
    // Both keys are queued before the first pause, yet that pause takes just Page Up and leaves
    // the 'A' for the next one.
    dev.pressKey(SpeedDevice::kFasterKey);
    dev.pressKey({'A', false});
    long long before = dev.now();
    speed.pause(1000);  // takes Page Up: this pause is already at speed 2
    // The new speed applies to the whole pause in which the key was found: 1000 / 2 = 500 ms.
    EXPECT_EQ(dev.now() - before, 500);
    speed.pause(1000);  // takes A, for the game
    // The 'A' was already taken from the device during the pause, so the speed device has to keep
    // it until the game reads.
    EXPECT_EQ(speed.nextKey(Read::line), (KeyPress{'A', false}));
    // Without the keys (a replay, a test), Page Up is a key like any other.
    HeadlessDevice plain;
    // `steerWithKeys` is not called here, so Page Up must survive the pause, reach the game and
    // leave the speed at 1.
    SpeedDevice unsteered(plain, 1);
    plain.pressKey(SpeedDevice::kFasterKey);
    unsteered.pause(1000);
    EXPECT_EQ(unsteered.nextKey(Read::key), SpeedDevice::kFasterKey);
    EXPECT_EQ(unsteered.speed(), 1);
}

TEST(Speed, AMessageStaysReadableAtAnySpeed) {
    TextChange message;
    message.kind = TextChange::Kind::paused;
    message.milliseconds = 1000;
    message.message = true;
    // The floor is a minimum for the pause after a message. At speed 8 the pause of 1000 would
    // shrink to 125 and is raised to 1000; at 0.5 it is 2000 already and stays so. A floor of 0
    // turns the rule off.
    struct Case {
        double speed;
        int floor;
        long long messagePause, otherPause;
    } cases[] = {
        {0, 1000, 1000, 0}, {8, 1000, 1000, 125}, {0.5, 1000, 2000, 2000}, {0, 0, 0, 0}, {8, 0, 125, 125}};
    for (const Case& c : cases) {
        HeadlessDevice dev;
        SpeedDevice speed(dev, c.speed);
        speed.setMessageFloor(c.floor);
        // The message is announced first and the wait follows as a separate call, so the speed
        // device must remember the announcement until the next `pause`.
        speed.textChanged(message);
        long long before = dev.now();
        speed.pause(1000);
        EXPECT_EQ(dev.now() - before, c.messagePause) << "speed " << c.speed << ", floor " << c.floor;
        before = dev.now();
        // The announcement is used up by the first pause; if it were not, every later pause would
        // be held to the floor as well.
        speed.pause(1000);
        EXPECT_EQ(dev.now() - before, c.otherPause) << "only the message's pause, speed " << c.speed;
    }
}

// --- Recorder ------------------------------------------------------------

TEST(Recorder, EachKeyIsWrittenAtOnceWithItsGameTime) {
    HeadlessDevice dev;
    long long wall = 0;
    // The device clock stands still during a wait for a key, so the wall clock handed to the
    // recorder has to supply that time.
    dev.onWait = [&] { wall += 30; };  // each wait for a key takes 30 ms
    dev.pressF(1);
    dev.typeLine("A");
    Recorder recorder(dev, [&] { return wall; });
    // Game time adds up pauses and waits: 100 + 30 = 130 for F1, then 50 + 30 more = 210 for the
    // 'A'.
    recorder.pause(100);
    recorder.nextKey(Read::key);  // 130
    fs::path path = tempFile("keys.rec");
    // F1 was read before there was a file to write to, yet it is the first event in it: the
    // recorder keeps earlier events and writes them after the header.
    recorder.startWriting(path, RecordingHeader{1, 5, "1.0", false});
    recorder.pause(50);
    recorder.nextKey(Read::line);  // 210
    // The file is read while the recorder still has it open, so a line left in a buffer would be
    // missing here. A game that is killed thus keeps its keys.
    EXPECT_EQ(linesOf(path), (std::vector<std::string>{"NEBULA-DOMINATION-RECORDING 1 seed=5 game=1.0",
                                                       "130 key F1", "210 type A"}));
    // This read takes the Enter that `typeLine` added; code 13 is written as %0D because a raw
    // carriage return would upset the line format.
    recorder.nextKey(Read::line);
    RecordedEvent year = checkpoint(2801, 0xABC);
    // The event carries no time of its own; the recorder stamps it with the current game time,
    // 240, and pads the sum to 16 hex digits.
    recorder.note(year);
    EXPECT_EQ(linesOf(path).back(), "240 year 2801 0000000000000abc");
    EXPECT_EQ(linesOf(path)[3], "240 type %0D");
    EXPECT_TRUE(recorder.failure().empty());
}

TEST(Recorder, AFileThatCannotBeWrittenIsSaidOnceOnTheLastRowAndTheGameGoesOn) {
    // The two paths fail at different moments: /dev/full opens but refuses the write with "no
    // space left", while the other path cannot be opened at all.
    for (const char* path : {"/dev/full", "/nonexistent-folder/x.rec"}) {
        HeadlessDevice dev;
        dev.typeKeys("YN");
        Screenshot screen(dev);
        Recorder recorder(screen, [] { return 0LL; });
        Screen cells{};
        cells[kScreenRows - 1][0].ch = 'Z';
        // A picture must have been shown first, because the failure text is laid over its last
        // row.
        recorder.present(cells, 1, 1);
        recorder.startWriting(path, RecordingHeader{});
        EXPECT_FALSE(recorder.failure().empty()) << path;
        EXPECT_EQ(screen.lastRow(), recorder.failure()) << path;
        EXPECT_EQ(recorder.nextKey(Read::key).code, 'Y');
        recorder.present(cells, 1, 1);
        // The note gives way once a key has been read, and the game's own row is seen again with
        // the next picture.
        EXPECT_EQ(screen.lastRow(), "Z") << "the message stays after the next key";
        EXPECT_EQ(recorder.nextKey(Read::key).code, 'N');
    }
    EXPECT_EQ(recordingFailureText(ENOSPC), "RECORDING STOPPED: THE DISK IS FULL. THE GAME PLAYS ON.");
}

// --- Player ------------------------------------------------------------

TEST(Player, CheckGivesTheKeysInOrderAndComparesEveryYear) {
    // In check mode the recording is a strict script: what the game asks for next must match the
    // next event in kind, year and sum, or `ReplayLeft` is thrown.
    HeadlessDevice dev;
    ReplayPlayer player(dev,
                        {key(Kind::type, 0, 'N'), key(Kind::key, 10, scan::kF10, true), checkpoint(2800, 7),
                         key(Kind::key, 20, 'x'), checkpoint(2801, 8)},
                        ReplayPlayer::Mode::check);
    EXPECT_EQ(player.nextKey(Read::line), (KeyPress{'N', false}));
    EXPECT_EQ(player.nextKey(Read::key), (KeyPress{scan::kF10, true}));
    player.checkpoint(2800, 7);
    EXPECT_EQ(player.yearsChecked(), 1);
    // The next event is 'x' as a single key, and a line read does not match it, even though a key
    // is there to give.
    EXPECT_THROW(player.nextKey(Read::line), ReplayLeft) << "a key read where a line was recorded";
    try {
        player.checkpoint(2800, 8);
        FAIL() << "a key was still to come";
    } catch (const ReplayLeft& left) {
        // The exception names the year the game had reached, which tells where it began to differ.
        EXPECT_EQ(left.year, 2800);
    }
}

TEST(Player, CheckStopsAtAChecksumThatDiffersAndAtTheRecordingsEnd) {
    HeadlessDevice dev;
    ReplayPlayer player(dev, {checkpoint(2800, 7), checkpoint(2801, 8)}, ReplayPlayer::Mode::check);
    player.checkpoint(2800, 7);
    try {
        player.checkpoint(2801, 9);
        FAIL();
    } catch (const ReplayLeft& left) {
        EXPECT_EQ(left.year, 2801);
    }
    // Running out of events is reported apart from leaving the script: an empty recording throws
    // `ReplayEnded` at the first read.
    ReplayPlayer ended(dev, {}, ReplayPlayer::Mode::check);
    EXPECT_THROW(ended.nextKey(Read::key), ReplayEnded);
}

TEST(Player, OnTheScreenKeysComeAtTheRecordedTimes) {
    HeadlessDevice dev;
    ReplayPlayer player(dev,
                        {key(Kind::key, 1000, 'a'), key(Kind::key, 1500, 'b'), key(Kind::key, 1500, 'c')},
                        ReplayPlayer::Mode::screen);
    player.pause(200);
    EXPECT_EQ(player.nextKey(Read::key).code, 'a');
    EXPECT_EQ(dev.now(), 1000);
    EXPECT_EQ(player.nextKey(Read::key).code, 'b');
    EXPECT_EQ(player.nextKey(Read::key).code, 'c');
    EXPECT_EQ(dev.now(), 1500);
    // Time spent waiting for keys is counted without the game's own pause: 1000 - 200 = 800 for
    // 'a', 500 for 'b' and 0 for 'c', which shares its time with 'b'.
    EXPECT_EQ(player.waitedMs(), 1300);
}

TEST(Player, TheKeyboardPausesChangesTheSpeedTakesOverAndQuits) {
    HeadlessDevice dev;
    SpeedDevice speed(dev, 1);
    Screenshot screen(speed);
    std::vector<RecordedEvent> events;
    for (int i = 1; i <= 4; ++i)
        events.push_back(key(Kind::key, 1000 * i, static_cast<std::uint8_t>('0' + i)));
    // The speed device is passed twice: as part of the chain that pauses go through, and by
    // pointer so that the player can change its speed.
    ReplayPlayer player(screen, events, ReplayPlayer::Mode::screen, &speed);
    int takeOvers = 0;
    player.onTakeOver = [&] { ++takeOvers; };

    dev.typeKeys("+");
    EXPECT_EQ(player.nextKey(Read::key).code, '1');
    EXPECT_EQ(speed.speed(), 2);
    EXPECT_LT(dev.now(), 1000) << "the rest of the wait went twice as fast";

    // Space holds the replay until Space comes again.
    dev.typeKeys(" - ");
    // Space, minus, Space: the speed keys work during a hold too, taking the speed from 2 back to
    // 1 before the replay goes on to '2'.
    EXPECT_EQ(player.nextKey(Read::key).code, '2');
    EXPECT_EQ(speed.speed(), 1);
    EXPECT_EQ(dev.keysLeft(), 0u);

    // Esc: the game's keys come from the keyboard from now on.
    dev.typeKeys(
        "\x1b"
        "z");
    // Esc is consumed by the replay itself; the same read then returns the 'z', and the recorded
    // '3' and '4' are never given.
    EXPECT_EQ(player.nextKey(Read::key).code, 'z');
    EXPECT_TRUE(player.takenOver());
    EXPECT_EQ(takeOvers, 1);
    dev.typeKeys("q");
    EXPECT_EQ(player.nextKey(Read::key).code, 'q') << "q is a key of the game once taken over";

    // A new player starts in replay again, so here 'q' belongs to the replay and ends it with an
    // exception.
    ReplayPlayer quitting(dev, events, ReplayPlayer::Mode::screen);
    dev.typeKeys("q");
    EXPECT_THROW(quitting.nextKey(Read::key), ReplayQuit);
}

// Space in the middle of a tone: the replay is silent while paused (so the
// sound device may rest) and the tone comes back when it goes on or is
// taken over.
TEST(Player, PausedDuringAToneItIsSilentUntilItGoesOn) {
    HeadlessDevice dev;
    ReplayPlayer player(dev, {key(Kind::key, 5000, 'a')}, ReplayPlayer::Mode::screen);
    int sounding = 0;
    std::vector<int> atWaits;  // the tone at each wait for a key
    dev.onTone = [&](int hertz) { sounding = hertz; };
    dev.onWait = [&] { atWaits.push_back(sounding); };

    // The tone starts before any key is looked at, so the pause below finds it sounding and has to
    // silence it and later restore it.
    player.setTone(440);
    dev.typeKeys("  ");
    player.pause(100);
    // The two spaces cause a single wait: the first is found while the replay runs, the second is
    // what the held replay waits for. The tone is 0 at that wait.
    EXPECT_EQ(atWaits, std::vector<int>{0});
    EXPECT_EQ(sounding, 440);

    dev.typeKeys(
        " "
        "\x1b");
    player.pause(100);
    EXPECT_TRUE(player.takenOver());
    // Taking over from a hold restores the tone too, because the live game believes it is still
    // playing and will not ask for it again.
    EXPECT_EQ(atWaits, (std::vector<int>{0, 0}));
    EXPECT_EQ(sounding, 440);
}

TEST(Player, TheLastRowTellsTheYearTheTimeAndTheKeysFromTheFirstScreenOn) {
    HeadlessDevice dev;
    Screenshot screen(dev);
    ReplayPlayer player(screen,
                        {key(Kind::key, 1000, 'a'), checkpoint(2800, 1), key(Kind::key, 61'000, 'b'),
                         key(Kind::key, 125'000, 'c')},
                        ReplayPlayer::Mode::screen);
    player.present(Screen{}, 1, 1);
    // The total of 2:05 is the time of the last event, 125 000 ms, and 2800 comes from the first
    // checkpoint still ahead, before the game has reported any year.
    EXPECT_EQ(screen.lastRow(), "REPLAY 2800 0:00/2:05  SPACE:PAUSE +-:SPEED Y:YEAR ESC:PLAY Q:QUIT");
    EXPECT_LE(screen.lastRow().size(), static_cast<std::size_t>(kScreenColumns));
    EXPECT_EQ(player.nextKey(Read::key).code, 'a');
    player.checkpoint(2800, 1);
    // The row is brought up to date by a pause alone, with no new picture from the game. The
    // checkpoint closed 2800, so the year shown is 2801.
    player.pause(500);
    EXPECT_EQ(screen.lastRow().substr(0, 17), "REPLAY 2801 0:01/") << "the year after its end";
    std::vector<std::string> rows;  // the last row at each wait for a key
    // The row is cut to 20 characters to leave out the part of the text that changes with time or
    // carries hints.
    dev.onWait = [&] { rows.push_back(screen.lastRow().substr(0, 20)); };
    dev.typeKeys("  ");
    EXPECT_EQ(player.nextKey(Read::key).code, 'b');
    EXPECT_EQ(screen.lastRow().substr(0, 17), "REPLAY 2801 1:01/") << "the time keeps up while waiting";
    EXPECT_EQ(player.nextKey(Read::key).code, 'c');
    // The literal is split because a hex escape takes in every hex digit after it: "\x1bd" would
    // be read as one escape and not as Esc and 'd'.
    dev.typeKeys(
        "x\x1b"
        "d");
    EXPECT_EQ(player.nextKey(Read::key).code, 'd');
    EXPECT_TRUE(player.takenOver());
    // One wait while held, then two after the last event, since 'x' does not leave the end message
    // and Esc does, and one live wait that gets the 'd'.
    EXPECT_EQ(rows, (std::vector<std::string>{"REPLAY PAUSED 2801 0", "END OF THE RECORDING",
                                              "END OF THE RECORDING", "LIVE: THE GAME IS YO"}));
    player.present(Screen{}, 1, 1);
    EXPECT_EQ(screen.lastRow(), "") << "the live note stayed after the next key";
}

TEST(Player, AJumpToAYearShowsAndSoundsNothingUntilItsStart) {
    // A checkpoint closes its year, so the start of 2802 is the moment the checkpoint of 2801 has
    // passed, after 'b' and before 'c'.
    const std::vector<RecordedEvent> events = {
        key(Kind::key, 1000, 'a'), checkpoint(2800, 1), key(Kind::key, 2000, 'b'), checkpoint(2801, 2),
        key(Kind::key, 3000, 'c'), checkpoint(2802, 3), key(Kind::key, 4000, 'd')};
    // Asked before the start (--year), or with Y and the year on the keyboard.
    for (bool typed : {false, true}) {
        HeadlessDevice dev;
        Screenshot screen(dev);
        ReplayPlayer player(screen, events, ReplayPlayer::Mode::screen);
        if (typed) {
            dev.typeKeys("Y2802\r");
        } else {
            EXPECT_FALSE(player.canJumpTo(2799));
            // The checkpoint of 2802 opens 2803, which has a recorded key and can be reached; 2804
            // has no start in the recording.
            EXPECT_FALSE(player.canJumpTo(2804));
            EXPECT_TRUE(player.canJumpTo(2800)) << "the first year, before the game began";
            player.jumpTo(2802);
        }
        player.pause(10);  // the keyboard is looked at here
        // Counted after the keyboard was read, because typing the year may itself draw on the
        // screen.
        int presents = screen.presents;
        // A stand for what a game does between keys: draw, sound, pause, silence. During the jump
        // none of it may reach the device, and afterwards all of it must.
        auto played = [&] {
            player.present(Screen{}, 1, 1);
            player.setTone(440);
            player.pause(100);
            player.setTone(0);
        };
        player.gameBegan();
        EXPECT_EQ(player.nextKey(Read::key).code, 'a');
        played();
        player.checkpoint(2800, 1);
        EXPECT_EQ(player.nextKey(Read::key).code, 'b');
        played();
        EXPECT_EQ(screen.presents, presents) << "shown before the year began";
        EXPECT_TRUE(dev.tones().empty());
        long long before = dev.now();
        player.checkpoint(2801, 2);
        // The game draws nothing at this point, so the player has to present the picture it held
        // back; otherwise the screen would stay old until the next drawing.
        EXPECT_EQ(screen.presents, presents + 1) << "the start of the year is shown";
        EXPECT_FALSE(player.canJumpTo(2802)) << "its start is behind";
        EXPECT_TRUE(player.canJumpTo(2803));
        EXPECT_EQ(player.nextKey(Read::key).code, 'c');
        // At the recorded pace from there: 'c' came 1000 ms after 'b', the
        // game's own pause of 100 ms included.
        EXPECT_EQ(dev.now() - before, 900);
        played();
        // The tone from this last call is the first to reach the device, which shows that the
        // silence ended together with the jump.
        EXPECT_EQ(dev.tones().size(), 1u);
    }
}

// --- Saved games of a replay ---------------------------------------------

TEST(ReplaySaves, LoadsComeFromTheRecordingAndSavesWriteNothingUntilTakenOver) {
    fs::path folder = tempFile("saves");
    // The folder must not exist at the start, because its absence further down is the proof that
    // nothing was written.
    fs::remove_all(folder);
    FolderSaveStore disk(folder);
    RecordedEvent look;
    look.kind = Kind::exists;
    look.name = "GAME";
    look.found = true;
    RecordedEvent load = look;
    load.kind = Kind::load;
    load.files = SaveFileBytes{{{1, 2}, {3}, {4}, {5}}};
    RecordedEvent save = look;
    save.kind = Kind::save;
    save.name = "NEW";
    // The recorded save had failed, so the replayed one must report the same failure for the game
    // to take the same path, whatever the disk would say today.
    save.problem = FileProblem::diskFull;
    HeadlessDevice dev;
    ReplayPlayer player(dev, {look, load, save}, ReplayPlayer::Mode::check);
    ReplaySaveStore store(player, disk);
    // A question that does not match leaves the event in place: the right name asked next still
    // finds it.
    EXPECT_THROW(store.exists("OTHER"), ReplayLeft);
    EXPECT_TRUE(store.exists("GAME"));
    ReadSaveFiles read = store.read("GAME");
    EXPECT_EQ(read.problem, FileProblem::none);
    EXPECT_EQ(read.files, load.files);
    EXPECT_EQ(store.write("NEW", load.files), FileProblem::diskFull) << "the save goes as it went";
    // Recovery works on the folder as well, so it too must do nothing while the recording is in
    // charge.
    store.recover();
    EXPECT_FALSE(fs::exists(folder)) << "a replay wrote into the save folder";

    HeadlessDevice keys;
    keys.typeKeys(
        "\x1b"
        "k");
    ReplayPlayer live(keys, {key(Kind::key, 100, 'a')}, ReplayPlayer::Mode::screen);
    ReplaySaveStore liveStore(live, disk);
    // Esc hands the game over during this read, and from then on the store sends saves to the real
    // folder.
    EXPECT_EQ(live.nextKey(Read::key).code, 'k');
    SaveFileBytes files{{Bytes(12, 0), Bytes(1, 0), Bytes(1, 0), Bytes(1, 0)}};
    EXPECT_EQ(liveStore.write("LIVE", files), FileProblem::none);
    EXPECT_TRUE(disk.exists("LIVE"));
    fs::remove_all(folder);
}

TEST(ReplaySaves, ARecordingNotesWhatEachLookLoadAndSaveFound) {
    fs::path folder = tempFile("recorded-saves");
    fs::remove_all(folder);
    FolderSaveStore disk(folder);
    HeadlessDevice dev;
    Recorder recorder(dev, [] { return 0LL; });
    fs::path path = tempFile("saves.rec");
    recorder.startWriting(path, RecordingHeader{});
    // The recording store does the real work on disk and notes each result, so a replay can answer
    // the same calls in the same order.
    RecordingSaveStore store(disk, recorder);
    SaveFileBytes files{{{1, 2}, {0xAB}, {}, {0}}};
    EXPECT_FALSE(store.exists("G"));
    EXPECT_EQ(store.write("G", files), FileProblem::none);
    EXPECT_EQ(store.read("G").files, files);
    EXPECT_EQ(store.read("H").problem, FileProblem::missing);
    std::vector<std::string> lines = linesOf(path);
    // The header is dropped so that the comparison covers just the noted events.
    lines.erase(lines.begin());
    // These files are no saved game: the load finds them damaged, and the
    // recording keeps none of their bytes.
    EXPECT_EQ(lines, (std::vector<std::string>{"0 exists G no", "0 save G ok", "0 load G - - - -",
                                               "0 load H missing"}));
    fs::remove_all(folder);
}

}  // namespace
}  // namespace nebula
