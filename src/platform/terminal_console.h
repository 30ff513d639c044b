// The console on a real terminal, drawn with ncursesw from the cell buffer.
#pragma once

#include <memory>

#include "core/console.h"
#include "platform/sound.h"

namespace nebula {

class TerminalConsole : public Console {
public:
    // Takes over the terminal; throws std::runtime_error when there is none.
    explicit TerminalConsole(std::unique_ptr<Sound> sound);
    ~TerminalConsole() override;

protected:
    void present() override;
    KeyPress nextKey() override;
    void pause(int milliseconds) override;
    void startTone(int hertz) override;
    void stopTone() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace nebula
