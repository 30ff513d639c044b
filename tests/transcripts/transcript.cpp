/*
 * Turns recorded runs into text, parses that text back, and puts the first mismatch between two
 * recordings into words. Writer and reader both walk a run in order and hold the last screen in
 * `shown`, so a screen is stored as the rows that differ from the one before. They mirror each
 * other: a change to numbering, escapes, the tone shorthand or the moment `shown` is updated has
 * to be made on both sides. Comparison works on the parsed structures, run by run: events first,
 * then the closing screen, then the saved files.
 */
#include "transcripts/transcript.h"

#include <cstdio>
#include <sstream>
#include <string_view>

namespace nebula::transcript {

namespace {

using Row = std::array<Cell, kScreenColumns>;

// The parts written one after the other, as text.
template <typename... Parts>
std::string say(const Parts&... parts) {
    std::ostringstream out;
    (out << ... << parts);
    return out.str();
}

// The mask keeps wider values to two digits, so 0x128 gives "28"; a caller that wants a 16-bit
// offset passes its high and low bytes separately.
std::string hexByte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return text;
}

// The row's characters up to the last blank, as described in the header.
std::string rowText(const Row& row) {
    // Blanks are trimmed whatever their attribute, since attributes are written apart; readRowText
    // pads them back.
    int length = kScreenColumns;
    while (length > 0 && row[static_cast<std::size_t>(length - 1)].ch == ' ') --length;
    std::string out;
    for (int c = 0; c < length; ++c) {
        std::uint8_t ch = row[static_cast<std::size_t>(c)].ch;
        char32_t shown = cp437ToUnicode(ch);
        // This test has to come before the printable range, which contains the backslash: written
        // bare, it would read back as the start of an escape.
        if (ch == '\\') {
            out += "\\\\";
        } else if (ch >= 0x20 && ch < 0x7F) {
            out += static_cast<char>(ch);
        } else if (shown >= 0x80 && unicodeToCp437(shown) == ch) {
            // A character is used when it converts back to the same byte. A byte that fails this
            // round trip takes the \xHH form, so reading can still restore it.
            appendUtf8(out, shown);
        } else {
            out += say("\\x", hexByte(ch));
        }
    }
    return out;
}

std::string rowAttributes(const Row& row) {
    std::string out;
    // n counts the equal attributes from c on, then c jumps past them. 1E in the first cell and 07
    // in the other 79 give "1E 07x79".
    for (std::size_t c = 0; c < row.size();) {
        std::size_t n = 1;
        while (c + n < row.size() && row[c + n].attr == row[c].attr) ++n;
        if (!out.empty()) out += ' ';
        out += hexByte(row[c].attr);
        if (n > 1) out += say("x", n);
        c += n;
    }
    return out;
}

constexpr int kTonesPerLine = 16;

// Two digits, because read takes exactly two after the 'r' or 'a': row 7 is "07".
std::string rowNumber(int row) { return say(row < 10 ? "0" : "", row); }

// The rows whose texts changed, then those whose attributes changed; a run
// of rows with the same line is written once as rFF..LL or aFF..LL.
void writeChangedRows(std::ostringstream& out, const Screen& before, const Screen& after) {
    // Each pass compares the written lines rather than the cells, so a row that changed only its
    // colours appears in the 'a' pass alone.
    for (char kind : {'r', 'a'}) {
        std::string last;
        int first = 0;
        int previous = 0;
        // Writes the pending rows first..previous. Rows count from 1, so first == 0 can mean that
        // none are pending. A row that became blank leaves just its number, with no space after
        // it.
        auto flush = [&] {
            if (first == 0) return;
            out << "  " << kind << rowNumber(first);
            if (previous != first) out << ".." << rowNumber(previous);
            out << (last.empty() ? "" : " ") << last << '\n';
        };
        for (int r = 1; r <= kScreenRows; ++r) {
            const Row& row = after[static_cast<std::size_t>(r - 1)];
            const Row& was = before[static_cast<std::size_t>(r - 1)];
            std::string line = kind == 'r' ? rowText(row) : rowAttributes(row);
            // Skipping leaves `previous` behind, so a run never spans an unchanged row: if rows 3
            // and 5 change to the same text and row 4 does not change, two lines are written.
            if (line == (kind == 'r' ? rowText(was) : rowAttributes(was))) continue;
            if (first != 0 && previous == r - 1 && line == last) {
                previous = r;
                continue;
            }
            flush();
            first = previous = r;
            last = line;
        }
        // The last run has no later row to push it out.
        flush();
    }
}

void writeFile(std::ostringstream& out, const SavedFile& file) {
    out << "file " << file.name << " bytes=" << file.bytes.size() << '\n';
    // 70 bytes give lines at 0000, 0020 and 0040, the last with 6 bytes. An empty file has its
    // heading and no byte lines.
    for (std::size_t at = 0; at < file.bytes.size(); at += 32) {
        char offset[24];
        std::snprintf(offset, sizeof offset, "%04zX", at);
        out << "  " << offset << ' ';
        for (std::size_t i = at; i < at + 32 && i < file.bytes.size(); ++i) out << hexByte(file.bytes[i]);
        out << '\n';
    }
}

}  // namespace

std::string write(const Transcript& transcript, const std::string& header) {
    std::ostringstream out;
    std::istringstream lines(header);
    for (std::string line; std::getline(lines, line);) out << (line.empty() ? "#" : "# ") << line << '\n';
    for (std::size_t r = 0; r < transcript.size(); ++r) {
        const Run& run = transcript[r];
        out << "run " << r + 1 << '\n';
        // Each run starts again from a blank screen, not from the end of the run before; read
        // resets its copy at the same point.
        Screen shown{};
        int waits = 0;
        int tonesOnLine = 0;
        long long toneEnd = -1;  // where the last tone written ended
        long long toneLength = 0;
        for (const Event& event : run.events) {
            const auto* tone = std::get_if<Tone>(&event);
            // A tones line stays open so that later tones can join it. Another kind of event must
            // end it first, or its text would land on the same line.
            if (!tone && tonesOnLine > 0) {
                out << '\n';
                tonesOnLine = 0;
            }
            if (tone) {
                if (tonesOnLine == kTonesPerLine) {
                    out << '\n';
                    tonesOnLine = 0;
                }
                out << (tonesOnLine == 0 ? "tones" : "");
                // Start and length are left out when they follow from the tone before. 440 Hz at
                // 1000 for 5 ms, 660 at 1005 for 5, 880 at 1010 for 30 and 2000 at 1100 for 30
                // become "tones @1000 440:5 660 880:30 @1100 2000". The first tone on a line
                // states both, because read forgets them between lines.
                if (tonesOnLine == 0 || tone->startMs != toneEnd) out << " @" << tone->startMs;
                out << ' ' << tone->hertz;
                if (tonesOnLine == 0 || tone->lengthMs != toneLength) out << ':' << tone->lengthMs;
                // A tone still sounding has no end to count from; -1 matches no start from zero
                // up, so the next tone gets its own @MS.
                toneEnd = tone->lengthMs < 0 ? -1 : tone->startMs + tone->lengthMs;
                toneLength = tone->lengthMs;
                ++tonesOnLine;
            } else if (const auto* wait = std::get_if<Snapshot>(&event)) {
                // A screen shown during a pause takes no number, so the wait numbers count key
                // waits alone.
                if (wait->pauseMs > 0) {
                    out << "show t=" << wait->ms << " ms=" << wait->pauseMs;
                } else {
                    out << "wait " << ++waits << " t=" << wait->ms;
                }
                out << " cursor=" << wait->column << ',' << wait->row << '\n';
                writeChangedRows(out, shown, wait->screen);
                shown = wait->screen;
            } else {
                out << "closed " << std::get<Closed>(event).why << '\n';
            }
        }
        if (tonesOnLine > 0) out << '\n';
        out << "end t=" << run.end.ms << " cursor=" << run.end.column << ',' << run.end.row << '\n';
        writeChangedRows(out, shown, run.end.screen);
        for (const SavedFile& file : run.files) writeFile(out, file);
    }
    return out.str();
}

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The cells' characters of a row's text; false if it is not one.
bool readRowText(std::string_view text, Row& row) {
    std::string bytes;
    std::string plain;
    // Plain characters are gathered and converted together, since one may span several UTF-8
    // bytes. Looking for a backslash byte by byte works because UTF-8 does not use that value
    // inside a longer character.
    auto flush = [&] {
        bytes += utf8ToCp437(plain);
        plain.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            plain += text[i];
            continue;
        }
        // What precedes the escape must be converted first to keep the cells in order; the escaped
        // byte itself skips the conversion.
        flush();
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            bytes += '\\';
            i += 1;
        } else if (i + 3 < text.size() && text[i + 1] == 'x' && hexDigit(text[i + 2]) >= 0 &&
                   hexDigit(text[i + 3]) >= 0) {
            bytes += static_cast<char>(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3]));
            i += 3;
        } else {
            return false;
        }
    }
    flush();
    // Each byte is one cell by now. Too many are refused, too few are filled up with blanks, and
    // the attributes are left as they were.
    if (bytes.size() > row.size()) return false;
    for (std::size_t c = 0; c < row.size(); ++c) {
        row[c].ch = c < bytes.size() ? static_cast<std::uint8_t>(bytes[c]) : ' ';
    }
    return true;
}

// Expands the runs: "1E 07x79" sets one cell, then 79 more. The counts must fill the row exactly:
// a surplus is refused before it is stored, a shortage or an empty text by the last test.
// Characters are left as they were.
bool readRowAttributes(std::string_view text, Row& row) {
    std::istringstream tokens{std::string(text)};
    std::size_t c = 0;
    for (std::string token; tokens >> token;) {
        if (token.size() < 2 || hexDigit(token[0]) < 0 || hexDigit(token[1]) < 0) return false;
        auto attr = static_cast<std::uint8_t>(hexDigit(token[0]) * 16 + hexDigit(token[1]));
        std::size_t n = 1;
        if (token.size() > 2) {
            if (token[2] != 'x' || token.size() == 3) return false;
            n = std::stoul(token.substr(3));
        }
        for (std::size_t k = 0; k < n; ++k, ++c) {
            if (c >= row.size()) return false;
            row[c].attr = attr;
        }
    }
    return c == row.size();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool startsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

}  // namespace

// Each line goes to the first form that matches, with `filling` and `file` as the state: row lines
// need an open screen, byte lines an open file. A refused line ends the reading and nothing read
// so far is returned.
std::optional<Transcript> read(const std::string& text, std::string& error) {
    Transcript transcript;
    std::istringstream lines(text);
    int lineNumber = 0;
    std::string line;
    // The line number includes blank and comment lines, so it matches the position in the text.
    auto fail = [&](const std::string& why) {
        error = say("line ", lineNumber, ": ", why, ": \"", line, "\"");
        return std::nullopt;
    };
    Screen shown{};
    // Points into the run's events or at its end. Adding an event may move the others, so each
    // branch that adds one points this at the new element or clears it.
    Snapshot* filling = nullptr;  // the wait or end whose rows follow
    SavedFile* file = nullptr;    // the file whose bytes follow
    std::size_t fileSize = 0;
    auto fileComplete = [&] { return !file || file->bytes.size() == fileSize; };
    int waits = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        std::string_view body(line);
        while (startsWith(body, " ")) body.remove_prefix(1);
        if (body.empty() || body[0] == '#') continue;
        // Looked up again for each line, because adding a run may move the earlier ones.
        Run* run = transcript.empty() ? nullptr : &transcript.back();
        if (startsWith(body, "run ")) {
            if (!fileComplete()) return fail("the file before is short");
            if (std::stoul(std::string(body.substr(4))) != transcript.size() + 1)
                return fail("runs out of order");
            transcript.emplace_back();
            shown = Screen{};
            filling = nullptr;
            file = nullptr;
            waits = 0;
            continue;
        }
        if (!run) return fail("nothing before the first run");
        Snapshot snap;
        int number = 0;
        // The blank at the start of the format skips indentation. All four fields must be read, or
        // the line is tried against the forms below.
        if (std::sscanf(line.c_str(), " wait %d t=%lld cursor=%d,%d", &number, &snap.ms, &snap.column,
                        &snap.row) == 4) {
            // Waits must count 1, 2, 3 within the run, and an open file means that the events are
            // over.
            if (number != ++waits || file) return fail("wait out of order");
            // Starting from the previous screen lets rows that are not listed keep their cells.
            snap.screen = shown;
            run->events.emplace_back(snap);
            filling = &std::get<Snapshot>(run->events.back());
        } else if (std::sscanf(line.c_str(), " show t=%lld ms=%d cursor=%d,%d", &snap.ms, &snap.pauseMs,
                               &snap.column, &snap.row) == 4 &&
                   snap.pauseMs > 0) {
            if (file) return fail("show after the files");
            snap.screen = shown;
            run->events.emplace_back(snap);
            filling = &std::get<Snapshot>(run->events.back());
        } else if (std::sscanf(line.c_str(), " end t=%lld cursor=%d,%d", &snap.ms, &snap.column, &snap.row) ==
                   3) {
            if (file) return fail("end after the files");
            snap.screen = shown;
            run->end = snap;
            filling = &run->end;
        } else if (startsWith(body, "tones ")) {
            if (file) return fail("tones after the files");
            std::istringstream tokens{std::string(body.substr(6))};
            // -1 means that the start is unknown. The length needs another marker, since -1 is a
            // real length. Both are reset for each line, so a line that opens with a bare "440" is
            // refused.
            long long at = -1;
            long long length = -2;  // none yet on this line
            for (std::string token; tokens >> token;) {
                Tone tone;
                int fields =
                    token[0] == '@' ? 0 : std::sscanf(token.c_str(), "%d:%lld", &tone.hertz, &tone.lengthMs);
                if (token[0] == '@') {
                    at = std::stoll(token.substr(1));
                } else if ((fields == 2 ||
                            (fields == 1 && token.find(':') == std::string::npos && length > -2)) &&
                           at >= 0) {
                    if (fields == 1) tone.lengthMs = length;
                    tone.startMs = at;
                    run->events.emplace_back(tone);
                    length = tone.lengthMs;
                    // The next tone starts where this one ends: 440:5 at 1000 puts it at 1005.
                    // After a tone still sounding, an @MS is required.
                    at = tone.lengthMs < 0 ? -1 : at + tone.lengthMs;
                } else {
                    return fail("not a tone");
                }
            }
            filling = nullptr;
        } else if (startsWith(body, "closed ")) {
            run->events.emplace_back(Closed{std::string(body.substr(7))});
            filling = nullptr;
        } else if (startsWith(body, "file ")) {
            // The last " bytes=" counts, so a name may contain blanks.
            std::size_t size = body.rfind(" bytes=");
            if (size == std::string_view::npos) return fail("file without its size");
            if (!fileComplete()) return fail("the file before is short");
            run->files.push_back({std::string(body.substr(5, size - 5)), {}});
            fileSize = std::stoul(std::string(body.substr(size + 7)));
            file = &run->files.back();
            filling = nullptr;
        } else if (body.size() >= 3 && (body[0] == 'r' || body[0] == 'a') && isDigit(body[1]) &&
                   isDigit(body[2])) {
            // In "r10..11 TEXT" the digits sit at 1, 2, 5 and 6 and the separator at 7. The
            // lower-case letter matters: writeFile uses upper-case hex, so an offset such as A000
            // is not taken for a row.
            int first = (body[1] - '0') * 10 + (body[2] - '0');
            int last = first;
            std::size_t at = 3;
            if (startsWith(body.substr(at), "..") && body.size() >= 7 && isDigit(body[5]) &&
                isDigit(body[6])) {
                last = (body[5] - '0') * 10 + (body[6] - '0');
                at = 7;
            }
            if (!filling || first < 1 || last < first || last > kScreenRows)
                return fail("rows outside a wait");
            if (body.size() > at && body[at] != ' ') return fail("not a row");
            // One blank separates number and text; further blanks belong to the row. With nothing
            // left, an 'r' line clears the text and an 'a' line is refused.
            std::string_view rest = body.size() > at ? body.substr(at + 1) : std::string_view{};
            for (int r = first; r <= last; ++r) {
                Row& cells = filling->screen[static_cast<std::size_t>(r - 1)];
                if (!(body[0] == 'r' ? readRowText(rest, cells) : readRowAttributes(rest, cells)))
                    return fail("not a row");
            }
            shown = filling->screen;
        } else if (file) {
            unsigned offset = 0;
            char hex[80] = {};
            // The offset must equal the bytes held so far, which exposes a lost, repeated or
            // swapped line.
            if (std::sscanf(line.c_str(), " %x %79s", &offset, hex) != 2 || offset != file->bytes.size())
                return fail("bytes out of order");
            // With an odd number of digits the second of the last pair is the terminating zero,
            // which is not a hex digit, so the loop returns before stepping past it.
            for (std::size_t i = 0; hex[i] != 0; i += 2) {
                if (hexDigit(hex[i]) < 0 || hexDigit(hex[i + 1]) < 0) return fail("not hex");
                file->bytes.push_back(
                    static_cast<std::uint8_t>(hexDigit(hex[i]) * 16 + hexDigit(hex[i + 1])));
            }
        } else {
            return fail("not a transcript line");
        }
    }
    if (!fileComplete()) return fail("the last file is short");
    return transcript;
}

namespace {

std::string describe(const Row& row) { return say("|", rowText(row), "|  attrs ", rowAttributes(row)); }

// A null event stands for a list that has run out. The number is used for waits alone; callers
// describing a tone or a closing pass 0.
std::string describe(const Event* event, int waitNumber) {
    if (!event) return "the end of the run";
    if (const auto* wait = std::get_if<Snapshot>(event)) {
        if (wait->pauseMs > 0) {
            return say("a screen shown for ", wait->pauseMs, " ms at t=", wait->ms, " ms");
        }
        return say("wait ", waitNumber, " at t=", wait->ms, " ms");
    }
    if (const auto* tone = std::get_if<Tone>(event)) {
        return say("a tone of ", tone->hertz, " Hz at t=", tone->startMs, " ms for ", tone->lengthMs, " ms");
    }
    return say("the input closed (", std::get<Closed>(*event).why, ")");
}

// Cells come first, then the cursor, then the clock, so a clock message implies equal screens.
// pauseMs is left to firstDifference. An empty result means no difference.
std::string compareSnapshots(const Snapshot& expected, const Snapshot& actual, const std::string& where) {
    for (int r = 0; r < kScreenRows; ++r) {
        const Row& e = expected.screen[static_cast<std::size_t>(r)];
        const Row& a = actual.screen[static_cast<std::size_t>(r)];
        if (e == a) continue;
        std::size_t c = 0;
        while (e[c] == a[c]) ++c;
        return say(where, ": row ", r + 1, " differs from column ", c + 1, " (expected char ",
                   hexByte(e[c].ch), " attr ", hexByte(e[c].attr), ", actual char ", hexByte(a[c].ch),
                   " attr ", hexByte(a[c].attr), ")\n  expected ", describe(e), "\n  actual   ", describe(a));
    }
    if (expected.column != actual.column || expected.row != actual.row) {
        return say(where, ": cursor expected at column ", expected.column, ", row ", expected.row,
                   ", actual at column ", actual.column, ", row ", actual.row);
    }
    if (expected.ms != actual.ms) {
        return say(where, ": clock expected at ", expected.ms, " ms, actual at ", actual.ms,
                   " ms (same screen)");
    }
    return {};
}

// Files are paired by position, so the same files in another order differ. Bytes are compared
// before sizes: a size is reported when the shorter file is the beginning of the longer.
std::string compareFiles(const std::vector<SavedFile>& expected, const std::vector<SavedFile>& actual,
                         const std::string& where) {
    for (std::size_t i = 0; i < expected.size() || i < actual.size(); ++i) {
        if (i >= actual.size()) return say(where, ": file ", expected[i].name, " was not saved");
        if (i >= expected.size()) return say(where, ": file ", actual[i].name, " was saved but not expected");
        const SavedFile& e = expected[i];
        const SavedFile& a = actual[i];
        if (e.name != a.name) return say(where, ": expected file ", e.name, ", actual file ", a.name);
        for (std::size_t at = 0; at < e.bytes.size() && at < a.bytes.size(); ++at) {
            if (e.bytes[at] != a.bytes[at]) {
                return say(where, ", file ", e.name, ": byte ", at, " (0x",
                           hexByte(static_cast<unsigned>(at >> 8)), hexByte(static_cast<unsigned>(at)),
                           ") expected 0x", hexByte(e.bytes[at]), ", actual 0x", hexByte(a.bytes[at]));
            }
        }
        if (e.bytes.size() != a.bytes.size()) {
            return say(where, ", file ", e.name, ": expected ", e.bytes.size(), " bytes, actual ",
                       a.bytes.size(), " (the same up to the shorter)");
        }
    }
    return {};
}

}  // namespace

std::string firstDifference(const Transcript& expected, const Transcript& actual) {
    for (std::size_t r = 0; r < expected.size() || r < actual.size(); ++r) {
        std::string run = say("run ", r + 1);
        if (r >= actual.size()) return say(run, " expected but not played");
        if (r >= expected.size()) return say(run, " played but not expected");
        const Run& e = expected[r];
        const Run& a = actual[r];
        int waits = 0;
        int tones = 0;
        for (std::size_t i = 0; i < e.events.size() || i < a.events.size(); ++i) {
            const Event* ee = i < e.events.size() ? &e.events[i] : nullptr;
            const Event* ae = i < a.events.size() ? &a.events[i] : nullptr;
            std::string after = say(run, ", after wait ", waits);
            const auto* wait = ee ? std::get_if<Snapshot>(ee) : nullptr;
            const auto* actualWait = ae ? std::get_if<Snapshot>(ae) : nullptr;
            // The kinds must agree before anything is compared. Equal indexes also guarantee that
            // actualWait is set whenever wait is, which the code below relies on.
            if (!ee || !ae || ee->index() != ae->index() ||
                (wait && (wait->pauseMs > 0) != (actualWait->pauseMs > 0))) {
                // Neither event has been counted yet, so a wait among them would be the next
                // number.
                int next = waits + 1;
                return say(after, ": expected ", describe(ee, next), ", actual ", describe(ae, next));
            }
            if (wait && wait->pauseMs > 0) {
                std::string where = say(after, ", the screen shown at t=", wait->ms, " ms");
                if (wait->pauseMs != actualWait->pauseMs) {
                    return say(where, ": expected for ", wait->pauseMs, " ms, actual for ",
                               actualWait->pauseMs, " ms");
                }
                if (std::string d = compareSnapshots(*wait, *actualWait, where); !d.empty()) return d;
            } else if (wait) {
                // Counted before comparing, so that the message carries this wait's own number.
                ++waits;
                std::string where = say(run, ", wait ", waits, " (t=", wait->ms, " ms expected)");
                if (std::string d = compareSnapshots(*wait, *actualWait, where); !d.empty()) return d;
            } else if (const auto* tone = std::get_if<Tone>(ee)) {
                ++tones;
                if (*tone != std::get<Tone>(*ae)) {
                    return say(run, ", tone ", tones, " (after wait ", waits, "): expected ", describe(ee, 0),
                               ", actual ", describe(ae, 0));
                }
            } else if (std::get<Closed>(*ee) != std::get<Closed>(*ae)) {
                return say(after, ": expected ", describe(ee, 0), ", actual ", describe(ae, 0));
            }
        }
        if (std::string d = compareSnapshots(e.end, a.end, say(run, ", end of the run")); !d.empty())
            return d;
        if (std::string d = compareFiles(e.files, a.files, run); !d.empty()) return d;
    }
    return {};
}

}  // namespace nebula::transcript
