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
constexpr std::size_t kPanelColumns = 38;
constexpr std::size_t kFirstPlanetRow = 3;  // 0-based rows of the standings
constexpr std::size_t kLastPlanetRow = 15;
constexpr std::size_t kTotalsRow = 17;

// Lays `text` over a whole row of `screen`, blank-padded to the width.
void overlay(Screen& screen, int row, std::string_view text, std::uint8_t attr) {
    auto& cells = screen[static_cast<std::size_t>(row - 1)];
    for (std::size_t x = 0; x < cells.size(); ++x) {
        cells[x].ch = x < text.size() ? static_cast<std::uint8_t>(text[x]) : ' ';
        cells[x].attr = attr;
    }
}

bool samePanelRow(const Screen& a, const Screen& b, std::size_t row) {
    return std::equal(a[row].begin(), a[row].begin() + kPanelColumns, b[row].begin());
}

// Whether a picture shows a player's standings panel: its header on row 1.
bool showsStandings(const Screen& screen) {
    constexpr std::string_view kHeader = "PLT OWNR PRD SHPS";
    for (std::size_t x = 0; x < kHeader.size(); ++x) {
        if (screen[0][x].ch != static_cast<std::uint8_t>(kHeader[x])) return false;
    }
    return true;
}

std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

}  // namespace

// The table and the terminals that do not wait for the key themselves.
class SeatsDevice::Watch final : public WaitWatch {
public:
    explicit Watch(SeatsDevice& seats) : seats_(seats) {}

    void addDescriptors(std::vector<pollfd>& fds) override {
        fds.push_back({seats_.table_.descriptor(), POLLIN, 0});
        for (int n = 1; n <= kMaxSeats; ++n) {
            const Seat& s = seats_.seats_[static_cast<std::size_t>(n)];
            if (s.terminal == nullptr || s.gone) continue;
            if (n != 1) fds.push_back({s.join.socket, POLLIN, 0});
            if (n != seats_.waitingSeat_ && !seats_.pausing_) {
                fds.push_back({s.terminal->inputDescriptor(), POLLIN, 0});
            }
        }
    }

    bool handle(const std::vector<pollfd>& fds) override {
        bool changed = false;
        for (std::size_t i = 2; i < fds.size(); ++i) {
            const pollfd& f = fds[i];
            if (f.revents == 0) continue;
            if (f.fd == seats_.table_.descriptor()) {
                changed = seats_.acceptJoin() || changed;
                continue;
            }
            for (int n = 1; n <= kMaxSeats; ++n) {
                Seat& s = seats_.seats_[static_cast<std::size_t>(n)];
                if (s.terminal == nullptr || s.gone) continue;
                if (n != 1 && f.fd == s.join.socket) {
                    char buf[64];
                    ssize_t got = recv(s.join.socket, buf, sizeof buf, MSG_DONTWAIT);
                    if (got > 0) {
                        // The joiner's terminal changed size.
                        if (std::find(buf, buf + got, 'W') != buf + got) s.terminal->sizeChanged();
                    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                        s.gone = true;
                        changed = true;
                    }
                } else if (f.fd == s.terminal->inputDescriptor()) {
                    // Not this terminal's turn: its keys are dropped.
                    if (!s.terminal->dropInput()) {
                        if (n == 1) throw InputClosed("the host's terminal went away", 1);
                        s.gone = true;
                        changed = true;
                    }
                }
            }
        }
        return changed;
    }

private:
    SeatsDevice& seats_;
};

SeatsDevice::SeatsDevice(TerminalDevice& host, Table& table, SignalWatcher& signals, GameClock& clock)
    : host_(host), table_(table), signals_(signals), clock_(clock), watch_(std::make_unique<Watch>(*this)) {
    Seat& first = seats_[1];
    first.terminal = &host;
    first.everTaken = true;
    first.uid = getuid();
    first.user = userName(first.uid);
}

SeatsDevice::~SeatsDevice() {
    for (int n = 2; n <= kMaxSeats; ++n) {
        if (seats_[static_cast<std::size_t>(n)].terminal != nullptr) vacate(n, farewell_);
    }
}

std::string SeatsDevice::who(int n) const {
    return "PLAYER " + std::to_string(n) + " (" + upper(seats_[static_cast<std::size_t>(n)].user) + ")";
}

bool SeatsDevice::allSeated() const {
    for (int n = 2; n <= count_; ++n) {
        if (seats_[static_cast<std::size_t>(n)].terminal == nullptr) return false;
    }
    return true;
}

Screen SeatsDevice::viewFor(int n, int& cursorColumn, int& cursorRow) const {
    const Seat& turnSeat = seats_[static_cast<std::size_t>(current_)];
    bool own = current_ == 0 || n == current_;
    bool missing = current_ != 0 && turnSeat.terminal == nullptr;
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
        view = shared_;
        cursorColumn = sharedColumn_;
        cursorRow = sharedRow_;
    }
    if (hiding_ && n != lastPlayer_) hideLastTurn(view);
    bool statusShown = false;
    if (waitingForSeats_) {
        if (n == 1) {
            overlay(view, 21,
                    "WAITING FOR EVERY PLAYER TO SIT DOWN AT HIS OWN TERMINAL WITH:", kStatusColours);
            overlay(view, 22, "  " + table_.joinCommand(), kStatusColours);
            for (int p = 2; p <= std::min(count_, kMaxSeats); ++p) {
                const Seat& s = seats_[static_cast<std::size_t>(p)];
                std::string line = "PLAYER " + std::to_string(p) + ": ";
                line += s.terminal ? upper(s.user) + " SAT DOWN" : std::string("FREE");
                overlay(view, 21 + p, line, kStatusColours);
            }
        } else {
            overlay(view, 25, "WAITING FOR EVERY PLAYER TO SIT DOWN...", kStatusColours);
        }
        statusShown = true;
    } else if (missing && !(n == 1 && standIn_)) {
        if (n == 1 && reading_ == Read::key) {
            overlay(view, 23, "MEANWHILE, AT HIS COMMANDS: ALT-S SAVES, ALT-Q QUITS", kStatusColours);
        }
        overlay(view, 24, who(current_) + " IS MISSING; HE SITS DOWN AGAIN WITH", kStatusColours);
        overlay(view, 25, "  " + table_.joinCommand() + " --seat " + std::to_string(current_),
                kStatusColours);
        statusShown = true;
    } else if (!own) {
        overlay(view, 25, who(current_) + " HAS THE TURN", kStatusColours);
        statusShown = true;
    }
    if (n == 1 && !notice_.empty() && !standIn_)
        overlay(view, statusShown ? 20 : 25, notice_, kNoticeColours);
    return view;
}

void SeatsDevice::refresh(int n) {
    Seat& s = seats_[static_cast<std::size_t>(n)];
    if (s.terminal == nullptr || s.gone) return;
    int column = 1;
    int row = 1;
    Screen view = viewFor(n, column, row);
    s.terminal->present(view, column, row);
}

void SeatsDevice::refreshAll() {
    for (int n = 1; n <= kMaxSeats; ++n) refresh(n);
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
        refreshAll();
        return;
    }
    refresh(current_);
    if (standIn_) refresh(1);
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
            if (key) {
                if (n == 1 && !notice_.empty()) {
                    notice_.clear();
                    refresh(1);
                }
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
}

void SeatsDevice::setTone(int hertz) { host_.setTone(hertz); }

void SeatsDevice::textChanged(const TextChange& change) {
    tellSeated([&](Device& d) { d.textChanged(change); });
}

void SeatsDevice::mapShown(const MapView& map) {
    tellSeated([&](Device& d) { d.mapShown(map); });
}

void SeatsDevice::legendShown(const Legend& legend) {
    tellSeated([&](Device& d) { d.legendShown(legend); });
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
        (void)host_.waitKey(watch_.get());  // the host's keys wait too
        waitingSeat_ = 0;
    }
    waitingForSeats_ = false;
    refreshAll();
}

// The screens after a turn, and the next player's map, are drawn over the
// last turn's picture: until they cover it, the last player's own planets
// and totals in his standings are shown to the others as blanks.
void SeatsDevice::noteCovered(const Screen& cells) {
    if (!hiding_) return;
    // Another table of the planets (the final standings) shows them itself.
    if (showsStandings(cells) && !samePanelRow(cells, lastTurn_, 0)) {
        hiding_ = false;
        return;
    }
    Screen hidden = cells;
    hideLastTurn(hidden);
    if (hidden == cells) hiding_ = false;
}

void SeatsDevice::hideLastTurn(Screen& view) const {
    for (std::size_t row = kFirstPlanetRow; row <= kLastPlanetRow; ++row) {
        for (std::size_t x = 0; x < kPanelColumns; ++x) {
            const Cell& was = lastTurn_[row][x];
            if (view[row][x] == was && was.background() == lastPlayer_) view[row][x] = Cell{' ', 0x00};
        }
    }
    if (samePanelRow(view, lastTurn_, kTotalsRow)) {
        for (std::size_t x = 0; x < kPanelColumns; ++x) view[kTotalsRow][x] = Cell{' ', 0x00};
    }
}

void SeatsDevice::turn(int player) {
    if (player == 0 && current_ != 0) {
        lastPlayer_ = current_;
        lastTurn_ = frame_;
        hiding_ = showsStandings(frame_);
    }
    current_ = std::clamp(player, 0, kMaxSeats);
    standIn_ = false;
    // What was typed before a turn is not kept for it.
    for (int n = 1; n <= kMaxSeats; ++n) {
        Seat& s = seats_[static_cast<std::size_t>(n)];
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
    Seat& mine = seats_[static_cast<std::size_t>(current_)];
    if (mine.terminal != nullptr) mine.terminal->ringBell();
}

bool SeatsDevice::acceptJoin() {
    std::optional<JoinRequest> request = table_.accept();
    if (!request) return false;
    auto refuse = [&](const std::string& why) {
        tell(request->socket, "NO", why);
        closeRequest(*request);
        notice_ = upper(request->user) + " COULD NOT SIT DOWN: " + upper(why);
        refresh(1);
        return false;
    };
    auto seat_ = [&](int n) -> Seat& { return seats_[static_cast<std::size_t>(n)]; };
    const int last = lastSeat();
    const std::string size = count_ > 0 ? "this game has " + std::to_string(count_) + " players" : "";
    int n = 0;
    if (request->seat != 0) {
        n = request->seat;
        if (n == 1) return refuse("seat 1 is the host's");
        if (n < 2 || n > last)
            return refuse("there is no seat " + std::to_string(n) + (size.empty() ? "" : ": " + size));
        if (seat_(n).terminal != nullptr) return refuse("seat " + std::to_string(n) + " is taken");
        if (seat_(n).everTaken && seat_(n).uid != request->uid) {
            return refuse("seat " + std::to_string(n) + " belongs to " + seat_(n).user);
        }
    } else {
        auto his = [&](int p) {
            return seat_(p).terminal == nullptr && seat_(p).everTaken && seat_(p).uid == request->uid;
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
    seat(n, std::move(*request));
    return seat_(n).terminal != nullptr && (n == current_ || waitingForSeats_);
}

void SeatsDevice::seat(int n, JoinRequest request) {
    Seat& s = seats_[static_cast<std::size_t>(n)];
    TerminalOptions options{request.input, request.output, request.type, request.utf8, false};
    try {
        s.owned = std::make_unique<TerminalDevice>(options, signals_, clock_, nullptr);
    } catch (const std::exception& e) {
        tell(request.socket, "NO", e.what());
        notice_ = upper(request.user) + " COULD NOT SIT DOWN: " + upper(e.what());
        closeRequest(request);
        refresh(1);
        return;
    }
    s.terminal = s.owned.get();
    s.join = request;
    s.everTaken = true;
    s.uid = request.uid;
    s.user = request.user;
    s.gone = false;
    tell(s.join.socket, "OK", std::to_string(n));
    notice_ = "PLAYER " + std::to_string(n) + ": " + upper(s.user) + " (UID " + std::to_string(s.uid) +
              ", PID " + std::to_string(request.pid) + ") SAT DOWN";
    if (n == current_) {
        standIn_ = false;
        s.terminal->ringBell();
    }
    refreshAll();
}

void SeatsDevice::vacate(int n, const std::string& why) {
    Seat& s = seats_[static_cast<std::size_t>(n)];
    s.owned.reset();  // gives the terminal back as it was
    s.terminal = nullptr;
    tell(s.join.socket, "BYE", why);
    closeRequest(s.join);
    s.gone = false;
}

void SeatsDevice::vacateGone() {
    bool any = false;
    for (int n = 2; n <= kMaxSeats; ++n) {
        Seat& s = seats_[static_cast<std::size_t>(n)];
        if (s.terminal != nullptr && s.gone) {
            vacate(n, "you left the table; nebula --join --table " + table_.path() + " --seat " +
                          std::to_string(n) + " sits you down again");
            notice_ = who(n) + " LEFT THE TABLE";
            any = true;
        }
    }
    if (any) refreshAll();
}

}  // namespace nebula
