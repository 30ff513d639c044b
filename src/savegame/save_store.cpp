/*
 * Opens a SaveSlot for the length of each look, load or save, so the name's lock is held
 * throughout, and gathers the notes the slots leave.
 */
#include "savegame/save_store.h"

#include <algorithm>

namespace nebula {

bool FolderSaveStore::exists(std::string_view name) {
    // Opened before the look, so an interrupted save is undone first and the answer concerns the
    // restored files.
    SaveSlot slot(folder_, name);
    keep(slot.note());
    return saveExists(folder_, name);
}

ReadSaveFiles FolderSaveStore::read(std::string_view name) {
    SaveSlot slot(folder_, name);
    ReadSaveFiles read = slot.read();
    keep(slot.note());
    return read;
}

FileProblem FolderSaveStore::write(std::string_view name, const SaveFileBytes& files) {
    SaveSlot slot(folder_, name);
    FileProblem problem = slot.write(files);
    keep(slot.note());
    return problem;
}

void FolderSaveStore::recover() {
    for (const std::string& note : recoverSaveFolder(folder_)) keep(note);
}

void FolderSaveStore::keep(const std::string& note) {
    if (!note.empty() && std::find(notes_.begin(), notes_.end(), note) == notes_.end())
        notes_.push_back(note);
}

}  // namespace nebula
