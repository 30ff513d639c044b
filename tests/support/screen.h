// Copies of the headless screen for tests that look at it after the game
// has moved on: the cells, each row's text and the virtual clock, kept at
// pauses, at waits for input or at every present.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/headless_device.h"

namespace nebula::testing {

// The text of `length` cells from (column, row), as UTF-8.
std::string textOf(const Screen& screen, int column, int row, int length);

// `text` without its trailing blanks.
std::string trimmed(std::string text);

// True while the game waits at the command menu, the only place it reads
// a single key rather than a line.
inline bool atCommandMenu(const HeadlessDevice& device) { return device.waitingFor() == Read::key; }

// The screen at one moment.
struct Snapshot {
    // `pauseMs`: taken at the start of a pause that long.
    explicit Snapshot(const HeadlessConsole& con, int pauseMs = 0);

    long long at = 0;  // the virtual clock when taken
    int pauseMs = 0;
    Screen cells{};
    std::array<std::string, kScreenRows + 1> rows;  // rows[1..25], UTF-8

    const Cell& cell(int column, int row) const { return cells[row - 1][column - 1]; }
    std::string text(int column, int row, int length) const { return textOf(cells, column, row, length); }
    // Text from (column, row), as many bytes as `expected` has.
    bool hasAt(int column, int row, const std::string& expected) const;
};

// Keeps snapshots of a headless console. Each call sets the device hook it
// needs and returns the list the snapshots go to.
class ScreenRecorder {
public:
    explicit ScreenRecorder(HeadlessConsole& con) : con_(con) {}
    ScreenRecorder(const ScreenRecorder&) = delete;
    ScreenRecorder& operator=(const ScreenRecorder&) = delete;

    // At every pause, or only at those of `onlyMs` when it is not 0.
    std::vector<Snapshot>& atPauses(int onlyMs = 0);
    // Whenever the game waits for a key or a line.
    std::vector<Snapshot>& atWaits();
    // Each time the console brings the screen up to date.
    std::vector<Snapshot>& atPresents();

    std::vector<Snapshot> shots;

private:
    HeadlessConsole& con_;
};

}  // namespace nebula::testing
