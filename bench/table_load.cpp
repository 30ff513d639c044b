// The load of many online tables on one server: `nebula --serve` on
// loopback with N tables of two seats and a spectator each, every seat a
// WebSocket client that plays a scripted year at --speed 0 from what its
// screen shows. Measures the time from a key to the first cells it brings,
// at the seat that pressed it and at the spectator, the memory of the
// tables' processes and the server, and the server's CPU, for each N.
//
//   bench_table_load [--tables 50,100,200] [--together 200|none]
//                    [--think 100-300] [--spread 5000] [--threads 4]
//                    [--binary PATH] [--trace] [--screens]
//
// A seat presses its next key a think time (ms, uniform in the range)
// after its table last sent anything: the screen has settled, and the load
// stays bounded. The tables' first keys are spread over --spread ms, as
// tables in play are at different moments of their games; the counts of
// --together run again with every table starting within one think time,
// the worst case. One row for each figure and each run on stdout, notes
// after them; the exit status is 1 when a table failed its year.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>
// (kept apart from the sorted block below)

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "report.h"
#include "seats/cell_protocol.h"

namespace nebula::bench {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// Filled by main before the first run. Each LoadTable keeps a reference to it and reads it on an
// io thread, so it must outlive the tables and stay unchanged while a run goes on.
struct Settings {
    std::vector<int> counts{50, 100, 200};
    std::vector<int> together{200};  // counts run again with every table starting at once
    // Both ends can come up as a think time. thinkMin must not be greater than thinkMax, since the
    // pair goes straight into std::uniform_int_distribution.
    int thinkMin = 100;
    int thinkMax = 300;
    // The option parser raises it to at least 1, because a spread of 0 is how a run with all
    // tables starting at once is told apart.
    int spread = 5000;  // ms over which the tables' first keys are spread
    int threads = 4;
    std::string binary = NEBULA_BINARY;
    bool trace = false;    // every key's first cells on stderr
    bool screens = false;  // the first table's messages and screens on stderr
};

// The earlier moment comes first. The result keeps fractions of a millisecond, which the latency
// samples need.
double msSince(Clock::time_point t, Clock::time_point now) {
    return std::chrono::duration<double, std::milli>(now - t).count();
}

// --- What one table's clients saw ------------------------------------------

struct Tally {
    // At most one sample for a key: only the first cells after it count, and only on the link of
    // the seat that pressed it.
    std::vector<double> seat;   // ms from a key to the first cells at its seat
    std::vector<double> watch;  // and at the spectator, when any came
    long keys = 0;
    long stalls = 0;    // keys pressed after 2 s without fresh cells
    long unseen = 0;    // keys whose seat got no cells before the next key
    // Text messages and empty binary ones are left out of this count and of the bytes.
    long messages = 0;  // binary messages to the three links
    long bytes = 0;
};

// --- One table: two seats and a spectator ---------------------------------

class LoadTable : public std::enable_shared_from_this<LoadTable> {
public:
    // `targets`: the WebSocket targets of the watch link, seat 1 and seat 2.
    LoadTable(net::io_context& io, int index, std::array<std::string, 3> targets, const std::string& host,
              unsigned short port, const Settings& settings)
        : io_(io),
          index_(index),
          targets_(std::move(targets)),
          host_(host),
          port_(port),
          settings_(settings),
          timer_(io),
          dice_(static_cast<std::uint32_t>(index) * 7919u + 17u) {
        // The links are made here because a Link needs the io_context and so has no default
        // constructor for the array to use.
        for (auto& l : links_) l = std::make_unique<Link>(io);
    }

    // The work is posted so that the links are touched only on the thread that runs this
    // io_context. shared_from_this needs a shared_ptr that already owns the table, so this cannot
    // move into the constructor.
    void connect() {
        net::post(io_, [self = shared_from_this()] {
            for (int n = 0; n < 3; ++n) self->open(n);
        });
    }
    // Starts playing after `offset`.
    void begin(std::chrono::milliseconds offset) {
        // From here on a message from the table also sets the timer, so one that comes during the
        // offset replaces what is left of it with a think time.
        net::post(io_, [self = shared_from_this(), offset] {
            self->started_ = true;
            self->timer_.expires_after(offset);
            self->armed();
        });
    }
    // Drops the sockets without a WebSocket closing handshake. done_ is set first, so the reads
    // that then end with an error are not taken for failures. Those reads must end, or the io
    // thread would never run out of work and could not be joined.
    void close() {
        net::post(io_, [self = shared_from_this()] {
            self->done_ = true;
            self->timer_.cancel();
            for (auto& l : self->links_) {
                beast::error_code ignored;
                beast::get_lowest_layer(l->ws).socket().close(ignored);
            }
        });
    }

    // Read by the main thread once the io threads have stopped, or as flags.
    std::atomic<int> pictures{0};  // links that have their first picture
    // Set after finishedAt, so the main thread may read that time as soon as it sees this flag,
    // even with the io threads still running.
    std::atomic<bool> finished{false};
    std::atomic<bool> failed{false};
    std::string failure;
    Tally tally;
    Clock::time_point finishedAt;

private:
    // One WebSocket connection and the screen it shows. In links_ index 0 is the spectator, 1 and
    // 2 are the seats, the same order as in targets_.
    struct Link {
        explicit Link(net::io_context& io) : ws(io) {}
        websocket::stream<beast::tcp_stream> ws;
        // Belongs to the link because an asynchronous read fills it after read() has returned.
        beast::flat_buffer input;
        // The screen as the cells messages have built it up. choose() reads the prompts and the
        // cursor from here.
        cells::ScreenPicture picture;
        // Makes the link count once in `pictures`, however many cells messages follow.
        bool pictured = false;
        bool fresh = false;  // cells came since the table's last key
        // Keys waiting to be sent. The front one is being written while `writing` is set and must
        // stay in place until that write ends; adding at the back of a deque does not move it.
        std::deque<std::string> out;
        bool writing = false;
    };

    // The first failure is the one kept: done_ turns later calls, and calls after the year's end,
    // into no-ops. The text is written before the flag that announces it.
    void fail(std::string why) {
        if (done_) return;
        failure = "table " + std::to_string(index_) + ": " + why;
        failed = true;
        done_ = true;
        timer_.cancel();
    }

    // Connects, shakes hands and starts reading, each step begun by the handler of the one before.
    // Every handler holds a shared_ptr to the table, which keeps the link and its buffers alive
    // until the last of them has run.
    void open(int n) {
        Link& l = *links_[static_cast<std::size_t>(n)];
        tcp::endpoint to(net::ip::make_address("127.0.0.1"), port_);
        beast::get_lowest_layer(l.ws).async_connect(to, [self = shared_from_this(), n](beast::error_code e) {
            if (e) return self->fail("connect: " + e.message());
            Link& k = *self->links_[static_cast<std::size_t>(n)];
            // Keys go out at once, as a browser sends them.
            beast::error_code ignored;
            beast::get_lowest_layer(k.ws).socket().set_option(tcp::no_delay(true), ignored);
            k.ws.set_option(
                websocket::stream_base::decorator([origin = self->origin()](websocket::request_type& r) {
                    // The Origin names the same host and port as the Host header, as for a page
                    // that this server itself sent to a browser.
                    r.set(http::field::origin, origin);
                }));
            // The first argument becomes the Host header. The target is what says which table and
            // which of its three places this link takes.
            k.ws.async_handshake(self->hostPort(), self->targets_[static_cast<std::size_t>(n)],
                                 [self, n](beast::error_code e2) {
                                     if (e2) return self->fail("handshake: " + e2.message());
                                     self->read(n);
                                 });
        });
    }

    std::string hostPort() const { return host_ + ":" + std::to_string(port_); }
    std::string origin() const { return "http://" + hostPort(); }

    // Keeps one read going on the link: the handler deals with a whole message and then calls
    // read() again. An error or a message with "over" ends the chain.
    void read(int n) {
        Link& l = *links_[static_cast<std::size_t>(n)];
        l.ws.async_read(l.input, [self = shared_from_this(), n](beast::error_code e, std::size_t) {
            if (e) {
                if (!self->done_) self->fail("link " + std::to_string(n) + " closed: " + e.message());
                return;
            }
            // Taken before the message is copied and applied, so this client's own decoding is not
            // part of the measured time.
            const auto now = Clock::now();
            Link& k = *self->links_[static_cast<std::size_t>(n)];
            std::string message = beast::buffers_to_string(k.input.data());
            // Without this the next message would be appended to the old one in the buffer.
            k.input.consume(k.input.size());
            // got_text() speaks of the message just read, so it has to be asked before the next
            // read starts. Text without "over" in it is ignored.
            if (k.ws.got_text()) {
                if (message.find("\"over\"") != std::string::npos) return self->fail("told: " + message);
            } else if (!message.empty()) {
                ++self->tally.messages;
                self->tally.bytes += static_cast<long>(message.size());
                self->received(n, message, now);
            }
            self->read(n);
        });
    }

    // Takes a binary message, which must not be empty since its first byte tells its kind. It
    // updates the link's screen or the turn, takes the latency samples, and puts off the table's
    // next key.
    void received(int n, const std::string& message, Clock::time_point now) {
        Link& l = *links_[static_cast<std::size_t>(n)];
        if (settings_.screens && index_ == 0) {
            std::fprintf(stderr, "%9.3f link %d: '%c' %zu bytes\n", msSince(traceStart_, now), n, message[0],
                         message.size());
        }
        if (message[0] == cells::kCells) {
            if (!l.picture.apply(message)) return fail("a cells message that does not apply");
            if (!l.pictured) {
                l.pictured = true;
                ++pictures;
            }
            // Set for cells on any link and at any time, but decide() looks only at the link of
            // the seat whose turn it is.
            l.fresh = true;
            // Times the first cells after a key, once at the seat that pressed it and once at the
            // spectator. If seat 1 pressed, cells on link 2 give no sample. Cells that come before
            // the first key or after the year's end are not timed.
            if (pending_) {
                bool first = false;
                if (n == keySeat_ && !seatSeen_) {
                    seatSeen_ = first = true;
                    tally.seat.push_back(msSince(keyAt_, now));
                }
                if (n == 0 && !watchSeen_) {
                    watchSeen_ = first = true;
                    tally.watch.push_back(msSince(keyAt_, now));
                }
                if (first && settings_.trace)
                    std::fprintf(stderr,
                                 "key %d%s (#%ld) of seat %d at table %d: cells at link %d after %.3f ms\n",
                                 lastCode_, lastExtended_ ? "x" : "", tally.keys, keySeat_, index_, n,
                                 msSince(keyAt_, now));
            }
        } else if (message[0] == cells::kTurn && message.size() >= 2) {
            // The second byte is the player whose turn it is. A number above 2 is stored too, and
            // decide() then fails the table.
            turn_ = static_cast<unsigned char>(message[1]);
            if (turn_ >= 1 && turn_ <= 2) newTurn_[static_cast<std::size_t>(turn_)] = true;
        }
        // The table spoke: the next key a think time from now.
        if (started_ && !done_) {
            // Setting a new expiry cancels the wait in progress, whose handler then returns at
            // once, so a table has one live wait at a time. Every further binary message pushes
            // the key back again: it goes out only once all three links have been quiet for a
            // think time.
            timer_.expires_after(think());
            armed();
        }
    }

    std::chrono::milliseconds think() {
        std::uniform_int_distribution<int> d(settings_.thinkMin, settings_.thinkMax);
        return std::chrono::milliseconds(d(dice_));
    }

    // Waits for the expiry already set on timer_, so the caller must call expires_after first.
    // `stall` is handed on to decide() and is true for the waits of 2 s.
    void armed(bool stall = false) {
        timer_.async_wait([self = shared_from_this(), stall](beast::error_code e) {
            // An error here means the wait was cancelled, by a newer expiry or by the end of the
            // table's play.
            if (e || self->done_) return;
            self->decide(stall);
        });
    }

    // The text of a screen row, counted from 1 as the cursor row is, while the picture's array
    // counts from 0. Pass false for `trimmed` where the blanks at the end matter.
    std::string rowText(int seat, int row, bool trimmed = true) const {
        const auto& cells =
            links_[static_cast<std::size_t>(seat)]->picture.cells[static_cast<std::size_t>(row - 1)];
        std::string text;
        // One char for each cell, so position i of the text is column i + 1 of the screen.
        // choose() relies on this when it cuts out what was typed.
        for (const Cell& c : cells) text += static_cast<char>(c.ch);
        while (trimmed && !text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }

    // The key the seat whose screen it is presses now, if any.
    std::optional<KeyPress> choose(int seat) {
        // Left untrimmed because the prompts below end in a blank, which trimming would remove
        // while nothing is typed yet.
        const std::string line =
            rowText(seat, links_[static_cast<std::size_t>(seat)]->picture.cursorRow, false);
        const std::string name = seat == 1 ? "ALICE" : "BOB";
        // Line prompts: the answer typed one key at a time, then Enter.
        const std::array<std::pair<std::string, std::string>, 10> answers{{
            {"LOAD SAVED GAME? (Y/N): ", "N"},
            {"NUMBER OF HUMAN PLAYERS: ", "2"},
            {"NAME OF PLAYER " + std::to_string(seat) + ": ", name},
            {"RANK OF PLAYER " + std::to_string(seat) + ": ", "CAPTAIN"},
            {"HOW MANY YEARS? (50-500): ", "50"},
            {"LOWEST TOTAL PRODUCTION (<=150): ", "0"},
            {"KEEP? (Y/N): ", "Y"},
            {"SEND FROM PLANET: ", seat == 1 ? "A" : "B"},
            {"SEND TO PLANET  : ", seat == 1 ? "B" : "A"},
            {"SHIPS (ENTER=ABORT) : ", "5"},
        }};
        // The screen is the only memory of how far an answer has got: each call compares what
        // stands after the prompt with the answer and picks one key. A lost or repeated key thus
        // corrects itself at the next call.
        for (const auto& [prompt, answer] : answers) {
            if (!line.starts_with(prompt)) continue;
            // What is typed so far: from the prompt to the cursor (the map
            // may share the row).
            const auto column =
                static_cast<std::size_t>(links_[static_cast<std::size_t>(seat)]->picture.cursorColumn);
            // Columns count from 1. "KEEP? (Y/N): " is 13 long, so with the cursor at column 14
            // nothing is typed (14 - 1 - 13 = 0), and at column 15 one character is. A cursor
            // still inside the prompt gives an empty text instead of a length below zero.
            std::string typed =
                line.substr(prompt.size(), column > prompt.size() ? column - 1 - prompt.size() : 0);
            while (!typed.empty() && typed.back() == ' ') typed.pop_back();
            if (typed == answer) return KeyPress{kEnter, false};
            // The next character of the answer: with "CAP" typed of "CAPTAIN" it is answer[3], the
            // T. An empty text is a prefix of every answer and gives its first character.
            if (answer.starts_with(typed))
                return KeyPress{static_cast<std::uint8_t>(answer[typed.size()]), false};
            // What stands there is not a start of the answer, so it is taken back one character at
            // a time until it is.
            return KeyPress{kBackspace, false};
        }
        // Reached only when the cursor's row shows none of the prompts, so a question asked while
        // the menu is still on the screen is answered first.
        if (rowText(seat, 20).starts_with("F1=ATTACK")) {
            // The first menu of a turn (the names were typed in turns too).
            auto& ordered = ordered_[static_cast<std::size_t>(seat)];
            // The flag stays set from the turn message until the menu is seen, so several turn
            // messages before one menu count as a single turn. Clearing it keeps later menus of
            // the same turn from being counted again.
            if (newTurn_[static_cast<std::size_t>(seat)]) {
                newTurn_[static_cast<std::size_t>(seat)] = false;
                ++menuTurns_[static_cast<std::size_t>(seat)];
                ordered = false;
            }
            // Seat 1's menu in the second year: the year is played.
            if (seat == 1 && menuTurns_[1] >= 2) return std::nullopt;
            // F1 at the first menu of a turn, which orders the fleet through the SEND and SHIPS
            // prompts, and F10 at the later ones. `ordered` is set when F1 is pressed, not when
            // the fleet has left.
            if (!ordered) {
                ordered = true;
                return KeyPress{scan::kF1, true};
            }
            return KeyPress{scan::kF10, true};
        }
        // Any other screen is answered with Enter.
        return KeyPress{kEnter, false};
    }

    // `stall`: 2 s without a word from the table.
    void decide(bool stall) {
        // Until a turn message has come turn_ is 0, and seat 1 does the typing.
        const int seat = turn_ == 0 ? 1 : turn_;
        if (seat > 2) return fail("a turn of player " + std::to_string(turn_));
        Link& mine = *links_[static_cast<std::size_t>(seat)];
        // The quiet may follow a message to another link only. Pressing now would judge an old
        // screen, so the seat gets up to 2 s more; any message in that time sets a normal think
        // time again.
        if (!mine.fresh && !stall) {
            // Its screen has not answered the last key yet: wait for it.
            timer_.expires_after(std::chrono::seconds(2));
            return armed(true);
        }
        if (stall) ++tally.stalls;
        if (settings_.screens && index_ == 0) {
            std::fprintf(stderr, "%9.3f --- seat %d (turn %d), cursor row %d\n",
                         msSince(traceStart_, Clock::now()), seat, turn_,
                         links_[static_cast<std::size_t>(seat)]->picture.cursorRow);
            for (int r = 1; r <= kScreenRows; ++r)
                std::fprintf(stderr, "%2d|%s\n", r, rowText(seat, r).c_str());
        }
        std::optional<KeyPress> key = choose(seat);
        // choose() has no key once the year is played. pending_ is cleared so that later cells are
        // not timed, and `finished` comes last because the main thread acts on it at once.
        if (!key) {
            done_ = true;
            pending_ = false;
            finishedAt = Clock::now();
            finished = true;
            return;
        }
        // A bound on a game that goes round in circles, for example when a prompt never takes its
        // answer. The 2001st key is counted but not sent.
        if (++tally.keys > 2000) return fail("lost: 2000 keys without the year's end");
        // This is about the key before this one, so it must come before seatSeen_ is reset below.
        if (pending_ && !seatSeen_) ++tally.unseen;
        // Cleared on all three links, so the next key needs cells that came after this one,
        // whichever seat presses it.
        for (auto& l : links_) l->fresh = false;
        pending_ = true;
        seatSeen_ = false;
        watchSeen_ = false;
        keySeat_ = seat;
        lastCode_ = key->code;
        lastExtended_ = key->extended;
        // Taken before the message is built and queued, so the sample covers the whole way from
        // the key to the cells, this client's sending included.
        keyAt_ = Clock::now();
        write(seat, cells::keyMessage(*key));
        // No word in 2 s: the seat looks again (counted).
        timer_.expires_after(std::chrono::seconds(2));
        armed(true);
    }

    // A WebSocket stream allows one async_write at a time, so messages are queued here and
    // writeNext() sends them one after another in order.
    void write(int n, std::string message) {
        Link& l = *links_[static_cast<std::size_t>(n)];
        l.out.push_back(std::move(message));
        writeNext(n);
    }

    void writeNext(int n) {
        Link& l = *links_[static_cast<std::size_t>(n)];
        // Either the write in progress will call writeNext() again when it ends, or there is
        // nothing to send.
        if (l.writing || l.out.empty()) return;
        l.writing = true;
        l.ws.binary(true);
        // net::buffer only points at the string. It therefore stays at the front of the queue
        // until the handler removes it.
        l.ws.async_write(net::buffer(l.out.front()),
                         [self = shared_from_this(), n](beast::error_code e, std::size_t) {
                             Link& k = *self->links_[static_cast<std::size_t>(n)];
                             k.writing = false;
                             if (e) return self->fail("write: " + e.message());
                             k.out.pop_front();
                             self->writeNext(n);
                         });
    }

    net::io_context& io_;
    // Seeds dice_ and names the table in messages. Table 0 is the one that --screens prints.
    int index_;
    std::array<std::string, 3> targets_;
    std::string host_;
    unsigned short port_;
    const Settings& settings_;
    std::array<std::unique_ptr<Link>, 3> links_;
    // One timer for three waits: the offset before the first key, the think time, and the 2 s
    // after which a silent table is looked at again.
    net::steady_timer timer_;
    // Seeded from the index, so tables differ from each other while a table draws the same series
    // in every run: table 0 starts from 17, table 1 from 7936.
    std::mt19937 dice_;
    bool started_ = false;
    // Used on the io thread only; the main thread reads `finished` and `failed` instead. Once set,
    // no more keys are sent.
    bool done_ = false;
    int turn_ = 0;
    // This array and the two below are indexed by seat, 1 or 2; element 0 is not used.
    std::array<bool, 3> newTurn_{};
    std::array<int, 3> menuTurns_{};
    std::array<bool, 3> ordered_{};
    // True from the first key to the year's end. It stays true after the cells have come;
    // seatSeen_ and watchSeen_ tell whether the current key still waits for its samples.
    bool pending_ = false;
    bool seatSeen_ = false;
    bool watchSeen_ = false;
    int keySeat_ = 0;
    int lastCode_ = 0;  // for --trace
    bool lastExtended_ = false;
    Clock::time_point keyAt_;
    Clock::time_point traceStart_ = Clock::now();
};

// --- The server, and what /proc says of it -------------------------------

struct ServerProcess {
    // -1 means there is no process to stop.
    pid_t pid = -1;
    unsigned short port = 0;
    std::filesystem::path state;
};

// Starts the server as a child with its standard output on a pipe, and returns once its first line
// has told the port. The caller must pass the result to stopServer(), which ends the process and
// removes the state folder.
ServerProcess startServer(const Settings& settings, int tables) {
    ServerProcess server;
    char folder[] = "/tmp/nebula-load-XXXXXX";
    // mkdtemp writes the chosen name over the X's, which is why `folder` is a writable array and
    // not a pointer to a literal.
    if (!mkdtemp(folder)) throw std::runtime_error("no temporary folder");
    server.state = folder;
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("no pipe");
    // Some room above what the run needs: 50 tables give limits of 66 tables and 456 connections,
    // while the clients hold three links for each table.
    const std::string maxTables = std::to_string(tables + 16);
    const std::string maxConnections = std::to_string(4 * tables + 256);
    const std::string state = server.state.string();
    // A free port (the server takes no port 0).
    std::string listen;
    {
        net::io_context io;
        // Binding to port 0 makes the system pick a free one. The acceptor must be gone at the end
        // of this block, before the server binds the same port.
        tcp::acceptor probe(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
        listen = "127.0.0.1:" + std::to_string(probe.local_endpoint().port());
    }
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("cannot fork");
    if (pid == 0) {
        // The child's standard output becomes the pipe. The two original descriptors are then not
        // needed in the child.
        dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        // Returns only if the program could not be started. The list has to end with a null
        // pointer of type char*, hence the cast.
        execl(settings.binary.c_str(), settings.binary.c_str(), "--serve", "--listen", listen.c_str(),
              "--state", state.c_str(), "--speed", "0", "--seed", "11", "--max-tables", maxTables.c_str(),
              "--max-connections", maxConnections.c_str(), "--request-timeout", "60",
              static_cast<char*>(nullptr));
        // _exit leaves without running the parent's exit handlers or flushing its copied stdio
        // buffers. It also closes the last write end of the pipe, so the parent's read ends with 0
        // and reports the failed start.
        _exit(127);
    }
    ::close(out[1]);
    server.pid = pid;
    // "nebula: serving tables at http://127.0.0.1:PORT/"
    std::string said;
    char buf[256];
    // The line can arrive in pieces, so reading goes on until a newline. An end of the pipe or an
    // error before it means the server gave up.
    while (said.find('\n') == std::string::npos) {
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) throw std::runtime_error("the server did not start");
        said.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    // The last colon is the one before the port, and stoi stops at the slash after it:
    // "...127.0.0.1:8123/" gives 8123.
    auto colon = said.rfind(':');
    server.port = static_cast<unsigned short>(std::stoi(said.substr(colon + 1)));
    return server;
}

// Waits for the process to end before the state folder goes, so the server does not lose it while
// still running. The wait has no time limit.
void stopServer(ServerProcess& server) {
    if (server.pid > 0) {
        ::kill(server.pid, SIGTERM);
        waitpid(server.pid, nullptr, 0);
        server.pid = -1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(server.state, ignored);
}

// Reads to the end of the stream and never asks for a size, as /proc files report 0. A file that
// cannot be opened gives an empty text, which the callers take as a process that is gone.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// kB of a field of /proc/PID/smaps_rollup or status ("Pss:", "VmRSS:").
long kilobytes(const std::string& text, std::string_view field) {
    // The field must stand at the start of a line; a plain search for "Pss:" could also hit
    // "SwapPss:".
    auto at = text.find(std::string("\n") + std::string(field));
    if (at == std::string::npos) {
        // The first line has no newline before it, so it is checked separately. A field found
        // nowhere counts as 0 kB.
        if (!text.starts_with(field)) return 0;
        at = 0;
    } else {
        ++at;
    }
    // strtol skips the blanks and stops before the unit: "Pss:    1234 kB" gives 1234.
    return std::strtol(text.c_str() + at + field.size(), nullptr, 10);
}

// The CPU a process used, in seconds (utime + stime of /proc/PID/stat).
double cpuSeconds(pid_t pid) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The program's name stands in parentheses and may itself hold blanks or a parenthesis, so the
    // fields are counted from the last one.
    auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    double ticks = 0;
    // The text now starts at field 3, the state, so i is the field number of the proc manual: 14
    // is utime and 15 is stime. With 100 ticks a second, 150 and 50 ticks make 2 s. The time of
    // child processes is not in these two fields.
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14 || i == 15) ticks += std::strtod(f.c_str(), nullptr);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Direct children only, found by reading the parent's number from the stat file of every process.
// An unreadable /proc gives an empty list.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> kids;
    DIR* proc = opendir("/proc");
    if (!proc) return kids;
    while (dirent* e = readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::string stat = readFile(std::string("/proc/") + e->d_name + "/stat");
        auto close = stat.rfind(')');
        // The process ended between the listing and the read.
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        long ppid = 0;
        fields >> state >> ppid;
        if (ppid == parent) kids.push_back(static_cast<pid_t>(std::atol(e->d_name)));
    }
    closedir(proc);
    return kids;
}

// All amounts are in kB. `tables` counts the processes whose memory could be read, which can
// differ from the number of tables asked for.
struct Memory {
    long serverPss = 0, serverRss = 0;
    long tablesPss = 0, tablesRss = 0;
    int tables = 0;
};

// Takes every direct child of the server for a table's process. PSS splits a shared page among the
// processes that map it, so PSS values can be added up; a sum of RSS counts such a page once for
// each process.
Memory memoryNow(pid_t server) {
    Memory m;
    auto rollup = [](pid_t pid) { return readFile("/proc/" + std::to_string(pid) + "/smaps_rollup"); };
    std::string s = rollup(server);
    m.serverPss = kilobytes(s, "Pss:");
    m.serverRss = kilobytes(s, "Rss:");
    for (pid_t kid : childrenOf(server)) {
        std::string k = rollup(kid);
        if (k.empty()) continue;
        m.tablesPss += kilobytes(k, "Pss:");
        m.tablesRss += kilobytes(k, "Rss:");
        ++m.tables;
    }
    return m;
}

// The first number of the file is the average over one minute, and strtod stops at the blank after
// it.
double loadAverage() { return std::strtod(readFile("/proc/loadavg").c_str(), nullptr); }

// --- Opening the tables through the lobby's API --------------------------

// The value of "key":"..." in a JSON text.
std::string jsonValue(const std::string& json, const std::string& key) {
    // A plain search, not a parser: it needs the key, colon and value without blanks between them,
    // and a value without escaped quotes. A missing key gives an empty text, which openTables()
    // rejects.
    auto at = json.find("\"" + key + "\":\"");
    if (at == std::string::npos) return "";
    // Steps over the key and its four other characters, three quotes and a colon: for the key 1
    // that is 5 characters.
    at += key.size() + 4;
    return json.substr(at, json.find('"', at) - at);
}

// Opens the tables one after another over a single kept-alive connection. Each result holds the
// targets in the order LoadTable expects: the watch link, seat 1, seat 2.
std::vector<std::array<std::string, 3>> openTables(unsigned short port, int count) {
    net::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    std::vector<std::array<std::string, 3>> tables;
    for (int i = 0; i < count; ++i) {
        http::request<http::empty_body> request{http::verb::post, "/api/tables?players=2", 11};
        request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
        request.keep_alive(true);
        http::write(stream, request);
        beast::flat_buffer buffer;
        http::response<http::string_body> answer;
        http::read(stream, buffer, answer);
        if (answer.result() != http::status::ok)
            throw std::runtime_error("a table did not open: " + answer.body());
        std::array<std::string, 3> targets;
        const std::array<std::string, 3> keys{"watch", "1", "2"};
        for (std::size_t n = 0; n < 3; ++n) {
            std::string link = jsonValue(answer.body(), keys[n]);  // /table?t=..&k=..
            if (!link.starts_with("/table?")) throw std::runtime_error("no link in " + answer.body());
            // Drops the six characters of "/table" and keeps the query: "/table?t=.." becomes
            // "/ws?t=..".
            targets[n] = "/ws" + link.substr(6);
        }
        tables.push_back(targets);
    }
    return tables;
}

// --- One run of N tables -------------------------------------------------

double percentile(std::vector<double> v, double p) {
    // No samples give 0, so a caller that judges the figure has to check for an empty list itself,
    // as report() does.
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // The nearest rank, without interpolation: for 200 samples and p = 0.99 it is 0.99 * 199 + 0.5
    // = 197.51, so index 197 of the sorted list.
    auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// What one run measured, kept after its server is gone so that report() can compare the runs.
struct RunResult {
    int tables = 0;
    int finished = 0;
    std::vector<std::string> failures;
    Tally tally;
    double playSeconds = 0;  // from the first key to the last table's year end
    double serverCpu = 0;    // seconds of the server's CPU over the play
    // The server's CPU from its first line of output until all tables have their screens, the half
    // second of settling included.
    double openServerCpu = 0;
    double openSeconds = 0;
    // Summed over the processes that still exist when the play ends; one that has gone by then
    // adds nothing.
    double tablesCpu = 0;  // seconds, the tables' processes over their lives
    double clientCpu = 0;
    Memory memory;      // at the end, every table waiting in its second year
    Memory peakMemory;  // the sample with the most PSS
    double loadBefore = 0, loadAfter = 0;
    // 0 marks a run with all tables starting at once. report() names such runs differently and
    // leaves them out of the memory and CPU rows.
    int spread = 0;
};

// User and system time of all threads of this process, which is what the simulated clients cost.
double ownCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto secs = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return secs(u.ru_utime) + secs(u.ru_stime);
}

// One run from a new server to its stop: open the tables, connect every link, wait for the first
// screens, let the tables play while memory is sampled, take the closing figures, then join the
// threads and add up the tallies.
RunResult runTables(const Settings& settings, int count, int spread) {
    RunResult result;
    result.tables = count;
    result.spread = spread;
    result.loadBefore = loadAverage();
    ServerProcess server = startServer(settings, count);
    try {
        const auto openStart = Clock::now();
        const double openCpu0 = cpuSeconds(server.pid);
        auto targets = openTables(server.port, count);

        std::vector<std::unique_ptr<net::io_context>> ios;
        std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
        for (int i = 0; i < settings.threads; ++i) {
            // Each io_context is run by exactly one thread. That is what lets a LoadTable work
            // without locks or strands; a second thread on the same context would break it.
            ios.push_back(std::make_unique<net::io_context>(1));
            // Keeps run() from returning while there is nothing to do yet, as before connect() has
            // posted its work.
            guards.push_back(net::make_work_guard(*ios.back()));
        }
        // Declared after the io_contexts and so destroyed before them, as the tables' sockets and
        // timers need.
        std::vector<std::shared_ptr<LoadTable>> tables;
        for (int i = 0; i < count; ++i) {
            // Tables go round the threads: with 4 threads, table 5 runs on the second one, index
            // 1.
            tables.push_back(std::make_shared<LoadTable>(*ios[static_cast<std::size_t>(i % settings.threads)],
                                                         i, targets[static_cast<std::size_t>(i)], "127.0.0.1",
                                                         server.port, settings));
        }
        std::vector<std::thread> threads;
        for (auto& io : ios) threads.emplace_back([&io] { io->run(); });
        const double client0 = ownCpu();
        for (auto& t : tables) t->connect();

        auto waitUntil = [&](auto done, std::chrono::seconds limit) {
            const auto until = Clock::now() + limit;
            while (!done() && Clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Asked once more, so a condition that came true during the last sleep still counts.
            return done();
        };
        auto anyFailed = [&] {
            return std::any_of(tables.begin(), tables.end(), [](auto& t) { return t->failed.load(); });
        };
        const bool connected = waitUntil(
            [&] {
                // A failure ends the wait at once, since the failed table might never get its
                // three pictures. Its reason is collected after the play, with the others.
                return anyFailed() || std::all_of(tables.begin(), tables.end(),
                                                  [](auto& t) { return t->pictures.load() == 3; });
            },
            std::chrono::seconds(60));
        // The run still goes on with the tables that did connect, but this entry makes it count as
        // failed.
        if (!connected) result.failures.push_back("not every table's screens came within 60 s");
        // The titles drawn (no pauses at --speed 0); then every table plays.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        result.openSeconds = msSince(openStart, Clock::now()) / 1000;
        result.openServerCpu = cpuSeconds(server.pid) - openCpu0;

        // A fixed seed, so runs with the same count and spread give their tables the same offsets.
        std::mt19937 dice(12345);
        const double cpu0 = cpuSeconds(server.pid);
        const auto start = Clock::now();
        for (auto& t : tables) {
            // With a spread of 0 the first keys still fall within one longest think time, 0 to 300
            // ms by default.
            std::uniform_int_distribution<int> d(0, std::max(spread, settings.thinkMax));
            t->begin(std::chrono::milliseconds(d(dice)));
        }
        auto allDone = [&] {
            return std::all_of(tables.begin(), tables.end(),
                               [](auto& t) { return t->finished.load() || t->failed.load(); });
        };
        // Grows with the number of tables: 200 of them get 120 + 100 = 220 s.
        const auto limit = std::chrono::seconds(120 + count / 2);
        const auto until = Clock::now() + limit;
        while (!allDone() && Clock::now() < until) {
            Memory m = memoryNow(server.pid);
            // Compares the sum of server and tables, and keeps the whole sample, so the parts of
            // the peak belong to the same moment.
            if (m.serverPss + m.tablesPss > result.peakMemory.serverPss + result.peakMemory.tablesPss)
                result.peakMemory = m;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        // The play ends with the latest finishedAt and not with the loop above, which can notice
        // the end half a second late or more. If no table finished, it stays at `start` and the
        // play time is 0.
        auto last = start;
        for (auto& t : tables) {
            if (t->finished) last = std::max(last, t->finishedAt);
        }
        result.playSeconds = msSince(start, last) / 1000;
        result.serverCpu = cpuSeconds(server.pid) - cpu0;
        result.clientCpu = ownCpu() - client0;
        // Taken with the links open and the server running: /proc has no figures for a process
        // that is gone.
        result.memory = memoryNow(server.pid);
        for (pid_t kid : childrenOf(server.pid)) result.tablesCpu += cpuSeconds(kid);
        result.loadAfter = loadAverage();

        for (auto& t : tables) t->close();
        // Both this and the close() calls before it are needed for the join: run() returns only
        // when no guard and no pending read or timer is left.
        guards.clear();
        for (auto& th : threads) th.join();
        // With the threads joined, the plain fields of the tables can be read without a lock.
        for (auto& t : tables) {
            if (t->finished) ++result.finished;
            if (t->failed)
                result.failures.push_back(t->failure);
            else if (!t->finished)
                result.failures.push_back("a table did not end its year in time");
            auto& a = result.tally;
            const auto& b = t->tally;
            a.seat.insert(a.seat.end(), b.seat.begin(), b.seat.end());
            a.watch.insert(a.watch.end(), b.watch.begin(), b.watch.end());
            a.keys += b.keys;
            a.stalls += b.stalls;
            a.messages += b.messages;
            a.bytes += b.bytes;
            a.unseen += b.unseen;
        }
    } catch (...) {
        // The server is a separate process and would go on running after an exception, so it is
        // stopped before the error is passed on.
        stopServer(server);
        throw;
    }
    stopServer(server);
    return result;
}

// Takes kB, the unit of the Memory fields.
std::string mib(long kb) { return fixed(static_cast<double>(kb) / 1024.0, 1) + " MiB"; }

void report(const Settings& settings, const std::vector<RunResult>& runs) {
    // In ms. The row printed below spells the same limit out in its text, so the two have to
    // change together.
    const double goal = 50;
    auto name = [](const RunResult& r) {
        return std::to_string(r.tables) + (r.spread > 0 ? " tables" : " tables all starting at once");
    };
    // Spreads the server's own memory evenly over the tables, in whole kB. It divides by the
    // tables asked for, not by the processes found.
    auto perTable = [](const RunResult& r) {
        return r.tables > 0 ? (r.memory.tablesPss + r.memory.serverPss) / r.tables : 0;
    };
    // Percent of one core: 2 s of CPU over 10 s of play is 20.
    auto core = [](const RunResult& r) { return r.playSeconds > 0 ? 100 * r.serverCpu / r.playSeconds : 0; };
    for (const RunResult& r : runs) {
        const std::string n = name(r);
        auto latency = [&](const char* where, const std::vector<double>& v) {
            const double p50 = percentile(v, 0.5), p99 = percentile(v, 0.99);
            // A run with any failed table misses the goal however quick its keys were, and so does
            // one without samples.
            const bool pass = !v.empty() && p99 < goal && r.failures.empty();
            std::printf(
                "| Tables: key to its screen at the %s, %s, loopback (median / 99th percentile of %zu keys) "
                "| %s / %s ms | 99th < 50 ms | %s |\n",
                where, n.c_str(), v.size(), fixed(p50, 2).c_str(), fixed(p99, 2).c_str(),
                pass ? "pass" : "miss");
        };
        latency("seat", r.tally.seat);
        latency("spectator", r.tally.watch);
        if (r.spread == 0) continue;
        std::printf(
            "| Tables: memory per table, %s (its process's PSS and its share of the server's) | %s | "
            "no goal | |\n",
            n.c_str(), mib(perTable(r)).c_str());
        std::printf("| Tables: the server's CPU while %s play their year | %s %% of a core | no goal | |\n",
                    n.c_str(), fixed(core(r), 1).c_str());
    }
    // How the figures grow, from the fewest tables to the most.
    const RunResult* few = nullptr;
    const RunResult* many = nullptr;
    for (const RunResult& r : runs) {
        if (r.spread == 0) continue;
        // Strict comparisons, so of two runs with the same count the first one is kept. With a
        // single count both pointers are equal and the row on growth is left out.
        if (!few || r.tables < few->tables) few = &r;
        if (!many || r.tables > many->tables) many = &r;
    }
    if (few && many && few != many) {
        auto p99 = [](const std::vector<double>& v) { return fixed(percentile(v, 0.99), 1); };
        std::printf(
            "| Tables: from %d to %d tables, 99th percentile at the seat / at the spectator, memory per "
            "table, the server's CPU per table | %s -> %s ms / %s -> %s ms, %s -> %s, %s -> %s %% of a "
            "core | no goal | |\n",
            few->tables, many->tables, p99(few->tally.seat).c_str(), p99(many->tally.seat).c_str(),
            p99(few->tally.watch).c_str(), p99(many->tally.watch).c_str(), mib(perTable(*few)).c_str(),
            mib(perTable(*many)).c_str(), fixed(core(*few) / few->tables, 3).c_str(),
            fixed(core(*many) / many->tables, 3).c_str());
    }
    std::printf(
        "- tables: each run a fresh `nebula --serve --speed 0 --seed 11` on loopback; per table two seats "
        "and a spectator (Boost.Beast WebSocket clients in this one process, %d threads), the seats "
        "playing the setup, a turn each with a fleet and the year's end; a key %d to %d ms after the "
        "table last sent anything; the tables' first keys spread over %s s (or all at once where a row "
        "says so); memory read from /proc/PID/smaps_rollup at the year's end, CPU from /proc/PID/stat\n",
        settings.threads, settings.thinkMin, settings.thinkMax, fixed(settings.spread / 1000.0, 1).c_str());
    for (const RunResult& r : runs) {
        const Memory& m = r.memory;
        // At least 1, because the division below must work even when no table's process could be
        // read.
        const int t = std::max(1, m.tables);
        std::printf(
            "- tables, %s: %d of %d years played in %s s, %ld keys (%ld after 2 s without a word, %ld with "
            "no cells at their seat), %ld messages of %s kB to the clients; a table's process %s PSS, %s "
            "RSS; "
            "the server %s PSS, %s RSS; peak %s PSS in all; the server's CPU %s s over the year (%s s while "
            "the tables opened, in %s s), the tables' processes %s s in all, the clients %s s; load average "
            "%s before, %s after\n",
            name(r).c_str(), r.finished, r.tables, fixed(r.playSeconds, 1).c_str(), r.tally.keys,
            r.tally.stalls, r.tally.unseen, r.tally.messages,
            fixed(static_cast<double>(r.tally.bytes) / 1000.0, 0).c_str(), mib(m.tablesPss / t).c_str(),
            mib(m.tablesRss / t).c_str(), mib(m.serverPss).c_str(), mib(m.serverRss).c_str(),
            mib(r.peakMemory.serverPss + r.peakMemory.tablesPss).c_str(), fixed(r.serverCpu, 2).c_str(),
            fixed(r.openServerCpu, 2).c_str(), fixed(r.openSeconds, 1).c_str(), fixed(r.tablesCpu, 2).c_str(),
            fixed(r.clientCpu, 2).c_str(), fixed(r.loadBefore, 1).c_str(), fixed(r.loadAfter, 1).c_str());
        // Five reasons at most, so that a run in which every table failed does not flood the
        // notes.
        for (std::size_t i = 0; i < r.failures.size() && i < 5; ++i)
            std::printf("- tables, %s: %s\n", name(r).c_str(), r.failures[i].c_str());
    }
}

// Splits at the commas: "50,100" gives 50 and 100. A part that is not a number, zero or negative
// becomes 1, and an empty text gives no runs.
std::vector<int> countsOf(const std::string& text) {
    std::vector<int> counts;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) counts.push_back(std::max(1, std::atoi(part.c_str())));
    return counts;
}

}  // namespace

}  // namespace nebula::bench

// Runs the spread counts first, then those starting at once, and prints the rows at the end. The
// exit status is 2 for a wrong command line, 1 when a run failed and 0 otherwise.
int main(int argc, char** argv) {
    using namespace nebula::bench;
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        // Takes the argument after the option and moves i past it, so it must be called once for
        // each option that has a value.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", argv[i]);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--tables") {
            settings.counts = countsOf(value());
        } else if (a == "--think") {
            std::string v = value();
            // atoi stops at the dash, so "100-300" gives 100 here and 300 below. A single number
            // such as "250" becomes both ends, a fixed think time.
            settings.thinkMin = std::atoi(v.c_str());
            auto dash = v.find('-');
            settings.thinkMax =
                dash == std::string::npos ? settings.thinkMin : std::atoi(v.c_str() + dash + 1);
        } else if (a == "--together") {
            std::string v = value();
            settings.together = v == "none" ? std::vector<int>{} : countsOf(v);
        } else if (a == "--spread") {
            settings.spread = std::max(1, std::atoi(value().c_str()));
        } else if (a == "--threads") {
            // At least one thread, since the tables are dealt out by i % threads.
            settings.threads = std::max(1, std::atoi(value().c_str()));
        } else if (a == "--binary") {
            settings.binary = value();
        } else if (a == "--trace") {
            settings.trace = true;
        } else if (a == "--screens") {
            settings.screens = true;
        } else {
            std::fprintf(
                stderr,
                "usage: %s [--tables 50,100,200] [--together 200|none] [--think MIN-MAX] [--spread MS]\n"
                "          [--threads N] [--binary PATH] [--trace] [--screens]\n",
                argv[0]);
            return 2;
        }
    }
    // Every table takes eight descriptors of the server (five sockets to its
    // process, three WebSockets) and three here; the server inherits this.
    rlimit files{};
    // Raises the soft limit to the hard one, which needs no privileges. It has to happen before
    // the first run, as a limit is handed down at fork.
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    ::signal(SIGPIPE, SIG_IGN);

    std::vector<RunResult> runs;
    int status = 0;
    // An exception costs only its own run: it is noted, leaves no row in the report, and the
    // following counts are still measured.
    auto run = [&](int count, int spread) {
        try {
            runs.push_back(runTables(settings, count, spread));
            if (!runs.back().failures.empty()) status = 1;
        } catch (const std::exception& e) {
            std::printf("- tables, %d: %s\n", count, e.what());
            status = 1;
        }
    };
    for (int count : settings.counts) run(count, settings.spread);
    for (int count : settings.together) run(count, 0);
    report(settings, runs);
    return status;
}
