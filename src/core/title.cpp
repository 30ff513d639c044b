// Placeholder until this subsystem is built.
#include "core/new_game.h"

namespace nebula {

void titleSequence(Game& g) {
    g.con.moveCursor(28, 11);
    g.con.setTextColour(15);
    g.con.write("──══NEBULA DOMINATION══──");
    g.con.waitForEnter();
}

}  // namespace nebula
