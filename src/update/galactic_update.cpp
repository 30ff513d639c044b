// Placeholder until this subsystem is built.
#include "update/update.h"

namespace nebula {

void galacticUpdate(Game& g) { compactFleetSlots(g.state); }
void clearPanel(Game&) {}
void wipePanelWithTones(Game&) {}
void drawStarfield(Game&) {}
void flashPlanet(Game&, int) {}
void drawPlanetPicture(Game&, int) {}
void openEventScreen(Game&, int) {}
void restorePlanetGlyph(Game&, int) {}

}  // namespace nebula
