// Placeholder terminal front end.
#include "platform/terminal_console.h"

#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace nebula {

struct TerminalConsole::Impl {
    std::unique_ptr<Sound> sound;
};

TerminalConsole::TerminalConsole(std::unique_ptr<Sound> sound) : impl_(std::make_unique<Impl>()) {
    if (!isatty(0) || !isatty(1)) throw std::runtime_error("needs a terminal");
    impl_->sound = std::move(sound);
}

TerminalConsole::~TerminalConsole() = default;

void TerminalConsole::present() {}

KeyPress TerminalConsole::nextKey() {
    char c = 0;
    if (read(0, &c, 1) != 1) throw InputClosed("end of input");
    return {static_cast<std::uint8_t>(c == '\n' ? 13 : c), false};
}

void TerminalConsole::pause(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void TerminalConsole::startTone(int) {}
void TerminalConsole::stopTone() {}

}  // namespace nebula
