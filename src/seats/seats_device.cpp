#include "seats/seats_device.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/console.h"

namespace nebula {

namespace {

constexpr std::uint8_t kStatusColours = 0x1E;  // yellow on blue
constexpr std::uint8_t kNoticeColours = 0x0F;  // white on black

// Lays `text` over a whole row of `screen`, blank-padded to the width.
void overlay(Screen& screen, int row, std::string_view text, std::uint8_t attr) {
    auto& cells = screen[static_cast<std::size_t>(row - 1)];
    for (std::size_t x = 0; x < cells.size(); ++x) {
        cells[x].ch = x < text.size() ? static_cast<std::uint8_t>(text[x]) : ' ';
        cells[x].attr = attr;
    }
}

// The cells of a run, kept inside the screen.
template <typename Each>
void forCells(const CellRun& run, Each each) {
    if (run.row < 1 || run.row > kScreenRows) return;
    const auto y = static_cast<std::size_t>(run.row - 1);
    for (int x = std::max(run.column, 1); x < run.column + run.length && x <= kScreenColumns; ++x) {
        each(y, static_cast<std::size_t>(x - 1));
    }
}

std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

}  // namespace

// The table, the connections of the joined terminals, the terminals that do
// not wait for the key themselves, and the output that waits for a terminal.
class SeatsDevice::Watch final : public WaitWatch {
public:
    explicit Watch(SeatsDevice& seats) : seats_(seats) {}

    void addDescriptors(std::vector<pollfd>& fds) override {
        if (seats_.table_) seats_.table_->addDescriptors(fds);
        for (int n = 1; n <= kMaxSeats; ++n) {
            const Seat& s = seats_.seats_[static_cast<std::size_t>(n)];
            if (s.terminal == nullptr || s.gone) continue;
            if (n != 1 && s.join.socket) fds.push_back({s.join.socket.get(), POLLIN, 0});
            if (n != seats_.waitingSeat_ && !seats_.pausing_) {
                fds.push_back({s.terminal->inputDescriptor(), POLLIN, 0});
            }
            if (s.terminal->outputWaiting()) fds.push_back({s.terminal->outputDescriptor(), POLLOUT, 0});
        }
    }

    bool handle(const std::vector<pollfd>& fds) override {
        bool changed = false;
        for (std::size_t i = 2; i < fds.size(); ++i) {
            const pollfd& f = fds[i];
            if (f.revents == 0) continue;
            for (int n = 1; n <= kMaxSeats; ++n) {
                Seat& s = seats_.seats_[static_cast<std::size_t>(n)];
                if (s.terminal == nullptr || s.gone) continue;
                if (n != 1 && f.fd == s.join.socket.get() && (f.events & POLLIN)) {
                    char buf[64];
                    ssize_t got = recv(s.join.socket.get(), buf, sizeof buf, MSG_DONTWAIT);
                    if (got > 0) {
                        // The joiner's terminal changed size.
                        if (std::find(buf, buf + got, 'W') != buf + got) s.terminal->sizeChanged();
                    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                        s.gone = true;
                    }
                } else if (f.fd == s.terminal->inputDescriptor() && (f.events & POLLIN)) {
                    // Not this terminal's turn: its keys are dropped, and
                    // it is told whose they are.
                    if (!s.terminal->dropInput()) {
                        if (n == 1) {
                            seats_.hostGone_ = true;
                            changed = true;
                        } else {
                            s.gone = true;
                        }
                    } else {
                        seats_.keysDropped(n);
                    }
                } else if (f.fd == s.terminal->outputDescriptor() && (f.events & POLLOUT)) {
                    if (!s.terminal->writeWaiting()) s.gone = true;
                    seats_.checkBehind(n);
                }
            }
        }
        // A seat that went away is given back at once, unless its own wait
        // is the one running: that ends, and the seat is given back then.
        const Seat& waiting = seats_.seats_[static_cast<std::size_t>(seats_.waitingSeat_)];
        if (seats_.waitingSeat_ >= 2 && waiting.terminal != nullptr && waiting.gone) changed = true;
        seats_.vacateGone();
        if (!seats_.table_) return changed;
        for (JoinRequest& request : seats_.table_->take(fds)) {
            changed = seats_.acceptJoin(std::move(request)) || changed;
        }
        return changed;
    }

private:
    SeatsDevice& seats_;
};

SeatsDevice::SeatsDevice(TerminalDevice& host, Table& table, SignalWatcher& signals, GameClock& clock)
    : SeatsDevice(std::make_unique<TerminalSeat>(host), nullptr, &table, signals,
                  terminalSeats(signals, clock, kSeatOutputLimit), SteadyClock::now) {}

SeatsDevice::SeatsDevice(SeatTerminal& host, Table& table, SignalWatcher& signals, SeatOpener open, Clock now)
    : SeatsDevice(nullptr, &host, &table, signals, std::move(open), std::move(now)) {}

SeatsDevice::SeatsDevice(SeatTerminal& host, SignalWatcher& signals)
    : SeatsDevice(nullptr, &host, nullptr, signals, nullptr, SteadyClock::now) {
    seats_[1].user.clear();
}

SeatsDevice::SeatsDevice(std::unique_ptr<SeatTerminal> ownHost, SeatTerminal* host, Table* table,
                         SignalWatcher& signals, SeatOpener open, Clock now)
    : ownHost_(std::move(ownHost)),
      host_(host != nullptr ? *host : *ownHost_),
      table_(table),
      signals_(signals),
      open_(std::move(open)),
      now_(std::move(now)),
      watch_(std::make_unique<Watch>(*this)) {
    Seat& first = seats_[1];
    first.terminal = &host_;
    first.everTaken = true;
    first.uid = getuid();
    first.user = userName(first.uid);
}

SeatsDevice::~SeatsDevice() {
    for (int n = 2; n <= kMaxSeats; ++n) {
        if (seats_[static_cast<std::size_t>(n)].terminal != nullptr) vacate(n, farewell_);
    }
}

std::string SeatsDevice::joinCommand(int seat) const {
    if (table_) return table_->joinCommand(seat);
    return seat == 0 ? "THE LINK OF HIS SEAT" : "THE LINK OF SEAT " + std::to_string(seat);
}

void SeatsDevice::sitDown(int n, SeatTerminal& terminal, std::string name) {
    Seat& s = seats_[static_cast<std::size_t>(std::clamp(n, 2, kMaxSeats))];
    s.terminal = &terminal;
    s.everTaken = true;
    s.uid = 0;
    s.user = std::move(name);
}

std::string SeatsDevice::who(int n) const {
    const std::string& name = names_[static_cast<std::size_t>(n)];
    return "PLAYER " + std::to_string(n) + (name.empty() ? "" : " (" + name + ")");
}

void SeatsDevice::named(int player, std::string_view name) {
    if (player < 1 || player > kMaxSeats) return;
    // Blanks around a name typed say nothing.
    const auto first = name.find_first_not_of(' ');
    names_[static_cast<std::size_t>(player)] =
        first == std::string_view::npos
            ? ""
            : std::string(name.substr(first, name.find_last_not_of(' ') + 1 - first));
}

void SeatsDevice::keysDropped(int n) {
    if (n == 1) {
        // The host has seen who sat down or left.
        if (notice_.empty()) return;
        notice_.clear();
    } else if (current_ == 0 && !waitingForSeats_ && !dropped_[static_cast<std::size_t>(n)]) {
        dropped_[static_cast<std::size_t>(n)] = true;
    } else {
        return;
    }
    refresh(n);
    if (n == 1) refreshWatcher();
}

std::string SeatsDevice::statusFor(int n) const {
    const Seat& turnSeat = seats_[static_cast<std::size_t>(current_)];
    const bool missing = current_ != 0 && turnSeat.terminal == nullptr;
    if (waitingForSeats_) return n == 1 ? "" : "WAITING FOR EVERY PLAYER TO SIT DOWN...";
    if (missing) {
        if (n == 1 && standIn_) return "";
        if (n == 1 && reading_ == Read::key) return who(current_) + " IS MISSING: ALT-S SAVES, ALT-Q QUITS";
        std::string back = who(current_) + " IS MISSING; HE SITS DOWN AGAIN WITH " + joinCommand(current_);
        if (back.size() <= static_cast<std::size_t>(kScreenColumns)) return back;
        return who(current_) + " IS MISSING; THE GAME WAITS FOR HIM";
    }
    if (current_ != 0 && n != current_) {
        if (names_[static_cast<std::size_t>(current_)].empty())
            return who(current_) + " TYPES HIS NAME AND RANK AT HIS OWN SCREEN";
        return who(current_) + " HAS THE TURN";
    }
    if (current_ == 0 && n >= 2 && dropped_[static_cast<std::size_t>(n)])
        return "ENTER HERE IS " + who(1) + "'S; YOUR KEYS WAIT FOR YOUR TURN";
    return "";
}

bool SeatsDevice::allSeated() const {
    for (int n = 2; n <= count_; ++n) {
        if (seats_[static_cast<std::size_t>(n)].terminal == nullptr) return false;
    }
    return true;
}

Screen SeatsDevice::viewFor(int n, int& cursorColumn, int& cursorRow) const {
    const Seat& turnSeat = seats_[static_cast<std::size_t>(current_)];
    const bool own = current_ == 0 || n == current_;
    const bool missing = current_ != 0 && turnSeat.terminal == nullptr;
    Screen view;
    if (n == 1 && standIn_ && missing) {
        // The host types for the absent player (a save's name): the
        // prompt rows of the left panel, over the shared picture.
        view = shared_;
        for (std::size_t row = 18; row < 24; ++row) {
            std::copy_n(frame_[row].begin(), 38, view[row].begin());
        }
        cursorColumn = frameColumn_;
        cursorRow = frameRow_;
    } else if (own) {
        view = frame_;
        cursorColumn = frameColumn_;
        cursorRow = frameRow_;
    } else {
        // The screens between turns ended blank (before the first turn):
        // the last one with anything on it stays.
        const bool blank = std::all_of(shared_.begin(), shared_.end(), [](const auto& row) {
            return std::all_of(row.begin(), row.end(),
                               [](const Cell& c) { return c.ch == ' ' || c.ch == 0; });
        });
        view = blank && !own ? backdrop_ : shared_;
        cursorColumn = blank && !own ? backdropColumn_ : sharedColumn_;
        cursorRow = blank && !own ? backdropRow_ : sharedRow_;
    }
    if (n != lastPlayer_) hideLastTurn(view);
    if (waitingForSeats_ && n == 1) {
        // Before the game's map: the rows of the setup's foot.
        overlay(view, 21,
                "WAITING FOR EVERY PLAYER TO SIT DOWN AT HIS OWN TERMINAL (ESC LEAVES):", kStatusColours);
        overlay(view, 22, "  " + joinCommand(), kStatusColours);
        for (int p = 2; p <= std::min(count_, kMaxSeats); ++p) {
            const Seat& s = seats_[static_cast<std::size_t>(p)];
            std::string line = "PLAYER " + std::to_string(p) + ": ";
            line += s.terminal ? upper(s.user) + " SAT DOWN" : std::string("FREE");
            overlay(view, 21 + p, line, kStatusColours);
        }
    }
    // Everything else is said on the last row, below the map: a missing
    // player first, then what the host is told of the seats (until his next
    // key), then whose turn or answer it is.
    if (n == 1 && !notice_.empty() && !standIn_ && !missing) {
        overlay(view, waitingForSeats_ ? 20 : kScreenRows, notice_, kNoticeColours);
    } else if (std::string status = statusFor(n); !status.empty()) {
        overlay(view, kScreenRows, status.substr(0, static_cast<std::size_t>(kScreenColumns)),
                kStatusColours);
    }
    return view;
}

void SeatsDevice::refresh(int n) {
    Seat& s = seats_[static_cast<std::size_t>(n)];
    if (s.terminal == nullptr || s.gone) return;
    int column = 1;
    int row = 1;
    Screen view = viewFor(n, column, row);
    s.terminal->present(view, column, row);
    checkBehind(n);
}

void SeatsDevice::checkBehind(int n) {
    Seat& s = seats_[static_cast<std::size_t>(n)];
    if (n == 1 || s.terminal == nullptr || s.gone) return;
    std::optional<SteadyClock::time_point> since = s.terminal->behindSince();
    if (since && now_() - *since >= kBehindLimit) {
        s.gone = true;
        s.goneWhy = "your terminal took nothing for " + std::to_string(kBehindLimit.count()) + " seconds";
    }
}

void SeatsDevice::refreshAll() {
    for (int n = 1; n <= kMaxSeats; ++n) refresh(n);
    refreshWatcher();
}

void SeatsDevice::refreshWatcher() {
    if (watcher_ == nullptr) return;
    int column = 1;
    int row = 1;
    Screen view = viewFor(0, column, row);
    watcher_->present(view, column, row);
}

void SeatsDevice::present(const Screen& cells, int cursorColumn, int cursorRow) {
    frame_ = cells;
    frameColumn_ = cursorColumn;
    frameRow_ = cursorRow;
    noteCovered(cells);
    if (current_ == 0) {
        shared_ = cells;
        sharedColumn_ = cursorColumn;
        sharedRow_ = cursorRow;
        if (std::any_of(cells.begin(), cells.end(), [](const auto& row) {
                return std::any_of(row.begin(), row.end(),
                                   [](const Cell& c) { return c.ch != ' ' && c.ch != 0; });
            })) {
            backdrop_ = cells;
            backdropColumn_ = cursorColumn;
            backdropRow_ = cursorRow;
        }
        refreshAll();
        vacateGone();
        return;
    }
    refresh(current_);
    if (standIn_) refresh(1);
    vacateGone();
}

KeyPress SeatsDevice::nextKey(Read what) {
    reading_ = what;
    if (what == Read::key) standIn_ = false;
    for (;;) {
        vacateGone();
        int n = seatOfTurn();
        Seat& s = seats_[static_cast<std::size_t>(n)];
        if (s.terminal != nullptr) {
            std::optional<KeyPress> key;
            waitingSeat_ = n;
            try {
                key = s.terminal->waitKey(watch_.get(), what);
            } catch (const InputClosed&) {
                waitingSeat_ = 0;
                if (n == 1 || signals_.stopSignal() != 0) throw;
                s.gone = true;
                continue;
            }
            waitingSeat_ = 0;
            if (hostGone_) throw InputClosed("the host's terminal went away", 1);
            if (key) {
                if (n == 1 && !notice_.empty()) {
                    notice_.clear();
                    refresh(1);
                }
                // The answer is given: those told whose it was are told no more.
                dropped_.fill(false);
                return *key;
            }
            continue;
        }
        // The player's seat is empty: the game waits for him, and the
        // host may save or quit at his command menu.
        refreshAll();
        waitingSeat_ = 1;
        std::optional<KeyPress> key = host_.waitKey(watch_.get(), what);
        waitingSeat_ = 0;
        if (hostGone_) throw InputClosed("the host's terminal went away", 1);
        if (!key) continue;
        if (standIn_) return *key;
        if (what == Read::key && key->extended && (key->code == scan::kAltS || key->code == scan::kAltQ)) {
            standIn_ = key->code == scan::kAltS;
            return *key;
        }
    }
}

// Players may sit down or leave during the game's pauses too; their keys
// wait for the next read.
void SeatsDevice::pause(int milliseconds) {
    pausing_ = true;
    try {
        host_.pauseWatching(milliseconds, watch_.get());
    } catch (...) {
        pausing_ = false;
        throw;
    }
    pausing_ = false;
    if (hostGone_) throw InputClosed("the host's terminal went away", 1);
}

void SeatsDevice::setTone(int hertz) { host_.setTone(hertz); }

void SeatsDevice::textChanged(const TextChange& change) {
    tellSeated([&](SeatTerminal& t) { t.textChanged(change); });
}

void SeatsDevice::mapShown(const MapView& map) {
    tellSeated([&](SeatTerminal& t) { t.mapShown(map); });
}

void SeatsDevice::legendShown(const Legend& legend) {
    tellSeated([&](SeatTerminal& t) { t.legendShown(legend); });
}

void SeatsDevice::players(int count) {
    count_ = std::clamp(count, 1, kMaxSeats);
    for (int n = count_ + 1; n <= kMaxSeats; ++n) {
        Seat& s = seats_[static_cast<std::size_t>(n)];
        if (s.terminal != nullptr) {
            vacate(n,
                   "this game has only " + std::to_string(count_) + (count_ == 1 ? " player" : " players"));
        }
        s = Seat{};
    }
    waitingForSeats_ = true;
    while (!allSeated()) {
        vacateGone();
        refreshAll();
        waitingSeat_ = 1;
        // The host's keys wait too, but Esc: he leaves the table.
        std::optional<KeyPress> key = host_.waitKey(watch_.get(), Read::key);
        waitingSeat_ = 0;
        if (hostGone_) throw InputClosed("the host's terminal went away", 1);
        if (key && !key->extended && key->code == kEscape) {
            waitingForSeats_ = false;
            throw InputClosed("the host left the table before every player sat down", 0);
        }
    }
    waitingForSeats_ = false;
    refreshAll();
}

// The screens after a turn, and the next player's map, are drawn over the
// last turn's picture: until they cover it, the cells the game said were
// the last player's own are shown to the others as blanks. A run of them
// shows while all its cells are as they were; the picture is covered once
// none does.
bool SeatsDevice::stillShown(const Screen& view, const CellRun& run) const {
    bool same = true;
    forCells(run, [&](std::size_t y, std::size_t x) { same = same && view[y][x] == lastTurn_[y][x]; });
    return same;
}

void SeatsDevice::noteCovered(const Screen& cells) {
    if (std::none_of(hidden_.begin(), hidden_.end(),
                     [&](const CellRun& run) { return stillShown(cells, run); }))
        hidden_.clear();
}

void SeatsDevice::hideLastTurn(Screen& view) const {
    for (const CellRun& run : hidden_) {
        if (!stillShown(view, run)) continue;
        forCells(run, [&](std::size_t y, std::size_t x) { view[y][x] = Cell{' ', 0x00}; });
    }
}

void SeatsDevice::ownCells(int player, std::span<const CellRun> runs) {
    ownPlayer_ = player;
    own_.assign(runs.begin(), runs.end());
    // Nothing on the screen is anyone's own any more (the final standings).
    if (player == 0) hidden_.clear();
}

void SeatsDevice::turn(int player) {
    if (player == 0 && current_ != 0) {
        lastPlayer_ = current_;
        lastTurn_ = frame_;
        hidden_.clear();
        if (ownPlayer_ == current_) hidden_ = own_;
    }
    if (player != 0) {
        ownPlayer_ = 0;
        own_.clear();
    }
    const int answering = seatOfTurn();
    current_ = std::clamp(player, 0, kMaxSeats);
    standIn_ = false;
    dropped_.fill(false);
    // What was typed before a turn is not kept for it, but by the seat that
    // answers both before and after: the host typing his name right after
    // the number of players, or the report's Enter after his own turn.
    for (int n = 1; n <= kMaxSeats; ++n) {
        Seat& s = seats_[static_cast<std::size_t>(n)];
        if (n == answering && n == seatOfTurn()) continue;
        if (s.terminal != nullptr && !s.gone && !s.terminal->dropInput()) {
            if (n == 1) throw InputClosed("the host's terminal went away", 1);
            s.gone = true;
        }
    }
    vacateGone();
    if (current_ == 0) return;
    for (int n = 1; n <= kMaxSeats; ++n) {
        if (n != current_) refresh(n);
    }
    refreshWatcher();
    Seat& mine = seats_[static_cast<std::size_t>(current_)];
    if (mine.terminal != nullptr) mine.terminal->ringBell();
}

bool SeatsDevice::acceptJoin(JoinRequest request) {
    auto refuse = [&](const std::string& why) {
        tell(request.socket.get(), "NO", why);
        notice_ = upper(request.user) + " COULD NOT SIT DOWN: " + upper(why);
        refresh(1);
        return false;
    };
    auto seat_ = [&](int n) -> Seat& { return seats_[static_cast<std::size_t>(n)]; };
    const int last = lastSeat();
    const std::string size = count_ > 0 ? "this game has " + std::to_string(count_) + " players" : "";
    int n = 0;
    if (request.seat != 0) {
        n = request.seat;
        if (n == 1) return refuse("seat 1 is the host's");
        if (n < 2 || n > last)
            return refuse("there is no seat " + std::to_string(n) + (size.empty() ? "" : ": " + size));
        if (seat_(n).terminal != nullptr) return refuse("seat " + std::to_string(n) + " is taken");
        if (seat_(n).everTaken && seat_(n).uid != request.uid) {
            return refuse("seat " + std::to_string(n) + " belongs to " + seat_(n).user);
        }
    } else {
        auto his = [&](int p) {
            return seat_(p).terminal == nullptr && seat_(p).everTaken && seat_(p).uid == request.uid;
        };
        // The player whose turn it is comes first, then the seats in order.
        if (current_ >= 2 && his(current_)) n = current_;
        for (int p = 2; n == 0 && p <= last; ++p) {
            if (seat_(p).terminal == nullptr && !seat_(p).everTaken) n = p;
        }
        std::vector<int> mine;
        for (int p = 2; n == 0 && p <= last; ++p) {
            if (his(p)) mine.push_back(p);
        }
        if (n == 0 && mine.size() == 1) n = mine.front();
        if (n == 0 && mine.size() > 1) {
            std::string list;
            for (int p : mine) list += (list.empty() ? "" : ", ") + std::to_string(p);
            return refuse("seats " + list + " are free: choose one with --seat N");
        }
        if (n == 0) {
            bool anyFree = false;
            for (int p = 2; p <= last; ++p) anyFree = anyFree || seat_(p).terminal == nullptr;
            if (anyFree) return refuse("the free seats belong to players who left");
            return refuse("the table is full" + (size.empty() ? std::string() : ": " + size));
        }
    }
    seat(n, std::move(request));
    return seat_(n).terminal != nullptr && (n == current_ || waitingForSeats_);
}

void SeatsDevice::seat(int n, JoinRequest request) {
    Seat& s = seats_[static_cast<std::size_t>(n)];
    try {
        s.owned = open_(request);
    } catch (const std::exception& e) {
        tell(request.socket.get(), "NO", e.what());
        notice_ = upper(request.user) + " COULD NOT SIT DOWN: " + upper(e.what());
        refresh(1);
        return;
    }
    s.terminal = s.owned.get();
    s.everTaken = true;
    s.uid = request.uid;
    s.user = request.user;
    s.gone = false;
    s.goneWhy.clear();
    const pid_t pid = request.pid;
    s.join = std::move(request);
    tell(s.join.socket.get(), "OK", std::to_string(n));
    notice_ = "PLAYER " + std::to_string(n) + ": " + upper(s.user) + " (UID " + std::to_string(s.uid) +
              ", PID " + std::to_string(pid) + ") SAT DOWN";
    if (n == current_) {
        standIn_ = false;
        s.terminal->ringBell();
    }
    refreshAll();
}

void SeatsDevice::vacate(int n, const std::string& why) {
    Seat& s = seats_[static_cast<std::size_t>(n)];
    // Gives the terminal back as it was; a terminal that does not take
    // those bytes is given back by its joiner.
    const bool given = s.terminal->giveBack();
    s.owned.reset();
    s.terminal = nullptr;
    tell(s.join.socket.get(), given ? "BYE" : "LOST", why);
    s.join = JoinRequest{};
    s.gone = false;
    s.goneWhy.clear();
}

// Gives back the seats that went away, but the one whose wait is running.
void SeatsDevice::vacateGone() {
    if (vacating_) return;
    vacating_ = true;
    for (bool any = true; any;) {
        any = false;
        for (int n = 2; n <= kMaxSeats; ++n) {
            Seat& s = seats_[static_cast<std::size_t>(n)];
            if (s.terminal == nullptr || !s.gone || n == waitingSeat_) continue;
            std::string why = s.goneWhy.empty() ? "you left the table" : s.goneWhy;
            vacate(n, why + "; " + joinCommand(n) + " sits you down again");
            notice_ = who(n) + " LEFT THE TABLE";
            any = true;
        }
        if (any) refreshAll();
    }
    vacating_ = false;
}

}  // namespace nebula
