#include "seats/seat_terminal.h"

namespace nebula {

SeatOpener terminalSeats(SignalWatcher& signals, GameClock& clock, std::size_t outputLimit) {
    return [&signals, &clock, outputLimit](const JoinRequest& request) -> std::unique_ptr<SeatTerminal> {
        TerminalOptions options;
        options.input = request.input.get();
        options.output = request.output.get();
        options.type = request.type;
        options.utf8 = request.utf8;
        options.waitWhileTooSmall = false;
        options.outputLimit = outputLimit;
        options.untrustedErase = request.insideScreen;
        return std::make_unique<TerminalSeat>(
            std::make_unique<TerminalDevice>(options, signals, clock, nullptr));
    };
}

}  // namespace nebula
