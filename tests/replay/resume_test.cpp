// Taking up a recorded game where it stopped: a quit resumes at the
// command menu where it was quit, and the game goes on in its own file
// with the years it would have had without the quit; where a recording is
// cut is decided from its lines alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "replay/library.h"
#include "replay/session_game.h"
#include "support/screen.h"
#include "support/temp_folder.h"

namespace nebula {
namespace {

namespace fs = std::filesystem;
using testing::Ending;
using testing::TempFolder;

// The last picture a device was given.
class Screenshot : public DeviceWrapper {
public:
    using DeviceWrapper::DeviceWrapper;
    void present(const Screen& cells, int column, int row) override {
        // The picture is copied, so row() can still be read after playSession has returned, as the
        // check on the resumed note does.
        last = cells;
        DeviceWrapper::present(cells, column, row);
    }
    // Rows count from 1, as on the screen, so row(25) reads index 24. Trailing blanks are cut; for
    // a row of blanks find_last_not_of gives npos, npos + 1 wraps to 0, and the result is an empty
    // string.
    std::string row(int r) const {
        std::string text;
        for (const Cell& c : last[static_cast<std::size_t>(r - 1)]) text += static_cast<char>(c.ch);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    Screen last{};
};

// Three runs share the seed set in libraryOptions and a script whose keys depend on their number
// alone: one played through, one quit, one taken up again. Any difference in years or keys
// therefore comes from the quit or the resume.
TEST(Resume, AGameQuitWithAltQResumesAtItsMenuAndGoesOnAsIfNeverQuit) {
    TempFolder root("nebula-resume-quit");
    const testing::NumberedGame script{{"ALICE", "BOB"}, 50};

    // The game played through without a stop.
    const fs::path plain = root.path() / "plain";
    {
        HeadlessDevice dev;
        testing::GameKeys keys(dev, script);
        ASSERT_EQ(testing::playSession(testing::libraryOptions(plain, root.path() / "saves"), dev,
                                       [&](Game&) { dev.keySource = [&] { return keys.next(); }; }),
                  Ending::over);
    }
    const testing::RecordedGame whole = testing::recordedGame(plain / "last-game");
    // Two empty lists would compare equal at the end, so the plain run must first show that it
    // recorded a fair number of years.
    ASSERT_GT(whole.years.size(), 6u);

    // The same game quit at the first menu after its 200th key.
    const fs::path state = root.path() / "state";
    int quitYear = 0, quitPlayer = 0;
    std::uint64_t quitGiven = 0;
    {
        HeadlessDevice dev;
        testing::GameKeys keys(dev, script);
        // Keys 0 to 199 come from the script. From then on GameKeys gives Alt-Q at the first
        // single-key read, then Enter for whatever is asked next.
        keys.quitAfter = 200;
        ASSERT_EQ(testing::playSession(testing::libraryOptions(state, root.path() / "saves"), dev,
                                       [&](Game& g) {
                                           dev.keySource = [&] {
                                               // This runs before keys.next(), which may turn this
                                               // very request into Alt-Q, so the state is noted as
                                               // it stood when the quit was pressed. Once
                                               // quitting() is true the values stay fixed.
                                               if (!keys.quitting() && keys.given() >= 200 &&
                                                   testing::atCommandMenu(dev)) {
                                                   quitYear = g.state.year;
                                                   quitPlayer = g.state.currentPlayer;
                                                   // Alt-Q and the Enters after it do not advance
                                                   // given(), so this is the number of the first script
                                                   // key the quit game never received.
                                                   quitGiven = keys.given();
                                               }
                                               return keys.next();
                                           };
                                       }),
                  Ending::over);
    }
    // Year 0 means the quit never happened at a command menu, and the comparisons below would have
    // nothing to go by.
    ASSERT_NE(quitYear, 0);
    std::vector<GameSummary> list = listGames(state);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].end, GameSummary::End::quit);
    EXPECT_EQ(gameToResume(state), list[0].path);

    // Taken up: at the menu where it was quit, with what the screen showed there.
    HeadlessDevice dev;
    Screenshot screen(dev);
    // The script goes on at the key the quit displaced; starting from 0 would type the setup again
    // into a running game.
    testing::GameKeys keys(dev, script, quitGiven);
    bool checked = false;
    SessionOptions options = testing::libraryOptions(state, root.path() / "saves");
    // No file is named, unlike in the refused resume below, so the session has to find the quit
    // game in the library itself.
    options.resume = fs::path();
    ASSERT_EQ(testing::playSession(
                  options, screen,
                  [&](Game& g) {
                      // Keys are set on the inner device while the session draws through the
                      // wrapper. The first request to reach this source marks the end of the
                      // replayed part, so the resumed state is checked there, before a new key
                      // changes it.
                      dev.keySource = [&] {
                          if (!checked) {
                              checked = true;
                              EXPECT_TRUE(testing::atCommandMenu(dev));
                              EXPECT_EQ(g.state.year, quitYear);
                              EXPECT_EQ(g.state.currentPlayer, quitPlayer);
                              EXPECT_EQ(screen.row(20).substr(0, 9), "F1=ATTACK");
                              // The setup gave player p the rank "R" and p, and players count from
                              // 1: for player 2 the row must begin "R2 BOB:".
                              const std::string who = "R" + std::to_string(quitPlayer) + " " +
                                                      script.names[static_cast<std::size_t>(quitPlayer - 1)] +
                                                      ":";
                              EXPECT_EQ(screen.row(19).substr(0, who.size()), who);
                              EXPECT_EQ(screen.row(25), "RESUMED WHERE IT STOPPED: THE GAME GOES ON");
                          }
                          return keys.next();
                      };
                  }),
              Ending::over);
    // Without this, a resumed game that never asked for a key would skip every check in the lambda
    // unnoticed.
    EXPECT_TRUE(checked);
    EXPECT_EQ(screen.row(25).find("RESUMED"), std::string::npos) << "the note stayed after the next key";
    EXPECT_EQ(listGames(state).size(), 1u) << "the game went on in its own file";
    const testing::RecordedGame resumed = testing::recordedGame(list[0].path);
    EXPECT_EQ(resumed.years, whole.years);
    EXPECT_EQ(resumed.keys, whole.keys) << "the quit's key is still in the recording";
    // The library is listed anew because `list` was read before the resume and still says quit.
    EXPECT_EQ(listGames(state)[0].end, GameSummary::End::won);
}

TEST(Resume, WhereARecordingIsCutIsDecidedFromItsLines) {
    const std::string header = "NEBULA-DOMINATION-RECORDING 1 seed=3 game=4.10\n";
    struct Case {
        const char* what;
        std::string text;
        // Key, type and year lines count as events; a "#" note does not, though its bytes count in
        // `cut`.
        std::size_t keptEvents;
        // Counted from the file's start, newlines included. "5 type %0D\n" is 11 bytes and "9 key
        // F1\n" is 9, hence header + 20 for both; without the last newline only the first 11 stay.
        // On a quit the cut falls just before the quit's key, so its answer and end note go too.
        std::size_t cut;  // bytes kept
        bool quit;
    } cases[] = {
        {"whole lines", header + "5 type %0D\n9 key F1\n", 2, header.size() + 20, false},
        {"a last line cut short", header + "5 type %0D\n9 key F1", 1, header.size() + 11, false},
        {"cut short where it still reads as a key", header + "5 type %0D\n9 key F10\n12 key F1", 2,
         header.size() + 21, false},
        {"quit with Alt-Q",
         header + "5 key F1\n6 year 2800 0000000000000001\n9 key ALT-Q\n9 type %0D\n# end quit\n", 2,
         header.size() + 38, true},
        {"quit with Ctrl-P", header + "5 key F1\n9 key %10\n9 type %0D\n", 1, header.size() + 9, true},
        {"a note kept", header + "# game year=2800 final=2850 player=A\n5 key F1\n", 1, header.size() + 46,
         false},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        ResumePoint point = findResumePoint(in);
        EXPECT_EQ(point.recording.events.size(), c.keptEvents) << c.what;
        EXPECT_EQ(point.cut, c.cut) << c.what;
        EXPECT_EQ(point.quit, c.quit) << c.what;
    }
    // The end note decides, even with a key line after it.
    std::istringstream ended(header + "5 key F1\n# end won year=2851\n6 type %0D\n");
    EXPECT_TRUE(findResumePoint(ended).ended);
    // A damaged last line is merely cut off, but a header without its newline, an unknown kind in
    // a whole line or another format number is an error.
    for (std::string bad :
         {std::string(""), std::string("NEBULA-DOMINATION-RECORDING 1 seed=3"),
          header + "5 kez F1\n6 key F1\n", std::string("NEBULA-DOMINATION-RECORDING 9 seed=3\n")}) {
        std::istringstream in(bad);
        EXPECT_THROW(findResumePoint(in), RecordingError) << bad;
    }
}

TEST(Resume, ARefusedResumeLetsItsFileGo) {
    TempFolder root("nebula-resume-refused");
    const fs::path file = root.path() / "won.rec";
    const std::string text =
        "NEBULA-DOMINATION-RECORDING 1 seed=3 game=4.10\n5 type %0D\n# end won year=2851\n";
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // session opens it.
    std::ofstream(file) << text;
    SessionOptions options = testing::libraryOptions(root.path() / "state", root.path() / "saves");
    options.resume = file;
    HeadlessDevice dev;
    std::string why;
    EXPECT_EQ(testing::playSession(options, dev, nullptr, &why), Ending::refused);
    EXPECT_NE(why.find("reached its end"), std::string::npos) << why;
    int fd = ::open(file.c_str(), O_RDONLY);
    // A flock lock belongs to the open file description, so a descriptor left open by the session
    // would conflict with this one even within the same process. LOCK_NB makes that a failure at
    // once instead of a hang.
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the refused file is still held";
    ::close(fd);
    std::ifstream in(file);
    std::stringstream after;
    after << in.rdbuf();
    // The refusal must come before anything is cut from the file or appended to it.
    EXPECT_EQ(after.str(), text);
}

}  // namespace
}  // namespace nebula
