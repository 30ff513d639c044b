// The game's binary replaying the recorded games of tests/replays: a key
// changed shows at its year, bad recordings and options are refused with
// one line (to a replay or a resume alike), and a check touches no folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <vector>

#include "core/headless_device.h"
#include "game/checksum.h"
#include "game/main_loop.h"
#include "game/story.h"
#include "replay/recording.h"
#include "replay/session.h"
#include "support/binary_run.h"

namespace nebula {
namespace {

namespace fs = std::filesystem;

// The scratch folder of this process, removed when it ends.
struct RunScratch {
    // The process id keeps test runs going on at the same time out of each other's files. Only the
    // path is made here; scratch() makes the folder when it is first needed.
    fs::path dir = fs::temp_directory_path() / ("nebula-replay-run-" + std::to_string(getpid()));
    ~RunScratch() {
        // With an error code remove_all reports a failure instead of throwing it, which matters in
        // a destructor, where a throw would end the process.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
} runScratch;

using Kind = RecordedEvent::Kind;

// The environment variable wins over the path compiled in, so the same tests can be pointed at
// another build of the game without being rebuilt.
std::string binary() {
    if (const char* path = std::getenv("NEBULA_BINARY")) return path;
    return NEBULA_BINARY;
}

// The recorded games in the source tree are only read; changed copies go to the scratch folder.
fs::path replays() { return fs::path(NEBULA_SOURCE_DIR) / "tests" / "replays"; }

// Makes the folder if it is not there but does not empty it: files of earlier tests in this
// process stay until a test removes them.
fs::path scratch() {
    fs::path dir = runScratch.dir;
    fs::create_directories(dir);
    return dir;
}

struct Outcome {
    std::string command;
    // Stays -1 when the command neither exited nor was ended by a signal, a value no exit status
    // can have.
    int status = -1;
    std::string out, err;
};

// For a failure's message: the run and all it said.
std::ostream& operator<<(std::ostream& o, const Outcome& r) {
    return o << "\n$ " << r.command << "\nexit status " << r.status << "\nstdout:\n"
             << r.out << "\nstderr:\n"
             << r.err;
}

// Runs the game with `arguments`, its folders in an empty scratch folder.
Outcome run(const std::string& arguments) {
    fs::path dir = scratch();
    // The cd lets the arguments name files by their bare names, and the three XDG folders keep
    // saves, recordings and settings out of the user's own. The arguments go to the shell as they
    // are, so a caller quotes its paths. With /dev/null as input, a game that asks for a key gets
    // the end of input and cannot hang on the terminal.
    std::string command = "cd '" + dir.string() + "' && XDG_DATA_HOME='" + (dir / "data").string() +
                          "' XDG_STATE_HOME='" + (dir / "state").string() + "' XDG_CONFIG_HOME='" +
                          (dir / "config").string() + "' '" + binary() + "' " + arguments +
                          " </dev/null >out.txt 2>err.txt";
    int raw = std::system(command.c_str());
    Outcome r;
    r.command = command;
    // std::system gives a wait status, not an exit status. A signal is turned into 128 plus its
    // number, as shells do: ended by signal 11, the run shows 139.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
    r.out = testing::readText(dir / "out.txt");
    r.err = testing::readText(dir / "err.txt");
    return r;
}

Recording load(const fs::path& path) {
    std::ifstream in(path);
    return parseRecording(in);
}

// The first row of the screen, without its blanks at either end.
std::string trimmedTitle(const Console& con) {
    std::string row = con.rowText(1);
    // On a blank row both searches give npos: the first erase then empties the row, and in the
    // second npos + 1 wraps round to 0, so the result is an empty string.
    row.erase(0, row.find_first_not_of(' '));
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

// The reverse of load(). The stream is closed on return, so a run of the game started afterwards
// finds the file whole.
void save(const Recording& r, const fs::path& path) {
    std::ofstream out(path);
    out << formatHeader(r.header) << "\n";
    for (const RecordedEvent& e : r.events) out << formatEvent(e) << "\n";
}

// Three times over, one typed digit of a good recording is replaced by another, and the check has
// to stop with the year that digit belongs to, not merely fail somewhere later.
TEST(ReplayRun, AKeyChangedFailsAtTheYearItIsIn) {
    Recording original = load(replays() / "four-players.rec");
    // The year of each event: the year whose checkpoint closes its block.
    std::vector<int> yearOf(original.events.size(), 0);
    int year = 0;
    // Walks backwards so that each event takes the year of the next checkpoint after it. For the
    // events key, key, year 2800, key, year 2801 this gives 2800 three times and then 2801 twice.
    // Events after the last checkpoint keep 0, which below means that nothing was found.
    for (std::size_t i = original.events.size(); i-- > 0;) {
        if (original.events[i].kind == Kind::year) year = original.events[i].year;
        yearOf[i] = year;
    }
    int tried = 0;
    // Three places, early to late, so that a departure is caught deep into a game as well as near
    // its start.
    for (int block : {3, 20, 60}) {
        int wanted = 0;
        std::size_t at = 0;
        int seen = 0;
        for (std::size_t i = 0; i < original.events.size() && !wanted; ++i) {
            const RecordedEvent& e = original.events[i];
            if (e.kind == Kind::year) ++seen;
            // seen equals block only between that checkpoint and the next one, so the digit found
            // lies in the block that the next checkpoint closes.
            if (seen == block && e.kind == Kind::type && e.key.code >= '1' && e.key.code <= '9') {
                wanted = yearOf[i];
                at = i;
            }
        }
        ASSERT_NE(wanted, 0) << "no ship count typed after checkpoint " << block;
        Recording changed = original;
        // A 1 becomes 2 and the digits 2 to 9 become 1, so the key surely differs and what is
        // typed is still a number of the same length.
        changed.events[at].key.code = changed.events[at].key.code == '1' ? '2' : '1';
        fs::path path = scratch() / "changed.rec";
        save(changed, path);
        Outcome r = run("--replay '" + path.string() + "' --check");
        // Status 3 means the replay departed from the recording; input that is refused outright
        // gives 2 in the tests below.
        EXPECT_EQ(r.status, 3) << r;
        EXPECT_EQ(r.err, "nebula: replay left the recorded game in year " + std::to_string(wanted) + "\n")
            << r;
        ++tried;
    }
    EXPECT_EQ(tried, 3);
    // Unchanged, the same file passes.
    fs::path same = scratch() / "same.rec";
    // Written by the same save() as the changed copies, this one shows that they failed because of
    // the changed key and not because the file was written out again.
    save(original, same);
    Outcome unchanged = run("--replay '" + same.string() + "' --check");
    EXPECT_EQ(unchanged.status, 0) << unchanged;
}

TEST(ReplayRun, ACheckSaysWhatItCheckedAndTouchesNoFolder) {
    // The loaded game's files come from the recording, and its save writes nothing.
    for (const char* name : {"two-players-save.rec", "two-players-load.rec"}) {
        // Other runs in this process share the scratch folder, and what they left in it would make
        // the checks for absence below fail.
        fs::remove_all(scratch() / "data");
        fs::remove_all(scratch() / "state");
        Outcome r = run("--replay '" + (replays() / name).string() + "' --check");
        EXPECT_EQ(r.status, 0) << r;
        EXPECT_TRUE(r.out.starts_with("checked ")) << r;
        EXPECT_NE(r.out.find(": final year "), std::string::npos) << r;
        EXPECT_NE(r.out.find(", checksum "), std::string::npos) << r;
        // The folder itself must be absent, so even making it and leaving it empty counts as
        // touching it.
        EXPECT_FALSE(fs::exists(scratch() / "data")) << name << " wrote a save";
        EXPECT_FALSE(fs::exists(scratch() / "state")) << name << " wrote a recording";
    }
}

// Keeps what the game can read back from the console (the cursor and the
// colours) at every read of a key or a line, and counts the presents.
class ReadsSpy : public DeviceWrapper {
public:
    using DeviceWrapper::DeviceWrapper;
    void present(const Screen& cells, int cursorColumn, int cursorRow) override {
        ++presents;
        DeviceWrapper::present(cells, cursorColumn, cursorRow);
    }
    // Notes the console's state before passing the read on, so the entry is what the game had set
    // up when it asked and not what came after the answer.
    KeyPress nextKey(Read what) override {
        reads.push_back({con->cursorColumn(), con->cursorRow(), con->attribute()});
        return DeviceWrapper::nextKey(what);
    }
    // Not owned, and null until replay() sets it: the console is built on top of this device, so
    // it cannot be there yet when the device is made. It has to be set before the first read.
    const Console* con = nullptr;
    std::vector<std::array<int, 3>> reads;
    int presents = 0;
};

// What one replay leaves for comparison: a check and a replay on a screen must agree on the reads
// and the years checked, and differ in the presents.
struct Replayed {
    std::vector<std::array<int, 3>> reads;
    int presents = 0;
    int yearsChecked = 0;
};

// Replays `recording` as a check, or on a headless screen.
Replayed replay(const fs::path& recording, bool check) {
    SessionOptions so;
    so.replay = recording;
    so.check = check;
    so.speed = 0;
    so.realTimeWaits = false;
    // A folder that is never made here, so the replay cannot pick up a save left by another test
    // or by the user.
    so.saveFolder = scratch() / "no-saves";
    Session session(so);
    HeadlessDevice screen;
    // The spy stands between the console and the session's device, so it sees what the console
    // asks for before the session answers it from the recording.
    ReadsSpy spy(session.attach(&screen));
    Console con(spy);
    spy.con = &con;
    GameRandom random(session.seed());
    // The game draws its random numbers from the session's seed and gets its saves from the
    // session too; with anything else the recorded keys would meet another game.
    Game game(con, random, session.saves());
    game.startMuted = session.startMuted();
    // By the time this is called the game's year has already moved on, so the year that was just
    // played is one less: at 2801 the session is told of 2800, with the checksum of the state as
    // it stands.
    game.afterYear = [&](const Game& g) { session.yearDone(g.state.year - 1, storedStateChecksum(g.state)); };
    // A replay can come back from runGame or leave it by either exception, and all three are a
    // normal end here; any other exception goes on to fail the test.
    try {
        runGame(game);
    } catch (const ReplayEnded&) {
        // The check came to the recording's end.
    } catch (const InputClosed&) {
        // The screen's replay asked past the recording for a key that never comes.
    }
    return {std::move(spy.reads), spy.presents, session.yearsChecked()};
}

TEST(ReplayRun, ACheckDrawsNothingAndMeetsEveryReadAsAReplayOnAScreenDoes) {
    for (const char* name :
         {"four-players.rec", "one-player-quits.rec", "two-players-load.rec", "two-players-save.rec"}) {
        Replayed shown = replay(replays() / name, false);
        Replayed checked = replay(replays() / name, true);
        // Without this, two replays that stopped before their first checkpoint would agree with
        // each other and pass.
        ASSERT_GT(shown.yearsChecked, 0) << name;
        EXPECT_EQ(checked.yearsChecked, shown.yearsChecked) << name;
        EXPECT_EQ(checked.reads, shown.reads) << name;
        EXPECT_GT(shown.presents, 0) << name;
        // The count is taken at the spy, so zero means the console did not even ask for a picture,
        // not that the session dropped it.
        EXPECT_EQ(checked.presents, 0) << name;
    }
}

TEST(ReplayRun, ARecordingCutShortReplaysUpToWhereItEnds) {
    Recording r = load(replays() / "one-player-quits.rec");
    int years = 0;
    std::size_t keep = 0;
    for (std::size_t i = 0; i < r.events.size(); ++i) {
        // The count goes up only on a checkpoint, because && leaves out its right side for other
        // events. For a tenth checkpoint at index 100, keep is 105: the events up to and including
        // it, and four of the next year.
        if (r.events[i].kind == Kind::year && ++years == 10) keep = i + 5;
    }
    r.events.resize(keep);
    fs::path path = scratch() / "short.rec";
    save(r, path);
    Outcome run10 = run("--replay '" + path.string() + "' --check");
    EXPECT_EQ(run10.status, 0) << run10;
    // The four events after the tenth checkpoint belong to a year that is never closed; they
    // neither count as an eleventh year nor make the check fail.
    EXPECT_TRUE(run10.out.starts_with("checked 10 years: ")) << run10;
}

TEST(ReplayRun, BadRecordingsAndOptionsGetOneLine) {
    fs::path dir = scratch();
    std::ofstream(dir / "newer.rec") << "NEBULA-DOMINATION-RECORDING 9 seed=1\n";
    std::ofstream(dir / "damaged.rec")
        << "NEBULA-DOMINATION-RECORDING 1 seed=1\n0 type %0D\n5 kez Y\n7 key F10\n";
    std::ofstream(dir / "other.rec") << "hello\n";
    // Far longer than any line the game writes.
    std::ofstream(dir / "long.rec") << "NEBULA-DOMINATION-RECORDING 1 seed=1\n0 text "
                                    << std::string(10 << 20, 'A') << "\n";
    struct Case {
        std::string arguments;
        std::string says;
    } cases[] = {
        {"--replay newer.rec --check", "newer version"},
        {"--replay damaged.rec --check", "line 3"},
        {"--replay other.rec", "not a recording"},
        {"--replay long.rec --check", "line 2 is longer than any line of a recording"},
        {"--replay missing.rec --check", "cannot read the recording"},
        {"--speed -1", "--speed needs a number"},
        {"--speed fast", "not 'fast'"},
        {"--speed", "needs a value"},
        {"--link 9600baud", "--link needs the bytes per second from 10 up, or auto, not '9600baud'"},
        {"--link 2400 --window", "--window does not go with --link"},
        {"--check", "--check goes with --replay"},
        {"--replay newer.rec --seed 4", "--seed does not go with --replay"},
        // Refused before the game starts, not found out later or ignored.
        {"--seat 2", "--seat goes with --join"},
        {"--table t", "--table goes with --host or --join"},
        {"--host --replay newer.rec", "--host does not go with --replay"},
        {"--host --join", "--join does not go with --host"},
        {"--host --window", "--host plays on this terminal"},
        {"--join --seed 4", "--seed does not go with --join"},
        {"--join --square-pixels", "--square-pixels is for the window"},
        {"--replay newer.rec --check --record x.rec", "--record does not go with --check"},
        {"--record nowhere/x.rec", "the folder nowhere does not exist"},
        {"--record .", "is a folder"},
        {"--seed 99999999999999999999999", "--seed needs a number from 0 to 18446744073709551615"},
        {"--seed -1", "not '-1'"},
        {"--seat 2x --join", "--seat takes a player number from 2 to 4, not '2x'"},
        {"--mute=yes", "--mute takes no value"},
        {"--mute --mute", "--mute is given twice"},
        {"--fast", "unknown option '--fast'"},
    };
    // The checks inside are EXPECTs, so one case that fails does not keep the others from being
    // tried.
    for (const Case& c : cases) {
        Outcome r = run(c.arguments);
        EXPECT_EQ(r.status, 2) << c.arguments;
        EXPECT_TRUE(r.err.starts_with("nebula: ")) << r;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r;
        // A single newline means the reason is all that is said, with no usage text or second
        // message after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r;
    }
}

// The story of a recording: --stats tells the years the end screen of the
// same game drew, played again on a screen of its own.
TEST(ReplayRun, StatsTellTheYearsTheEndScreenDrew) {
    const fs::path recording = replays() / "two-players-save.rec";
    SessionOptions so;
    so.replay = recording;
    so.speed = 0;
    so.realTimeWaits = false;
    so.saveFolder = scratch() / "no-saves";
    Session session(so);
    HeadlessDevice screen;
    Console con(session.attach(&screen));
    GameRandom random(session.seed());
    Game game(con, random, session.saves());
    // Sets the session's checkpoints against this game too, with the year just ended as in
    // replay().
    game.afterYear = [&](const Game& g) { session.yearDone(g.state.year - 1, storedStateChecksum(g.state)); };
    std::vector<YearTally> drawn;
    // Called while the game waits on the screen. The years are copied when the story's title is in
    // the top row, so drawn holds what the game had at the time it showed that screen, and the
    // last such wait wins.
    screen.onWait = [&] {
        if (trimmedTitle(con).starts_with("──══THE STORY OF THE GAME══──")) drawn = game.years;
    };
    try {
        runGame(game);
    } catch (const InputClosed&) {
        // Past the recording the replay asks the screen's keyboard, which has none.
    }
    // An empty list would mean the title was never seen, and the comparisons below would then say
    // nothing about the end screen.
    ASSERT_FALSE(drawn.empty()) << "the replay never reached the story of the game";

    Outcome r = run("--stats '" + recording.string() + "' --csv story.csv");
    ASSERT_EQ(r.status, 0) << r;
    // The binary's file is compared whole with the text made in this process from the years on the
    // screen, so a difference in a single number or in the layout fails.
    EXPECT_EQ(testing::readText(scratch() / "story.csv"), storyCsv(drawn, game.state));
    // The table on stdout: a heading of two rows, then a row a year.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), static_cast<long>(drawn.size()) + 2) << r.out;
    EXPECT_TRUE(r.out.starts_with("YEAR | ")) << r;
}

TEST(ReplayRun, StatsOfABadRecordingSayWhyInOneLineAndWriteNothing) {
    const fs::path dir = scratch();
    std::ofstream(dir / "newer.rec") << "NEBULA-DOMINATION-RECORDING 9 seed=1\n";
    std::ofstream(dir / "not.rec") << "hello\n";
    // A recording whose first year's checksum is not the game's.
    Recording wrong = load(replays() / "one-player-quits.rec");
    for (RecordedEvent& e : wrong.events)
        if (e.kind == Kind::year) {
            // Flipping the lowest bit always gives a different value, and the keys stay as they
            // were, so only the comparison at the first checkpoint can find it.
            e.checksum ^= 1;
            break;
        }
    save(wrong, dir / "wrong.rec");
    struct Case {
        const char* file;
        const char* says;
    };
    for (const Case& c :
         {Case{"newer.rec", "newer version"}, Case{"not.rec", "not a recording"},
          Case{"wrong.rec", "does not replay as recorded"}, Case{"absent.rec", "cannot read"}}) {
        // The test before this one writes a story.csv into the same folder, which would otherwise
        // look like output of this run.
        fs::remove(dir / "story.csv");
        Outcome r = run(std::string("--stats ") + c.file + " --csv story.csv --svg story.svg");
        // wrong.rec gives 2 here as well, although a --check that departs from its recording gives
        // 3.
        EXPECT_EQ(r.status, 2) << c.file;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r;
        // The table must not be started before the recording has proved good, so nothing at all
        // may be on stdout.
        EXPECT_TRUE(r.out.empty()) << c.file;
        EXPECT_FALSE(fs::exists(dir / "story.csv")) << c.file;
        EXPECT_FALSE(fs::exists(dir / "story.svg")) << c.file;
    }
}

TEST(ReplayRun, StatsChartsAreAWellFormedSvgAndAPngThatDecodes) {
    // Tries the very modules the check needs, so a machine without them skips the test instead of
    // blaming the charts.
    if (std::system("python3 -c 'import xml.etree.ElementTree, zlib' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3 is not installed: the files cannot be checked";
    Outcome r =
        run("--stats '" + (replays() / "four-players.rec").string() + "' --svg story.svg --png story.png");
    ASSERT_EQ(r.status, 0) << r;
    // The SVG parses as XML; the PNG's chunks are whole, its pixels inflate
    // to the size its header gives, and its last chunk is IEND.
    const std::string check = "cd '" + scratch().string() +
                              "' && python3 -c \""
                              R"(
import struct, sys, zlib, xml.etree.ElementTree as E
E.parse('story.svg')
d = open('story.png', 'rb').read()
assert d[:8] == bytes([137, 80, 78, 71, 13, 10, 26, 10])
i, idat, last = 8, b'', None
while i < len(d):
    n, = struct.unpack('>I', d[i:i + 4]); kind = d[i + 4:i + 8]; body = d[i + 8:i + 8 + n]
    assert zlib.crc32(kind + body) == struct.unpack('>I', d[i + 8 + n:i + 12 + n])[0]
    if kind == b'IHDR': w, h = struct.unpack('>II', body[:8])
    if kind == b'IDAT': idat += body
    last, i = kind, i + 12 + n
assert last == b'IEND' and len(zlib.decompress(idat)) == h * (1 + 3 * w)
)"
                              "\"";
    // A failed assert or a parse error ends python with a status other than 0. The size expected
    // of the pixels is one filter byte for each row and three bytes for each pixel: a picture 2
    // wide and 2 high inflates to 2 * (1 + 3 * 2) = 14 bytes.
    EXPECT_EQ(std::system(check.c_str()), 0) << "the chart files are not well formed";
}

TEST(ReplayRun, ARecordingThatCannotBeTakenUpOrJumpedInGetsOneLineAndNothingIsWritten) {
    fs::path dir = scratch();
    const std::string header = "NEBULA-DOMINATION-RECORDING 1 seed=1 game=4.10\n";
    std::ofstream(dir / "newer.rec") << "NEBULA-DOMINATION-RECORDING 9 seed=1\n0 type %0D\n";
    std::ofstream(dir / "damaged.rec") << header << "0 type %0D\n5 kez Y\n7 key F10\n";
    std::ofstream(dir / "other.rec") << "hello\n";
    std::ofstream(dir / "long.rec") << header << "0 text " << std::string(1 << 20, 'A') << "\n";
    // To the event parser a line starting with # is a note, but --resume takes this one as the end
    // of the game, even with an event after it.
    std::ofstream(dir / "won.rec") << header << "0 type %0D\n# end won year=2851\n0 type %0D\n";
    // One key and no checkpoint: this file serves the locked case of --resume and also the replay
    // that finds no whole year in it.
    std::ofstream(dir / "played.rec") << header << "0 type %0D\n";
    // A game still being played somewhere holds its file.
    int held = ::open((dir / "played.rec").c_str(), O_RDONLY);
    // The lock belongs to this open file, so the game, which opens the file for itself in another
    // process, finds it taken until the close at the end of the test. A failed open is caught here
    // too, as flock then fails on -1.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    struct Case {
        std::string arguments;
        std::string says;
    } cases[] = {
        {"--resume newer.rec", "newer version"},
        {"--resume damaged.rec", "line 3"},
        {"--resume=other.rec", "not a recording"},
        {"--resume long.rec", "line 2 is longer than any line of a recording"},
        {"--resume missing.rec", "missing.rec"},
        {"--resume won.rec", "reached its end"},
        {"--resume played.rec", "is being played now"},
        {"--resume", "no game to take up"},
        {"--resume won.rec --replay won.rec", "--replay does not go with --resume"},
        {"--resume --seed 3", "--seed does not go with --resume"},
        {"--replay newer.rec --year 2800", "newer version"},
        {"--replay damaged.rec --year 2800", "line 3"},
        {"--replay '" + (replays() / "one-player-quits.rec").string() + "' --year 2799",
         "--year 2799: the recording goes from the start of 2800 to the start of 2825"},
        {"--replay '" + (replays() / "one-player-quits.rec").string() + "' --year 2826", "--year 2826: "},
        {"--replay played.rec --year 2800", "the recording holds no whole year"},
        {"--year 2800", "--year goes with --replay"},
        {"--replay won.rec --check --year 2800", "--year does not go with --check"},
        {"--replay won.rec --year 28x0", "--year needs a year of the game, not '28x0'"},
    };
    for (const Case& c : cases) {
        // Taken afresh for each case, so a changed recording is laid to the run that changed it.
        std::map<std::string, std::string> before;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().extension() == ".rec")
                before[entry.path().filename()] = testing::readText(entry.path());
        // A bare --resume looks for an earlier game to take up and must find none, and a state
        // folder left by another run would spoil the check for absence below.
        fs::remove_all(dir / "state");
        Outcome r = run(c.arguments);
        EXPECT_EQ(r.status, 2) << r;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r;
        // Comparing the bytes shows that a refused recording was left as it was, with nothing
        // added to it or cut from it before the refusal.
        for (const auto& [name, bytes] : before)
            EXPECT_EQ(testing::readText(dir / name), bytes) << c.arguments << ": " << name;
        EXPECT_FALSE(fs::exists(dir / "state")) << c.arguments << " wrote a recording";
    }
    ::close(held);
}

}  // namespace
}  // namespace nebula
