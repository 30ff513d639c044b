// The game as plain lines of words, for a screen reader or a braille
// display: what the console writes is kept row by row, and whenever the
// screen stands still long enough to be read (a wait for the player, a
// pause of the game's own of 300 ms or more, a screen about to be cleared
// or scrolled) the rows that changed since are said, top to bottom, each as
// one line. A prompt is said without its line end, so the
// cursor stands right after it; the characters typed follow it.
//
// Only words come out: no cursor movement, no colours. Box drawing, blocks
// and stars are blanks, runs of blanks are one space, text in its own
// background colour is not there. A player's map of the galaxy is said as
// a list of its planets with their owners and places; a map for everyone
// (the year's end) says only the planets that changed hands or moved since
// the last list. Texts in a legend's colours get the legend's words after
// them.
#pragma once

#include <array>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "core/device.h"

namespace nebula {

class LineWriter {
public:
    // Characters beyond ASCII come out in UTF-8 when `utf8`, as '?' otherwise.
    explicit LineWriter(bool utf8 = true) : utf8_(utf8) {}

    void change(const TextChange& change);
    void map(const MapView& view);
    void legend(const Legend& legend);
    // The game waits for a key, or for a line with the cursor at (column, row).
    void waiting(Read what, int column, int row);
    // The game took `key` in a read of `what`: Enter ends a line typed.
    void keyTaken(Read what, KeyPress key);
    // Ends the line said last, if it has no end yet.
    void lineEnded();
    // Says the whole screen again, the map's list too (Ctrl-L).
    void sayAll();

    // What is to be sent since the last take.
    std::string take();

    // The words of one code page 437 character: itself, or a blank for a
    // picture's piece; the production's arrows are words.
    std::string wordsOf(std::uint8_t ch) const;

private:
    static constexpr int kShownMs = 300;  // a pause this long shows a screen to read

    struct Row {
        std::array<Cell, kScreenColumns> cells{};
        bool dirty = false;
        std::string said;  // the row's text when it was last said
    };

    void markDirty(int row);
    void sayChanged(int except = 0);
    void sayLine(const std::string& text);
    // The map's planets, or with `changesOnly` those whose owner or place
    // differs from the list said last.
    void sayMap(bool changesOnly);
    std::string planetLine(const MapPlanet& p) const;
    void clearAll();
    void scroll();
    bool mapPiece(const TextChange& change) const;
    // The row's text, up to column `upTo` (excluded); with `prompt`, one
    // blank kept at its end when it has some.
    std::string compose(int row, int upTo = kScreenColumns + 1, bool prompt = false) const;
    const std::string* meaning(int row, int colour) const;

    bool utf8_;
    std::array<Row, kScreenRows + 1> rows_{};  // 1-based
    std::string out_;
    bool midLine_ = false;       // the last thing sent has no line end yet
    bool saidAnything_ = false;  // since the last clear
    MapView map_;
    bool mapUp_ = false;
    std::set<std::pair<int, int>> mapPlaces_;  // (column, row) of the planets drawn
    std::map<char, MapPlanet> listed_;         // the planets as the last list said them
    Legend legend_;
    std::string lastMessage_;
};

}  // namespace nebula
