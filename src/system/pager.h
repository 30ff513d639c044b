// A long text for the player at the command line (the rules): through his
// pager ($PAGER, or less) when the output is a terminal, as it is otherwise.
#pragma once

#include <string_view>

namespace nebula {

// Shows `text` on standard output; returns 0, or 1 when it could not be
// written (a full disk), with the reason on standard error.
int showText(std::string_view text);

}  // namespace nebula
