#include "savegame/save_store.h"

namespace nebula {

bool FolderSaveStore::exists(std::string_view name) {
    SaveSlot slot(folder_, name);
    return saveExists(folder_, name);
}

ReadSaveFiles FolderSaveStore::read(std::string_view name) { return SaveSlot(folder_, name).read(); }

FileProblem FolderSaveStore::write(std::string_view name, const SaveFileBytes& files) {
    return SaveSlot(folder_, name).write(files);
}

void FolderSaveStore::recover() { recoverSaveFolder(folder_); }

}  // namespace nebula
