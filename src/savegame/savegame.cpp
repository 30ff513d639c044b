#include "savegame/savegame.h"

#include <string>

#include "core/panel.h"
#include "savegame/save_codec.h"
#include "savegame/save_files.h"

namespace nebula {

namespace {

constexpr int kSaveNameLength = 10;

// A message of one second at the cursor, then the line ended. It follows a
// typed name, whose echo may have run over several rows.
void showMessage(Game& g, std::string_view text) {
    g.con.write(text);
    g.con.endLine();
    g.con.delay(1000);
}

// Reads the four files and checks them; no value if any is missing or bad.
std::optional<SavedGame> readSavedGame(const Game& g, std::string_view name) {
    const std::size_t limits[4] = {kGlobalsFileSize, kPlanetsFileSize, playersFileSize(kMaxHumans),
                                   kSightingsFileSize};
    std::vector<std::uint8_t> files[4];
    for (int i = 0; i < 4; ++i) {
        auto bytes = readSaveFile(saveFilePath(g.saveFolder, name, i + 1), limits[i]);
        if (!bytes) return std::nullopt;
        files[i] = std::move(*bytes);
    }
    return decodeSavedGame(files[0], files[1], files[2], files[3]);
}

}  // namespace

void askLoadSavedGame(Game& g) {
    GameState& s = g.state;
    g.con.writeAt(1, 3, kCyan, "LOAD SAVED GAME? (Y/N): ");
    do {
        s.lastKey = g.con.readChar();
    } while (s.lastKey != 'Y' && s.lastKey != 'N');
    if (s.lastKey == 'Y') loadGame(g);
}

void loadGame(Game& g) {
    GameState& s = g.state;
    g.con.setTextColour(kBlack);
    g.con.clearScreen();
    g.con.writeAt(1, 4, kWhite, "NAME (NO EXTENSION): ");
    s.saveName.assign(g.con.readLine(255));
    g.con.write("LOADING GAME...");
    g.con.write("WAIT A MOMENT...");
    g.con.endLine();

    saveFileExists(g);
    if (!s.saveFound) return;

    // Everything is read and checked before any of it enters the game.
    std::optional<SavedGame> saved = readSavedGame(g, s.saveName.view());
    if (!saved) {
        showMessage(g, "SAVED GAME IS DAMAGED!");
        g.con.clearScreen();
        s.saveFound = false;
        return;
    }
    takeSavedGame(s, *saved);
    g.con.setTextColour(kBlack);
    g.con.clearScreen();
    s.resumingSavedGame = true;
}

void saveFileExists(Game& g) {
    GameState& s = g.state;
    if (saveExists(g.saveFolder, s.saveName.view())) {
        s.saveFound = true;
        return;
    }
    showMessage(g, "FILE NOT FOUND!");
    g.con.clearScreen();
    s.saveFound = false;
}

void saveGame(Game& g) {
    g.con.setTextColour(kBlack);
    g.con.setBackground(kBlack);
    for (int row = 20; row <= 24; ++row) writeBlanksAt(g.con, 1, row, kPanelWidth);
    g.con.writeAt(1, 20, kWhite, "NAME (NO EXTENSION): ");
    // Only the first characters make the name; the echo stays in the panel.
    std::string name = g.con.readLine(kSaveNameLength);
    if (!isSafeSaveName(name)) {
        showMessage(g, "INVALID SAVE NAME!");
        return;
    }
    g.con.write("SAVING GAME...");
    if (!writeSaveFiles(g.saveFolder, name, encodeSavedGame(g.state))) {
        g.con.endLine();
        showMessage(g, "SAVE FAILED!");
    }
}

}  // namespace nebula
