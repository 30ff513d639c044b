#include "game/save_dialogs.h"

#include <string>

#include "core/panel.h"
#include "savegame/save_codec.h"
#include "savegame/save_files.h"
#include "savegame/save_store.h"

namespace nebula {

namespace {

constexpr int kSaveNameLength = 10;

// A message of one second at the cursor, then the line ended. It follows a
// typed name, whose echo may have run over several rows.
void showMessage(Game& g, std::string_view text) {
    g.con.write(text);
    g.con.endLine();
    g.con.holdMessage(1000);
}

// The one-line message of a save that did not go through. The old save of
// the name, if there was one, is always whole afterwards.
std::string_view saveFailureText(FileProblem problem) {
    switch (problem) {
        case FileProblem::diskFull:
            return "DISK FULL! OLD SAVE KEPT";
        case FileProblem::noPermission:
            return "NO PERMISSION! OLD SAVE KEPT";
        default:
            return "SAVE FAILED! OLD SAVE KEPT";
    }
}

// Shows why a load found nothing to play, and clears the screen for the
// question to come back.
void refuseLoad(Game& g, std::string_view text) {
    showMessage(g, text);
    g.con.clearScreen();
    g.state.saveFound = false;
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
    ReadSaveFiles read = g.saves.read(s.saveName.view());
    if (read.problem == FileProblem::missing) return refuseLoad(g, "FILE NOT FOUND!");
    if (read.problem != FileProblem::none) return refuseLoad(g, "CANNOT READ SAVED GAME!");
    const SaveFileBytes& f = read.files;
    std::optional<SavedGame> saved = decodeSavedGame(f[0], f[1], f[2], f[3]);
    if (!saved) return refuseLoad(g, "SAVED GAME IS DAMAGED!");
    takeSavedGame(s, *saved);
    g.con.setTextColour(kBlack);
    g.con.clearScreen();
    s.resumingSavedGame = true;
}

void saveFileExists(Game& g) {
    GameState& s = g.state;
    if (g.saves.exists(s.saveName.view())) {
        s.saveFound = true;
        return;
    }
    refuseLoad(g, "FILE NOT FOUND!");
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
    FileProblem problem = g.saves.write(name, encodeSavedGame(g.state));
    if (problem != FileProblem::none) {
        g.con.endLine();
        showMessage(g, saveFailureText(problem));
    }
}

}  // namespace nebula
