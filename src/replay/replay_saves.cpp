#include "replay/replay_saves.h"

namespace nebula {

using Kind = RecordedEvent::Kind;

bool RecordingSaveStore::exists(std::string_view name) {
    bool found = inner_.exists(name);
    RecordedEvent e;
    e.kind = Kind::exists;
    e.name = std::string(name);
    e.found = found;
    recorder_.note(e);
    return found;
}

std::optional<SaveFileBytes> RecordingSaveStore::read(std::string_view name) {
    std::optional<SaveFileBytes> files = inner_.read(name);
    RecordedEvent e;
    e.kind = Kind::load;
    e.name = std::string(name);
    e.files = files;
    recorder_.note(e);
    return files;
}

bool RecordingSaveStore::write(std::string_view name, const SaveFileBytes& files) {
    bool written = inner_.write(name, files);
    RecordedEvent e;
    e.kind = Kind::save;
    e.name = std::string(name);
    e.found = written;
    recorder_.note(e);
    return written;
}

bool ReplaySaveStore::exists(std::string_view name) {
    if (player_.takenOver()) return live_.exists(name);
    return player_.takeSaveEvent(Kind::exists, name).found;
}

std::optional<SaveFileBytes> ReplaySaveStore::read(std::string_view name) {
    if (player_.takenOver()) return live_.read(name);
    return player_.takeSaveEvent(Kind::load, name).files;
}

bool ReplaySaveStore::write(std::string_view name, const SaveFileBytes& files) {
    if (player_.takenOver()) return live_.write(name, files);
    // As the recorded save went, without touching the folder.
    return player_.takeSaveEvent(Kind::save, name).found;
}

}  // namespace nebula
