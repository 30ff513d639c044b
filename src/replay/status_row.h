// A message of the replay's own on the screen's last row, over what the
// game shows there: the game's cells stay as they are.
#pragma once

#include <string_view>

#include "core/cell.h"
#include "core/device.h"

namespace nebula {

// Presents `cells` on `device` with `message` (code page 437) on row 25 in
// `attr`, padded with blanks; without a message, the cells as they are. A
// device that does not show cells is told the message in words.
inline void presentWithStatus(Device& device, const Screen& cells, int cursorColumn, int cursorRow,
                              std::string_view message, std::uint8_t attr) {
    if (message.empty()) {
        device.present(cells, cursorColumn, cursorRow);
        return;
    }
    TextChange said;
    said.kind = TextChange::Kind::message;
    said.row = kScreenRows;
    said.text = message;
    said.attribute = attr;
    device.textChanged(said);
    Screen shown = cells;
    auto& row = shown[kScreenRows - 1];
    for (std::size_t x = 0; x < row.size(); ++x) {
        auto ch = x < message.size() ? static_cast<std::uint8_t>(message[x]) : glyph::kBlank;
        row[x] = Cell{ch, attr};
    }
    device.present(shown, cursorColumn, cursorRow);
}

}  // namespace nebula
