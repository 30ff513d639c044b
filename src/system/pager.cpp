#include "system/pager.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace nebula {

namespace {

// Through the pager; false when none could be started, or it failed before
// taking the text.
bool throughPager(std::string_view text) {
    const char* chosen = std::getenv("PAGER");
    std::string command = chosen != nullptr && *chosen != '\0' ? chosen : "less";
    // less: leave at once when it all fits, keep what was shown.
    if (std::getenv("LESS") == nullptr) setenv("LESS", "FRX", 1);
    std::FILE* pager = ::popen(command.c_str(), "w");
    if (pager == nullptr) return false;
    std::fwrite(text.data(), 1, text.size(), pager);
    int status = ::pclose(pager);
    // 127: the shell found no such pager.
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
}

}  // namespace

int showText(std::string_view text) {
    std::signal(SIGPIPE, SIG_IGN);  // a pager quit early is no error
    if (isatty(1) && throughPager(text)) return 0;
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "nebula: cannot write the text: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace nebula
