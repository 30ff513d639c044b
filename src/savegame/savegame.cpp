#include "savegame/savegame.h"

#include <string>

#include "core/panel.h"
#include "savegame/save_codec.h"
#include "savegame/save_files.h"
#include "savegame/save_store.h"

namespace nebula {

namespace {

constexpr int kSaveNameLength = 10;

// A message of one second at the cursor, then the line ended.
void showMessage(Game& g, std::string_view text) {
    g.con.write(text);
    g.con.endLine();
    g.con.delay(1000);
}

// The game's store of saved games: the one it was given, or its folder.
template <typename Use>
auto withStore(Game& g, Use use) {
    if (g.saves) return use(*g.saves);
    FolderSaveStore folder(g.saveFolder);
    return use(folder);
}

// Reads the four files and checks them; no value if any is missing or bad.
std::optional<SavedGame> readSavedGame(Game& g, std::string_view name) {
    auto files = withStore(g, [&](SaveStore& store) { return store.read(name); });
    if (!files) return std::nullopt;
    const SaveFileBytes& f = *files;
    return decodeSavedGame(f[0], f[1], f[2], f[3]);
}

}  // namespace

void askLoadSavedGame(Game& g) {
    GameState& s = g.state;
    g.con.moveCursor(1, 3);
    g.con.setTextColour(3);
    g.con.write("LOAD SAVED GAME? (Y/N): ");
    do {
        s.lastKey = g.con.readChar();
    } while (s.lastKey != 'Y' && s.lastKey != 'N');
    if (s.lastKey == 'Y') loadGame(g);
}

void loadGame(Game& g) {
    GameState& s = g.state;
    g.con.setTextColour(0);
    g.con.clearScreen();
    g.con.setTextColour(15);
    g.con.moveCursor(1, 4);
    g.con.write("NAME (NO EXTENSION): ");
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
    g.con.setTextColour(0);
    g.con.clearScreen();
    s.resumingSavedGame = true;
}

void saveFileExists(Game& g) {
    GameState& s = g.state;
    if (withStore(g, [&](SaveStore& store) { return store.exists(s.saveName.view()); })) {
        s.saveFound = true;
        return;
    }
    showMessage(g, "FILE NOT FOUND!");
    g.con.clearScreen();
    s.saveFound = false;
}

void saveGame(Game& g) {
    g.con.setTextColour(0);
    g.con.setBackground(0);
    for (int row = 20; row <= 24; ++row) writeBlanksAt(g.con, 1, row, kPanelWidth);
    g.con.setTextColour(15);
    g.con.moveCursor(1, 20);
    g.con.write("NAME (NO EXTENSION): ");
    // Only the first characters make the name; the echo stays in the panel.
    std::string name = g.con.readLine(kSaveNameLength);
    if (!isSafeSaveName(name)) {
        showMessage(g, "INVALID SAVE NAME!");
        return;
    }
    g.con.write("SAVING GAME...");
    if (!withStore(g, [&](SaveStore& store) { return store.write(name, encodeSavedGame(g.state)); })) {
        g.con.endLine();
        showMessage(g, "SAVE FAILED!");
    }
}

}  // namespace nebula
