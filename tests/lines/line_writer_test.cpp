// What --lines says of the console's steps: the console of the game on a
// device that hands each step to a LineWriter.
#include "lines/line_writer.h"

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/panel.h"

namespace nebula {
namespace {

// A device that tells a writer everything and never pauses; keys come
// from a script.
class WriterDevice : public Device {
public:
    void present(const Screen&, int column, int row) override {
        column_ = column;
        row_ = row;
    }
    KeyPress nextKey(Read what) override {
        writer.waiting(what, column_, row_);
        if (keys.empty()) throw InputClosed("no more keys");
        KeyPress key = keys.front();
        keys.erase(keys.begin());
        writer.keyTaken(what, key);
        return key;
    }
    void pause(int) override {}
    void setTone(int) override {}
    void textChanged(const TextChange& change) override { writer.change(change); }
    void mapShown(const MapView& map) override { writer.map(map); }
    void legendShown(const Legend& legend) override { writer.legend(legend); }

    void type(std::string_view text) {
        for (char c : text) keys.push_back({static_cast<std::uint8_t>(c), false});
    }

    LineWriter writer;
    std::vector<KeyPress> keys;

private:
    int column_ = 1;
    int row_ = 1;
};

struct LinesTest : ::testing::Test {
    WriterDevice device;
    Console con{device};
};

TEST_F(LinesTest, APromptLeavesTheCursorAfterItAndTheAnswerFollows) {
    con.lineAt(1, 1, kGreen, "──══SETUP══──");
    con.writeAt(1, 3, kCyan, "HOW MANY   YEARS? ");
    device.type("50\r");
    EXPECT_EQ(con.readLine(), "50");
    EXPECT_EQ(device.writer.take(), "SETUP\nHOW MANY YEARS? 50\n");
    // The row with the prompt and its answer is not said again.
    device.type("x");
    con.readKey();
    EXPECT_EQ(device.writer.take(), "");
}

TEST_F(LinesTest, OnlyWhatStandsLongEnoughIsSaid) {
    // An animation of short pauses: its last frame is said at the long
    // pause, the rows top to bottom, whatever order they were drawn in.
    for (int ships = 40; ships >= 30; --ships) {
        con.lineAt(5, 12, kWhite, std::to_string(ships));
        con.lineAt(5, 5, kWhite, std::to_string(ships + 7));
        con.delay(40);
    }
    EXPECT_EQ(device.writer.take(), "");
    con.delay(1000);
    EXPECT_EQ(device.writer.take(), "37\n30\n");
    // Text in its own background colour shows nothing; blanks over a text
    // take it away.
    con.setBackground(kBlue);
    con.lineAt(1, 20, kBlue, "HIDDEN");
    con.setBackground(kBlack);
    con.writeAt(1, 5, kBlack, "    ");
    con.lineAt(1, 21, kYellow, "▲ PRODUCTION");
    // What was on the screen is said before the screen is cleared.
    con.clearScreen();
    EXPECT_EQ(device.writer.take(), "UP PRODUCTION\n\n");
}

TEST_F(LinesTest, AMapIsAListAndItsPiecesAreNoText) {
    MapView mine{
        1, 39, {{'A', 45, 3, 1, "ADM AL"}, {'B', 60, 7, 0, "LORD ZOG"}, {'C', 70, 9, std::nullopt, ""}}};
    device.mapShown(mine);
    writeCharAt(con, 39, 3, kDarkGrey, glyph::kRule);
    writeCharAt(con, 45, 3, kBlack, 'A');
    con.lineAt(1, 3, kWhite, "PLANETS: 1");
    con.delay(1000);
    EXPECT_EQ(device.writer.take(),
              "MAP OF 3 PLANETS, X FROM 0 AT THE LEFT, Y FROM 1 AT THE TOP:\n"
              "A: YOURS, X 5, Y 3\nB: LORD ZOG, X 20, Y 7\nC: OWNER UNKNOWN, X 30, Y 9\nPLANETS: 1\n");
    // Everyone's map says only what changed since.
    device.mapShown({0, 39, {{'A', 46, 3, 1, "ADM AL"}, {'B', 60, 7, 0, "LORD ZOG"}}});
    EXPECT_EQ(device.writer.take(),
              "MAP: 2 PLANETS CHANGED, THE OTHERS AS BEFORE:\nA: ADM AL, X 6, Y 3\nC: GONE\n");
    device.mapShown({0, 39, {{'A', 46, 3, 1, "ADM AL"}, {'B', 60, 7, 0, "LORD ZOG"}}});
    EXPECT_EQ(device.writer.take(), "MAP: AS BEFORE\n");
}

TEST_F(LinesTest, ALegendsWordsFollowItsColoursInItsRowsOnly) {
    device.legendShown({2, 4, {{kGreen, "LOW"}, {kRed, "GRAVE"}, {kBlack, "NONE"}}});
    con.lineAt(1, 1, kGreen, "TITLE");
    con.moveCursor(10, 2);
    con.setTextColour(kGreen);
    con.write("███");
    con.setTextColour(kRed);
    con.write("███");
    con.writeAt(1, 3, kDarkGrey, "A────»");
    con.writeAt(7, 3, blinking(kRed), " 90 (2)");
    con.writeAt(1, 4, kDarkGrey, "B────»");
    con.writeAt(7, 4, kBlack, "  0 (0)");
    con.lineAt(1, 5, kGreen, "MENU");
    con.delay(500);
    EXPECT_EQ(device.writer.take(), "TITLE\n(LOW) (GRAVE)\nA 90 (2) (GRAVE)\nB (NONE)\nMENU\n");
    device.legendShown({});
    con.lineAt(1, 3, kRed, "A 10            ");
    con.delay(500);
    EXPECT_EQ(device.writer.take(), "A 10\n");
}

TEST_F(LinesTest, TheScrollingSetupIsSaidLineByLine) {
    for (int n = 1; n <= 27; ++n) {
        con.write("LINE " + std::to_string(n));
        con.endLine();
    }
    con.write("NAME: ");
    device.type("AL\r");
    con.readLine();
    std::string said = device.writer.take();
    EXPECT_EQ(said.substr(0, 14), "LINE 1\nLINE 2\n") << said;
    EXPECT_NE(said.find("LINE 26\nLINE 27\nNAME: AL\n"), std::string::npos) << said;
    EXPECT_EQ(said.find("LINE 1\n", 1), std::string::npos) << "a row that scrolled up is not said again";
}

}  // namespace
}  // namespace nebula
