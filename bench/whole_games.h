// The four whole games of the transcripts played on the real binary in a
// pseudo-terminal, each run with its seed: its start typed from the title
// on, then one command of its turns at each command menu (F10 once they
// are used up) and Enter at any other wait, as the transcript test types
// them on the headless console. The runs of a game share one data folder,
// so a game saved in one run is loaded in the next.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "e2e/pty_game.h"
#include "transcripts/games.h"

namespace nebula::bench {

struct WholeGame {
    bool finished = false;  // every run ended as in the transcript
    std::string why;        // when one did not
    int waits = 0;          // waits for keys, all runs together
};

// Plays `script`, each run started through `prefix` (PtyOptions::prefix);
// `ended` is called with each run's game once the run is over.
WholeGame playWholeGame(const transcript::GameScript& script, const std::vector<std::string>& prefix,
                        const std::function<void(const e2e::PtyGame&)>& ended);

}  // namespace nebula::bench
