// Placeholder until this subsystem is built.
#include "commands/commands.h"

namespace nebula {

void drawStandingsPanel(Game&) {}
void showFinalStandings(Game& g) {
    g.con.moveCursor(40, 1);
    g.con.write("THE BATTLE IS OVER!!");
    g.con.waitForEnter();
}

}  // namespace nebula
