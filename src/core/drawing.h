// Drawing pieces shared by the title, probe, arrival, battle and event screens.
#pragma once

#include <array>
#include <string_view>

#include "core/game.h"

namespace nebula {

// The nine rows of the planet picture, drawn from (1, 16) down.
extern const std::array<std::string_view, 9> planetPicture;

// Draws planetPicture from (1, 16) in one colour.
void paintPlanetPicture(Console& con, int colour);

// One twinkling star at the cursor, in light grey, dark grey, light blue
// or white.
void drawStar(Game& g);

// The two-note chime: 500 Hz for 120 ms, then 1000 Hz for 600 ms.
void playChime(Game& g);

// Three rising sweeps from 180 Hz to 800 Hz, 61 steps of two 5 ms tones.
void playRisingSweeps(Game& g);

}  // namespace nebula
