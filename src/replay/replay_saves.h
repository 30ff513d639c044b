// The saved games of a recorded or replayed game. The recording store
// notes in the recording what each look, load and save found (the files of
// a load only when they hold a saved game); the replay
// store answers them from the recording and writes nothing, until the
// player takes over and the folder is used again.
#pragma once

#include "replay/player.h"
#include "replay/recorder.h"
#include "savegame/save_store.h"

namespace nebula {

class RecordingSaveStore : public SaveStore {
public:
    RecordingSaveStore(SaveStore& inner, Recorder& recorder) : inner_(inner), recorder_(recorder) {}
    bool exists(std::string_view name) override;
    ReadSaveFiles read(std::string_view name) override;
    FileProblem write(std::string_view name, const SaveFileBytes& files) override;
    void recover() override;

private:
    SaveStore& inner_;
    Recorder& recorder_;
};

class ReplaySaveStore : public SaveStore {
public:
    ReplaySaveStore(ReplayPlayer& player, SaveStore& live) : player_(player), live_(live) {}
    bool exists(std::string_view name) override;
    ReadSaveFiles read(std::string_view name) override;
    FileProblem write(std::string_view name, const SaveFileBytes& files) override;
    void recover() override;

private:
    ReplayPlayer& player_;
    SaveStore& live_;
};

}  // namespace nebula
