#include "seats/seat_terminal.h"

namespace nebula {

SeatOpener terminalSeats(SignalWatcher& signals, GameClock& clock, std::size_t outputLimit) {
    return [&signals, &clock, outputLimit](const JoinRequest& request) -> std::unique_ptr<SeatTerminal> {
        TerminalOptions options{request.input.get(), request.output.get(), request.type, request.utf8, false,
                                outputLimit};
        return std::make_unique<TerminalSeat>(
            std::make_unique<TerminalDevice>(options, signals, clock, nullptr));
    };
}

}  // namespace nebula
