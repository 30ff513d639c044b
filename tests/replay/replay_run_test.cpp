// The game's binary replaying the recorded games of tests/replays: a key
// changed shows at its year, bad recordings and options are refused with
// one line, and a check touches no folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "replay/recording.h"

namespace nebula {
namespace {

namespace fs = std::filesystem;

// The scratch folder of this process, removed when it ends.
struct Scratch {
    fs::path dir = fs::temp_directory_path() / ("nebula-replay-run-" + std::to_string(getpid()));
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
} scratchFolder;

using Kind = RecordedEvent::Kind;

std::string binary() {
    if (const char* path = std::getenv("NEBULA_BINARY")) return path;
    return NEBULA_BINARY;
}

fs::path replays() { return fs::path(NEBULA_SOURCE_DIR) / "tests" / "replays"; }

fs::path scratch() {
    fs::path dir = scratchFolder.dir;
    fs::create_directories(dir);
    return dir;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs the game with `arguments`, its folders in an empty scratch folder.
Outcome run(const std::string& arguments) {
    fs::path dir = scratch();
    std::string command = "cd '" + dir.string() + "' && XDG_DATA_HOME='" + (dir / "data").string() +
                          "' XDG_STATE_HOME='" + (dir / "state").string() + "' XDG_CONFIG_HOME='" +
                          (dir / "config").string() + "' '" + binary() + "' " + arguments +
                          " </dev/null >out.txt 2>err.txt";
    int raw = std::system(command.c_str());
    Outcome r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(dir / "out.txt");
    r.err = slurp(dir / "err.txt");
    return r;
}

Recording load(const fs::path& path) {
    std::ifstream in(path);
    return parseRecording(in);
}

void save(const Recording& r, const fs::path& path) {
    std::ofstream out(path);
    out << formatHeader(r.header) << "\n";
    for (const RecordedEvent& e : r.events) out << formatEvent(e) << "\n";
}

TEST(ReplayRun, AKeyChangedFailsAtTheYearItIsIn) {
    Recording original = load(replays() / "four-players.rec");
    // The year of each event: the year whose checkpoint closes its block.
    std::vector<int> yearOf(original.events.size(), 0);
    int year = 0;
    for (std::size_t i = original.events.size(); i-- > 0;) {
        if (original.events[i].kind == Kind::year) year = original.events[i].year;
        yearOf[i] = year;
    }
    int tried = 0;
    for (int block : {3, 20, 60}) {
        int wanted = 0;
        std::size_t at = 0;
        int seen = 0;
        for (std::size_t i = 0; i < original.events.size() && !wanted; ++i) {
            const RecordedEvent& e = original.events[i];
            if (e.kind == Kind::year) ++seen;
            if (seen == block && e.kind == Kind::type && e.key.code >= '1' && e.key.code <= '9') {
                wanted = yearOf[i];
                at = i;
            }
        }
        ASSERT_NE(wanted, 0) << "no ship count typed after checkpoint " << block;
        Recording changed = original;
        changed.events[at].key.code = changed.events[at].key.code == '1' ? '2' : '1';
        fs::path path = scratch() / "changed.rec";
        save(changed, path);
        Outcome r = run("--replay '" + path.string() + "' --check");
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_EQ(r.err, "replay left the recorded game in year " + std::to_string(wanted) + "\n");
        ++tried;
    }
    EXPECT_EQ(tried, 3);
    // Unchanged, the same file passes.
    fs::path same = scratch() / "same.rec";
    save(original, same);
    EXPECT_EQ(run("--replay '" + same.string() + "' --check").status, 0);
}

TEST(ReplayRun, ACheckSaysWhatItCheckedAndTouchesNoFolder) {
    // The loaded game's files come from the recording, and its save writes nothing.
    for (const char* name : {"two-players-save.rec", "two-players-load.rec"}) {
        fs::remove_all(scratch() / "data");
        fs::remove_all(scratch() / "state");
        Outcome r = run("--replay '" + (replays() / name).string() + "' --check");
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_TRUE(r.out.starts_with("checked ")) << r.out;
        EXPECT_NE(r.out.find(": final year "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(", checksum "), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(scratch() / "data")) << name << " wrote a save";
        EXPECT_FALSE(fs::exists(scratch() / "state")) << name << " wrote a recording";
    }
}

TEST(ReplayRun, ARecordingCutShortReplaysUpToWhereItEnds) {
    Recording r = load(replays() / "one-player-quits.rec");
    int years = 0;
    std::size_t keep = 0;
    for (std::size_t i = 0; i < r.events.size(); ++i) {
        if (r.events[i].kind == Kind::year && ++years == 10) keep = i + 5;
    }
    r.events.resize(keep);
    fs::path path = scratch() / "short.rec";
    save(r, path);
    Outcome run10 = run("--replay '" + path.string() + "' --check");
    EXPECT_EQ(run10.status, 0) << run10.err;
    EXPECT_TRUE(run10.out.starts_with("checked 10 years: ")) << run10.out;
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
        {"--check", "--check goes with --replay"},
        {"--replay newer.rec --seed 4", "--seed does not go with --replay"},
    };
    for (const Case& c : cases) {
        Outcome r = run(c.arguments);
        EXPECT_EQ(r.status, 2) << c.arguments;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.arguments << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.arguments << ": " << r.err;
    }
}

}  // namespace
}  // namespace nebula
