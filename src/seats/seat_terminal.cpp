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
        // The width's answer is waited for at most a moment as he sits
        // down, on this terminal's own input only: what the others type
        // waits in theirs.
        options.probeWidth = true;
        return std::make_unique<TerminalSeat>(
            std::make_unique<TerminalDevice>(options, signals, clock, nullptr));
    };
}

}  // namespace nebula
