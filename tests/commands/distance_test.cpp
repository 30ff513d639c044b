#include <gtest/gtest.h>

#include <vector>

#include "commands/commands.h"
#include "support/test_game.h"

namespace nebula {
namespace {

TEST(DistanceFinder, TravelYearsBetweenAnyTwoExistingPlanets) {
    struct Case {
        const char* what;
        std::vector<const char*> lines;  // the answers, the closing Enter not included
        const char* shown;
    };
    const Case cases[] = {
        {"the same planet twice", {"D", "D"}, "DISTANCE: 0 YEARS"},
        // B is the other human's, C and E the computer's; E is 3 columns
        // east of C on the same row.
        {"3 columns apart on one row", {"C", "E"}, "DISTANCE: 1 YEARS"},
        // B (47, 10) to E (53, 12): root of 6² + 4² is 7.2, up to 8, 2 years.
        {"another human's planet", {"B", "E"}, "DISTANCE: 2 YEARS"},
        // Enter alone, lower case, a destroyed planet and a non-letter are
        // asked again at either prompt.
        {"bad answers asked again", {"", "c", "Z", "#", "C", "", "e", "Z", "E"}, "DISTANCE: 1 YEARS"},
    };
    for (const Case& c : cases) {
        testing::ScriptedGame t;
        GameState& s = t.s();
        testing::makeSimpleGalaxy(s, 2);
        s.planet(2).column = 47;
        s.planet(2).row = 10;
        s.planet(3).column = 50;
        s.planet(3).row = 12;
        s.planet(5).column = 53;
        s.planet(5).row = 12;
        s.planet(26).owner = kDestroyed;
        s.planet(26).column = -1;
        s.planet(26).row = -1;
        for (const char* line : c.lines) t.con.typeLine(line);
        t.con.typeLine("");
        distanceFinder(t.game);

        EXPECT_EQ(t.con.keysLeft(), 0u) << c.what;
        EXPECT_EQ(t.con.text(1, 15, 20),
                  std::string(c.shown) + std::string(20 - std::string_view(c.shown).size(), ' '))
            << c.what;
        EXPECT_EQ(t.con.cell(1, 15).foreground(), kWhite) << c.what;
        EXPECT_EQ(t.con.text(8, 1, 21), "─══DISTANCE FINDER══─") << c.what;
        EXPECT_EQ(t.con.text(13, 24, 15), "─═PRESS ENTER═─") << c.what;
        EXPECT_EQ(t.con.cell(1, 4).foreground(), kGreen) << c.what;  // green prompts
        EXPECT_TRUE(t.con.tones().empty()) << c.what;
    }
}

}  // namespace
}  // namespace nebula
