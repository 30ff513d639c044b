// One game played from several terminals: the host's own and one for each
// player who sat down at the table. A player's turn is shown and read on
// his terminal only; the screens between turns go to every terminal at
// once; while one player plays, the others keep the last shared picture and
// say on the last row whose turn it is. Keys from a terminal whose turn it
// is not are dropped. The host answers the screens between turns.
//
// A terminal that goes away leaves its seat empty: the game waits at that
// player's next key, the others say who is missing, and the host may save
// (Alt-S) or quit (Alt-Q) at his command menu meanwhile. The same user
// gets the seat back with `nebula --join`.
//
// What the game says is a player's own (his planets and totals in his
// standings) is kept from the others' eyes: at the end of his turn his
// picture stays on the screen until the next ones cover it, and until they
// do his own cells show to the others as blanks.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/device.h"
#include "seats/seat_terminal.h"
#include "seats/table.h"
#include "system/clock.h"
#include "system/signal_watcher.h"
#include "terminal/terminal_device.h"

namespace nebula {

class SeatsDevice final : public Device {
public:
    static constexpr int kMaxSeats = 4;
    // What a joined terminal that does not read may have waiting for it
    // before frames are dropped (it gets its whole screen when it catches
    // up), and how long it may stay behind before it is put out as gone.
    static constexpr std::size_t kSeatOutputLimit = std::size_t{32} * 1024;
    static constexpr std::chrono::seconds kBehindLimit{60};

    using Clock = std::function<SteadyClock::time_point()>;

    // `host` is player 1's terminal; it keeps the sound. The joined ones
    // are real terminals too.
    SeatsDevice(TerminalDevice& host, Table& table, SignalWatcher& signals, GameClock& clock);
    // Over any seats: `open` makes a joined terminal's, and `now` tells the
    // time for the seats that fall behind.
    SeatsDevice(SeatTerminal& host, Table& table, SignalWatcher& signals, SeatOpener open,
                Clock now = SteadyClock::now);
    // Without a table: every seat is put there with sitDown, and stays.
    SeatsDevice(SeatTerminal& host, SignalWatcher& signals);
    // Gives every joined terminal back, telling it `farewell`.
    ~SeatsDevice() override;
    SeatsDevice(const SeatsDevice&) = delete;
    SeatsDevice& operator=(const SeatsDevice&) = delete;

    void present(const Screen& cells, int cursorColumn, int cursorRow) override;
    KeyPress nextKey(Read what) override;
    void pause(int milliseconds) override;
    void setTone(int hertz) override;
    void players(int count) override;
    void turn(int player) override;
    void named(int player, std::string_view name) override;
    void ownCells(int player, std::span<const CellRun> runs) override;
    // Told to every terminal seated (which show cells, and so ignore them).
    void textChanged(const TextChange& change) override;
    void mapShown(const MapView& map) override;
    void legendShown(const Legend& legend) override;

    // Puts a seat of its own at seat n (2 and up), called `name` in what
    // the others are told; it stays until the game's number of players
    // leaves it out.
    void sitDown(int n, SeatTerminal& terminal, std::string name);
    // Where the screens between turns go as well, for those who only watch:
    // the others' view, never a turn's own screen.
    void watchWith(SeatTerminal* watcher) { watcher_ = watcher; }

    // What each joined terminal is told when the game ends.
    void setFarewell(std::string text) { farewell_ = std::move(text); }

private:
    SeatsDevice(std::unique_ptr<SeatTerminal> ownHost, SeatTerminal* host, Table* table,
                SignalWatcher& signals, SeatOpener open, Clock now);

    struct Seat {
        SeatTerminal* terminal = nullptr;     // null while the seat is empty
        JoinRequest join;                     // the connection and terminal of a joined seat
        std::unique_ptr<SeatTerminal> owned;  // on join's descriptors
        bool everTaken = false;
        uid_t uid = 0;
        std::string user;
        bool gone = false;    // went away; vacated at the next safe moment
        std::string goneWhy;  // for its joiner, when it did not leave itself
    };
    class Watch;

    template <class Tell>
    void tellSeated(Tell tell) {
        for (Seat& s : seats_) {
            if (s.terminal != nullptr) tell(*s.terminal);
        }
    }
    int lastSeat() const { return count_ > 0 ? count_ : kMaxSeats; }
    int seatOfTurn() const { return current_ == 0 ? 1 : current_; }
    bool allSeated() const;
    // Takes a join from the table; true when it seated the player awaited.
    bool acceptJoin(JoinRequest request);
    void seat(int n, JoinRequest request);
    void vacate(int n, const std::string& why);
    void vacateGone();
    // Seat n's keys were dropped, not being his to type.
    void keysDropped(int n);
    // Puts a seat out as gone once it has been behind for too long.
    void checkBehind(int n);
    // What a seat shows now, with the status rows laid over the picture.
    void refresh(int n);
    void refreshAll();
    void refreshWatcher();
    Screen viewFor(int n, int& cursorColumn, int& cursorRow) const;
    // Player n as the others are told of him: his seat, and his name once
    // the game knows it.
    std::string who(int n) const;
    // The status on the last row of seat n's view (empty: none).
    std::string statusFor(int n) const;
    std::string joinCommand(int seat = 0) const;
    // Whether a run of the last turn's own cells still shows in `view`.
    bool stillShown(const Screen& view, const CellRun& run) const;
    void noteCovered(const Screen& cells);
    void hideLastTurn(Screen& view) const;

    std::array<Seat, kMaxSeats + 1> seats_;
    std::unique_ptr<SeatTerminal> ownHost_;  // made here over a real terminal
    SeatTerminal& host_;
    Table* table_;  // null: the seats are put there, nobody joins
    SeatTerminal* watcher_ = nullptr;
    SignalWatcher& signals_;
    SeatOpener open_;
    Clock now_;
    std::unique_ptr<Watch> watch_;
    int count_ = 0;    // the number of human players, 0 until known
    int current_ = 0;  // whose screen it is, 0 for everyone's
    bool waitingForSeats_ = false;
    bool vacating_ = false;
    bool hostGone_ = false;      // the host's terminal went away during another's wait
    bool standIn_ = false;       // the host types for an absent player (a save's name)
    int waitingSeat_ = 0;        // whose terminal waits for a key now
    bool pausing_ = false;       // the game pauses: no terminal's keys are read
    Read reading_ = Read::line;  // what the game waits for
    Screen frame_{};             // the game's last picture
    int frameColumn_ = 1;
    int frameRow_ = 1;
    Screen shared_{};  // the last picture every seat saw
    int sharedColumn_ = 1;
    int sharedRow_ = 1;
    // The last of them with anything on it: what the others see during a
    // turn when the screens between turns ended blank (before the first).
    Screen backdrop_{};
    int backdropColumn_ = 1;
    int backdropRow_ = 1;
    std::array<std::string, kMaxSeats + 1> names_;  // as typed in the game
    // Seats whose keys were dropped at a screen between turns: told whose
    // answer it is until he gave it.
    std::array<bool, kMaxSeats + 1> dropped_{};
    int ownPlayer_ = 0;            // whose own cells the game named last
    std::vector<CellRun> own_;     // and which
    Screen lastTurn_{};            // the last turn's last picture
    int lastPlayer_ = 0;           // whose it was
    std::vector<CellRun> hidden_;  // its own cells, while still on the screen
    std::string notice_;           // who sat down or left, for the host
    std::string farewell_ = "the game is over";
};

}  // namespace nebula
