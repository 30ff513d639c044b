/*
 * Draws the command menu and turns one key press into an action. kMenu maps a key code to a
 * command function or to a way of ending the turn's commands; menuKey looks the code up and
 * commandMenu acts on the variant it gets. One call handles one accepted key, so the caller has to
 * call again for the next command.
 */
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <variant>

#include "commands/commands.h"
#include "commands/menu_keys.h"
#include "core/fleet_slots.h"
#include "core/panel.h"

namespace nebula {

void switchSound(Game& g) {
    g.state.soundFactor = g.state.soundFactor == 0 ? 1 : 0;
    if (g.soundSwitched) g.soundSwitched(g.state.soundFactor != 0);
}

namespace {

// Every key the menu takes and what it does. F10, Alt-S and Alt-Q run
// nothing here: the main loop carries them out.
constexpr std::array<std::pair<std::uint8_t, MenuKey>, 12> kMenu = {{
    {scan::f(1), &sendFleet},
    {scan::f(2), &planetaryProbe},
    {scan::f(3), &distanceFinder},
    {scan::f(4), &showGalacticStarscan},
    {scan::f(5), &showInventoryStatus},
    {scan::f(6), &showCommandSummary},
    {scan::f(7), &showShipLogs},
    {scan::f(8), &probeHistory},
    {scan::f(9), &switchSound},
    {scan::kF10, TurnEnd::over},
    {scan::kAltS, TurnEnd::save},
    {scan::kAltQ, TurnEnd::quit},
}};

// Display text only: a key added to kMenu has to be written in here by hand.
constexpr std::array<std::string_view, 4> kMenuLines = {
    "F1=ATTACK    F2=PROBE     F3=DIST",
    "F4=STRSCN    F5=INVTRY    F6=ORDRS",
    "F7=LOGS      F8=HISTORY   F9=SOUND",
    "F10=DONE    ALTS=SAVE    ALTQ=QUIT",
};

}  // namespace

std::optional<MenuKey> menuKey(std::uint8_t code) {
    auto entry = std::find_if(kMenu.begin(), kMenu.end(), [code](const auto& e) { return e.first == code; });
    if (entry == kMenu.end()) return std::nullopt;
    return entry->second;
}

std::optional<TurnEnd> commandMenu(Game& g) {
    Console& con = g.con;
    GameState& s = g.state;
    compactFleetSlots(s);

    con.setBackground(kBlack);
    writeBlanksAt(con, 1, 19, 37);
    rawLineAt(con, 1, 19, kGreen, s.player(s.currentPlayer).rankAndName() + ":");
    for (int i = 0; i < static_cast<int>(kMenuLines.size()); ++i) {
        con.lineAt(1, 20 + i, kGreen, kMenuLines[static_cast<std::size_t>(i)]);
    }
    writeBlanksAt(con, 1, 24, 34);
    con.moveCursor(1, 23);

    // Keys outside the table are ignored: no message, no tone, no redraw.
    for (;;) {
        std::uint8_t code = con.readKey();
        // A special key arrives as 0 followed by its scan code. The 0 is dropped, which is why a
        // plain character with the same code matches too.
        if (code == 0) code = con.readKey();
        if (std::optional<MenuKey> key = menuKey(code)) {
            if (const TurnEnd* end = std::get_if<TurnEnd>(&*key)) return *end;
            // The variant holds one of two types, so once TurnEnd is ruled out std::get cannot
            // throw.
            std::get<Command> (*key)(g);
            return std::nullopt;
        }
    }
}

}  // namespace nebula
