#include "system/folders.h"

#include <cstdlib>

namespace nebula {

std::filesystem::path defaultSaveFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data == '/') return std::filesystem::path(data) / "nebula-domination";
    const char* home = std::getenv("HOME");
    std::filesystem::path base = (home && *home) ? std::filesystem::path(home) : std::filesystem::path(".");
    return base / ".local" / "share" / "nebula-domination";
}

}  // namespace nebula
