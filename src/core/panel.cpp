#include "core/panel.h"

#include <string>

namespace nebula {

void writeBlanksAt(Console& con, int column, int row, int count) {
    con.moveCursor(column, row);
    con.writeRaw(std::string(static_cast<std::size_t>(count), ' '));
}

void blankPanelRows(Console& con, int first, int last, int background) {
    for (int row = first; row <= last; ++row) {
        con.setBackground(background);
        writeBlanksAt(con, 1, row, kPanelWidth);
        con.endLine();
    }
}

void promptAndWaitForEnter(Console& con, int column, int row, std::string_view text) {
    con.moveCursor(column, row);
    con.setTextColour(142);
    con.write(text);
    con.waitForEnter();
}

}  // namespace nebula
