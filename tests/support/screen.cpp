/*
 * Turns the console's cells into text and copies its state at chosen moments. A ScreenRecorder
 * call installs a hook on the console, and the hook appends a Snapshot to the one list that all
 * three calls share and return. The hooks hold the recorder's address, so it must outlive their
 * last use.
 */
#include "support/screen.h"

#include "core/cp437.h"

namespace nebula::testing {

std::string textOf(const Screen& screen, int column, int row, int length) {
    std::string out;
    for (int c = column; c < column + length; ++c) {
        out += cp437ToUtf8(std::string(1, static_cast<char>(screen[row - 1][c - 1].ch)));
    }
    return out;
}

// When the text is all blanks, find_last_not_of gives npos, and npos + 1 wraps to 0, so everything
// is erased.
std::string trimmed(std::string text) { return text.erase(text.find_last_not_of(' ') + 1); }

Snapshot::Snapshot(const HeadlessConsole& con, int pause)
    : at(con.now()), pauseMs(pause), cells(con.cells()) {
    for (int r = 1; r <= kScreenRows; ++r) rows[r] = con.rowText(r);
}

bool Snapshot::hasAt(int column, int row, const std::string& expected) const {
    // Cells before `column` as UTF-8, so box characters count once.
    std::size_t offset = textOf(cells, 1, row, column - 1).size();
    return rows[row].compare(offset, expected.size(), expected) == 0;
}

std::vector<Snapshot>& ScreenRecorder::atPauses(int onlyMs) {
    // A second call replaces the hook, and with it the earlier onlyMs, but keeps the shots already
    // taken.
    con_.onPause = [this, onlyMs](int ms) {
        if (onlyMs == 0 || ms == onlyMs) shots.emplace_back(con_, ms);
    };
    return shots;
}

std::vector<Snapshot>& ScreenRecorder::atWaits() {
    con_.onWait = [this] { shots.emplace_back(con_); };
    return shots;
}

std::vector<Snapshot>& ScreenRecorder::atPresents() {
    con_.onPresent = [this] { shots.emplace_back(con_); };
    return shots;
}

}  // namespace nebula::testing
