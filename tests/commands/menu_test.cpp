/*
 * Tests the command menu from the code of a key to the end of a turn. The first tests check the
 * mapping from codes to commands alone, against a table written out here and against the key table
 * in the manual, so menu and manual cannot drift apart. The others queue keys on a scripted
 * console, run commandMenu and look at its result, the screen, the tones and the clock. Keys are
 * queued before the call because the menu takes its input from that script; an empty result means
 * a command ran and the turn goes on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/menu_keys.h"
#include "core/key_names.h"
#include "support/test_game.h"

namespace nebula {
namespace {

TEST(CommandMenu, KeyTable) {
    // Every code that is accepted, and what it does; all others are ignored.
    const std::map<int, MenuKey> table = {
        {scan::f(1), &sendFleet},           {scan::f(2), &planetaryProbe},
        {scan::f(3), &distanceFinder},      {scan::f(4), &showGalacticStarscan},
        {scan::f(5), &showInventoryStatus}, {scan::f(6), &showCommandSummary},
        {scan::f(7), &showShipLogs},        {scan::f(8), &probeHistory},
        {scan::f(9), &switchSound},         {scan::f(10), TurnEnd::over},
        {scan::kAltS, TurnEnd::save},       {scan::kAltQ, TurnEnd::quit},
    };
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would
    // never end.
    for (int code = 0; code <= 255; ++code) {
        std::optional<MenuKey> key = menuKey(static_cast<std::uint8_t>(code));
        auto entry = table.find(code);
        if (entry == table.end()) {
            EXPECT_FALSE(key.has_value()) << "code " << code;
        } else {
            // ASSERT leaves the test here, since the next line reads the optional and must not do
            // so when it is empty.
            ASSERT_TRUE(key.has_value()) << "code " << code;
            EXPECT_EQ(*key, entry->second) << "code " << code;
        }
    }
    // The plain characters that share the codes.
    EXPECT_EQ(menuKey(';'), MenuKey{&sendFleet});
    // '@' is 0x40, the scan code of F6, just as ';' is 0x3B, that of F1. Lower case 'd' is 0x64,
    // which no menu key has, so case matters.
    EXPECT_EQ(menuKey('@'), MenuKey{&showCommandSummary});
    EXPECT_EQ(menuKey('B'), MenuKey{&probeHistory});
    EXPECT_EQ(menuKey('C'), MenuKey{&switchSound});
    EXPECT_EQ(menuKey('D'), MenuKey{TurnEnd::over});
    EXPECT_FALSE(menuKey('d').has_value());
}

// The rows of the manual's table of keys (the table after .SH KEYS), their
// columns split at the tabs, with the roff escapes the table uses undone.
std::vector<std::vector<std::string>> manualKeyRows() {
    std::ifstream in(std::string(NEBULA_SOURCE_DIR) + "/packaging/nebula.6.in");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Each search starts where the one before stopped. If the file cannot be read or the heading
    // is absent, all three end at lines.end(), the distance is 0 and the result is empty. The
    // check for less than 2 also keeps start + 2 from passing the end.
    auto keys = std::find(lines.begin(), lines.end(), ".SH KEYS");
    auto start = std::find(keys, lines.end(), ".TS");
    auto end = std::find(start, lines.end(), ".TE");
    std::vector<std::vector<std::string>> rows;
    if (end - start < 2) return rows;
    for (auto it = start + 2; it != end; ++it) {  // after .TS and the columns' format
        std::string line = *it;
        for (auto [escape, plain] : {std::pair{"\\-", "-"}, std::pair{"\\(eq", "="}}) {
            // Each replacement shortens the line, so the loop ends; "Alt\-S" becomes "Alt-S".
            for (std::size_t at; (at = line.find(escape)) != std::string::npos;)
                line.replace(at, std::string_view(escape).size(), plain);
        }
        std::vector<std::string> columns;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) columns.push_back(field);
        rows.push_back(columns);
    }
    return rows;
}

// Checks both directions: each row of the manual must name a menu key, and each code the menu
// takes must have a row. A key added to only one of the two fails here.
TEST(CommandMenu, TheManualNamesEveryKeyAndItsCharacter) {
    std::vector<std::vector<std::string>> rows = manualKeyRows();
    ASSERT_FALSE(rows.empty()) << "no table of keys in packaging/nebula.6.in";
    std::set<int> listed;
    for (const std::vector<std::string>& row : rows) {
        ASSERT_EQ(row.size(), 3u) << "key, character, what it does";
        // The key by the name recordings give it, in capitals there.
        std::string name = row[0];
        // The cast to unsigned char is needed because std::toupper is undefined for negative
        // values, which a plain char may hold.
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::optional<std::uint8_t> key = namedKeyScan(name);
        ASSERT_TRUE(key.has_value()) << row[0] << " is no key's name";
        EXPECT_TRUE(menuKey(*key).has_value()) << row[0] << " is no key of the menu";
        EXPECT_TRUE(listed.insert(*key).second) << row[0] << " twice";
        // The character with the key's code: one itself, or Ctrl and one.
        const std::string& character = row[1];
        // Ctrl keeps the low five bits of a letter: for "Ctrl-P", 'P' is 0x50 and 0x50 & 0x1F is
        // 0x10. Text of any other shape gives -1, which equals no key code, so the row fails.
        int code = character.size() == 1 ? static_cast<unsigned char>(character[0])
                   : character.size() == 6 && character.starts_with("Ctrl-") ? character[5] & 0x1F
                                                                             : -1;
        EXPECT_EQ(code, *key) << character << " does not do what " << row[0] << " does";
    }
    for (int code = 0; code <= 255; ++code) {
        bool taken = menuKey(static_cast<std::uint8_t>(code)).has_value();
        EXPECT_EQ(taken, listed.count(code) == 1) << "the key with code " << code;
    }
}

TEST(CommandMenu, DrawsTheMenuOfTheCurrentPlayer) {
    testing::ScriptedGame t;
    testing::makeSimpleGalaxy(t.s(), 2);
    t.s().currentPlayer = 2;
    t.s().player(2).rank.assign("STAR MARSHAL");
    // The literal is split because a hex escape takes in all hex digits that follow, and B is one.
    // Byte 0x8E is expected on the screen as Ä.
    t.s().player(2).name.assign(
        "B\x8E"
        "B");  // code page 437 byte in the name
    // A red screen beforehand tells cells the menu clears to black from cells it leaves alone,
    // which the checks at columns 37 and 38 and at 34 and 35 rely on.
    t.con.setBackground(kRed);
    t.con.clearScreen();
    int waits = 0;
    t.con.onWait = [&] {
        // Only the first wait is checked, when the menu has just been drawn and no key has been
        // read.
        if (waits++ > 0) return;
        EXPECT_EQ(t.con.cursorColumn(), 1);
        EXPECT_EQ(t.con.cursorRow(), 23);
    };
    t.con.pressF(10);

    EXPECT_EQ(commandMenu(t.game), TurnEnd::over);

    const Console& con = t.con;
    EXPECT_EQ(con.text(1, 19, 38), "STAR MARSHAL BÄB:                     ");
    EXPECT_EQ(con.text(1, 20, 38), "F1=ATTACK    F2=PROBE     F3=DIST     ");
    EXPECT_EQ(con.text(1, 21, 38), "F4=STRSCN    F5=INVTRY    F6=ORDRS    ");
    EXPECT_EQ(con.text(1, 22, 38), "F7=LOGS      F8=HISTORY   F9=SOUND    ");
    EXPECT_EQ(con.text(1, 23, 38), "F10=DONE    ALTS=SAVE    ALTQ=QUIT    ");
    for (int row = 19; row <= 23; ++row) {
        EXPECT_EQ(con.cell(1, row).foreground(), kGreen) << row;
        EXPECT_EQ(con.cell(1, row).background(), kBlack) << row;
    }
    // Row 19 is cleared for 37 columns, row 24 for 34.
    EXPECT_EQ(con.cell(37, 19).background(), kBlack);
    EXPECT_EQ(con.cell(38, 19).background(), kRed);
    EXPECT_EQ(con.cell(34, 24).background(), kBlack);
    EXPECT_EQ(con.cell(35, 24).background(), kRed);
}

TEST(CommandMenu, UnknownKeysAreIgnoredWithoutARedraw) {
    testing::ScriptedGame t;
    testing::makeSimpleGalaxy(t.s(), 2);
    std::vector<Screen> screens;
    t.con.onWait = [&] { screens.push_back(t.con.cells()); };
    // Split for the same reason as the name above: 'a' and 'd' are hex digits and would join the
    // escape.
    t.con.typeKeys(
        "\r\x1b"
        "ad ");
    t.con.pressKey({scan::kUp, true});  // an arrow key
    t.con.typeKeys("D");                // ends the turn like F10

    EXPECT_EQ(commandMenu(t.game), TurnEnd::over);

    EXPECT_EQ(t.con.keysLeft(), 0u);
    // One screen is kept per wait: five typed characters, the arrow key and the final D make
    // seven. ASSERT also guards front() below against an empty list.
    ASSERT_EQ(screens.size(), 7u);
    for (const Screen& screen : screens) EXPECT_EQ(screen, screens.front());
    EXPECT_EQ(t.con.cells(), screens.front());
    EXPECT_TRUE(t.con.tones().empty());
    EXPECT_EQ(t.con.now(), 0);
}

TEST(CommandMenu, MainLoopKeysOnlySayHowTheTurnEnds) {
    struct Case {
        KeyPress key;
        TurnEnd end;
    };
    const Case cases[] = {
        {{scan::f(10), true}, TurnEnd::over},
        {{scan::kAltS, true}, TurnEnd::save},
        {{scan::kAltQ, true}, TurnEnd::quit},
        {{'D', false}, TurnEnd::over},
        // The plain characters with the codes of Alt-S and Alt-Q.
        {{scan::kAltS, false}, TurnEnd::save},
        {{scan::kAltQ, false}, TurnEnd::quit},
    };
    for (const Case& c : cases) {
        testing::ScriptedGame t;
        testing::makeSimpleGalaxy(t.s(), 2);
        t.con.pressKey(c.key);
        EXPECT_EQ(commandMenu(t.game), c.end);
        Screen afterMenu = t.con.cells();
        EXPECT_EQ(t.con.keysLeft(), 0u);
        // The menu drawn the same way as for any other key, nothing more.
        testing::ScriptedGame u;
        testing::makeSimpleGalaxy(u.s(), 2);
        u.con.pressF(10);
        commandMenu(u.game);
        EXPECT_EQ(afterMenu, u.con.cells()) << int(c.key.code);
        EXPECT_EQ(t.con.now(), 0);
    }
}

TEST(CommandMenu, SoundSwitchAndCompactionAtEveryCall) {
    testing::ScriptedGame t;
    testing::makeSimpleGalaxy(t.s(), 2);
    // A reference into the game state, so the checks below see what commandMenu does to the
    // fleets. Slot 1 is empty of ships and slot 2 holds 6; after one call the count is 1 and the 6
    // ships have moved to slot 1.
    Planet& j = t.s().planet(10);
    j.fleetOwner[1] = 1;
    j.fleetShips[1] = 0;  // lost on the way
    j.fleetEta[1] = 3;
    j.fleetOwner[2] = 2;
    j.fleetShips[2] = 6;
    j.fleetEta[2] = 1;
    j.fleetCount = 2;

    t.con.pressF(9);
    EXPECT_EQ(commandMenu(t.game), std::nullopt);
    EXPECT_EQ(t.s().soundFactor, 0);
    EXPECT_EQ(j.fleetCount, 1);
    EXPECT_EQ(j.fleetShips[1], 6);
    EXPECT_TRUE(t.con.tones().empty());

    // With sound off the messages of an order are silent but keep their pause.
    t.con.pressF(1);
    // A has 100 ships in this galaxy, so 500 asks for more than it can send. The 1050 checked
    // below is the clock's total over both calls so far.
    for (const char* line : {"A", "J", "500"}) t.con.typeLine(line);
    EXPECT_EQ(commandMenu(t.game), std::nullopt);
    EXPECT_TRUE(t.con.tones().empty());
    EXPECT_EQ(t.con.now(), 1050);

    // 'C' has the code of F9, so it works the same switch and takes the factor from 0 back to 1.
    t.con.typeKeys("C");
    commandMenu(t.game);
    EXPECT_EQ(t.s().soundFactor, 1);
}

}  // namespace
}  // namespace nebula
