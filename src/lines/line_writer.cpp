/*
 * Turns changes on a text screen into plain lines of running text. change() keeps a copy of the
 * screen in rows_ and marks touched rows dirty. A clear, a scroll, a long enough pause or a wait
 * for input then says the dirty rows whose text differs from what was last said. Maps are told as
 * a list of planets instead of their drawn letters. The text gathers in out_ until take() hands it
 * over, and midLine_ records whether its last line is still open, so the next full line can start
 * on a new one.
 */
#include "lines/line_writer.h"

#include <algorithm>
#include <map>

#include "core/cp437.h"

namespace nebula {

namespace {

constexpr Cell kBlankCell{' ', 0};

bool isBlank(std::uint8_t ch) { return ch == ' ' || ch == glyph::kNone || ch == glyph::kNoBreakSpace; }

// Runs of blanks become one; none at the start, and at the end only when
// `keepOne`.
std::string collapsed(const std::string& text, bool keepOne) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ') {
            // A blank is only remembered here and written before the next character, so blanks at
            // the start vanish. "  A   B " becomes "A B", or "A B " with keepOne.
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    if (keepOne && blank) out += ' ';
    return out;
}

}  // namespace

std::string LineWriter::wordsOf(std::uint8_t ch) const {
    // The arrows are tested before the ranges below, so they are spoken as words and never taken
    // for pieces of pictures.
    if (ch == glyph::kUp) return " UP ";
    if (ch == glyph::kDown) return " DOWN ";
    if (ch >= 0x20 && ch < 0x7F) return std::string(1, static_cast<char>(ch));
    // The pieces of pictures: control-range symbols, shades, box drawing,
    // blocks, guillemets, bullets and the small square.
    if (ch < 0x20 || ch == 0x7F || (ch >= 174 && ch <= 223) || ch >= 249) return " ";
    // Characters beyond ASCII that are not picture pieces, such as accented letters, need UTF-8
    // output; without it a question mark holds their place.
    if (!utf8_) return "?";
    return cp437ToUtf8(std::string(1, static_cast<char>(ch)));
}

// Rows are indexed by their screen number from 1, while cells count from 0, so column c is cell c
// - 1.
void LineWriter::markDirty(int row) { rows_[static_cast<std::size_t>(row)].dirty = true; }

// A planet's letter or the rule, drawn while a map is up: the map's list
// says them.
bool LineWriter::mapPiece(const TextChange& change) const {
    // Only single characters count, so a longer text that crosses the map is still said.
    if (!mapUp_ || change.text.size() != 1) return false;
    return change.column == map_.firstColumn || mapPlaces_.contains({change.column, change.row});
}

void LineWriter::change(const TextChange& c) {
    using Kind = TextChange::Kind;
    auto rowAt = [this](int row) -> Row& { return rows_[static_cast<std::size_t>(row)]; };
    switch (c.kind) {
        case Kind::written: {
            Row& row = rowAt(c.row);
            if (mapPiece(c)) {
                // The cell is blanked and the row is not marked dirty, so the piece is left out
                // when the row is next read.
                row.cells[static_cast<std::size_t>(c.column - 1)] = kBlankCell;
                return;
            }
            // Text that runs past the right edge is cut off there.
            for (std::size_t i = 0; i < c.text.size() && c.column - 1 + static_cast<int>(i) < kScreenColumns;
                 ++i)
                row.cells[static_cast<std::size_t>(c.column - 1) + i] =
                    Cell{static_cast<std::uint8_t>(c.text[i]), c.attribute};
            markDirty(c.row);
            return;
        }
        case Kind::typed:
        case Kind::untyped: {
            Row& row = rowAt(c.row);
            // A line typed without a wait this device saw (a replay): the
            // prompt comes first.
            if (row.dirty) waiting(Read::line, c.column, c.row);
            const bool typed = c.kind == Kind::typed;
            row.cells[static_cast<std::size_t>(c.column - 1)] =
                typed ? Cell{static_cast<std::uint8_t>(c.text[0]), c.attribute} : kBlankCell;
            // Typed characters go out at once and leave the line open, without marking the row
            // dirty.
            if (typed) {
                out_ += wordsOf(static_cast<std::uint8_t>(c.text[0]));
                midLine_ = true;
            } else {
                // Back, a space over the character, and back again: on a terminal this wipes the
                // last character typed.
                out_ += "\b \b";
            }
            // Records the row as said with the typed text in it, so the answer is not repeated as
            // a change later.
            row.said = compose(c.row);
            return;
        }
        case Kind::erased: {
            Row& row = rowAt(c.row);
            std::fill(row.cells.begin() + (c.column - 1), row.cells.end(), kBlankCell);
            markDirty(c.row);
            return;
        }
        case Kind::cleared:
            clearAll();
            return;
        case Kind::scrolled:
            // The changes must be said before the rows move, or the text of the top row would be
            // lost unsaid.
            sayChanged();
            scroll();
            return;
        case Kind::paused:
            // Shorter pauses say nothing, so quick steps of an animation pass in silence and only
            // what stands long enough is told.
            if (c.milliseconds >= kShownMs) sayChanged();
            return;
        case Kind::message:
            // Only the last message is remembered: A, A, B, A is said as A, B, A.
            if (!c.text.empty() && c.text != lastMessage_) {
                lastMessage_ = std::string(c.text);
                std::string words;
                for (char ch : c.text) words += wordsOf(static_cast<std::uint8_t>(ch));
                sayLine(collapsed(words, false));
            }
            return;
    }
}

void LineWriter::clearAll() {
    // Says what is pending before the screen is wiped. The fresh rows have nothing recorded as
    // said, so the same text drawn again is said again. The last map list is kept, so a later map
    // can still be told by its changes.
    sayChanged();
    for (Row& row : rows_) row = Row{};
    mapUp_ = false;
    mapPlaces_.clear();
    legend_ = Legend{};
    // A blank line parts one screen from the next, once only: a second clear with nothing said in
    // between adds none.
    if (saidAnything_) {
        if (midLine_) out_ += '\n';
        out_ += '\n';
        midLine_ = false;
    }
    saidAnything_ = false;
}

void LineWriter::scroll() {
    // Whole rows move up, with their record of what was said, so text that has only changed its
    // place is not repeated.
    for (int r = 1; r < kScreenRows; ++r)
        rows_[static_cast<std::size_t>(r)] = rows_[static_cast<std::size_t>(r) + 1];
    rows_[kScreenRows] = Row{};
    // Elements of a set cannot be changed in place, so the shifted places go into a new one; those
    // on row 1 leave the screen.
    std::set<std::pair<int, int>> moved;
    for (auto [column, row] : mapPlaces_) {
        if (row > 1) moved.insert({column, row - 1});
    }
    mapPlaces_ = std::move(moved);
}

void LineWriter::map(const MapView& view) {
    sayChanged();
    map_ = view;
    mapUp_ = true;
    mapPlaces_.clear();
    for (const MapPlanet& p : view.planets) mapPlaces_.insert({p.column, p.row});
    // The first list is whole, and so is every player's own.
    sayMap(view.viewer == 0 && !listed_.empty());
}

std::string LineWriter::planetLine(const MapPlanet& p) const {
    std::string owner = "OWNER UNKNOWN";
    // Viewer 0 is no player, so a planet owned by side 0 is given its owner's name and not called
    // YOURS.
    if (p.owner && *p.owner == map_.viewer && map_.viewer > 0) {
        owner = "YOURS";
    } else if (p.owner) {
        std::string name;
        for (char ch : p.ownerName) name += wordsOf(static_cast<std::uint8_t>(ch));
        owner = collapsed(name, false);
    }
    // X counts from the column after the map's first one: with that at 30, column 31 is X 0. Y is
    // the screen row itself.
    return std::string(1, p.letter) + ": " + owner + ", X " +
           std::to_string(p.column - map_.firstColumn - 1) + ", Y " + std::to_string(p.row);
}

void LineWriter::sayMap(bool changesOnly) {
    if (!mapUp_) return;
    std::map<char, MapPlanet> listed;
    for (const MapPlanet& p : map_.planets) listed[p.letter] = p;
    std::vector<std::string> lines;
    for (const MapPlanet& p : map_.planets) {
        auto before = listed_.find(p.letter);
        // A planet counts as unchanged only if its owner and both coordinates match the last list.
        const bool same = before != listed_.end() && before->second.owner == p.owner &&
                          before->second.column == p.column && before->second.row == p.row;
        if (!changesOnly || !same) lines.push_back(planetLine(p));
    }
    if (changesOnly) {
        for (const auto& [letter, p] : listed_) {
            if (!listed.contains(letter)) lines.push_back(std::string(1, letter) + ": GONE");
        }
    }
    // Replaced only now, since the comparisons above need the old list. It happens after a whole
    // list too, so the next one has something to compare with.
    listed_ = std::move(listed);
    if (changesOnly) {
        sayLine(lines.empty()
                    ? "MAP: AS BEFORE"
                    : "MAP: " + std::to_string(lines.size()) + " PLANETS CHANGED, THE OTHERS AS BEFORE:");
    } else {
        sayLine("MAP OF " + std::to_string(map_.planets.size()) +
                " PLANETS, X FROM 0 AT THE LEFT, Y FROM 1 AT THE TOP:");
    }
    for (const std::string& line : lines) sayLine(line);
}

void LineWriter::legend(const Legend& legend) { legend_ = legend; }

// The pointer leads into legend_ and holds only until the legend is replaced or cleared. Null
// means no words for this colour or row.
const std::string* LineWriter::meaning(int row, int colour) const {
    if (row < legend_.firstRow || row > legend_.lastRow) return nullptr;
    for (const ColourMeaning& m : legend_.meanings) {
        if (m.colour == colour) return &m.words;
    }
    return nullptr;
}

std::string LineWriter::compose(int row, int upTo, bool prompt) const {
    const auto& cells = rows_[static_cast<std::size_t>(row)].cells;
    // upTo is a screen column and is itself left out: 5 reads columns 1 to 4.
    const int end = std::min(upTo - 1, kScreenColumns);
    std::string text;
    // The inner loop does the advancing. It takes at least one cell each time, because the colour
    // it compares with comes from that same cell.
    for (int c = 0; c < end;) {
        // A run of one text colour, for the legend's words after it.
        const int colour = cells[static_cast<std::size_t>(c)].foreground();
        bool anything = false;
        for (; c < end && cells[static_cast<std::size_t>(c)].foreground() == colour; ++c) {
            const Cell& cell = cells[static_cast<std::size_t>(c)];
            if (!isBlank(cell.ch)) anything = true;
            // Text in the colour of its background cannot be seen on the screen, so it is read as
            // blank.
            text += cell.foreground() == cell.background() ? std::string(" ") : wordsOf(cell.ch);
        }
        if (anything) {
            if (const std::string* words = meaning(row, colour)) text += " (" + *words + ") ";
        }
    }
    return collapsed(text, prompt);
}

void LineWriter::sayLine(const std::string& text) {
    if (midLine_) out_ += '\n';
    out_ += text;
    out_ += '\n';
    midLine_ = false;
    saidAnything_ = true;
}

// A row that has gone back to its last said text stays silent. An emptied row is not spoken either
// but is recorded as empty, so its old text is said again if it returns.
void LineWriter::sayChanged(int except) {
    for (int r = 1; r <= kScreenRows; ++r) {
        Row& row = rows_[static_cast<std::size_t>(r)];
        if (!row.dirty || r == except) continue;
        row.dirty = false;
        std::string text = compose(r);
        if (text == row.said) continue;
        if (!text.empty()) sayLine(text);
        row.said = std::move(text);
    }
}

void LineWriter::waiting(Read what, int column, int row) {
    if (what == Read::key || row < 1 || row > kScreenRows) {
        sayChanged();
        return;
    }
    // The prompt's row is held back, so the other changes come first and the prompt stands last,
    // right before the answer.
    sayChanged(row);
    Row& r = rows_[static_cast<std::size_t>(row)];
    if (!r.dirty) return;
    r.dirty = false;
    // Only the part left of the cursor is the prompt, with one blank kept before the answer. The
    // whole row is then recorded as said, so text to the right of the cursor is not spoken later
    // on its own.
    std::string prompt = compose(row, column, true);
    r.said = compose(row);
    if (prompt.empty()) return;
    if (midLine_) out_ += '\n';
    out_ += prompt;
    midLine_ = true;
    saidAnything_ = true;
}

void LineWriter::keyTaken(Read what, KeyPress key) {
    // Enter ends the open line only when a line was being read; as a single key it adds nothing.
    if (what == Read::line && key == KeyPress{kEnter, false}) lineEnded();
}

void LineWriter::lineEnded() {
    if (!midLine_) return;
    out_ += '\n';
    midLine_ = false;
}

void LineWriter::sayAll() {
    // Clears the pending changes first, so they are not told again after the full reading.
    sayChanged();
    for (int r = 1; r <= kScreenRows; ++r) {
        std::string text = compose(r);
        if (!text.empty()) sayLine(text);
    }
    // The map's letters were blanked in the cells, so the planets must be listed separately, here
    // as a whole.
    sayMap(false);
}

std::string LineWriter::take() {
    std::string taken;
    // Leaves out_ empty but midLine_ as it was, so a prompt handed over now is still closed before
    // the next full line.
    taken.swap(out_);
    return taken;
}

}  // namespace nebula
