// One run of the game as recorded, replayed, checked or resumed: the
// devices that record, replay and set the speed, stacked over the screen's
// device, and the store of saved games that goes with them.
//
//   live:   recorder -> speed -> screen
//   replay: recorder (writes once taken over) -> player -> speed -> screen
//   resume: recorder (goes on in the file once live) -> player -> speed -> screen
//   check:  player -> a device of its own that shows nothing (UnseenDevice)
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/device.h"
#include "core/game_state.h"
#include "core/unseen_device.h"
#include "replay/library.h"
#include "replay/player.h"
#include "replay/recorder.h"
#include "replay/replay_saves.h"
#include "replay/speed.h"
#include "savegame/save_store.h"

namespace nebula {

struct SessionOptions {
    std::optional<std::filesystem::path> record;  // the recording to write
    std::optional<std::filesystem::path> replay;  // the recording to play
    // A recorded game to take up where it stopped, in its own file (empty:
    // the newest of the library that did not reach its end).
    std::optional<std::filesystem::path> resume;
    bool check = false;  // replay headless at full speed
    // With `replay`: shown from the start of this year on (the game runs
    // there unseen).
    std::optional<int> fromYear;
    double speed = 1;
    std::optional<std::uint64_t> seed;  // drawn from the clock when not given
    bool muted = false;
    std::string gameVersion;
    std::filesystem::path saveFolder;
    // The state folder, where the library of games is kept (replay/library.h)
    // when `record` is not given.
    std::filesystem::path recordingFolder;
    // How many of the newest games the library keeps.
    int gamesKept = kDefaultGamesKept;
    // Waits for keys count in real time; off, they take no time at all
    // (a scripted game on a headless device, whose recording then does not
    // depend on how fast the machine runs).
    bool realTimeWaits = true;
    // A live game's speed keys (SpeedDevice): on, each new speed is told to
    // `speedChanged`.
    bool speedKeys = false;
    std::function<void(double)> speedChanged;
    // The least a message's pause lasts on the screen, whatever the speed
    // (SpeedDevice::setMessageFloor); 0 none. A check has no screen.
    int messageFloorMs = 0;
};

class Session {
public:
    // Reads the recording to replay or take up; throws RecordingError, and
    // writes nothing then.
    explicit Session(SessionOptions options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The seed the game is played from: the recording's, the one given, or
    // one drawn from the clock.
    std::uint64_t seed() const { return header_.seed; }
    // Muted when the recording was, or when asked to be.
    bool startMuted() const { return header_.muted; }
    bool needsScreen() const { return !options_.check; }
    // The keys come from the player now: a live game, or a replay taken over.
    bool live() const { return !options_.check && (!player_ || player_->takenOver()); }

    // Stacks the devices over `screen` (not used for a check, which has a
    // device of its own that shows nothing) and gives the one the console plays on.
    Device& attach(Device* screen);
    SaveStore& saves() { return *saves_; }
    // What kept names in the save folder from being used (FolderSaveStore::notes).
    const std::vector<std::string>& saveNotes() const { return folder_.notes(); }

    // The game has begun (set up or loaded): notes its players.
    void gameBegan(const GameState& state);
    // After each year's update: `year` is the year just played.
    void yearDone(int year, std::uint64_t checksum);
    // The game ended on its own: notes how; throws ReplayLeft when the
    // recording goes on.
    void gameEnded(const GameState& state, bool quit);

    int yearsChecked() const { return player_ ? player_->yearsChecked() : 0; }
    // The file being recorded into, if any yet (a file is made once the
    // game has begun).
    std::optional<std::filesystem::path> recordingPath() const { return writingTo_; }

private:
    void startRecording();
    // Throws RecordingError unless the recording reaches the start of `year`.
    void checkYearIsAhead(int year) const;

    SessionOptions options_;
    RecordingHeader header_;
    std::vector<RecordedEvent> events_;
    std::optional<std::filesystem::path> writingTo_;
    RecordingFile resumeFile_;  // open and locked from the start of a resume
    std::uint64_t resumeCut_ = 0;
    std::unique_ptr<UnseenDevice> unseen_;
    std::unique_ptr<SpeedDevice> speedDevice_;
    std::unique_ptr<ReplayPlayer> player_;
    std::unique_ptr<Recorder> recorder_;
    FolderSaveStore folder_;
    std::unique_ptr<ReplaySaveStore> replaySaves_;
    std::unique_ptr<RecordingSaveStore> recordingSaves_;
    SaveStore* saves_ = nullptr;
};

}  // namespace nebula
