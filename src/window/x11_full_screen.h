// Full screen on an X display that has no window manager to do it: the
// window covers the screen by itself.
#pragma once

#include <SDL.h>

namespace nebula {

// True when the window is on X and no window manager there takes a full
// screen request (none runs, or it does not know _NET_WM_STATE_FULLSCREEN).
bool fullScreenByHand(SDL_Window* window);

// Moves and sizes the window on X at once, raised above the others.
void placeOnX(SDL_Window* window, const SDL_Rect& place);

}  // namespace nebula
