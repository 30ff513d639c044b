// Placeholder until this subsystem is built.
#include "update/update.h"

namespace nebula {

void fightBattle(Game&, int, int) {}
void showBattleStatus(Game&, int, int) {}
void defenderVolley(Game&, int, int) {}
void attackerVolley(Game&, int, int) {}

}  // namespace nebula
