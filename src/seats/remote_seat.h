// A seat whose screen is far away: its pictures, tones and bell go out on
// a socket in the cell protocol (seats/cell_protocol.h) and its keys come
// back on it. The server of online tables holds the other end and carries
// them to and from the player's browser; the game waits for his keys as
// for a terminal's, whether or not his browser is there just now.
#pragma once

#include <deque>
#include <string>

#include "core/unique_fd.h"
#include "seats/cell_protocol.h"
#include "seats/seat_terminal.h"

namespace nebula {

class RemoteSeat final : public SeatTerminal {
public:
    // `clock` keeps the pauses of the seat that has the sound (the first).
    RemoteSeat(UniqueFd socket, SignalWatcher& signals, GameClock& clock);

    void present(const Screen& cells, int cursorColumn, int cursorRow) override;
    std::optional<KeyPress> waitKey(WaitWatch* watch, Read what) override;
    void pauseWatching(int milliseconds, WaitWatch* watch) override;
    void setTone(int hertz) override;
    int inputDescriptor() const override { return socket_.get(); }
    bool dropInput() override;
    void ringBell() override;
    void sizeChanged() override {}
    int outputDescriptor() const override { return socket_.get(); }
    bool outputWaiting() const override { return false; }
    std::optional<SteadyClock::time_point> behindSince() const override { return std::nullopt; }
    bool writeWaiting() override { return true; }
    bool giveBack() override { return true; }

    // Sends one message of the protocol; throws InputClosed when the
    // server went away.
    void send(std::string_view message);

private:
    // Reads what came; false at the end of the socket.
    bool readSome();
    void checkSignals();

    UniqueFd socket_;
    SignalWatcher& signals_;
    GameClock& clock_;
    cells::ScreenPicture shown_;
    std::string input_;
    std::deque<KeyPress> keys_;
};

}  // namespace nebula
