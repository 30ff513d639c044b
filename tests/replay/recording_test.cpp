/*
 * Checks the text form of a recording in both directions and at its limits. Events and headers are
 * formatted to lines, joined with newlines and parsed back, and the result is compared with what
 * went in; other tests hand the parser lines written by hand. parse() puts a string through
 * parseRecording by way of a stream, and errorOf() turns a refusal into its message so that a
 * piece of it can be looked for. LongLine makes its bytes as they are asked for, which shows how
 * far the parser read before it gave up.
 */
#include "replay/recording.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <sstream>
#include <streambuf>

#include "core/key_names.h"

namespace nebula {
namespace {

using Kind = RecordedEvent::Kind;

RecordedEvent keyEvent(Kind kind, long long ms, KeyPress key) {
    RecordedEvent e;
    e.kind = kind;
    e.ms = ms;
    e.key = key;
    return e;
}

Recording parse(const std::string& text) {
    std::istringstream in(text);
    return parseRecording(in);
}

// A text that parses gives "(no error)", which holds none of the pieces the tests look for, so a
// refusal that does not come shows as a failed search.
std::string errorOf(const std::string& text) {
    try {
        parse(text);
    } catch (const RecordingError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(Recording, EveryEventReadsBackAsWritten) {
    std::vector<RecordedEvent> events;
    // Space, percent and the dash have a meaning in a line: they part fields, start an escape and
    // stand for an empty field. As typed keys they try the escaping; 0 and 0xFF are the ends of a
    // byte.
    for (int code :
         std::initializer_list<int>{0, ' ', '%', '-', 'Y', '7', kEnter, kEscape, kBackspace, 0xB3, 0xFF})
        events.push_back(keyEvent(Kind::type, 12, {static_cast<std::uint8_t>(code), false}));
    for (int code : std::initializer_list<int>{scan::kF1, scan::kF10, scan::kF12, scan::kAltQ, scan::kAltS,
                                               scan::kUp, 0, 200, 255})
        events.push_back(keyEvent(Kind::key, 40, {static_cast<std::uint8_t>(code), true}));
    RecordedEvent year;
    year.kind = Kind::year;
    year.ms = 1'000'000'000'000LL;
    year.year = 2903;
    // The top bit is set, so the value is above the largest signed 64-bit number and would be lost
    // by a reader that went through a signed type.
    year.checksum = 0xFEDCBA9876543210ULL;
    events.push_back(year);
    // An empty name would vanish between two spaces and needs a mark of its own, which the name
    // "-" must not be taken for. The lengths are 0, 1, 3, 3 and 6, so found is no, yes, yes, yes,
    // no and both words are read back.
    for (std::string name : {"", "-", "A B", "50%", "\xB3\x01NAME"}) {
        RecordedEvent look;
        look.kind = Kind::exists;
        look.name = name;
        look.found = name.size() % 2 == 1;
        events.push_back(look);
    }
    for (FileProblem problem : {FileProblem::none, FileProblem::missing, FileProblem::noPermission,
                                FileProblem::diskFull, FileProblem::failed}) {
        RecordedEvent save;
        save.kind = Kind::save;
        save.name = "GAME";
        save.problem = problem;
        events.push_back(save);
        RecordedEvent load = save;
        load.kind = Kind::load;
        // A load that failed has its problem on the line in place of the files, so only the one
        // that went well gets bytes. The second file is empty and must come back empty without
        // shifting the ones after it.
        if (problem == FileProblem::none)
            load.files = SaveFileBytes{{{0, 1, 0xAB}, {}, {0xFF}, {0x10, 0x20}}};
        events.push_back(load);
    }

    // The seed is 2 to the 64th less 1, the largest value an unsigned 64-bit number holds.
    RecordingHeader header{1, 18446744073709551615ULL, "9.99", true};
    std::string text = formatHeader(header) + "\n";
    for (const RecordedEvent& e : events) text += formatEvent(e) + "\n";
    Recording back = parse(text);
    EXPECT_EQ(back.header.seed, header.seed);
    EXPECT_EQ(back.header.gameVersion, "9.99");
    EXPECT_TRUE(back.header.muted);
    // Stops on a wrong count, since the loop below uses the positions of events to index
    // back.events.
    ASSERT_EQ(back.events.size(), events.size()) << text;
    for (std::size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(back.events[i], events[i]) << "event " << i << ": " << formatEvent(events[i]);
}

TEST(Recording, LinesAreReadableAndScriptsMayTypeWholeLines) {
    EXPECT_EQ(formatEvent(keyEvent(Kind::key, 5, {scan::kF1, true})), "5 key F1");
    EXPECT_EQ(formatEvent(keyEvent(Kind::type, 6, {kEnter, false})), "6 type %0D");
    EXPECT_EQ(formatEvent(keyEvent(Kind::key, 7, {scan::kAltQ, true})), "7 key ALT-Q");

    // The unknown header field, the note and the blank line are passed over without an error and
    // give no event.
    Recording r = parse(
        "NEBULA-DOMINATION-RECORDING 1 seed=9 later=field\n"
        "# a note\n"
        "\n"
        "100 text AB%20C\n"
        "200 text\n");
    std::string typed;
    for (const RecordedEvent& e : r.events) {
        EXPECT_EQ(e.kind, Kind::type);
        typed += static_cast<char>(e.key.code);
    }
    // The first text line gives five events, A, B, a space, C and the Enter the parser adds; the
    // second has no text and gives its Enter alone.
    EXPECT_EQ(typed, "AB C\r\r");
    EXPECT_EQ(r.events.front().ms, 100);
    EXPECT_EQ(r.events.back().ms, 200);
}

TEST(Recording, ExtendedKeysAreWrittenByTheirNames) {
    std::set<std::string> names;
    // The counter is an int because a byte would wrap from 255 to 0 and the loop would not end.
    for (int code = 0; code <= 255; ++code) {
        KeyPress key{static_cast<std::uint8_t>(code), true};
        std::string line = formatEvent(keyEvent(Kind::key, 1, key));
        std::string token = line.substr(std::string("1 key ").size());
        std::string name = extendedKeyName(key.code);
        EXPECT_EQ(token, name.empty() ? "@" + std::to_string(code) : name) << code;
        // insert reports false for a name already in the set; two codes under one name could not
        // both be read back.
        EXPECT_TRUE(name.empty() || names.insert(name).second) << name << " names two keys";
        Recording back = parse("NEBULA-DOMINATION-RECORDING 1 seed=3\n" + line + "\n");
        ASSERT_EQ(back.events.size(), 1u) << line;
        EXPECT_EQ(back.events[0].key, key) << line;
    }
    // Every name of the table, and Alt with every letter, has its key.
    EXPECT_EQ(names.size(), kNamedKeys.size() + 26);
    for (const NamedKey& k : kNamedKeys) EXPECT_EQ(namedKeyScan(k.name), k.scan) << k.name;
    EXPECT_EQ(namedKeyScan("ALT-S"), scan::kAltS);
    // Case matters, ALT- takes a single capital letter, and @59 is how a line writes a code that
    // has no name, not a name itself.
    for (std::string_view word : {"f1", "Alt-S", "ALT-", "ALT-SS", "ALT-1", "F13", "@59", ""})
        EXPECT_FALSE(namedKeyScan(word).has_value()) << word;
}

// The two times next to 2 to the 63rd are refused for different reasons: 9223372036854775807 still
// fits a signed 64-bit number and is only too late, while one more does not fit and counts as not
// a number.
TEST(Recording, RefusesWhatItCannotPlayAndSaysWhy) {
    const std::string head = "NEBULA-DOMINATION-RECORDING 1 seed=3\n";
    struct Case {
        std::string text;
        std::string says;
    } cases[] = {
        {"", "empty"},
        {"hello\n", "not a recording"},
        {"NEBULA-DOMINATION-RECORDING 2 seed=3\n", "newer version"},
        {"NEBULA-DOMINATION-RECORDING 1 game=4\n", "no seed"},
        {"NEBULA-DOMINATION-RECORDING 1 seed=x\n", "line 1"},
        {head + "10 key 13\n", "line 2: no key '13'"},
        {head + "10 key Y\n20 jump Y\n", "line 3: no event 'jump'"},
        {head + "10 key\n20 key Y\n", "line 2: a field is missing"},
        {head + "-5 key Y\n", "negative time"},
        {head + "1000000000000001 key Y\n", "line 2: a time later than any game's"},
        {head + "9223372036854775807 key Y\n", "line 2: a time later than any game's"},
        {head + "9223372036854775808 key Y\n", "not a number"},
        {head + "10 year 2800 zz\n", "not a number"},
        {head + "10 exists NAME maybe\n", "not yes or no"},
        {head + "10 save NAME maybe\n", "not how a save went"},
        {head + "10 load NAME 00 11\n", "a field is missing"},
        {head + "10 load NAME 0 - - -\n", "odd length"},
        {head + "10 key Y Y\n", "more fields"},
        {head + "10 type %2\n20 key Y\n", "line 2"},
        // Longer than a save takes: written out again, escaped, it could
        // not be read back.
        {head + "10 exists " + std::string(256, '\x01') + " yes\n", "line 2: a name longer than 255 bytes"},
        {head + "10 save " + std::string(256, 'A') + " ok\n", "a name longer than 255 bytes"},
        {head + "10 load " + std::string(256, 'A') + " missing\n", "a name longer than 255 bytes"},
    };
    for (const Case& c : cases) EXPECT_NE(errorOf(c.text).find(c.says), std::string::npos) << c.text;
}

// A recording with a line of `length` bytes after its header, made as it
// is read; `served` counts the bytes read.
class LongLine : public std::streambuf {
public:
    explicit LongLine(std::size_t length) : length_(length) {}
    std::size_t served = 0;

protected:
    // The stream calls this when it has used up the chunk; eof comes once served has reached the
    // header, the long line and its newline.
    int_type underflow() override {
        const std::string head = "NEBULA-DOMINATION-RECORDING 1 seed=1\n0 text ";
        const std::size_t total = head.size() + length_ + 1;
        if (served >= total) return traits_type::eof();
        std::size_t n = std::min(chunk_.size(), total - served);
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t at = served + i;
            // With length_ 3, total is head.size() + 4: the three positions after the header give
            // 'A', and the last, where at + 1 equals total, gives the newline.
            chunk_[i] = at < head.size() ? head[at] : at + 1 < total ? 'A' : '\n';
        }
        served += n;
        setg(chunk_.data(), chunk_.data(), chunk_.data() + n);
        return traits_type::to_int_type(chunk_[0]);
    }

private:
    std::size_t length_;
    std::array<char, 4096> chunk_{};
};

TEST(Recording, ALineLongerThanAnyTheGameWritesIsRefusedBeforeItIsReadWhole) {
    LongLine tenMegabytes(10 << 20);
    std::istream in(&tenMegabytes);
    std::string error = "(no error)";
    try {
        parseRecording(in);
    } catch (const RecordingError& e) {
        error = e.what();
    }
    EXPECT_NE(error.find("line 2 is longer than any line of a recording"), std::string::npos) << error;
    // Bytes are served 4096 at a time, so the bound, a tenth of the line, leaves wide room for
    // reading ahead.
    EXPECT_LT(tenMegabytes.served, 1u << 20) << "the long line was read on";

    // The longest line the game writes still reads: the longest name a
    // load takes, every byte escaped, and four files each a byte too long.
    RecordedEvent load;
    load.kind = Kind::load;
    // The latest time the parser takes; one millisecond more is refused.
    load.ms = 1'000'000'000'000'000LL;
    // Each % is written as three characters, so the name alone takes 765.
    load.name = std::string(255, '%');
    const std::size_t sizes[4] = {kGlobalsFileSize, kPlanetsFileSize, playersFileSize(kMaxHumans),
                                  kSightingsFileSize};
    for (std::size_t k = 0; k < 4; ++k) load.files[k].assign(sizes[k] + 1, 0xFF);
    Recording r = parse("NEBULA-DOMINATION-RECORDING 1 seed=1\n" + formatEvent(load) + "\n");
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0], load);
}

TEST(Recording, ALastLineCutShortIsLeftOut) {
    // The word of the cut line is no event, yet it is dropped in silence, where on a line ended by
    // a newline it would be refused.
    Recording r = parse("NEBULA-DOMINATION-RECORDING 1 seed=3\n10 key Y\n20 ty");
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].key.code, 'Y');
    // A whole last line without its newline still counts.
    EXPECT_EQ(parse("NEBULA-DOMINATION-RECORDING 1 seed=3\n10 key Y\n20 key N").events.size(), 2u);
}

}  // namespace
}  // namespace nebula
