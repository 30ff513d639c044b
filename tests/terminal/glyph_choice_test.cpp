// Every character the game draws, through each way a terminal may show it.
#include "terminal/glyph_choice.h"

#include <gtest/gtest.h>

#include <clocale>
#include <map>
#include <set>
#include <string>

#include "core/cell.h"
#include "core/cp437.h"

namespace nebula {
namespace {

// The terminal types' alternate character sets.
const std::string kLinuxAcsc = "++,,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
const std::string kXtermAcsc = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
const std::string kVt100Acsc = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";

// The line-drawing key a VT100 terminal shows as each code page 437
// character, and the ASCII stand-ins that are close enough.
struct Expected {
    char key;
    std::string ascii;
};
const std::map<std::uint8_t, Expected> kExpected = {
    {glyph::kCircle, {0, "o"}},
    {glyph::kUp, {'-', "^"}},
    {glyph::kDown, {'.', "v"}},
    {glyph::kLeftGuillemet, {0, "<"}},
    {glyph::kRightGuillemet, {0, ">"}},
    {glyph::kLightShade, {'h', "."}},
    {glyph::kShade, {'a', ":"}},
    {glyph::kDarkShade, {'a', "#"}},
    {glyph::kRule, {'x', "|"}},
    {glyph::kRuleLeftTee, {'u', "|"}},
    {glyph::kDoubleRule, {'x', "|"}},
    {glyph::kBottomTee, {'v', "+"}},
    {glyph::kRuleRightTee, {'t', "|"}},
    {glyph::kHorizontal, {'q', "-"}},
    {glyph::kDoubleHorizontal, {'q', "="}},
    {glyph::kBlock, {0, "#"}},
    {glyph::kBullet, {'~', "."}},
    {glyph::kDot, {'~', "."}},
    {glyph::kNone, {0, " "}},
    {glyph::kNoBreakSpace, {0, " "}},
};

struct Path {
    const char* name;
    GlyphAbilities abilities;
};

std::vector<Path> paths() {
    return {
        {"UTF-8", {true, kXtermAcsc, true}},       {"linux acsc", {false, kLinuxAcsc, true}},
        {"xterm acsc", {false, kXtermAcsc, true}}, {"vt100 acsc", {false, kVt100Acsc, true}},
        {"no line drawing", {false, "", true}},    {"no line drawing, no reverse", {false, "", false}},
    };
}

TEST(GlyphChoice, EveryDrawnCharacterShowsAsItselfOrItsFallbackOnEveryPath) {
    const char* before = std::setlocale(LC_CTYPE, nullptr);
    std::string saved = before ? before : "C";
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    std::set<std::uint8_t> named;
    for (const auto& [ch, e] : kExpected) named.insert(ch);
    for (const Path& path : paths()) {
        SCOPED_TRACE(path.name);
        const GlyphAbilities& a = path.abilities;
        for (std::uint8_t ch : drawnCharacters()) {
            SCOPED_TRACE("character " + std::to_string(ch));
            GlyphChoice choice = chooseGlyph(ch, a);
            ASSERT_FALSE(choice.text.empty());
            if (ch >= 32 && ch < 127) {
                EXPECT_EQ(choice, (GlyphChoice{GlyphChoice::plain, std::string(1, static_cast<char>(ch))}));
                continue;
            }
            ASSERT_TRUE(named.count(ch)) << "a drawn character without an expected fallback";
            const Expected& e = kExpected.at(ch);
            std::string itself;
            appendUtf8(itself, cp437ToUnicode(ch));
            bool blank = ch == glyph::kNone || ch == glyph::kNoBreakSpace;
            if (blank) {
                EXPECT_EQ(choice, (GlyphChoice{GlyphChoice::plain, " "}));
            } else if (a.utf8) {
                EXPECT_EQ(choice, (GlyphChoice{GlyphChoice::plain, itself}));
            } else if (e.key != 0 && a.lineDrawing.find(e.key) != std::string::npos) {
                EXPECT_EQ(choice.kind, GlyphChoice::lineDrawing);
                EXPECT_EQ(choice.text, std::string(1, e.key));
            } else if (ch == glyph::kLightShade && a.lineDrawing.find('a') != std::string::npos) {
                EXPECT_EQ(choice, (GlyphChoice{GlyphChoice::lineDrawing, "a"}));
            } else if (ch == glyph::kBlock && a.reverse) {
                EXPECT_EQ(choice, (GlyphChoice{GlyphChoice::reverseBlank, " "}));
            } else {
                EXPECT_EQ(choice, (GlyphChoice{GlyphChoice::plain, e.ascii}));
            }
            // Outside UTF-8 every byte is one the C locale can show, and a
            // line-drawing character is one the terminal's set lists.
            if (!a.utf8) {
                for (unsigned char c : choice.text) EXPECT_LT(c, 0x80);
            }
            if (choice.kind == GlyphChoice::lineDrawing) {
                EXPECT_NE(a.lineDrawing.find(choice.text), std::string::npos);
            }
        }
    }
    std::setlocale(LC_CTYPE, saved.c_str());
}

// The full block outside UTF-8 is a reverse-video blank, also where the
// set lists a block ("0", as the linux, screen and tmux entries do), which
// emulators draw as a literal 0.
TEST(GlyphChoice, TheBlockIsAReverseBlankWhetherOrNotTheSetListsOne) {
    for (const std::string& acsc : {kXtermAcsc, kLinuxAcsc, std::string()}) {
        EXPECT_EQ(chooseGlyph(glyph::kBlock, {false, acsc, true}),
                  (GlyphChoice{GlyphChoice::reverseBlank, " "}))
            << acsc;
        EXPECT_EQ(chooseGlyph(glyph::kBlock, {false, acsc, false}), (GlyphChoice{GlyphChoice::plain, "#"}))
            << acsc;
    }
}

// A UTF-8 terminal whose locale cannot measure a character falls back as a
// C-locale terminal would.
TEST(GlyphChoice, UnmeasurableUtf8FallsBackToTheLineDrawingSet) {
    const char* before = std::setlocale(LC_CTYPE, nullptr);
    std::string saved = before ? before : "C";
    std::setlocale(LC_CTYPE, "C");
    EXPECT_EQ(chooseGlyph(glyph::kRule, {true, kXtermAcsc, true}),
              (GlyphChoice{GlyphChoice::lineDrawing, "x"}));
    std::setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace
}  // namespace nebula
