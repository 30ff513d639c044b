// The seats device over headless seats: joiners sit down at a real table
// in a scratch folder, each seat's keys come through a pipe of its own, and
// each seat keeps the picture it was shown. Whose turn shows where, which
// keys are dropped, what a seat that went away sees, and what of the last
// player's own the others never see.
#include "seats/seats_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/unique_fd.h"
#include "support/temp_folder.h"

namespace nebula {
namespace {

// What a headless seat was shown and did.
struct SeatLog {
    Screen shown{};
    int bells = 0;
    bool givenBack = false;
    bool stuck = false;  // takes nothing, so giving it back fails
    std::optional<SteadyClock::time_point> behindSince;
};

// No key will ever come: the test's script is over.
struct ScriptOver {};

// A seat whose keys are bytes in a pipe (0 and a code: an extended key).
class HeadlessSeat final : public SeatTerminal {
public:
    HeadlessSeat(int input, SeatLog& log) : input_(input), log_(log) {}

    void present(const Screen& cells, int, int) override { log_.shown = cells; }
    std::optional<KeyPress> waitKey(WaitWatch* watch, Read) override {
        for (;;) {
            if (pending_) return std::exchange(pending_, std::nullopt);
            std::vector<pollfd> fds{{input_, POLLIN, 0}, {-1, 0, 0}};
            if (watch) watch->addDescriptors(fds);
            if (poll(fds.data(), fds.size(), 0) <= 0) throw ScriptOver{};
            if (fds[0].revents != 0) pending_ = readKey();
            if (watch && watchedReady(fds) && watch->handle(fds)) return std::nullopt;
        }
    }
    void pauseWatching(int, WaitWatch* watch) override {
        for (int round = 0; round < 100; ++round) {
            std::vector<pollfd> fds{{-1, 0, 0}, {-1, 0, 0}};
            if (watch) watch->addDescriptors(fds);
            if (poll(fds.data(), fds.size(), 0) <= 0) return;
            watch->handle(fds);
        }
    }
    void setTone(int) override {}
    int inputDescriptor() const override { return input_; }
    bool dropInput() override {
        pending_.reset();
        for (;;) {
            pollfd fd{input_, POLLIN, 0};
            if (poll(&fd, 1, 0) <= 0) return true;
            char buf[64];
            if (read(input_, buf, sizeof buf) <= 0) return false;
        }
    }
    void ringBell() override { ++log_.bells; }
    void sizeChanged() override {}
    int outputDescriptor() const override { return -1; }
    bool outputWaiting() const override { return false; }
    std::optional<SteadyClock::time_point> behindSince() const override { return log_.behindSince; }
    bool writeWaiting() override { return true; }
    bool giveBack() override {
        log_.givenBack = true;
        return !log_.stuck;
    }

private:
    static bool watchedReady(const std::vector<pollfd>& fds) {
        return std::any_of(fds.begin() + 2, fds.end(), [](const pollfd& f) { return f.revents != 0; });
    }
    KeyPress readKey() {
        std::uint8_t byte = 0;
        if (read(input_, &byte, 1) != 1) throw InputClosed("the terminal went away", 1);
        if (byte != 0) return {byte, false};
        if (read(input_, &byte, 1) != 1) throw InputClosed("the terminal went away", 1);
        return {byte, true};
    }

    int input_;
    SeatLog& log_;
    std::optional<KeyPress> pending_;
};

struct Pipe {
    Pipe() {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        read.reset(fds[0]);
        write.reset(fds[1]);
    }
    void type(std::string_view keys) const {
        [[maybe_unused]] auto n = ::write(write.get(), keys.data(), keys.size());
    }
    bool empty() const {
        pollfd fd{read.get(), POLLIN, 0};
        return poll(&fd, 1, 0) == 0;
    }
    UniqueFd read;
    UniqueFd write;
};

// A player at another terminal: his connection to the table and his keys.
struct Joiner {
    UniqueFd socket;
    Pipe keys;
    // What the host told him so far.
    std::string heard() {
        std::string text;
        char buf[512];
        for (;;) {
            ssize_t n = recv(socket.get(), buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) return told += text;
            text.append(buf, static_cast<std::size_t>(n));
        }
    }
    std::string told;
};

std::string rowText(const Screen& screen, int row) {
    std::string text;
    for (const Cell& c : screen[static_cast<std::size_t>(row - 1)]) text += static_cast<char>(c.ch);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// A picture with `mark` and the row's number on each row.
Screen picture(char mark) {
    Screen screen{};
    for (int row = 1; row <= kScreenRows; ++row) {
        std::string text = std::string(1, mark) + " row " + std::to_string(row);
        for (std::size_t x = 0; x < text.size(); ++x)
            screen[static_cast<std::size_t>(row - 1)][x] = {static_cast<std::uint8_t>(text[x]), 0x07};
    }
    return screen;
}

bool sameRows(const Screen& a, const Screen& b, int first, int last) {
    for (int row = first; row <= last; ++row) {
        if (a[static_cast<std::size_t>(row - 1)] != b[static_cast<std::size_t>(row - 1)]) return false;
    }
    return true;
}

class Seats : public ::testing::Test {
protected:
    Joiner join(const std::string& name, int seat = 0) {
        Joiner j;
        j.socket.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::connect(j.socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        std::string text = "nebula-join 1\nterm=" + name + "\nutf8=1\nseat=" + std::to_string(seat) + "\n";
        int fds[2] = {j.keys.read.get(), j.keys.read.get()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)]{};
        iovec io{text.data(), text.size()};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof fds);
        std::memcpy(CMSG_DATA(c), fds, sizeof fds);
        EXPECT_GT(sendmsg(j.socket.get(), &message, MSG_NOSIGNAL), 0);
        return j;
    }
    KeyPress key() { return seats.nextKey(Read::key); }

    testing::TempFolder folder{"nebula-seats"};
    // Long enough that the command to sit down again runs past 80 columns.
    std::string path = [this] {
        auto dir = folder.path() / "the-table-of-a-game-of-four-friends-on-a-long-winter-evening";
        std::filesystem::create_directory(dir);
        return (dir / "table").string();
    }();
    Table table{path, false};
    SignalWatcher signals;
    SteadyClock::time_point now = SteadyClock::now();
    std::map<std::string, SeatLog> logs;
    Pipe hostKeys;
    HeadlessSeat host{hostKeys.read.get(), logs["host"]};
    SeatsDevice seats{
        host, table, signals,
        [this](const JoinRequest& r) { return std::make_unique<HeadlessSeat>(r.input.get(), logs[r.type]); },
        [this] { return now; }};
};

TEST_F(Seats, ATurnShowsOnItsSeatOnlyAndTheScreensBetweenOnAll) {
    Joiner bob = join("bob");
    Joiner carol = join("carol");
    seats.players(3);
    EXPECT_EQ(bob.heard(), "OK 2\n");
    EXPECT_EQ(carol.heard(), "OK 3\n");

    const Screen everyones = picture('A');
    seats.present(everyones, 1, 1);
    for (const char* seat : {"host", "bob", "carol"}) {
        EXPECT_TRUE(sameRows(logs[seat].shown, everyones, 1, 24)) << seat;
    }

    // At setup a player is his seat until he has typed his name; then he is
    // named as typed (not by his login), blanks around it left out.
    seats.turn(2);
    EXPECT_EQ(logs["bob"].bells, 1);
    EXPECT_EQ(rowText(logs["carol"].shown, 25), "PLAYER 2 TYPES HIS NAME AND RANK AT HIS OWN SCREEN");
    seats.named(2, " BOB  ");
    seats.turn(0);
    seats.turn(2);
    const Screen bobs = picture('B');
    seats.present(bobs, 1, 1);
    EXPECT_EQ(logs["bob"].shown, bobs);
    for (const char* seat : {"host", "carol"}) {
        EXPECT_TRUE(sameRows(logs[seat].shown, everyones, 1, 24)) << seat << " saw Bob's turn";
    }
    EXPECT_EQ(rowText(logs["carol"].shown, 25), "PLAYER 2 (BOB) HAS THE TURN");
    // The host is told who sat down last, on the same row, until his next key.
    EXPECT_EQ(rowText(logs["host"].shown, 25), "PLAYER 3: ROOT (UID " + std::to_string(getuid()) + ", PID " +
                                                   std::to_string(getpid()) + ") SAT DOWN");

    seats.turn(0);
    const Screen after = picture('C');
    seats.present(after, 1, 1);
    for (const char* seat : {"host", "bob", "carol"})
        EXPECT_TRUE(sameRows(logs[seat].shown, after, 1, 24)) << seat;
    EXPECT_EQ(logs["carol"].bells, 0);
}

TEST_F(Seats, OnlyThePlayerWhoseTurnItIsIsReadAndOnlyWhatHeTypesInIt) {
    Joiner bob = join("bob");
    Joiner carol = join("carol");
    seats.players(3);
    bob.keys.type("W");  // before his turn
    seats.turn(2);
    hostKeys.type("X");
    carol.keys.type("Y");
    bob.keys.type("Z");
    EXPECT_EQ(key().code, 'Z');
    EXPECT_TRUE(hostKeys.empty()) << "the host's key out of turn was kept";
    EXPECT_TRUE(carol.keys.empty()) << "Carol's key out of turn was kept";
    EXPECT_THROW(key(), ScriptOver) << "a key typed before the turn was kept for it";

    // Between turns the host answers.
    seats.turn(0);
    bob.keys.type("B");
    hostKeys.type(std::string("\0D", 2));
    KeyPress hostsKey = key();
    EXPECT_TRUE(hostsKey.extended);
    EXPECT_EQ(hostsKey.code, 'D');
    EXPECT_TRUE(bob.keys.empty());
}

TEST_F(Seats, TheSeatThatAnswersBeforeAndAfterATurnChangeKeepsWhatItTypedAhead) {
    Joiner bob = join("bob");
    seats.players(2);
    hostKeys.type("A");  // his name, typed before its question comes
    seats.turn(1);
    EXPECT_EQ(key().code, 'A');
    hostKeys.type("\r");  // the report's Enter, typed as his turn ends
    bob.keys.type("B");
    seats.turn(0);
    EXPECT_EQ(key().code, '\r');
    EXPECT_TRUE(bob.keys.empty()) << "Bob's key out of turn was kept";
    hostKeys.type("X");
    seats.turn(2);
    EXPECT_TRUE(hostKeys.empty()) << "the host's key was kept for Bob's turn";
}

TEST_F(Seats, ASeatWhoseKeysAreDroppedBetweenTurnsIsToldWhoseAnswerItIsUntilHeGaveIt) {
    Joiner bob = join("bob");
    seats.players(2);
    seats.named(1, "ANN");
    seats.present(picture('A'), 1, 1);
    bob.keys.type("\r");
    EXPECT_THROW(key(), ScriptOver);
    EXPECT_TRUE(bob.keys.empty()) << "Bob's key was kept";
    EXPECT_TRUE(sameRows(logs["bob"].shown, picture('A'), 1, 24));
    EXPECT_EQ(rowText(logs["bob"].shown, 25), "ENTER HERE IS PLAYER 1 (ANN)'S; YOUR KEYS WAIT FOR YOUR TURN");
    EXPECT_TRUE(rowText(logs["host"].shown, 25).find("ENTER") == std::string::npos) << "the host was told";

    hostKeys.type("\r");
    EXPECT_EQ(key().code, '\r');
    seats.present(picture('C'), 1, 1);
    EXPECT_EQ(rowText(logs["bob"].shown, 25), "C row 25") << "still told once the answer was given";
}

TEST_F(Seats, TheOthersSeeTheLastScreenWithAnythingOnItWhenTheScreensBetweenTurnsEndBlank) {
    Joiner bob = join("bob");
    seats.players(2);
    seats.named(1, "ANN");
    seats.present(picture('A'), 1, 1);
    seats.present(Screen{}, 1, 1);  // the screen cleared before the first turn
    seats.turn(1);
    seats.present(picture('B'), 1, 1);
    EXPECT_TRUE(sameRows(logs["bob"].shown, picture('A'), 1, 24));
    EXPECT_EQ(rowText(logs["bob"].shown, 25), "PLAYER 1 (ANN) HAS THE TURN");
}

TEST_F(Seats, TheHostLeavesTheWaitForThePlayersWithEscAndNoOtherKey) {
    hostKeys.type("x\x1b");
    try {
        seats.players(2);
        ADD_FAILURE() << "the wait went on";
    } catch (const InputClosed& closed) {
        EXPECT_EQ(closed.status, 0);
    }
    EXPECT_TRUE(hostKeys.empty()) << "the wait ended before Esc";
    EXPECT_EQ(rowText(logs["host"].shown, 21),
              "WAITING FOR EVERY PLAYER TO SIT DOWN AT HIS OWN TERMINAL (ESC LEAVES):");
}

TEST_F(Seats, ASeatThatWentAwayIsMissingUntilItsPlayerSitsDownAgainAtItsNumber) {
    Joiner bob = join("bob");
    Joiner carol = join("carol");
    seats.players(3);

    seats.named(2, "BOB");
    seats.named(3, "CAROL");
    seats.present(picture('A'), 1, 1);
    // Carol's joiner is killed during a pause: her terminal is given back
    // then, not at the next key.
    carol.socket.reset();
    seats.pause(100);
    EXPECT_TRUE(logs["carol"].givenBack);
    EXPECT_EQ(rowText(logs["host"].shown, 25), "PLAYER 3 (CAROL) LEFT THE TABLE");

    seats.turn(2);
    seats.present(picture('B'), 1, 1);
    bob.keys.write.reset();  // his terminal hangs up
    EXPECT_THROW(key(), ScriptOver) << "the game did not wait for him";
    EXPECT_TRUE(logs["bob"].givenBack);
    EXPECT_EQ(bob.heard(), "OK 2\nBYE you left the table; nebula --join --seat 2 --host-user root --table " +
                               path + " sits you down again\n");
    // The host is told on the last row only, below the map, what he may do.
    const Screen& hosts = logs["host"].shown;
    EXPECT_EQ(rowText(hosts, 25), "PLAYER 2 (BOB) IS MISSING: ALT-S SAVES, ALT-Q QUITS");
    EXPECT_TRUE(sameRows(hosts, picture('A'), 1, 24)) << "the host saw the missing player's turn";

    Joiner wrong = join("dave", 4);
    Joiner back = join("bob again", 2);
    back.keys.type("K");
    EXPECT_EQ(key().code, 'K');
    EXPECT_EQ(wrong.heard(), "NO there is no seat 4: this game has 3 players\n");
    EXPECT_EQ(back.heard(), "OK 2\n");
    EXPECT_EQ(logs["bob again"].shown, picture('B')) << "his turn's picture is not back on his seat";
    EXPECT_EQ(logs["bob again"].bells, 1);
}

TEST_F(Seats, TheHostsTerminalGoingAwayInAnotherPlayersTurnEndsTheGame) {
    Joiner bob = join("bob");
    seats.players(2);
    seats.turn(2);
    hostKeys.write.reset();
    try {
        key();
        ADD_FAILURE() << "the game went on";
    } catch (const InputClosed& closed) {
        EXPECT_EQ(closed.status, 1);
    }
    EXPECT_FALSE(logs["bob"].givenBack) << "Bob's seat was taken for the host's";
}

TEST_F(Seats, ASeatBehindForAMinuteIsPutOutAndToldToGiveItsTerminalBackItself) {
    Joiner bob = join("bob");
    seats.players(2);
    logs["bob"].behindSince = now;
    logs["bob"].stuck = true;
    now += SeatsDevice::kBehindLimit - std::chrono::seconds(1);
    seats.present(picture('A'), 1, 1);
    EXPECT_FALSE(logs["bob"].givenBack);
    now += std::chrono::seconds(1);
    seats.present(picture('A'), 1, 1);
    EXPECT_TRUE(logs["bob"].givenBack);
    EXPECT_EQ(bob.heard(),
              "OK 2\nLOST your terminal took nothing for 60 seconds; nebula --join --seat 2 "
              "--host-user root --table " +
                  path + " sits you down again\n");
    EXPECT_EQ(rowText(logs["host"].shown, 25), "PLAYER 2 LEFT THE TABLE");
}

// Player 2's own cells in a picture: a planet's row and his totals.
const std::vector<CellRun> kBobsOwn = {{5, 1, 17}, {18, 1, 38}};

// Bob's turn ends with his own cells on the screen.
Screen bobsTurn(SeatsDevice& seats) {
    Screen his = picture('B');
    for (const CellRun& run : kBobsOwn) {
        for (int x = run.column; x < run.column + run.length; ++x)
            his[static_cast<std::size_t>(run.row - 1)][static_cast<std::size_t>(x - 1)] = {'#', 0x2F};
    }
    seats.turn(2);
    seats.ownCells(2, kBobsOwn);
    seats.present(his, 1, 1);
    seats.turn(0);
    return his;
}

bool blank(const Screen& screen, const CellRun& run) {
    for (int x = run.column; x < run.column + run.length; ++x) {
        if (screen[static_cast<std::size_t>(run.row - 1)][static_cast<std::size_t>(x - 1)] != Cell{' ', 0x00})
            return false;
    }
    return true;
}

TEST_F(Seats, TheLastPlayersOwnCellsAreBlanksToTheOthersUntilTheScreenCoversThem) {
    Joiner bob = join("bob");
    Joiner carol = join("carol");
    seats.players(3);
    Screen next = bobsTurn(seats);

    // The computer's screen is drawn beside Bob's standings.
    next[0][60] = {'*', 0x07};
    seats.present(next, 1, 1);
    EXPECT_EQ(logs["bob"].shown, next);
    for (const char* seat : {"host", "carol"}) {
        EXPECT_TRUE(blank(logs[seat].shown, kBobsOwn[0]) && blank(logs[seat].shown, kBobsOwn[1])) << seat;
        EXPECT_EQ(logs[seat].shown[0][60], next[0][60]) << seat;
    }

    // His planet's row is drawn over, his totals not yet: the totals stay
    // hidden, in Carol's own turn too.
    next[4][3] = {'x', 0x07};
    seats.present(next, 1, 1);
    EXPECT_EQ(logs["host"].shown[4], next[4]);
    EXPECT_TRUE(blank(logs["host"].shown, kBobsOwn[1]));
    seats.turn(3);
    seats.present(next, 1, 1);
    EXPECT_TRUE(blank(logs["carol"].shown, kBobsOwn[1]));

    // Once nothing of his shows, the same cells drawn again are not his.
    Screen covered = picture('C');
    seats.present(covered, 1, 1);
    seats.present(next, 1, 1);
    EXPECT_EQ(logs["carol"].shown, next);
}

TEST_F(Seats, NothingIsHiddenOnceTheGameSaysNothingIsAnyonesOwn) {
    Joiner bob = join("bob");
    seats.players(2);
    const Screen his = bobsTurn(seats);
    seats.present(his, 1, 1);
    EXPECT_TRUE(blank(logs["host"].shown, kBobsOwn[1]));
    seats.ownCells(0, {});  // the final standings
    seats.present(his, 1, 1);
    EXPECT_TRUE(sameRows(logs["host"].shown, his, 1, 24));
}

}  // namespace
}  // namespace nebula
