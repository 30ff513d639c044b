// The cell protocol: a viewer brought from one picture to another by the
// changes alone ends with the same cells, cursor and line read; what is
// not a well-formed message is refused whole; frames come out as they went
// in, however they are cut, and one over the cap is refused.
#include "seats/cell_protocol.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace nebula::cells {
namespace {

Screen withText(int row, int column, const std::string& text, std::uint8_t attr) {
    Screen s{};
    for (std::size_t i = 0; i < text.size(); ++i) {
        s[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1) + i] =
            Cell{static_cast<std::uint8_t>(text[i]), attr};
    }
    return s;
}

TEST(CellProtocol, ChangesBringAViewerToTheSamePicture) {
    ScreenPicture sender;
    ScreenPicture viewer;
    Screen a = withText(1, 1, "NEBULA", 0x1E);
    Screen b = withText(25, 75, "ABCDEF", 0x8F);  // the last cell, blinking
    b[12][0] = Cell{0xB3, 0x07};
    b[12][4] = Cell{'x', 0x07};  // two runs on a row, joined over equal cells
    for (const auto& [screen, line] : {std::pair{a, true}, std::pair{b, false}}) {
        std::string change = sender.change(screen, 7, 25, line);
        ASSERT_TRUE(viewer.apply(change));
        EXPECT_EQ(viewer.cells, screen);
        EXPECT_EQ(viewer.cursorColumn, 7);
        EXPECT_EQ(viewer.cursorRow, 25);
        EXPECT_EQ(viewer.reading, line);
    }
    EXPECT_EQ(sender.change(b, 7, 25, false), "") << "nothing changed, and something was sent";
    EXPECT_NE(sender.change(b, 7, 25, true), "") << "the line read began, and nothing was sent";

    // A viewer that missed everything catches up from the whole picture.
    ScreenPicture late;
    ASSERT_TRUE(late.apply(sender.whole()));
    EXPECT_EQ(late.cells, b);
    EXPECT_TRUE(late.reading);
}

TEST(CellProtocol, MalformedCellsAreRefusedWhole) {
    ScreenPicture viewer;
    const Screen before = viewer.cells;
    const std::string header = std::string(1, kCells) + "\x01\x01\x00";
    for (const std::string& bad : {
             header + std::string("\x00\x01\x01x\x07", 5),      // row 0
             header + std::string("\x1a\x01\x01x\x07", 5),      // row 26
             header + std::string("\x01\x50\x02xxxx", 7),       // past column 80
             header + std::string("\x01\x01\x03xx", 5),         // cells missing
             header + std::string("\x01\x01\x01x\x07\x02", 6),  // a run cut short
             std::string("K\x00\x41", 3),
         }) {
        EXPECT_FALSE(viewer.apply(bad));
        EXPECT_EQ(viewer.cells, before);
    }
}

TEST(CellProtocol, FramesComeOutWholeHoweverTheyAreCutAndNotOverTheCap) {
    const std::string stream = framed(keyMessage(KeyPress{68, true})) + framed(toneMessage(440)) + framed("");
    std::string buffer;
    std::vector<std::string> got;
    for (char c : stream) {
        buffer += c;
        while (std::optional<std::string> m = unframe(buffer)) got.push_back(*m);
    }
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(keyOf(got[0]), (KeyPress{68, true}));
    EXPECT_EQ(got[1], std::string("T\xb8\x01", 3));
    EXPECT_EQ(got[2], "");
    EXPECT_EQ(keyOf("K\x02\x41"), std::nullopt);

    std::string huge = framed(std::string(kMaxMessage + 1, 'x')).substr(0, 4);
    EXPECT_THROW(unframe(huge), std::runtime_error);
}

}  // namespace
}  // namespace nebula::cells
