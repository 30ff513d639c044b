/*
 * Turns the yearly tallies of a game into a chart on the text screen, a text table, CSV, an SVG
 * document and a pixel picture. The screen and the picture share one path: chartDots scales each
 * side's values against the largest one and returns a grid of side numbers, which is then
 * coloured. The SVG works out its own coordinates from the same values. The winner's line is
 * counted from the current game state, not from the recorded years. showStory redraws the whole
 * screen for each answer and checks that there are years before drawChart relies on them.
 */
#include "game/story.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "core/cp437.h"
#include "core/palette.h"
#include "core/text.h"

namespace nebula {

namespace {

// The chart's place on the screen: value labels, the axis, then the dots.
constexpr int kLabelColumns = 6;
// Labels take columns 1 to 6, the axis column 7 and the dots columns 8 to 80.
constexpr int kAxisColumn = kLabelColumns + 1;
constexpr int kFirstChartColumn = kAxisColumn + 1;
constexpr int kChartColumns = kScreenColumns - kAxisColumn;  // 73
// Rows 1 to 3 hold the heading, the winner and the legend. Below the chart come the axis on row 22
// and the years and title on row 23, so the last chart row must stay at least three above the
// prompt.
constexpr int kFirstChartRow = 4;
constexpr int kLastChartRow = 21;
constexpr int kChartRows = kLastChartRow - kFirstChartRow + 1;  // 18 rows, 36 dots
constexpr int kPromptRow = 24;

// A text cell shows two dots, one above the other. The half blocks draw one of them in the text
// colour and leave the other to the background.
constexpr std::uint8_t kUpperHalf = 223;  // ▀
constexpr std::uint8_t kLowerHalf = 220;  // ▄
constexpr std::uint8_t kCorner = 192;     // └

struct MeasureInfo {
    Measure measure;
    std::string_view title;
};
// The order here is the order of the panels in storySvg, which takes the entries by index 0 to 2.
// A new measure also needs that loop and the document's height changed.
constexpr MeasureInfo kMeasures[] = {
    {Measure::planets, "PLANETS"},
    {Measure::production, "PRODUCTION"},
    {Measure::ships, "SHIPS"},
};

std::string_view titleOf(Measure m) {
    for (const MeasureInfo& info : kMeasures)
        if (info.measure == m) return info.title;
    return "";
}

// Widens each measure to one type, so the scaling and drawing code need not know which measure it
// handles.
long long valueOf(const SideTally& t, Measure m) {
    switch (m) {
        case Measure::planets:
            return t.planets;
        case Measure::production:
            return t.production;
        case Measure::ships:
            return t.ships();
    }
    // Reached only by a value outside the enumeration.
    return 0;
}

// One maximum over all years and sides, so the lines share a scale and can be compared. It starts
// at 0 and stays there when there are no years or no sides, so callers that divide by it must
// guard against zero.
long long largest(const std::vector<YearTally>& years, int sides, Measure m) {
    long long most = 0;
    for (const YearTally& y : years)
        for (int side = 0; side < sides; ++side)
            most = std::max(most, valueOf(y.sides[static_cast<std::size_t>(side)], m));
    return most;
}

// A side as the story names it (code page 437): the computer by rank and
// name, a player by his name, or by his number when he gave none.
std::string sideName(const GameState& s, int side) {
    const Player& p = s.players[static_cast<std::size_t>(side)];
    if (side == kComputer) return p.rankAndName();
    std::string name = p.name.str();
    // The search also finds nothing in an empty name, so empty and all-blank names are treated
    // alike: side 2 becomes "PLAYER 2".
    if (name.find_first_not_of(' ') == std::string::npos) return "PLAYER " + std::to_string(side);
    return name;
}

// The sides in drawing order: the computer first, so the players' lines
// lie over it.
std::vector<int> drawingOrder(int sides) {
    // A negative count is raised to 0 first, since its conversion to an unsigned size would ask
    // for a huge vector.
    std::vector<int> order(static_cast<std::size_t>(std::max(sides, 0)));
    for (std::size_t side = 0; side < order.size(); ++side) order[side] = static_cast<int>(side);
    return order;
}

// The dots of a picture, none when a side is not positive.
std::size_t areaOf(int width, int height) {
    // Both sides are widened before they are multiplied, so a large picture does not overflow int.
    return width > 0 && height > 0 ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) : 0;
}

// The place of dot (x, y) in a picture `width` wide, row by row.
std::size_t dotAt(int x, int y, int width) {
    // With a width of 73, dot (5, 2) is at 2 * 73 + 5 = 151. Nothing is checked here: x must lie
    // in 0..width-1 and y must be a row of the picture.
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
}

// The value of a side at a fractional position among the years.
double valueAt(const std::vector<YearTally>& years, int side, Measure m, double position) {
    // Draws a straight line between two neighbouring years: at position 2.25, with 10 in entry 2
    // and 14 in entry 3, the result is 11. The position must lie between 0 and the last index, and
    // the years must not be empty.
    const auto first = static_cast<std::size_t>(std::floor(position));
    // At the last year there is no next entry. The last one is used twice, so the difference is 0
    // and its own value comes back.
    const std::size_t next = std::min(first + 1, years.size() - 1);
    const double a = static_cast<double>(valueOf(years[first].sides[static_cast<std::size_t>(side)], m));
    const double b = static_cast<double>(valueOf(years[next].sides[static_cast<std::size_t>(side)], m));
    return a + (b - a) * (position - static_cast<double>(first));
}

// Each column's dot height (0 the bottom) of one side's line.
std::vector<int> lineHeights(const std::vector<YearTally>& years, int side, Measure m, long long most,
                             int width, int height) {
    std::vector<int> heights(static_cast<std::size_t>(width), 0);
    // The index of the last year. The years must not be empty, or the unsigned subtraction wraps
    // around; chartDots makes sure of that.
    const double span = static_cast<double>(years.size() - 1);
    for (int x = 0; x < width; ++x) {
        // Spreads the years over the full width, the first in the left column and the last in the
        // right one. Ten years on 73 columns put column 36 at 9 * 36 / 72 = 4.5, halfway between
        // two years. A single column would divide by zero, so it shows the first year.
        const double position = width > 1 ? span * x / (width - 1) : 0;
        const double value = valueAt(years, side, m, position);
        // The largest value lands on dot height - 1 and zero on dot 0. With a height of 36 and a
        // maximum of 20, a value of 10 gives 10 * 35 / 20 = 17.5, rounded to 18. A maximum of 0 is
        // divided as 1, which keeps the line on the bottom.
        heights[static_cast<std::size_t>(x)] =
            static_cast<int>(std::lround(value * (height - 1) / static_cast<double>(std::max(most, 1LL))));
    }
    return heights;
}

// Replaces the five characters that have a meaning in XML, so a typed name such as A<B cannot
// break the document. It reads the original text once, so the ampersands it adds are not escaped
// again.
std::string escapeXml(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string rgbText(std::uint32_t rgb) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "#";
    // Takes four bits at a time from the top: 0x55FFFF becomes "#55ffff". Bits above the lower 24
    // are ignored, so an alpha byte does no harm.
    for (int shift = 20; shift >= 0; shift -= 4) out += kDigits[(rgb >> shift) & 15];
    return out;
}

// Goes through sideColour as the text chart does, so a side keeps its colour on the screen, in the
// SVG and in the picture.
std::uint32_t sideRgb(int side) { return kPcPalette[static_cast<std::size_t>(sideColour(side))]; }

// Needs at least one year, because the first and last are read for the labels. It draws over a
// screen that showStory has just cleared.
void drawChart(Game& g, Measure m) {
    Console& con = g.con;
    const GameState& s = g.state;
    const int sides = sideCount(s);
    const long long most = largest(g.years, sides, m);
    // Twice as many dots as rows, 36 for 18, since each cell holds two.
    const std::vector<int> dots = chartDots(g.years, sides, m, kChartColumns, 2 * kChartRows);

    con.setBackground(kBlack);
    for (int row = 1; row <= kChartRows; ++row) {
        const int screenRow = kFirstChartRow + row - 1;
        con.moveCursor(1, screenRow);
        con.setTextColour(kLightGrey);
        std::string label = row == 1 ? formatInt(most) : row == kChartRows ? "0" : "";
        // Half the maximum stands at row (18 + 1) / 2 = 9, rounded down: a maximum of 7 shows 3.
        if (row == (kChartRows + 1) / 2) label = formatInt(most / 2);
        con.writeAt(1, screenRow, kLightGrey, padLeft(label, kLabelColumns));
        con.setTextColour(kDarkGrey);
        // The rule is written at the cursor, straight after the label. It lands in the axis column
        // because the label is padded to the full six columns.
        con.writeChar(glyph::kRule);
        for (int x = 0; x < kChartColumns; ++x) {
            // Text row 1 takes dot rows 0 and 1, and row 18 takes 34 and 35.
            const int upper = dots[dotAt(x, 2 * row - 2, kChartColumns)];
            const int lower = dots[dotAt(x, 2 * row - 1, kChartColumns)];
            con.moveCursor(kFirstChartColumn + x, screenRow);
            if (upper < 0 && lower < 0) {
                con.setTextColour(kBlack);
                con.writeChar(glyph::kBlank);
            } else if (upper == lower || lower < 0 || upper < 0) {
                const int side = upper >= 0 ? upper : lower;
                con.setTextColour(sideColour(side));
                // The same side in both halves fills the cell. Otherwise just one half holds a
                // dot, and the other shows the black background.
                con.writeChar(upper == lower ? glyph::kBlock : upper >= 0 ? kUpperHalf : kLowerHalf);
            } else {
                // Two sides in one cell: one in the character's colour, the
                // other in the background's, which has no dark grey.
                const bool upperOnTop = sideColour(lower) < 8;
                con.setBackground(upperOnTop ? sideColour(lower) : sideColour(upper));
                con.setTextColour(upperOnTop ? sideColour(upper) : sideColour(lower));
                // The glyph follows the choice above: the upper half when the background carries
                // the lower dot, the lower half when it carries the upper one.
                con.writeChar(upperOnTop ? kUpperHalf : kLowerHalf);
                // Without this, the next cell with a single side or none would keep this side's
                // colour behind it.
                con.setBackground(kBlack);
            }
        }
    }
    con.setTextColour(kDarkGrey);
    con.moveCursor(kAxisColumn, kLastChartRow + 1);
    con.writeChar(kCorner);
    for (int x = 0; x < kChartColumns; ++x) con.writeChar(glyph::kHorizontal);

    con.moveCursor(1, kLastChartRow + 2);
    con.clearToEndOfLine();
    const std::string first = std::to_string(g.years.front().year);
    const std::string last = std::to_string(g.years.back().year);
    con.writeAt(kFirstChartColumn, kLastChartRow + 2, kLightGrey, first);
    // A four-digit year starts at column 80 - 4 = 76 and ends at 79, one short of the screen's
    // edge.
    con.writeAt(kScreenColumns - static_cast<int>(last.size()), kLastChartRow + 2, kLightGrey, last);
    const std::string title = std::string(titleOf(m)) + " BY YEAR";
    // Centres the title under the dots: "SHIPS BY YEAR" has 13 characters, so it starts at 8 + (73
    // - 13) / 2 = 38.
    con.writeAt(kFirstChartColumn + (kChartColumns - static_cast<int>(title.size())) / 2, kLastChartRow + 2,
                kWhite, title);
}

}  // namespace

// Finds the highest planet count, then who shares it. The tests run from the special case to the
// plain one, and the first that fits gives the text.
std::string winnerText(const GameState& s) {
    const int sides = sideCount(s);
    const YearTally now = tallyYear(s);
    int best = 0;
    for (int side = 1; side < sides; ++side) {
        // Only a strictly higher count takes over, so on a tie the lowest side number stays. That
        // does not favour it, since ties are caught by the leaders' list below.
        if (now.sides[static_cast<std::size_t>(side)].planets >
            now.sides[static_cast<std::size_t>(best)].planets)
            best = side;
    }
    const int most = now.sides[static_cast<std::size_t>(best)].planets;
    std::vector<int> leaders;
    for (int side = 0; side < sides; ++side)
        if (now.sides[static_cast<std::size_t>(side)].planets == most) leaders.push_back(side);
    // The test for more than zero keeps a game with no planets left from being called a clean
    // sweep; with two or more sides it falls through to the draw.
    if (most > 0 && most == s.planetsRemaining) return sideName(s, best) + " HOLDS EVERY PLANET LEFT!";
    // Counts of 5, 5 and 3 give a draw at 5, whichever sides hold them.
    if (leaders.size() > 1) return "NO SIDE WINS: " + std::to_string(most) + " PLANETS EACH FOR THE LEADERS.";
    return sideName(s, best) + " WINS WITH " + std::to_string(most) + (most == 1 ? " PLANET!" : " PLANETS!");
}

std::vector<int> chartDots(const std::vector<YearTally>& years, int sides, Measure m, int width, int height) {
    std::vector<int> dots(areaOf(width, height), -1);
    // Returns a grid with no lines, or no dots at all for a size that is not positive. The check
    // must come before lineHeights, which cannot handle empty years or a negative width.
    if (years.empty() || width <= 0 || height <= 0) return dots;
    const long long most = largest(years, sides, m);
    for (int side : drawingOrder(sides)) {
        const std::vector<int> heights = lineHeights(years, side, m, most, width, height);
        for (int x = 0; x < width; ++x) {
            // A step is drawn as a column from the last height, so the line
            // has no gaps.
            const int here = heights[static_cast<std::size_t>(x)];
            // The first column has no column before it, so it gets a single dot. After that, a
            // rise from 3 to 7 fills dots 3 to 7 in the new column.
            const int before = x > 0 ? heights[static_cast<std::size_t>(x - 1)] : here;
            for (int h = std::min(here, before); h <= std::max(here, before); ++h) {
                // Heights count from the bottom and rows from the top: with a height of 36, height
                // 0 is row 35.
                const int row = height - 1 - h;
                // A later side replaces an earlier one here, so where lines cross, the highest
                // side number stays visible.
                dots[dotAt(x, row, width)] = side;
            }
        }
    }
    return dots;
}

void showStory(Game& g) {
    // The heading and the chart read the first and last year, which do not exist in an empty list.
    if (g.years.empty()) return;
    Console& con = g.con;
    const GameState& s = g.state;
    Measure shown = Measure::planets;
    // Each pass draws everything again from the state. The chosen measure is kept outside the
    // loop, so an unknown letter brings the same chart back.
    for (;;) {
        con.setBackground(kBlack);
        con.clearScreen();
        con.setBackground(kBlue);
        con.moveCursor(1, 1);
        con.clearToEndOfLine();
        con.writeAt(2, 1, kWhite,
                    "──══THE STORY OF THE GAME══──  " + std::to_string(g.years.front().year) + " TO " +
                        std::to_string(g.years.back().year) + " A.D.");
        con.setBackground(kBlack);
        con.writeAt(2, 2, kYellow, winnerText(s));

        // Who is who: a block of each side's colour before its name.
        con.moveCursor(2, 3);
        for (int side = 1; side <= sideCount(s); ++side) {
            // With three sides the remainders run 1, 2, 0.
            const int who = side % sideCount(s);  // the players, then the computer
            con.setTextColour(sideColour(who));
            con.writeChar(glyph::kBlock);
            // The name is still in code page 437, one byte a character, so cutting at 16 bytes
            // cuts at 16 characters.
            con.writeAt(con.cursorColumn() + 1, 3, kLightGrey, sideName(s, who).substr(0, 16) + "  ");
        }
        drawChart(g, shown);

        // Every answer is a line: a letter and Enter switches, Enter alone leaves.
        con.setBackground(kBlue);
        con.moveCursor(1, kPromptRow);
        con.clearToEndOfLine();
        con.writeAt(2, kPromptRow, kYellow, "P=PLANETS  R=PRODUCTION  S=SHIPS  ENTER=LEAVE: ");
        const std::uint8_t answer = con.readChar();
        // Set back before the answer is looked at, so the blue of the prompt does not stay behind
        // on leaving.
        con.setBackground(kBlack);
        if (answer == kEnter) break;
        if (answer == 'P' || answer == 'p') shown = Measure::planets;
        if (answer == 'R' || answer == 'r') shown = Measure::production;
        if (answer == 'S' || answer == 's') shown = Measure::ships;
    }
}

std::string storyTable(const std::vector<YearTally>& years, const GameState& s) {
    const int sides = sideCount(s);
    std::string out = "YEAR";
    std::string second = "    ";
    for (int side = 1; side <= sides; ++side) {
        const int who = side % sides;
        // Cut before the conversion, because afterwards a character may take several bytes and a
        // cut could split one.
        std::string name = cp437ToUtf8(sideName(s, who).substr(0, 17));
        // The converted name can be longer than 17 bytes, and the unsigned subtraction would then
        // wrap, so the padding is 0 in that case.
        out += " | " + name + std::string(name.size() < 17 ? 17 - name.size() : 0, ' ');
        second += " |  PL   PRD  SHIPS";
    }
    out += "\n" + second + "\n";
    for (const YearTally& y : years) {
        out += formatInt(y.year, 4);
        for (int side = 1; side <= sides; ++side) {
            const SideTally& t = y.sides[static_cast<std::size_t>(side % sides)];
            out += " | " + formatInt(t.planets, 3) + " " + formatInt(t.production, 5) + " " +
                   formatInt(t.ships(), 6);
        }
        out += "\n";
    }
    return out;
}

// One line for each year and side, the computer first, unlike the table, where it comes last.
// Sides are given by number, so no typed name can bring in a comma or a quote. Without years only
// the heading line is returned.
std::string storyCsv(const std::vector<YearTally>& years, const GameState& s) {
    std::string out = "year,side,planets,production,ships_on_planets,ships_in_flight\n";
    for (const YearTally& y : years) {
        for (int side = 0; side < sideCount(s); ++side) {
            const SideTally& t = y.sides[static_cast<std::size_t>(side)];
            out += std::to_string(y.year) + "," + (side == kComputer ? "computer" : std::to_string(side)) +
                   "," + std::to_string(t.planets) + "," + std::to_string(t.production) + "," +
                   std::to_string(t.shipsOnPlanets) + "," + std::to_string(t.shipsInFlight) + "\n";
        }
    }
    return out;
}

std::string storySvg(const std::vector<YearTally>& years, const GameState& s) {
    constexpr int kWidth = 800;
    // Each panel gets 220 units of height and its plot 160; the rest holds the year labels and the
    // next panel's title. The panels start at 60, 280 and 500, and the document is 60 + 3 * 220 +
    // 20 = 740 high.
    constexpr int kPanel = 220;
    constexpr int kLeft = 70;
    constexpr int kTop = 60;
    constexpr int kPlot = 160;
    const int sides = sideCount(s);
    const int height = kTop + 3 * kPanel + 20;
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) + "\" height=\"" +
           std::to_string(height) + "\" font-family=\"monospace\" font-size=\"13\">\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"#000000\"/>\n";
    std::string heading = "The story of the game";
    // Without years the document is still complete: the heading has no range, the year labels are
    // left out and the lines have no points.
    if (!years.empty())
        heading += ", " + std::to_string(years.front().year) + " to " + std::to_string(years.back().year);
    out += "<text x=\"10\" y=\"22\" fill=\"#ffffff\" font-size=\"16\">" + escapeXml(heading) + "</text>\n";
    // Converted to UTF-8 first, as the document declares, then escaped.
    out += "<text x=\"10\" y=\"42\" fill=\"#ffff55\">" + escapeXml(cp437ToUtf8(winnerText(s))) + "</text>\n";
    int legendX = 420;
    for (int side = 1; side <= sides; ++side) {
        const int who = side % sides;
        out += "<rect x=\"" + std::to_string(legendX) + "\" y=\"10\" width=\"10\" height=\"10\" fill=\"" +
               rgbText(sideRgb(who)) + "\"/><text x=\"" + std::to_string(legendX + 14) +
               "\" y=\"20\" fill=\"#aaaaaa\">" + escapeXml(cp437ToUtf8(sideName(s, who).substr(0, 10))) +
               "</text>\n";
        legendX += 95;
    }
    for (int panel = 0; panel < 3; ++panel) {
        const Measure m = kMeasures[panel].measure;
        const int top = kTop + panel * kPanel;
        // At least 1, so a measure that is zero throughout is drawn along the bottom instead of
        // dividing by zero.
        const long long most = std::max(largest(years, sides, m), 1LL);
        const int bottom = top + kPlot;
        out += "<text x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(top - 6) +
               "\" fill=\"#ffffff\">" + std::string(titleOf(m)) + "</text>\n";
        // One line draws both axes: down the left side, then along the bottom to the right.
        out += "<polyline fill=\"none\" stroke=\"#555555\" points=\"" + std::to_string(kLeft) + "," +
               std::to_string(top) + " " + std::to_string(kLeft) + "," + std::to_string(bottom) + " " +
               std::to_string(kWidth - 10) + "," + std::to_string(bottom) + "\"/>\n";
        out += "<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + std::to_string(top + 10) +
               "\" fill=\"#aaaaaa\" text-anchor=\"end\">" + std::to_string(most) + "</text>\n";
        out += "<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + std::to_string(bottom) +
               "\" fill=\"#aaaaaa\" text-anchor=\"end\">0</text>\n";
        if (!years.empty()) {
            out += "<text x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(bottom + 16) +
                   "\" fill=\"#aaaaaa\">" + std::to_string(years.front().year) + "</text>\n";
            out += "<text x=\"" + std::to_string(kWidth - 10) + "\" y=\"" + std::to_string(bottom + 16) +
                   "\" fill=\"#aaaaaa\" text-anchor=\"end\">" + std::to_string(years.back().year) +
                   "</text>\n";
        }
        for (int side : drawingOrder(sides)) {
            out += "<polyline fill=\"none\" stroke-width=\"2\" stroke=\"" + rgbText(sideRgb(side)) +
                   "\" points=\"";
            // A single year would make the span 0 and the division below 0 / 0. With 1 instead,
            // its point sits at the left edge.
            const double span = years.size() > 1 ? static_cast<double>(years.size() - 1) : 1;
            for (std::size_t i = 0; i < years.size(); ++i) {
                // The plot runs from 70 to 790: with eleven years, the sixth lies at 70 + 720 * 5
                // / 10 = 430.
                const double x = kLeft + (kWidth - 10 - kLeft) * static_cast<double>(i) / span;
                // SVG counts y downwards, so the value is taken off the bottom: with the bottom at
                // 220 and a maximum of 20, a value of 5 lies at 220 - 160 * 5 / 20 = 180.
                const double y = bottom - kPlot * static_cast<double>(valueOf(years[i].sides[side], m)) /
                                              static_cast<double>(most);
                char point[48];
                std::snprintf(point, sizeof point, "%s%.1f,%.1f", i == 0 ? "" : " ", x, y);
                out += point;
            }
            out += "\"/>\n";
        }
    }
    out += "</svg>\n";
    return out;
}

std::vector<std::uint32_t> storyPicture(const std::vector<YearTally>& years, const GameState& s, int width,
                                        int height) {
    // Starts as opaque black. A width or height that is not positive gives an empty picture.
    std::vector<std::uint32_t> pixels(areaOf(width, height), 0xFF000000u);
    const int margin = 8;
    const int plotWidth = width - 2 * margin;
    const int plotHeight = height - 2 * margin;
    // A picture of 16 dots or fewer in either direction has no room inside its margins and stays
    // black.
    if (plotWidth <= 0 || plotHeight <= 0) return pixels;
    // Drops dots outside the picture and sets the alpha byte, so callers can pass plain palette
    // colours.
    auto put = [&](int x, int y, std::uint32_t rgb) {
        if (x >= 0 && x < width && y >= 0 && y < height) pixels[dotAt(x, y, width)] = 0xFF000000u | rgb;
    };
    // The axes lie just outside the plot: this one a row below its last row, the other a column
    // left of its first.
    for (int x = margin; x < width - margin; ++x) put(x, height - margin, kPcPalette[kDarkGrey]);
    for (int y = margin; y <= height - margin; ++y) put(margin - 1, y, kPcPalette[kDarkGrey]);
    const std::vector<int> dots = chartDots(years, sideCount(s), Measure::planets, plotWidth, plotHeight);
    for (int y = 0; y < plotHeight; ++y) {
        for (int x = 0; x < plotWidth; ++x) {
            const int side = dots[dotAt(x, y, plotWidth)];
            // Shifts the plot's own coordinates by the margin; dots without a side keep the black.
            if (side >= 0) put(margin + x, margin + y, sideRgb(side));
        }
    }
    return pixels;
}

}  // namespace nebula
