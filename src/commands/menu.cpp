// Placeholder until this subsystem is built.
#include "commands/commands.h"

namespace nebula {

void commandMenu(Game& g) {
    for (;;) {
        std::uint8_t code = g.con.readKey();
        if (code == 0) code = g.con.readKey();
        if (code == scan::kF10 || code == scan::kAltQ || code == scan::kAltS) {
            g.state.lastKey = code;
            return;
        }
    }
}

}  // namespace nebula
