// The joining side of a table: `nebula --join` hands this terminal to the
// host of a game on this machine, once it knows the host is the user it
// expects, and waits until the host gives the terminal back.
#pragma once

#include <string>

#include "system/signal_watcher.h"

namespace nebula {

// Sits this terminal down at the table at `path` hosted by `hostUser`
// (empty: this user), at `seat` (0: the next free one), and waits until the
// host gives it back; a stop signal that `signals` sees asks for it back.
// Says on stderr what happened, and returns the exit status.
int joinTable(const std::string& path, int seat, const std::string& hostUser, SignalWatcher& signals);

}  // namespace nebula
