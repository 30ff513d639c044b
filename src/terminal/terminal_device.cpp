// The console's device on a real terminal: it takes the terminal (raw
// keys, the full-screen mode) and gives it back as it was, waits for keys,
// pauses and signals, and writes the frames that the painter makes from the
// cells, each in one write. The capabilities come from terminfo
// (terminal_capabilities.h); input is read as raw bytes and turned into keys
// by KeyParser, so every escape sequence a terminal may send is understood.
#include "terminal/terminal_device.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/write_all.h"
#include "terminal/key_parser.h"
#include "terminal/line_speed.h"
#include "terminal/link_pace.h"
#include "terminal/output_queue.h"
#include "terminal/terminal_capabilities.h"
#include "terminal/terminal_painter.h"

namespace nebula {

namespace {

// Ctrl-L: repaint the screen.
constexpr std::uint8_t kRedrawKey = 12;

// How long an escape waits for the rest of its sequence.
constexpr int kEscapeTimeoutMs = 40;

const TerminalOptions& requireTerminal(const TerminalOptions& options) {
    if (!isatty(options.input) || !isatty(options.output)) {
        throw std::runtime_error("needs a terminal: start it from a terminal window");
    }
    return options;
}

// The terminal has no blink of its own, or is the Linux console, which
// shows a blinking cell as a bright background: we blink ourselves.
bool blinksItself(const TerminalCapabilities& caps, const TerminalOptions& options) {
    std::string type = options.type;
    if (type.empty()) {
        const char* env = std::getenv("TERM");
        type = env ? env : "";
    }
    return caps.blink.empty() || type.starts_with("linux");
}

// Inside GNU screen, erased cells take screen's default background
// whatever its TERM says about bce: blanks are written instead. STY names
// the session of the process's own terminal ($TERM) only; another terminal
// is said to be inside screen by whoever handed it over.
bool erasesTrusted(const TerminalOptions& options) {
    if (options.untrustedErase) return false;
    return !options.type.empty() || std::getenv("STY") == nullptr;
}

// How long the start waits for the terminal to say where its cursor is.
constexpr int kWidthProbeMs = 150;
// On a link with a rate a pause goes down the line as filler, and the game
// wakes this much before the filler has all arrived to write the next
// frame behind it: a wake-up up to this late (a busy machine holds a
// process off its core for a few milliseconds now and then) still puts the
// frame on the player's screen on time. It is also as far as the game runs
// ahead of what the player has received.
constexpr auto kFillLead = std::chrono::milliseconds(6);

// COLORTERM says the terminal takes any RGB, not only the 256 colours.
bool takesAnyRgb() {
    const char* colourTerm = std::getenv("COLORTERM");
    return colourTerm != nullptr &&
           (std::strcmp(colourTerm, "truecolor") == 0 || std::strcmp(colourTerm, "24bit") == 0);
}

PaintOptions paintOptions(const TerminalOptions& options, const TerminalCapabilities& caps) {
    PaintOptions p;
    p.utf8 = options.utf8;
    p.softBlink = blinksItself(caps, options);
    p.palette = options.palette;
    p.trueColour = takesAnyRgb();
    p.trustErase = erasesTrusted(options);
    return p;
}

}  // namespace

void resetTerminalScreen(int output) {
    std::string out;
    try {
        Terminfo terminfo("", output);
        const TerminalCapabilities& caps = terminfo.caps();
        for (const std::string* cap : {&caps.resetModes, &caps.cursorVisible, &caps.exitFullScreen})
            Terminfo::append(out, *cap);
    } catch (const std::runtime_error&) {
        return;
    }
    out += "\r\n";
    [[maybe_unused]] auto n = ::write(output, out.data(), out.size());
}

bool localeIsUtf8() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

struct TerminalDevice::Impl {
    Impl(const TerminalOptions& o, SignalWatcher& s, GameClock& c, Speaker* sp)
        : options(o),
          signals(s),
          clock(c),
          speaker(sp),
          parser(o.utf8),
          terminfo(o.type, o.output),
          caps(terminfo.caps()),
          painter(terminfo, paintOptions(o, caps), blinker) {
        if (o.outputLimit > 0) queue.emplace(o.output, o.outputLimit);
    }

    TerminalOptions options;
    SignalWatcher& signals;
    GameClock& clock;
    Speaker* speaker;
    KeyParser parser;
    std::deque<KeyPress> keys;
    int suspendHooks = 0;
    int emergencyRestore = -1;

    Terminfo terminfo;
    const TerminalCapabilities& caps;
    Blinker blinker;
    TerminalPainter painter;
    termios savedModes{};
    bool modesSaved = false;
    bool entered = false;
    bool probePending = false;

    // The last frame the console presented.
    Screen cells{};
    int cursorColumn = 1;
    int cursorRow = 1;
    bool havePicture = false;
    bool lineRead = false;  // a line is being read: the cursor shows
    // A keyWithin() wait goes on into the next one: the blink and the
    // speaker's rest keep their times across them.
    bool waitingWithin = false;
    unsigned resizesSeen = 0;
    unsigned resumesSeen = 0;

    // The link to the player: where what was written is on its way.
    LinePace link;
    std::size_t bytesWritten = 0;
    // Output that never waits for the terminal (TerminalOptions::outputLimit).
    std::optional<OutputQueue> queue;
    // Settings change at once where output must not be waited for.
    int settingsWhen() const { return queue ? TCSANOW : TCSADRAIN; }

    // `what` is the pace trace's name for the bytes: 'w' a frame's, 'f' a
    // pause's filler (LinePace::fillUntil), which the pace's benchmark
    // counts as the line's time.
    void writeAll(const std::string& bytes, char what = 'w');
    SteadyClock::time_point outputReceivedAt() const;
    void note(char what, long long value = 0) const;
    void takeTerminal();
    void probeWidth();
    bool keep(std::vector<KeyPress>& typed);
    void giveBackTerminal();
    std::string leavingBytes() const;
    void readSize();
    void clearTerminal() { writeAll(painter.clear()); }
    void paint();
    void repaintAll();
    void waitUntilLargeEnough();
    void checkSignals();

    // The pieces of a wait for a key: its start, the poll's timeout, what
    // the poll brought, whether the watch ends it, and its end.
    void startWait(Read what, bool within);
    int waitTimeout(int escapeTimeout, std::optional<SteadyClock::time_point> deadline) const;
    void takeInput(int ready, const pollfd& input, int escapeTimeout);
    static bool watchEnds(WaitWatch& watch, const std::vector<pollfd>& fds);
    void endWait();
    // Ends a keyWithin() wait that no key ended.
    void endWaitWithin();
};

void TerminalDevice::Impl::writeAll(const std::string& bytes, char what) {
    if (bytes.empty()) return;
    note(what, static_cast<long long>(bytes.size()));
    // The bytes go out from now: a line carries nothing before it has it.
    // A frame written late (the game woke late from its pause, or drew for
    // a while) reaches the player late, and the next pause still lasts its
    // whole delay from there. Counting from the game's time instead would
    // take the lateness off the next pause: that frame would stay up for
    // less than its delay.
    if (link.slow()) link.wrote(bytes.size(), SteadyClock::now());
    bytesWritten += bytes.size();
    if (queue) {
        queue->write(bytes);
        return;
    }
    nebula::writeAll(options.output, bytes);
}

// When what we wrote has reached the player: the link's rate over what was
// written, or later while the kernel still holds bytes for a line it drives
// (TIOCOUTQ; a pseudo-terminal always says 0, the other end holds them).
SteadyClock::time_point TerminalDevice::Impl::outputReceivedAt() const {
    auto now = SteadyClock::now();
    if (!link.slow()) return link.receivedAt(now);
    int queued = 0;
    if (ioctl(options.output, TIOCOUTQ, &queued) != 0 || queued < 0) queued = 0;
    return link.receivedAt(now, static_cast<std::size_t>(queued));
}

// One line of the pace trace: what, when (microseconds of the steady
// clock), the bytes written before it, and its value (a write's length, a
// pause's milliseconds).
void TerminalDevice::Impl::note(char what, long long value) const {
    if (options.paceTrace < 0) return;
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now().time_since_epoch()).count();
    dprintf(options.paceTrace, "%c %lld %zu %lld\n", what, static_cast<long long>(us), bytesWritten, value);
}

// Raw keys (no echo, no line editing, no flow control: Ctrl-S and Ctrl-Q
// are keys like any other), the full-screen mode, no cursor, a clear screen.
void TerminalDevice::Impl::takeTerminal() {
    if (!modesSaved && tcgetattr(options.input, &savedModes) == 0) modesSaved = true;
    if (modesSaved) {
        termios raw = savedModes;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
        raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(options.input, settingsWhen(), &raw);
    }
    signals.removeEmergencyRestore(emergencyRestore);
    emergencyRestore = signals.addEmergencyRestore(options.output, leavingBytes(), options.input,
                                                   modesSaved ? &savedModes : nullptr);
    writeAll(painter.enter());
    if (std::exchange(probePending, false)) probeWidth();
    entered = true;
    resumesSeen = signals.resumes();
    readSize();
    clearTerminal();
}

// Whether the terminal draws an ambiguous-width character two columns
// wide: one box character is written on the second row, and the terminal
// asked where the cursor went. The clear that follows takes it away. Keys
// typed meanwhile are kept; an answer that comes too late is dropped by the
// parser (a report of row 2 is no key).
void TerminalDevice::Impl::probeWidth() {
    std::string ask;
    terminfo.appendParam(ask, caps.cursorAddress, 1, 0);
    ask += "\u2500\033[6n";
    writeAll(ask);
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kWidthProbeMs);
    std::optional<int> column;
    std::vector<KeyPress> typed;
    while (!column) {
        pollfd fd{options.input, POLLIN, 0};
        const int ready = poll(&fd, 1, std::max(0, millisecondsUntil(deadline)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || !(fd.revents & POLLIN)) break;
        char buf[256];
        const ssize_t n = ::read(options.input, buf, sizeof buf);
        if (n <= 0) break;  // the terminal went away: the next read says so
        parser.feed(std::string_view(buf, static_cast<std::size_t>(n)), typed);
        column = parser.takeCursorReport();
    }
    keep(typed);
    if (column == 3) painter.useNarrowForms();
}

// Keys typed, but Ctrl-L, which repaints the whole screen, as in most
// terminal programs; the game never sees it. True when it was typed.
bool TerminalDevice::Impl::keep(std::vector<KeyPress>& typed) {
    bool repaint = false;
    for (const KeyPress& key : typed) {
        if (!key.extended && key.code == kRedrawKey) {
            repaint = true;
        } else {
            keys.push_back(key);
        }
    }
    return repaint;
}

// What leaves the game's screen: plain attributes, a clear screen, the
// cursor shown, the full-screen mode off.
std::string TerminalDevice::Impl::leavingBytes() const {
    std::string out;
    for (const std::string* cap :
         {&caps.resetModes, &caps.clearScreen, &caps.cursorVisible, &caps.exitFullScreen})
        Terminfo::append(out, *cap);
    return out;
}

void TerminalDevice::Impl::giveBackTerminal() {
    if (!entered) return;
    entered = false;
    signals.removeEmergencyRestore(emergencyRestore);
    emergencyRestore = -1;
    if (queue) queue->discard();
    writeAll(leavingBytes());
    if (modesSaved) tcsetattr(options.input, settingsWhen(), &savedModes);
    painter.forget();
}

void TerminalDevice::Impl::readSize() {
    winsize ws{};
    if (ioctl(options.output, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        painter.setSize(ws.ws_row, ws.ws_col);
    } else {
        painter.setSize(caps.height > 0 ? caps.height : 24, caps.width > 0 ? caps.width : 80);
    }
}

void TerminalDevice::Impl::repaintAll() {
    readSize();
    clearTerminal();
    if (havePicture) paint();
}

void TerminalDevice::Impl::checkSignals() {
    signals.throwIfStopped();
    signals.suspendIfAsked();
    if (signals.resumes() != resumesSeen) {
        // Continued after a stop we did not see coming (SIGSTOP, a
        // debugger): the shell may have had the terminal meanwhile.
        takeTerminal();
        if (havePicture) paint();
    }
    if (signals.resizes() != resizesSeen) {
        resizesSeen = signals.resizes();
        repaintAll();
    }
}

void TerminalDevice::Impl::waitUntilLargeEnough() {
    while (!painter.largeEnough()) {
        clearTerminal();
        writeAll(painter.tooSmallNotice());
        if (!options.waitWhileTooSmall) return;
        pollfd fd{signals.wakeDescriptor(), POLLIN, 0};
        poll(&fd, 1, -1);
        signals.drain();
        signals.throwIfStopped();
        signals.suspendIfAsked();
        resizesSeen = signals.resizes();
        readSize();
        if (painter.largeEnough()) clearTerminal();
    }
}

void TerminalDevice::Impl::paint() {
    waitUntilLargeEnough();
    if (!painter.largeEnough()) return;
    writeAll(painter.paint(cells, lineRead, cursorColumn, cursorRow));
}

TerminalDevice::TerminalDevice(const TerminalOptions& options, SignalWatcher& signals, GameClock& clock,
                               Speaker* speaker)
    : impl_(std::make_unique<Impl>(requireTerminal(options), signals, clock, speaker)) {
    Impl& m = *impl_;
    if (m.caps.cursorAddress.empty()) {
        throw std::runtime_error("this terminal cannot place the cursor (is TERM set?)");
    }
    m.link = LinePace(linkBytesPerSecond(options.linkBytesPerSecond, outputBaud(options.output)));
    m.resizesSeen = signals.resizes();
    m.probePending = options.probeWidth && options.utf8;
    m.takeTerminal();
    m.suspendHooks = signals.addSuspendHooks([this] { leave(); }, [this] { enter(); });
}

TerminalDevice::~TerminalDevice() {
    Impl& m = *impl_;
    m.signals.removeSuspendHooks(m.suspendHooks);
    m.giveBackTerminal();
}

void TerminalDevice::leave() { impl_->giveBackTerminal(); }

void TerminalDevice::enter() {
    impl_->takeTerminal();
    if (impl_->havePicture) impl_->paint();
}

void TerminalDevice::present(const Screen& cells, int cursorColumn, int cursorRow) {
    Impl& m = *impl_;
    m.checkSignals();
    m.waitingWithin = false;
    m.blinker.endWait();
    m.cells = cells;
    m.cursorColumn = cursorColumn;
    m.cursorRow = cursorRow;
    m.havePicture = true;
    m.paint();
}

KeyPress TerminalDevice::nextKey(Read what) { return *waitKey(nullptr, what); }

// The frame that comes before a line read shows the cursor already, so a
// prompt that follows another keeps it, with no hide and show between them.
void TerminalDevice::willRead(Read what) { impl_->lineRead = what == Read::line; }

std::optional<KeyPress> TerminalDevice::waitKey(WaitWatch* watch, Read what) {
    return waitKeyUntil(watch, what, std::nullopt);
}

std::optional<KeyPress> TerminalDevice::keyWithin(int milliseconds) {
    // The cursor stays as the game left it: the game does not read here.
    // Its time starts once the frame has reached the player, as a pause's.
    return waitKeyUntil(nullptr, impl_->lineRead ? Read::line : Read::key,
                        impl_->clock.advanceFrom(impl_->outputReceivedAt(), milliseconds));
}

void TerminalDevice::Impl::startWait(Read what, bool within) {
    if ((what == Read::line) != lineRead) {
        // The cursor shows while a line is read, where the next character goes.
        lineRead = what == Read::line;
        if (havePicture) paint();
    }
    // Successive keyWithin() waits are one wait for the blink and the speaker.
    if (!within || !waitingWithin) {
        blinker.startWait(painter.blinksItself(cells));
        if (speaker) speaker->startWait();
    }
    waitingWithin = within;
}

// The first of: the rest of an escape sequence given up, the blink's next
// half, the speaker's rest, the deadline.
int TerminalDevice::Impl::waitTimeout(int escapeTimeout,
                                      std::optional<SteadyClock::time_point> deadline) const {
    int rest = speaker ? speaker->millisecondsToRest() : -1;
    int left = -1;
    if (deadline) left = SteadyClock::now() >= *deadline ? 0 : std::max(1, millisecondsUntil(*deadline));
    return earliestTimeout({escapeTimeout, blinker.millisecondsToToggle(), rest, left});
}

// What the poll brought: on a timeout the speaker's rest, an escape that
// nothing followed, the blink; else the bytes typed, parsed into keys.
void TerminalDevice::Impl::takeInput(int ready, const pollfd& input, int escapeTimeout) {
    std::vector<KeyPress> out;
    if (ready == 0) {
        if (speaker) speaker->restIfDue();
        if (parser.pending() && escapeTimeout >= 0) parser.flushPending(out);
        if (blinker.toggleIfDue()) paint();
    } else if (ready > 0 && (input.revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[256];
        ssize_t n = ::read(options.input, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            throw InputClosed("the terminal went away", 1);
        }
        if (n > 0) parser.feed(std::string_view(buf, static_cast<std::size_t>(n)), out);
    }
    if (keep(out)) repaintAll();
}

// The watch's own descriptors (after the input and the signals') that are
// ready go to it; true when it ends the wait.
bool TerminalDevice::Impl::watchEnds(WaitWatch& watch, const std::vector<pollfd>& fds) {
    if (fds.size() <= 2) return false;
    bool any = std::any_of(fds.begin() + 2, fds.end(), [](const pollfd& f) { return f.revents != 0; });
    return any && watch.handle(fds);
}

void TerminalDevice::Impl::endWait() {
    waitingWithin = false;
    if (blinker.endWait()) paint();
}

void TerminalDevice::Impl::endWaitWithin() {
    if (waitingWithin) endWait();
}

std::optional<KeyPress> TerminalDevice::waitKeyUntil(WaitWatch* watch, Read what,
                                                     std::optional<SteadyClock::time_point> deadline) {
    Impl& m = *impl_;
    m.startWait(what, deadline.has_value());
    std::vector<pollfd> fds;
    // With a deadline the keyboard is read at least once, even when the
    // deadline has passed already.
    if (!deadline && m.keys.empty()) m.note('k');
    for (bool first = true; m.keys.empty(); first = false) {
        m.checkSignals();
        if (deadline && !first && SteadyClock::now() >= *deadline) return std::nullopt;
        const int escapeTimeout = m.parser.pending() ? kEscapeTimeoutMs : -1;
        const int timeoutMs = m.waitTimeout(escapeTimeout, deadline);
        fds.assign({{m.options.input, POLLIN, 0}, {m.signals.wakeDescriptor(), POLLIN, 0}});
        if (watch) watch->addDescriptors(fds);
        int ready = poll(fds.data(), fds.size(), timeoutMs);
        if (ready < 0 && errno != EINTR) throw InputClosed("cannot read the keyboard");
        if (fds[1].revents & POLLIN) m.signals.drain();
        m.checkSignals();
        m.takeInput(ready, fds[0], escapeTimeout);
        if (ready > 0 && watch && Impl::watchEnds(*watch, fds)) {
            m.endWait();
            return std::nullopt;
        }
    }
    m.endWait();
    KeyPress key = m.keys.front();
    m.keys.pop_front();
    m.clock.keyTaken();
    // Enter ends the line: the cursor goes with the next frame.
    if (what == Read::line && !key.extended && key.code == kEnter) m.lineRead = false;
    return key;
}

int TerminalDevice::inputDescriptor() const { return impl_->options.input; }

bool TerminalDevice::dropInput() {
    Impl& m = *impl_;
    m.keys.clear();
    for (;;) {
        pollfd fd{m.options.input, POLLIN, 0};
        if (poll(&fd, 1, 0) <= 0) break;
        char buf[256];
        ssize_t n = ::read(m.options.input, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return false;
    }
    std::vector<KeyPress> out;
    m.parser.flushPending(out);
    return true;
}

void TerminalDevice::ringBell() {
    Impl& m = *impl_;
    std::string bell;
    Terminfo::append(bell, m.caps.bellText.empty() ? std::string("\a") : m.caps.bellText);
    m.writeAll(bell);
}

void TerminalDevice::sizeChanged() {
    Impl& m = *impl_;
    m.readSize();
    m.clearTerminal();
    if (m.havePicture) m.paint();
}

int TerminalDevice::outputDescriptor() const { return impl_->options.output; }

bool TerminalDevice::outputWaiting() const { return impl_->queue && impl_->queue->waiting(); }

std::optional<SteadyClock::time_point> TerminalDevice::behindSince() const {
    return impl_->queue ? impl_->queue->behindSince() : std::nullopt;
}

bool TerminalDevice::writeWaiting() {
    Impl& m = *impl_;
    if (!m.queue) return true;
    if (!m.queue->flush()) return false;
    if (m.queue->caughtUp() && m.entered) m.repaintAll();
    return true;
}

void TerminalDevice::pause(int milliseconds) { pauseWatching(milliseconds, nullptr); }

void TerminalDevice::pauseWatching(int milliseconds, WaitWatch* watch) {
    Impl& m = *impl_;
    m.endWaitWithin();
    if (m.lineRead || m.painter.cursorShown()) {
        m.lineRead = false;
        m.writeAll(m.painter.hideCursor());
    }
    // A pause starts once its frame has reached the player: the frame
    // stays on his screen for the whole pause, however slow the link, and
    // the game is never more than kFillLead ahead of what he has received.
    m.note('p', milliseconds);
    const auto received = m.outputReceivedAt();
    auto deadline = m.clock.advanceFrom(received, milliseconds);
    // On a link with a rate the line itself keeps the pause: filler keeps
    // it busy to the pause's end, and the game wakes a little before that
    // to write the next frame behind it. Output that never waits for the
    // terminal (a seat's) is not filled: what it holds back may be dropped
    // for a repaint.
    if (m.link.slow() && !m.queue) {
        m.writeAll(std::string(m.link.fillUntil(deadline, received, SteadyClock::now()), '\0'), 'f');
        deadline -= std::min<SteadyClock::duration>(kFillLead, std::chrono::milliseconds(milliseconds) / 2);
    }
    std::vector<pollfd> fds;
    for (;;) {
        m.checkSignals();
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) break;
        // The signals' descriptor first and a placeholder for the input,
        // which a pause leaves alone: what is typed now waits for its read.
        fds.assign({{m.signals.wakeDescriptor(), POLLIN, 0}, {-1, 0, 0}});
        if (watch) watch->addDescriptors(fds);
        timespec ts{static_cast<time_t>(left.count() / 1000000),
                    static_cast<long>((left.count() % 1000000) * 1000)};
        if (ppoll(fds.data(), fds.size(), &ts, nullptr) <= 0) continue;
        if (fds[0].revents & POLLIN) m.signals.drain();
        if (watch &&
            std::any_of(fds.begin() + 2, fds.end(), [](const pollfd& f) { return f.revents != 0; })) {
            watch->handle(fds);
        }
    }
}

void TerminalDevice::setTone(int hertz) {
    if (impl_->speaker) impl_->speaker->setTone(hertz);
}

}  // namespace nebula
