// A new game: players, the computer opponent, the calendar and the galaxy.
#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <string_view>

#include "core/drawing.h"
#include "core/panel.h"
#include "game/new_game.h"
#include "game/version.h"

namespace nebula {

namespace {

// The two pieces are 20 and 53 characters long, which leaves exactly four for kVersion in a banner
// of 77.
constexpr std::string_view kBannerStart = "NEBULA DOMINATION--V";
constexpr std::string_view kBannerEnd = "---A STRATEGY GAME OF STARS, FLEETS AND CONQUEST-----";
// A version text of another length stops the build here. The rule under the banner in newGameSetup
// is 77 wide as well, so the two widths must change together.
static_assert(kBannerStart.size() + kVersion.size() + kBannerEnd.size() == 77, "the banner spans 77 columns");

// introduceOpponent draws an index with the number 10 written out, for this table and for the
// ranks; a longer or shorter table needs that bound changed too.
constexpr std::array<std::string_view, 10> kOpponentNames = {
    "BADGUY",   "DEATHSTAR", "DORKO",  "BLOODSUCKER", "STARPHAZER",
    "DOOMSDAY", "MORON",     "CYBORG", "VORTEX",      "MAGNATEX",
};

constexpr std::array<std::string_view, 10> kOpponentRanks = {
    "ENSIGN",  "GENERAL",   "LIEUTENANT", "BRIGADEER", "ADMIRAL",
    "CAPTAIN", "COMMANDER", "LORD",       "COMMODORE", "PRIVATE",
};

// Drawn with a written-out bound of 15, which must follow the size of this table.
constexpr std::array<std::string_view, 15> kOpponentTaunts = {
    "I HOPE YOU DIE REAL GOOD!!",
    "HAS ANYONE SEEN MY LASER RIFLE?",
    "I SHALL OIL MY SHIPS WITH YOUR PITIFUL BLOOD!",
    "PLEASE DON'T HURT ME TOO BAD...I MAY NOT LIKE IT...",
    "GO-O-O-O-O BYE-BYE!!   AI-YAI-YAI-YAI!!!",
    "CAN I SURRENDER NOW??",
    "DIE.",
    "THIS GALAXY AIN'T BIG ENOUGH FOR THE BOTH OF US...",
    "I'M JUST A WEE-BIT CRAZY...",
    "I PEEKED AT THE SCRIPT...AND IT SAYS I'LL WIN...",
    "IF YOU HAVEN'T REGISTERED THIS GAME, I'LL CLEAN YOUR CLOCK!",
    "YOU'D BETTER CALL 9-1-1 IN ADVANCE!",
    "I HOPE YOU'RE WEARING CLEAN UNDERWEAR...",
    "THEY DON'T CALL ME CRAZY FOR NUTHIN'...",
    "LAZERS AND HUMAN STAR-FLEETS DON'T MIX...",
};

// Writes the prompt and reads a number until one lies in lo..hi; each
// refused answer brings the prompt back on the next row.
long askNumber(Console& con, std::string_view prompt, long lo, long hi) {
    for (;;) {
        con.write(prompt);
        std::optional<long> value = con.readInt();
        // An answer that gives no number is refused like one out of range, and the test for a
        // value must come before it is read. Both ends count: for 50 to 500, 50 passes and 49 is
        // asked again.
        if (value && *value >= lo && *value <= hi) return *value;
    }
}

// A line at the cursor: the setup's lines follow typed answers, whose echo
// may run over several rows.
void writeLine(Console& con, std::string_view text) {
    con.write(text);
    con.endLine();
}

// The count is stored and given to the device before the first turn is handed out. Players are
// numbered from 1; the computer's record is filled later by introduceOpponent.
void askPlayers(Game& g) {
    GameState& s = g.state;
    Console& con = g.con;
    s.humanCount = static_cast<std::int16_t>(askNumber(con, "NUMBER OF HUMAN PLAYERS: ", 1, kMaxHumans));
    con.device().players(s.humanCount);
    for (int p = 1; p <= s.humanCount; ++p) {
        // Each player types his name and rank where he plays.
        con.device().turn(p);
        con.write("NAME OF PLAYER ");
        con.writeInt(p);
        con.write(": ");
        s.player(p).name.assign(con.readLine(15));
        // The device gets the name as the player record holds it, not the typed line.
        con.device().named(p, s.player(p).name.str());
        con.write("RANK OF PLAYER ");
        con.writeInt(p);
        con.write(": ");
        s.player(p).rank.assign(con.readLine(25));
        // Turn 0 belongs to no player, so none is left with the turn once the loop ends.
        con.device().turn(0);
    }
}

// Name, rank and taunt are drawn separately and in this order, so any name can meet any rank.
// Moving a draw changes what the same run of random numbers gives.
void introduceOpponent(Game& g) {
    Player& opponent = g.state.player(kComputer);
    Console& con = g.con;
    con.endLine();
    opponent.name.assign(kOpponentNames[static_cast<std::size_t>(g.random(10))]);
    opponent.rank.assign(kOpponentRanks[static_cast<std::size_t>(g.random(10))]);
    con.endLine();
    con.setTextColour(kBrown);
    con.writeRaw("THIS IS YOUR OPPONENT, " + opponent.rankAndName() + " SPEAKING...");
    con.endLine();
    con.delay(1500);
    writeLine(con, "I HAVE ONLY ONE THING TO SAY TO YOU...");
    con.delay(2000);
    writeLine(con, kOpponentTaunts[static_cast<std::size_t>(g.random(15))]);
    con.endLine();
    con.delay(1000);
}

// The background is left as it is, so the caller must have made it black, as closingSequence does
// at its start.
void clearToBlack(Console& con, int pauseMs) {
    con.setTextColour(kBlack);
    con.clearScreen();
    con.delay(pauseMs);
}

// Reads the year from the state, so newGameSetup must have stored it before the call.
void closingSequence(Game& g) {
    Console& con = g.con;
    const std::string year = std::to_string(g.state.year);
    con.setTextColour(kBlack);
    con.setBackground(kBlack);
    con.clearScreen();
    playChime(g);

    con.lineAt(27, 12, kLightGreen, "IT IS THE YEAR " + year + " A.D...");
    con.delay(1500);
    clearToBlack(con, 1000);

    con.lineAt(19, 12, kLightGrey, "FINE, SO IMAGINE IT'S THE YEAR " + year + " A.D...");
    // "FINE, SO " is nine characters long, so the seven letters of IMAGINE start at column 19 + 9
    // = 28.
    con.lineAt(28, 13, kLightGrey, "───────");  // under "IMAGINE"
    con.delay(1500);
    clearToBlack(con, 1000);

    struct FadeStep {
        Colour colour;
        int pauseMs;
    };
    constexpr std::array<FadeStep, 4> kFade = {
        {{kWhite, 1500}, {kCyan, 200}, {kLightBlue, 200}, {kBlue, 200}}};
    // Each step writes the same words at the same place in the next colour, so no clearing is
    // needed in between. The fade lasts 1500 + 3 * 200 = 2100 ms.
    for (const auto& [colour, pauseMs] : kFade) {
        con.lineAt(25, 12, colour, "MAY THE GREATER FORCE DOMINATE!");
        con.delay(pauseMs);
    }
    clearToBlack(con, 2000);
}

}  // namespace

void newGameSetup(Game& g) {
    GameState& s = g.state;
    Console& con = g.con;
    con.setBackground(kBlack);
    con.clearScreen();
    // Must come before the first draw, which is the opponent's name.
    g.rng.randomize();

    con.setBackground(kBlue);
    con.lineAt(1, 1, kWhite, std::string(kBannerStart) + std::string(kVersion) + std::string(kBannerEnd));
    rawLineAt(con, 1, 2, kWhite, std::string(77, static_cast<char>(glyph::kHorizontal)));
    con.endLine();

    con.setBackground(kBlack);
    con.setTextColour(kGreen);
    askPlayers(g);
    introduceOpponent(g);

    con.setTextColour(kGreen);
    const long years = askNumber(con, "HOW MANY YEARS? (50-500): ", 50, 500);
    // Any minimum up to 150 is taken; one below the 16-bit range is held as
    // its lowest value, which accepts the first galaxy all the same.
    const long minimum =
        askNumber(con, "LOWEST TOTAL PRODUCTION (<=150): ", std::numeric_limits<long>::min(), 150);
    // Only the lower end needs holding, since askNumber refuses anything above 150: -40000 becomes
    // -32768.
    s.minimumProduction =
        static_cast<std::int16_t>(std::max<long>(minimum, std::numeric_limits<std::int16_t>::min()));

    // A round century from 2000 to 2900. With at most 500 years to play, the final year is 3400 at
    // the latest and fits 16 bits.
    const int startYear = 2000 + 100 * g.random(10);
    s.finalYear = static_cast<std::int16_t>(years + startYear);
    s.year = static_cast<std::int16_t>(startYear);
    s.yearsElapsed = 0;

    // The galaxy is made after the minimum production is stored, because that minimum decides
    // whether a galaxy is accepted.
    generateGalaxy(g);
    closingSequence(g);
}

}  // namespace nebula
