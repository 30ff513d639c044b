/*
 * Turns the game's text changes into lines on one descriptor and hands it keys read from another.
 * Changes of text and the map pass through the LineWriter and what it has to say is written at
 * once; a prompt is announced before a key is awaited and the key is reported to the writer
 * afterwards. Every wait also watches the signals' wake descriptor, so a stop or suspend request
 * is acted on between polls. The terminal's modes are changed on construction and given back on
 * suspension and destruction.
 */
#include "lines/lines_device.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "core/write_all.h"
#include "lines/line_writer.h"
#include "terminal/key_parser.h"

namespace nebula {

namespace {

// Ctrl-L: say the screen again.
constexpr std::uint8_t kRepeatKey = 12;

}  // namespace

// The signals, the clock and the speaker are borrowed and must outlive the device; the speaker may
// be null, so each use tests it.
struct LinesDevice::Impl {
    Impl(const LinesOptions& o, SignalWatcher& s, GameClock& c, Speaker* sp)
        : options(o), signals(s), clock(c), speaker(sp), parser(o.utf8), writer(o.utf8) {}

    LinesOptions options;
    SignalWatcher& signals;
    GameClock& clock;
    Speaker* speaker;
    KeyParser parser;
    LineWriter writer;
    // One read can bring several keys; those not yet asked for wait here, in order.
    std::deque<KeyPress> keys;
    int cursorColumn = 1;
    int cursorRow = 1;
    termios savedModes{};
    bool modesSaved = false;
    int suspendHooks = 0;
    int emergencyRestore = -1;
    bool inputEnded = false;  // a file or pipe came to its end

    void send();
    void takeInput();
    void giveBackInput();
    void checkSignals();
    std::optional<KeyPress> waitKey(std::optional<SteadyClock::time_point> deadline);
};

// What the writer has to say goes out at once, all of it.
void LinesDevice::Impl::send() {
    std::string bytes = writer.take();
    writeAll(options.output, bytes);
}

// A terminal's keys one by one, unechoed: the game echoes what it takes.
// The line ends, the output's processing and the signal keys stay as they
// are.
void LinesDevice::Impl::takeInput() {
    if (!isatty(options.input)) return;
    // Read once only: after a suspension the first reading serves again, so the raw modes are
    // never mistaken for the user's own.
    if (!modesSaved && tcgetattr(options.input, &savedModes) == 0) modesSaved = true;
    if (!modesSaved) return;
    termios raw = savedModes;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    // Without ICRNL, Enter arrives as 13 and not as 10; without IXON, Ctrl-S and Ctrl-Q arrive as
    // keys.
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(options.input, TCSADRAIN, &raw);
    signals.removeEmergencyRestore(emergencyRestore);
    emergencyRestore = signals.addEmergencyRestore(options.output, "\n", options.input, &savedModes);
}

void LinesDevice::Impl::giveBackInput() {
    signals.removeEmergencyRestore(emergencyRestore);
    emergencyRestore = -1;
    if (modesSaved) tcsetattr(options.input, TCSADRAIN, &savedModes);
}

void LinesDevice::Impl::checkSignals() {
    signals.throwIfStopped();
    signals.suspendIfAsked();
}

// Without a deadline this returns a key or throws, never nullopt; nextKey relies on that.
std::optional<KeyPress> LinesDevice::Impl::waitKey(std::optional<SteadyClock::time_point> deadline) {
    // A wait for the player lets the speaker rest once the tones are over.
    if (speaker && !deadline) speaker->startWait();
    for (bool first = true; keys.empty(); first = false) {
        checkSignals();
        // The end of the input ends the game only when it waits for a key;
        // a look for keys during a pause finds none.
        if (inputEnded) {
            if (deadline) return std::nullopt;
            throw InputClosed("the input has ended", 1);
        }
        // A deadline already past still gets one poll with a timeout of 0, so a key that is
        // waiting is found even in a pause of no length.
        if (deadline && !first && SteadyClock::now() >= *deadline) return std::nullopt;
        // An Escape may be a key of its own or the start of a sequence: unfinished bytes get up to
        // 40 ms for the rest to come, then are flushed as they stand.
        int escapeTimeout = parser.pending() ? 40 : -1;
        int rest = speaker ? speaker->millisecondsToRest() : -1;
        int left = -1;
        // At least 1 ms while time is left: a timeout rounded down to 0 would make the loop spin.
        if (deadline) left = SteadyClock::now() >= *deadline ? 0 : std::max(1, millisecondsUntil(*deadline));
        pollfd fds[2] = {{options.input, POLLIN, 0}, {signals.wakeDescriptor(), POLLIN, 0}};
        int ready = poll(fds, 2, earliestTimeout({escapeTimeout, rest, left}));
        if (ready < 0 && errno != EINTR) throw InputClosed("cannot read the keyboard");
        if (fds[1].revents & POLLIN) signals.drain();
        checkSignals();
        std::vector<KeyPress> out;
        if (ready == 0) {
            if (speaker) speaker->restIfDue();
            if (parser.pending() && escapeTimeout >= 0) parser.flushPending(out);
        } else if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buf[256];
            ssize_t n = ::read(options.input, buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                // Keys completed here are still handed out; the end is acted on only once the
                // queue is empty.
                parser.flushPending(out);
                inputEnded = true;
            }
            if (n > 0) parser.feed(std::string_view(buf, static_cast<std::size_t>(n)), out);
        }
        for (const KeyPress& key : out) {
            // The repeat key is answered here and never reaches the game, so the wait goes on.
            if (!key.extended && key.code == kRepeatKey) {
                writer.sayAll();
                send();
            } else {
                keys.push_back(key);
            }
        }
    }
    KeyPress key = keys.front();
    keys.pop_front();
    clock.keyTaken();
    return key;
}

LinesDevice::LinesDevice(const LinesOptions& options, SignalWatcher& signals, GameClock& clock,
                         Speaker* speaker)
    : impl_(std::make_unique<Impl>(options, signals, clock, speaker)) {
    impl_->takeInput();
    impl_->suspendHooks =
        signals.addSuspendHooks([this] { impl_->giveBackInput(); }, [this] { impl_->takeInput(); });
}

LinesDevice::~LinesDevice() {
    Impl& m = *impl_;
    m.writer.lineEnded();
    m.send();
    // The hooks go first, or a later resume could make the terminal raw again.
    m.signals.removeSuspendHooks(m.suspendHooks);
    m.giveBackInput();
}

// The cells are not needed, as texts come through textChanged; the cursor is kept for the next
// prompt.
void LinesDevice::present(const Screen&, int cursorColumn, int cursorRow) {
    impl_->checkSignals();
    impl_->cursorColumn = cursorColumn;
    impl_->cursorRow = cursorRow;
}

KeyPress LinesDevice::nextKey(Read what) {
    Impl& m = *impl_;
    m.writer.waiting(what, m.cursorColumn, m.cursorRow);
    m.send();
    KeyPress key = *m.waitKey(std::nullopt);
    m.writer.keyTaken(what, key);
    m.send();
    return key;
}

// Says the same as nextKey for a key already known, without reading the input.
void LinesDevice::answered(Read what, KeyPress key) {
    Impl& m = *impl_;
    m.writer.waiting(what, m.cursorColumn, m.cursorRow);
    m.writer.keyTaken(what, key);
    m.send();
}

std::optional<KeyPress> LinesDevice::keyWithin(int milliseconds) {
    impl_->send();
    return impl_->waitKey(impl_->clock.advance(milliseconds));
}

// Keys typed meanwhile stay unread in the input. A signal cuts the poll short, but the deadline is
// fixed, so the pause grows no longer.
void LinesDevice::pause(int milliseconds) {
    Impl& m = *impl_;
    m.send();
    const auto deadline = m.clock.advance(milliseconds);
    for (;;) {
        m.checkSignals();
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) break;
        pollfd fd{m.signals.wakeDescriptor(), POLLIN, 0};
        // 1250000 microseconds left become 1 s and 250000000 ns.
        timespec ts{static_cast<time_t>(left.count() / 1000000),
                    static_cast<long>((left.count() % 1000000) * 1000)};
        if (ppoll(&fd, 1, &ts, nullptr) > 0 && (fd.revents & POLLIN)) m.signals.drain();
    }
}

void LinesDevice::setTone(int hertz) {
    if (impl_->speaker) impl_->speaker->setTone(hertz);
}

void LinesDevice::textChanged(const TextChange& change) {
    impl_->writer.change(change);
    impl_->send();
}

void LinesDevice::mapShown(const MapView& map) {
    impl_->writer.map(map);
    impl_->send();
}

void LinesDevice::legendShown(const Legend& legend) { impl_->writer.legend(legend); }

}  // namespace nebula
