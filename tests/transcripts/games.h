// The four whole games of the transcripts (tests/transcripts/*.txt): the
// seed and the keys of each run. The transcript test plays them on the
// headless console; the traffic benchmark types them into the real binary.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace nebula::transcript {

// One run of the program: the seed of its random source, the keys typed
// from the title on (the setup or the load), and the keys of the turns.
// Each entry of `turns` is typed when the command menu waits and nothing is
// left to type; once they are used up every turn ends with F10. Any other
// wait with nothing left to type gets Enter.
struct RunScript {
    std::uint64_t seed = 1;
    std::string start;
    std::vector<std::string> turns;
};

struct GameScript {
    std::string name;   // the file tests/transcripts/<name>.txt
    std::string about;  // what the game shows, for its header
    std::vector<RunScript> runs;
};

inline void PrintTo(const GameScript& game, std::ostream* out) { *out << game.name; }

// The turns of a run, a turn as one string: its commands, each typed at its
// own menu, are separated by blanks.
inline std::vector<std::string> turnsOf(std::initializer_list<std::string_view> turns) {
    std::vector<std::string> commands;
    for (std::string_view turn : turns) {
        std::istringstream words{std::string(turn)};
        for (std::string command; words >> command;) commands.push_back(command);
    }
    return commands;
}

// The games. Each seed was picked from a few hundred so that the game's few
// years hold what its description says; another seed or another key plays
// other years.
inline const std::vector<GameScript>& games() {
    static const std::vector<GameScript> all = {
        {"one_player",
         "One player, four years, then Alt-Q.\n"
         "Setup: a load answer that is neither Y nor N, 7 players refused, Backspace in a\n"
         "name, 20 years refused, a minimum production of 150, a galaxy refused.\n"
         "Turns: distance finder, five fleets, command summary; a probe, an order refused\n"
         "for want of ships, a fleet, starscan; inventory, ship logs, probe history, sound\n"
         "off (a year end without tones); sound on, a second refusal.\n"
         "Year ends: production changes, a takeover by the player, attacks of the player\n"
         "and of the computer thwarted, a photon storm, a black hole, a computer fleet\n"
         "landing.",
         {{129, "|x|N|7|1|ANX<BS>NA|ADMIRAL|20|50|150|N|Y|",
           turnsOf({
               "<F3>A|B| <F1>A|B|40| <F1>A|C|40| <F1>A|D|40| <F1>A|E|40| <F1>A|F|40| <F6> <F10>",
               "<F2>A|G| <F1>A|G|9999| <F1>A|G|30| <F4> <F10>",
               "<F5> <F7> <F8> <F9> <F10>",
               "<F9> <F1>A|H|30| <F10>",
               "<ALT-Q>",
           })}}},
        {"two_players_save_load",
         "Two players, saved in one run and loaded in the next.\n"
         "Run 1: two years with fleets (one of player 2 against player 1), a command\n"
         "summary, production changes and a nova; in the third year player 2 saves under\n"
         "an empty name (refused), presses Alt-S at the menu that follows (not acted on),\n"
         "saves as MIDGAME, sends a fleet and quits. The four saved files follow.\n"
         "Run 2: a name that is not saved (FILE NOT FOUND!), then MIDGAME: player 2's turn\n"
         "again, two years with fleets, a black hole, a takeover and an attack thwarted,\n"
         "then player 1 quits.",
         {{12, "|N|2|AL|ADM|BO|CPT|50|0|Y|",
           turnsOf({
               "<F1>A|C|40| <F1>A|D|40| <F1>A|E|40| <F10>",
               "<F1>B|F|40| <F1>B|G|40| <F1>B|A|60| <F10>",
               "<F6> <F10>",
               "<F10>",
               "<F10>",
               "<ALT-S>| <ALT-S> <ALT-S>MIDGAME| <F1>B|H|30| <ALT-Q>",
           })},
          {21, "|Y|NOPE|Y|MIDGAME|",
           turnsOf({
               "<F1>B|H|30| <F10>",
               "<F1>A|I|30| <F10>",
               "<F10>",
               "<ALT-Q>",
           })}}},
        {"three_players",
         "Three players, three years, then player 1 quits; players 2 and 3 see only their maps.\n"
         "Fleets of every player (players 1 and 3 against each other), starscan,\n"
         "inventory; a photon storm, a black hole, a takeover by player 2, an attack of\n"
         "player 3 thwarted, production changes.",
         {{323, "|N|3|AL|ADM|BO|CPT|CY|LT|50|0|Y|",
           turnsOf({
               "<F1>A|D|40| <F1>A|E|40| <F1>A|C|60| <F10>",
               "<F1>B|F|50| <F1>B|G|50| <F10>",
               "<F1>C|H|40| <F1>C|I|40| <F1>C|A|60| <F10>",
               "<F4> <F10>",
               "<F5> <F10>",
               "<F10>",
               "<F10>",
               "<F10>",
               "<F10>",
               "<ALT-Q>",
           })}}},
        {"four_players",
         "Four players, two years, then player 3 quits and player 4 sees only his map.\n"
         "Fleets of every player (player 1 against player 2), production changes, a\n"
         "photon storm and a nova on player 1's home, who plays on without a planet.",
         {{307, "|N|4|AL|ADM|BO|CPT|CY|LT|DI|GEN|50|0|Y|",
           turnsOf({
               "<F1>A|E|40| <F1>A|B|50| <F10>",
               "<F1>B|F|40| <F10>",
               "<F1>C|G|40| <F1>C|D|40| <F10>",
               "<F1>D|H|40| <F1>D|I|40| <F10>",
               "<F10>",
               "<F10>",
               "<F10>",
               "<F10>",
               "<F10>",
               "<F10>",
               "<ALT-Q>",
           })}}},
    };
    return all;
}

}  // namespace nebula::transcript
