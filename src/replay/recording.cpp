/*
 * Turns recordings into text and back: a header line, then a line for each event with its time,
 * kind and fields parted by spaces. Reading goes from parseRecording through RecordingLines, which
 * cuts the stream into lines of bounded length, to parseHeader and parseEvent, which take fields
 * off a LineParser from left to right and throw RecordingError on a malformed one. Writing goes
 * through formatHeader and formatEvent. Key and name tokens escape spaces, so that splitting at
 * spaces gives the same fields back, and the two name tables serve both directions, which keeps
 * them in step.
 */
#include "replay/recording.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <sstream>

#include "core/key_names.h"

namespace nebula {

namespace {

using Kind = RecordedEvent::Kind;

// A kind needs its entry here to be written with a name and to be recognised when read; the
// array's size has to grow with it.
constexpr std::array<std::pair<Kind, std::string_view>, 6> kKindNames = {{
    {Kind::key, "key"},
    {Kind::type, "type"},
    {Kind::year, "year"},
    {Kind::exists, "exists"},
    {Kind::load, "load"},
    {Kind::save, "save"},
}};

// The latest time an event may have: over 30,000 years of play, and far
// enough from the end of a 64-bit count that no clock adding to it can
// overflow.
constexpr long long kLatestTime = 1'000'000'000'000'000LL;

// The longest name a save or load takes.
constexpr std::size_t kLongestName = 255;

// The most one line may hold: twice the longest line the game writes, a
// load of the longest name a load takes with four files in hex, each a
// byte longer than a save's (a load reads that much of a longer file).
std::size_t longestLine() {
    const std::size_t files =
        kGlobalsFileSize + kPlanetsFileSize + playersFileSize(kMaxHumans) + kSightingsFileSize + 4;
    // An escaped byte takes three characters, so a name of 255 bytes may need 765, and each file
    // byte takes two hex digits.
    return 2 * (64 + 3 * kLongestName + 2 * files + 4);
}

constexpr std::array<std::pair<FileProblem, std::string_view>, 5> kProblemNames = {{
    {FileProblem::none, "ok"},
    {FileProblem::missing, "missing"},
    {FileProblem::noPermission, "no-permission"},
    {FileProblem::diskFull, "disk-full"},
    {FileProblem::failed, "failed"},
}};

std::string_view problemName(FileProblem problem) {
    for (auto [p, n] : kProblemNames)
        if (p == problem) return n;
    // Reached only by a value the table lacks; the word still reads back as a failure.
    return "failed";
}

std::string hexByte(std::uint8_t b) {
    // Room for the percent sign, two digits and the closing zero: a space becomes "%20".
    char buf[4];
    std::snprintf(buf, sizeof buf, "%%%02X", b);
    return buf;
}

std::string keyToken(KeyPress key) {
    // Extended keys are written by name, or as "@" and the decimal code when they have none. A
    // plain key stands for itself if it is printable and not "%", which starts an escape; the
    // others, space included, become %XX.
    if (key.extended) {
        std::string name = extendedKeyName(key.code);
        return name.empty() ? joined({"@", std::to_string(key.code)}) : name;
    }
    if (key.code > 0x20 && key.code < 0x7F && key.code != '%')
        return std::string(1, static_cast<char>(key.code));
    return hexByte(key.code);
}

std::string nameTokenOf(std::string_view name) {
    // An empty field would vanish between two spaces, so "-" stands for the empty name. A real "-"
    // is therefore escaped too: the name "-" becomes "%2D", and "a b" becomes "a%20b".
    if (name.empty()) return "-";
    std::string out;
    for (char c : name) {
        auto b = static_cast<std::uint8_t>(c);
        if (b > 0x20 && b < 0x7F && b != '%' && b != '-')
            out += c;
        else
            out += hexByte(b);
    }
    return out;
}

std::string hexBytes(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    // Like an empty name, an empty file needs a visible "-" to keep its place in the line.
    return out.empty() ? "-" : out;
}

// Takes the fields of one line in order. It holds only a view, and the words it returns point into
// the same text, so the line must outlive them both.
class LineParser {
public:
    LineParser(std::string_view line, int number) : rest_(line), number_(number) {}

    [[noreturn]] void fail(const std::string& what) const {
        throw RecordingError(joined({"damaged recording: line ", std::to_string(number_), ": ", what}));
    }

    std::string_view word() {
        while (!rest_.empty() && rest_.front() == ' ') rest_.remove_prefix(1);
        std::size_t end = rest_.find(' ');
        std::string_view w = rest_.substr(0, end);
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end);
        // Running out of fields is an error here; a caller for whom a field is optional asks
        // done() first.
        if (w.empty()) fail("a field is missing");
        return w;
    }

    bool done() {
        while (!rest_.empty() && rest_.front() == ' ') rest_.remove_prefix(1);
        return rest_.empty();
    }

    template <typename T>
    T number(std::string_view w, int base = 10) const {
        T value{};
        auto [end, error] = std::from_chars(w.data(), w.data() + w.size(), value, base);
        // The whole word must be used up: from_chars stops at the first character that does not
        // fit, so "12x" would otherwise pass as 12. Values out of range for T, empty words and a
        // leading plus sign are refused as well.
        if (error != std::errc() || end != w.data() + w.size()) fail(joined({"'", w, "' is not a number"}));
        return value;
    }

    std::uint8_t hexPair(std::string_view w, std::size_t at) const {
        // Here "at" is the place just after the percent sign: in "ab%4" it is 3, and 3 + 2 goes
        // past the 4 characters.
        if (at + 2 > w.size()) fail(joined({"a %XX is cut short in '", w, "'"}));
        return number<std::uint8_t>(w.substr(at, 2), 16);
    }

    KeyPress key(std::string_view w) const {
        // The length is tested first, so a lone "@" is the plain key and not the start of a code
        // such as "@65". Words from word() are never empty, which makes w[0] valid below.
        if (w.size() == 1) return {static_cast<std::uint8_t>(w[0]), false};
        if (w.size() == 3 && w[0] == '%') return {hexPair(w, 1), false};
        if (w[0] == '@') {
            int code = number<int>(w.substr(1));
            if (code < 0 || code > 255) fail(joined({"no key ", w}));
            return {static_cast<std::uint8_t>(code), true};
        }
        if (std::optional<std::uint8_t> named = namedKeyScan(w)) return {*named, true};
        fail(joined({"no key '", w, "'"}));
    }

    std::string name(std::string_view w) const {
        if (w == "-") return "";
        std::string out;
        for (std::size_t i = 0; i < w.size(); ++i) {
            if (w[i] == '%') {
                out += static_cast<char>(hexPair(w, i + 1));
                // With the loop's own step this passes the whole escape: in "a%20b" the index goes
                // from 1 to 4.
                i += 2;
            } else {
                out += w[i];
            }
        }
        return out;
    }

    // A saved game's name. A longer one than the game takes could be
    // written out again (every byte escaped) longer than a line may be.
    std::string fileName(std::string_view w) const {
        // The limit applies to the decoded name, so a token of up to 765 characters can still be
        // accepted.
        std::string out = name(w);
        if (out.size() > kLongestName)
            fail(joined({"a name longer than ", std::to_string(kLongestName), " bytes"}));
        return out;
    }

    // Returns nothing for a word that is no outcome, and leaves it to the caller whether that is
    // an error (a save) or file bytes (a load).
    std::optional<FileProblem> problem(std::string_view w) const {
        for (auto [p, n] : kProblemNames)
            if (n == w) return p;
        return std::nullopt;
    }

    std::vector<std::uint8_t> bytes(std::string_view w) const {
        if (w == "-") return {};
        if (w.size() % 2 != 0) fail("file bytes of odd length");
        std::vector<std::uint8_t> out;
        out.reserve(w.size() / 2);
        for (std::size_t i = 0; i < w.size(); i += 2) out.push_back(number<std::uint8_t>(w.substr(i, 2), 16));
        return out;
    }

private:
    std::string_view rest_;
    int number_;
};

RecordingHeader parseHeader(std::string_view line) {
    LineParser p(line, 1);
    // The first word must equal the magic as a whole: a longer word that merely begins with it
    // passes the first test but not the last.
    if (line.substr(0, kRecordingMagic.size()) != kRecordingMagic || p.done() || p.word() != kRecordingMagic)
        throw RecordingError("not a recording of this game (its first line is not a recording header)");
    RecordingHeader h;
    h.version = p.number<int>(p.word());
    // Tested before the other fields are read, so a newer format is reported as such and not as
    // damage.
    if (h.version > kRecordingVersion) {
        throw RecordingError("the recording is from a newer version of the game (format " +
                             std::to_string(h.version) + "; this game plays format " +
                             std::to_string(kRecordingVersion) + " and older)");
    }
    if (h.version < 1) p.fail(joined({"no format version ", std::to_string(h.version)}));
    bool haveSeed = false;
    // The fields may come in any order, and a repeated one replaces the earlier value. Only the
    // seed is required.
    while (!p.done()) {
        std::string_view w = p.word();
        if (w.starts_with("seed=")) {
            h.seed = p.number<std::uint64_t>(w.substr(5));
            haveSeed = true;
        } else if (w.starts_with("game=")) {
            h.gameVersion = std::string(w.substr(5));
        } else if (w == "muted") {
            h.muted = true;
        }  // other fields are for the reader
    }
    if (!haveSeed) p.fail("the header has no seed");
    return h;
}

// Appends the events of one line; `text` gives several.
void parseEvent(std::string_view line, int number, std::vector<RecordedEvent>& out) {
    // Nothing is appended until the fields have been parsed, so a line that throws leaves the list
    // as it was; parseRecording relies on this when it drops a cut last line.
    LineParser p(line, number);
    RecordedEvent e;
    e.ms = p.number<long long>(p.word());
    if (e.ms < 0) p.fail("a negative time");
    if (e.ms > kLatestTime) p.fail("a time later than any game's");
    std::string_view kind = p.word();
    if (kind == "text") {
        // A whole typed line for scripts: its keys, then Enter.
        std::string text = p.done() ? std::string() : p.name(p.word());
        e.kind = Kind::type;
        // "1500 text hi" gives three events, h, i and Enter, all at 1500 ms; "text" alone gives
        // just Enter.
        for (char c : text) {
            e.key = {static_cast<std::uint8_t>(c), false};
            out.push_back(e);
        }
        e.key = {kEnter, false};
        out.push_back(e);
        return;
    }
    bool known = false;
    for (auto [k, n] : kKindNames) {
        if (n == kind) {
            e.kind = k;
            known = true;
        }
    }
    if (!known) p.fail(joined({"no event '", kind, "'"}));
    switch (e.kind) {
        case Kind::key:
        case Kind::type:
            e.key = p.key(p.word());
            break;
        case Kind::year:
            e.year = p.number<int>(p.word());
            e.checksum = p.number<std::uint64_t>(p.word(), 16);
            break;
        case Kind::exists: {
            e.name = p.fileName(p.word());
            std::string_view answer = p.word();
            if (answer != "yes" && answer != "no") p.fail(joined({"'", answer, "' is not yes or no"}));
            e.found = answer == "yes";
            break;
        }
        case Kind::save: {
            e.name = p.fileName(p.word());
            std::string_view answer = p.word();
            auto problem = p.problem(answer);
            if (!problem) p.fail(joined({"'", answer, "' is not how a save went"}));
            e.problem = *problem;
            break;
        }
        case Kind::load: {
            e.name = p.fileName(p.word());
            std::string_view first = p.word();
            auto problem = p.problem(first);
            // The fourth field is either a failure word or the first file. They cannot be
            // confused, since each failure word has letters that are not hex digits. An "ok" falls
            // through to bytes() and is refused there.
            if (problem && *problem != FileProblem::none) {
                e.problem = *problem;
            } else {
                e.files[0] = p.bytes(first);
                for (std::size_t i = 1; i < 4; ++i) e.files[i] = p.bytes(p.word());
            }
            break;
        }
    }
    if (!p.done()) p.fail("more fields than its event has");
    out.push_back(std::move(e));
}

}  // namespace

// The parts are only views, so temporaries such as std::to_string(...) may be passed: they live
// until the full expression with the call ends.
std::string joined(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view part : parts) out.append(part);
    return out;
}

std::string formatHeader(const RecordingHeader& header) {
    // The game version is written unescaped and must be a single word, as parseHeader ends it at
    // the first space.
    return joined({kRecordingMagic, " ", std::to_string(header.version), " seed=",
                   std::to_string(header.seed), " game=", header.gameVersion, header.muted ? " muted" : ""});
}

std::string formatEvent(const RecordedEvent& e) {
    std::string out = std::to_string(e.ms) + " ";
    for (auto [k, n] : kKindNames)
        if (k == e.kind) out += n;
    switch (e.kind) {
        case Kind::key:
        case Kind::type:
            return joined({out, " ", keyToken(e.key)});
        case Kind::year: {
            char sum[20];
            // Padded to 16 digits, so a checksum of 255 reads 00000000000000ff; with the closing
            // zero it needs 17 of the 20 bytes.
            std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(e.checksum));
            return joined({out, " ", std::to_string(e.year), " ", sum});
        }
        case Kind::exists:
            return joined({out, " ", nameTokenOf(e.name), e.found ? " yes" : " no"});
        case Kind::save:
            return joined({out, " ", nameTokenOf(e.name), " ", problemName(e.problem)});
        case Kind::load:
            out += ' ';
            out += nameTokenOf(e.name);
            // A failed load has one word here in place of the four file fields, which is how
            // parseEvent tells them apart.
            if (e.problem != FileProblem::none) return joined({out, " ", problemName(e.problem)});
            for (const auto& file : e.files) {
                out += ' ';
                out += hexBytes(file);
            }
            return out;
    }
    return out;
}

// One byte more than the longest line, for the zero that getline adds.
RecordingLines::RecordingLines(std::istream& in) : in_(in), buffer_(longestLine() + 1) {}

// The view returned points into buffer_ and holds only until the next call. cutShort is set when
// the line ended with the stream and not with a newline.
std::optional<std::string_view> RecordingLines::next(bool& cutShort) {
    if (!in_.good()) return std::nullopt;
    ++number_;
    in_.getline(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    auto got = static_cast<std::size_t>(in_.gcount());
    if (in_.bad()) throw RecordingError("the recording cannot be read");
    // Failure without end of stream means the buffer filled before a newline came, so an overlong
    // line is refused without being read whole.
    if (in_.fail() && !in_.eof()) {
        throw RecordingError(joined({"damaged recording: line ", std::to_string(number_),
                                     " is longer than any line of a recording (over ",
                                     std::to_string(buffer_.size() - 1), " bytes)"}));
    }
    offset_ += got;
    cutShort = in_.eof();
    if (cutShort && got == 0) return std::nullopt;
    // gcount includes the newline, which is not stored: "abc" with its newline counts 4 and gives
    // 3 characters, while at the end of the stream it counts 3.
    return std::string_view(buffer_.data(), cutShort ? got : got - 1);
}

std::string nameToken(std::string_view name) { return nameTokenOf(name); }

std::optional<std::string> nameFromToken(std::string_view token) {
    try {
        // The line number is a dummy, as the error text is thrown away.
        LineParser p(token, 0);
        return p.name(token);
    } catch (const RecordingError&) {
        return std::nullopt;
    }
}

RecordingHeader parseRecordingHeader(std::string_view line) { return parseHeader(line); }

Recording parseRecording(std::istream& in) {
    Recording r;
    RecordingLines lines(in);
    bool cutShort = false;
    std::optional<std::string_view> first = lines.next(cutShort);
    if (!first) throw RecordingError("the recording is empty");
    r.header = parseHeader(*first);
    while (std::optional<std::string_view> next = lines.next(cutShort)) {
        std::string_view line = *next;
        int number = lines.number();
        // Lets files with CRLF line ends be read; a line holding only the CR is then skipped as
        // empty.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        try {
            parseEvent(line, number, r.events);
        } catch (const RecordingError&) {
            // Only a last line without its newline may be malformed, as when writing broke off in
            // the middle of it; it is dropped. If it still parses, its event is kept.
            if (!cutShort) throw;
        }
    }
    return r;
}

}  // namespace nebula
