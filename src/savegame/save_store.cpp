#include "savegame/save_store.h"

#include "savegame/save_files.h"

namespace nebula {

bool FolderSaveStore::exists(std::string_view name) { return saveExists(folder_, name); }

std::optional<SaveFileBytes> FolderSaveStore::read(std::string_view name) {
    const std::size_t limits[4] = {kGlobalsFileSize, kPlanetsFileSize, playersFileSize(kMaxHumans),
                                   kSightingsFileSize};
    SaveFileBytes files;
    for (int i = 0; i < 4; ++i) {
        auto bytes = readSaveFile(saveFilePath(folder_, name, i + 1), limits[i]);
        if (!bytes) return std::nullopt;
        files[static_cast<std::size_t>(i)] = std::move(*bytes);
    }
    return files;
}

bool FolderSaveStore::write(std::string_view name, const SaveFileBytes& files) {
    return writeSaveFiles(folder_, name, files);
}

}  // namespace nebula
