#include "replay/replay_saves.h"

#include "savegame/save_codec.h"

namespace nebula {

namespace {

using Kind = RecordedEvent::Kind;

}  // namespace

bool RecordingSaveStore::exists(std::string_view name) {
    bool found = inner_.exists(name);
    RecordedEvent e;
    e.kind = Kind::exists;
    e.name = std::string(name);
    e.found = found;
    recorder_.note(e);
    return found;
}

ReadSaveFiles RecordingSaveStore::read(std::string_view name) {
    ReadSaveFiles read = inner_.read(name);
    RecordedEvent e;
    e.kind = Kind::load;
    e.name = std::string(name);
    e.problem = read.problem;
    // Only a saved game goes into the recording, never other bytes found
    // under its name: files that do not decode load as damaged, and so do
    // the four empty files noted for them, in the replay.
    const SaveFileBytes& f = read.files;
    if (read.problem == FileProblem::none && decodeSavedGame(f[0], f[1], f[2], f[3])) e.files = f;
    recorder_.note(e);
    return read;
}

FileProblem RecordingSaveStore::write(std::string_view name, const SaveFileBytes& files) {
    FileProblem problem = inner_.write(name, files);
    RecordedEvent e;
    e.kind = Kind::save;
    e.name = std::string(name);
    e.problem = problem;
    recorder_.note(e);
    return problem;
}

void RecordingSaveStore::recover() { inner_.recover(); }

bool ReplaySaveStore::exists(std::string_view name) {
    if (player_.live()) return live_.exists(name);
    return player_.takeSaveEvent(Kind::exists, name).found;
}

ReadSaveFiles ReplaySaveStore::read(std::string_view name) {
    if (player_.live()) return live_.read(name);
    const RecordedEvent& e = player_.takeSaveEvent(Kind::load, name);
    ReadSaveFiles read;
    read.problem = e.problem;
    read.files = e.files;
    return read;
}

FileProblem ReplaySaveStore::write(std::string_view name, const SaveFileBytes& files) {
    if (player_.live()) return live_.write(name, files);
    // As the recorded save went, without touching the folder.
    return player_.takeSaveEvent(Kind::save, name).problem;
}

void ReplaySaveStore::recover() {
    // A replay starts with its player watching: the folder is left alone.
    if (player_.takenOver()) live_.recover();
}

}  // namespace nebula
