#include <string>

#include "commands/commands.h"
#include "commands/menu_keys.h"
#include "core/fleet_slots.h"

namespace nebula {

void switchSound(Game& g) { g.state.soundFactor = g.state.soundFactor == 0 ? 1 : 0; }

std::optional<Command> menuCommand(std::uint8_t code) {
    switch (code) {
        case 59:
            return &sendFleet;
        case 60:
            return &planetaryProbe;
        case 61:
            return &distanceFinder;
        case 62:
            return &showGalacticStarscan;
        case 63:
            return &showInventoryStatus;
        case 64:
            return &showCommandSummary;
        case 65:
            return &showShipLogs;
        case 66:
            return &probeHistory;
        case 67:
            return &switchSound;
        case scan::kF10:
        case scan::kAltS:
        case scan::kAltQ:
            return Command{nullptr};
        default:
            return std::nullopt;
    }
}

void commandMenu(Game& g) {
    Console& con = g.con;
    GameState& s = g.state;
    compactFleetSlots(s);

    con.setBackground(0);
    con.moveCursor(1, 19);
    con.writeRaw(std::string(37, ' '));
    con.moveCursor(1, 19);
    con.setTextColour(2);
    const Player& player = s.player(s.currentPlayer);
    con.writeRaw(player.rank.view());
    con.write(" ");
    con.writeRaw(player.name.view());
    con.write(":");
    con.endLine();
    for (const char* line : {"F1=ATTACK    F2=PROBE     F3=DIST", "F4=STRSCN    F5=INVTRY    F6=ORDRS",
                             "F7=LOGS      F8=HISTORY   F9=SOUND", "F10=DONE    ALTS=SAVE    ALTQ=QUIT"}) {
        con.write(line);
        con.endLine();
    }
    con.writeRaw(std::string(34, ' '));
    con.moveCursor(1, 23);

    // Keys outside the table are ignored: no message, no tone, no redraw.
    for (;;) {
        std::uint8_t code = con.readKey();
        if (code == 0) code = con.readKey();
        s.lastKey = code;
        if (std::optional<Command> command = menuCommand(code)) {
            if (*command != nullptr) (*command)(g);
            return;
        }
    }
}

}  // namespace nebula
