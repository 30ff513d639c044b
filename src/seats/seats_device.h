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
#pragma once

#include <sys/types.h>

#include <array>
#include <memory>
#include <string>

#include "core/device.h"
#include "seats/table.h"
#include "system/clock.h"
#include "system/signal_watcher.h"
#include "terminal/terminal_device.h"

namespace nebula {

class SeatsDevice final : public Device {
public:
    static constexpr int kMaxSeats = 4;

    // `host` is player 1's terminal; it keeps the sound.
    SeatsDevice(TerminalDevice& host, Table& table, SignalWatcher& signals, GameClock& clock);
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
    // Told to every terminal seated (which show cells, and so ignore them).
    void textChanged(const TextChange& change) override;
    void mapShown(const MapView& map) override;
    void legendShown(const Legend& legend) override;

    // What each joined terminal is told when the game ends.
    void setFarewell(std::string text) { farewell_ = std::move(text); }

private:
    struct Seat {
        TerminalDevice* terminal = nullptr;  // null while the seat is empty
        std::unique_ptr<TerminalDevice> owned;
        JoinRequest join;  // the connection of a joined terminal
        bool everTaken = false;
        uid_t uid = 0;
        std::string user;
        bool gone = false;  // went away; vacated at the next safe moment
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
    // Takes a join from the table; true when it seated `awaited_`.
    bool acceptJoin();
    void seat(int n, JoinRequest request);
    void vacate(int n, const std::string& why);
    void vacateGone();
    // What a seat shows now, with the status rows laid over the picture.
    void refresh(int n);
    void refreshAll();
    Screen viewFor(int n, int& cursorColumn, int& cursorRow) const;
    std::string who(int n) const;
    void noteCovered(const Screen& cells);
    void hideLastTurn(Screen& view) const;

    std::array<Seat, kMaxSeats + 1> seats_;
    TerminalDevice& host_;
    Table& table_;
    SignalWatcher& signals_;
    GameClock& clock_;
    std::unique_ptr<Watch> watch_;
    int count_ = 0;    // the number of human players, 0 until known
    int current_ = 0;  // whose screen it is, 0 for everyone's
    bool waitingForSeats_ = false;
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
    Screen lastTurn_{};    // the last turn's last picture
    int lastPlayer_ = 0;   // whose it was
    bool hiding_ = false;  // its standings are still on the screen
    std::string notice_;   // who sat down or left, for the host
    std::string farewell_ = "the game is over";
};

}  // namespace nebula
