/*
 * Works out the default paths from environment variables, with fallbacks under the home folder or
 * /tmp. Nothing is created or checked on disk here.
 */
#include "system/folders.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace nebula {

namespace fs = std::filesystem;

namespace {

constexpr const char* kGameFolder = "nebula-domination";

// The game's folder under $variable when that is an absolute path, else
// `otherwise`.
fs::path xdgFolder(const char* variable, const fs::path& otherwise) {
    const char* value = std::getenv(variable);
    // Testing the first character rejects empty and relative values in one go.
    if (value != nullptr && value[0] == '/') return fs::path(value) / kGameFolder;
    return otherwise;
}

fs::path home() {
    const char* value = std::getenv("HOME");
    // Without HOME, the fallback paths become relative to the working directory.
    return value != nullptr && value[0] != '\0' ? fs::path(value) : fs::path(".");
}

}  // namespace

fs::path defaultSaveFolder() { return xdgFolder("XDG_DATA_HOME", home() / ".local" / "share" / kGameFolder); }

fs::path defaultRecordingFolder() {
    return xdgFolder("XDG_STATE_HOME", home() / ".local" / "state" / kGameFolder);
}

fs::path defaultSettingsFile() {
    return xdgFolder("XDG_CONFIG_HOME", home() / ".config" / kGameFolder) / "settings";
}

fs::path defaultTablePath() {
    // The user ID keeps users apart in the shared /tmp: ID 1000 gives
    // /tmp/nebula-domination-1000/table.
    const fs::path otherwise = fs::path("/tmp") / (std::string(kGameFolder) + "-" + std::to_string(getuid()));
    return xdgFolder("XDG_RUNTIME_DIR", otherwise) / "table";
}

}  // namespace nebula
