/*
 * Builds small drawing steps out of Console calls, each placing the cursor before it writes.
 * Colours set here stay set for whatever is drawn next; only panelTitle puts a background back, to
 * black.
 */
#include "core/panel.h"

namespace nebula {

void writeBlanksAt(Console& con, int column, int row, int count) {
    con.moveCursor(column, row);
    con.writeRepeated(' ', count);
}

void blankPanelRows(Console& con, int first, int last, int background) {
    // Both ends are included, so 20 to 24 blanks five rows, and a first above last draws nothing.
    for (int row = first; row <= last; ++row) {
        con.setBackground(background);
        writeBlanksAt(con, 1, row, kPanelWidth);
        con.endLine();
    }
}

void panelTitle(Console& con, int column, std::string_view text, int row) {
    con.setBackground(kMagenta);
    con.lineAt(column, row, kWhite, text);
    con.setBackground(kBlack);
}

void writeCharAt(Console& con, int column, int row, int colour, std::uint8_t cp437) {
    con.moveCursor(column, row);
    con.setTextColour(colour);
    con.writeChar(cp437);
}

void rawLineAt(Console& con, int column, int row, int colour, std::string_view cp437) {
    con.moveCursor(column, row);
    con.setTextColour(colour);
    con.writeRaw(cp437);
    con.endLine();
}

void promptAndWaitForEnter(Console& con, int column, int row, std::string_view text) {
    con.writeAt(column, row, blinking(kYellow), text);
    con.waitForEnter();
}

}  // namespace nebula
