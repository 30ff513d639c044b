// X errors that need not end the game.
#pragma once

namespace nebula {

// Lets pass, for the rest of the process, the X errors that say an event
// could not be sent because its window has gone; every other X error still
// goes to the handler before (Xlib's own: print it, exit with status 1).
// Called once, before SDL opens its display, so that SDL's handler passes
// errors on to this one.
void passEventsToVanishedWindows();

}  // namespace nebula
