// The window: SDL draws a 720 x 400 texture that we paint from the cells
// into the largest rectangle of the picture's shape that fits, black bars
// around it. The dots stay sharp at any size: enlarged by whole numbers
// (each dot a block of equal pixels) a little beyond the rectangle, then
// reduced smoothly to it, so that only a dot's edge blends with the next.
// Waiting sleeps in SDL's event wait with a timeout; nothing is drawn
// unless the picture changes.
#include "window/window_device.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <optional>
#include <utility>

#include "core/console.h"
#include "core/cp437.h"
#include "window/pc_font.h"
#include "window/planet_icon.h"
#include "window/sdl_ptrs.h"
#include "window/text_picture.h"
#include "window/x11_full_screen.h"

namespace nebula {

namespace {

constexpr const char* kTitle = "NEBULA DOMINATION";
// The longest a wait sleeps before it looks at the signals again.
constexpr int kSignalCheckMs = 100;
// Frames follow at least this far apart; a change in between is drawn when
// the time has come, so quick runs of tiny delays do not draw every step.
constexpr auto kFrameInterval = std::chrono::milliseconds(10);
// The 4 : 3 monitor shows the 400 lines as 540 square pixels' worth.
constexpr int kTallHeight = kPictureWidth * 3 / 4;

// The keys that give the game one key whatever Alt and Ctrl say.
constexpr std::array<std::pair<SDL_Keycode, KeyPress>, 23> kSdlKeys = {{
    {SDLK_F1, {scan::f(1), true}},
    {SDLK_F2, {scan::f(2), true}},
    {SDLK_F3, {scan::f(3), true}},
    {SDLK_F4, {scan::f(4), true}},
    {SDLK_F5, {scan::f(5), true}},
    {SDLK_F6, {scan::f(6), true}},
    {SDLK_F7, {scan::f(7), true}},
    {SDLK_F8, {scan::f(8), true}},
    {SDLK_F9, {scan::f(9), true}},
    {SDLK_F10, {scan::f(10), true}},
    {SDLK_F12, {scan::kF12, true}},
    {SDLK_UP, {scan::kUp, true}},
    {SDLK_DOWN, {scan::kDown, true}},
    {SDLK_LEFT, {scan::kLeft, true}},
    {SDLK_RIGHT, {scan::kRight, true}},
    {SDLK_HOME, {scan::kHome, true}},
    {SDLK_END, {scan::kEnd, true}},
    {SDLK_PAGEUP, {scan::kPageUp, true}},
    {SDLK_PAGEDOWN, {scan::kPageDown, true}},
    {SDLK_INSERT, {scan::kInsert, true}},
    {SDLK_DELETE, {scan::kDelete, true}},
    {SDLK_BACKSPACE, {kBackspace, false}},
    {SDLK_ESCAPE, {kEscape, false}},
}};

}  // namespace

FontMissing::FontMissing()
    : std::runtime_error(std::string("the window needs the font ") + kPcFontFile + ": install the package " +
                         kPcFontPackage + " (apt-get install " + kPcFontPackage + ")") {}

bool displayAvailable() {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

struct WindowDevice::Impl {
    Impl(const WindowOptions& o, SignalWatcher& s, GameClock& c, Speaker* sp)
        : options(o), signals(s), clock(c), speaker(sp) {}

    WindowOptions options;
    SignalWatcher& signals;
    GameClock& clock;
    Speaker* speaker;

    GlyphSet glyphs{};
    // SDL's video, stopped once the window below is gone (members go in
    // the reverse order: the texture, the renderer, the window, then this).
    struct Video {
        bool started = false;
        ~Video() {
            if (started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    } video;
    SdlWindow window;
    SdlRenderer renderer;
    SdlTexture texture;
    // The picture enlarged by whole numbers, to be reduced to the window:
    // made when first needed, and again when the window's size asks for
    // other numbers.
    SdlTexture enlarged;
    int enlargedWidth = 0;
    int enlargedHeight = 0;

    Screen cells{};
    int cursorColumn = 1;
    int cursorRow = 1;
    bool reading = false;
    std::deque<KeyPress> keys;
    bool closed = false;
    bool dropNextText = false;  // the text of a key already taken as Alt or Ctrl

    // The blink runs freely as on the PC: on and off halves from the start.
    SteadyClock::time_point blinkEpoch = SteadyClock::now();

    // What the window shows, to draw only when that changes.
    std::vector<std::uint32_t> pixels;
    bool shownValid = false;
    bool framePending = false;
    SteadyClock::time_point lastFrame{};
    Screen shownCells{};
    bool shownBlinkOn = true;
    std::optional<PictureCursor> shownCursor;
    SDL_Rect target{0, 0, kPictureWidth, kPictureHeight};
    // The place and size before full screen, which the window gets back after it.
    int windowedX = 0;
    int windowedY = 0;
    int windowedWidth = 0;
    int windowedHeight = 0;

    void open();
    int displayHeight() const { return options.squarePixels ? kPictureHeight : kTallHeight; }
    bool blinkOn() const;
    int millisecondsToBlink() const;
    bool anythingBlinks() const;
    std::optional<PictureCursor> cursor() const;
    void draw(bool force);
    int millisecondsToFrame() const {
        return framePending ? millisecondsUntil(lastFrame + kFrameInterval) : -1;
    }
    void compose(bool on, std::optional<PictureCursor> shownNow);
    void placePicture();
    void copyPicture();
    void handle(const SDL_Event& event);
    void keyDown(const SDL_KeyboardEvent& key);
    void text(const char* utf8);
    void pumpEvents();
    void waitEvents(int timeoutMs);
    void afterEvents();
    // Waits until `deadline`, drawing what changes; with `forKey` a key
    // typed meanwhile ends the wait and is the answer.
    std::optional<KeyPress> waitUntil(SteadyClock::time_point deadline, bool forKey);
    KeyPress takeKey();
    void toggleFullScreen();
};

void WindowDevice::Impl::open() {
    std::string path = options.fontPath.empty() ? findPcFont() : options.fontPath;
    if (path.empty()) throw FontMissing();
    glyphs = loadPcGlyphs(path);

    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_APP_NAME, "Nebula Domination");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // A few small frames a second: drawn and scaled by the CPU into the
    // window system's own buffer, without waking a GL driver's threads for
    // each blink. SDL_RENDER_DRIVER and SDL_FRAMEBUFFER_ACCELERATION in the
    // environment still choose otherwise.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
    }
    video.started = true;

    int scale = options.scale;
    if (scale <= 0) {
        scale = 1;
        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
            while (kPictureWidth * (scale + 1) <= usable.w * 9 / 10 &&
                   displayHeight() * (scale + 1) <= usable.h * 9 / 10) {
                ++scale;
            }
        }
    }
    int width = kPictureWidth * scale;
    int height = displayHeight() * scale;
    if (options.width > 0 && options.height > 0) {
        width = std::max(options.width, kPictureWidth / 4);
        height = std::max(options.height, displayHeight() / 4);
    }
    window.reset(SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
    if (!window) throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
    SDL_SetWindowMinimumSize(window.get(), kPictureWidth / 4, displayHeight() / 4);
    windowedWidth = width;
    windowedHeight = height;
    if (options.fullScreen) toggleFullScreen();
    std::vector<std::uint32_t> icon = drawPlanetIcon(64);
    if (SdlSurface surface{
            SDL_CreateRGBSurfaceWithFormatFrom(icon.data(), 64, 64, 32, 64 * 4, SDL_PIXELFORMAT_ARGB8888)}) {
        SDL_SetWindowIcon(window.get(), surface.get());
    }
    renderer.reset(SDL_CreateRenderer(window.get(), -1, 0));
    if (!renderer) {
        // A window system without a buffer of its own for the CPU to draw
        // in: whatever renderer it has.
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "");
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "1");
        renderer.reset(SDL_CreateRenderer(window.get(), -1, 0));
    }
    if (!renderer) throw std::runtime_error(std::string("cannot draw in the window: ") + SDL_GetError());
    texture.reset(SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                    kPictureWidth, kPictureHeight));
    if (!texture) throw std::runtime_error(std::string("cannot draw in the window: ") + SDL_GetError());
    SDL_SetTextureScaleMode(texture.get(), SDL_ScaleModeNearest);
    SDL_StartTextInput();
    draw(true);
}

bool WindowDevice::Impl::blinkOn() const {
    auto since = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - blinkEpoch);
    return (since.count() / Blinker::kHalfPeriodMs) % 2 == 0;
}

int WindowDevice::Impl::millisecondsToBlink() const {
    auto since = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - blinkEpoch);
    return static_cast<int>(Blinker::kHalfPeriodMs - since.count() % Blinker::kHalfPeriodMs);
}

bool WindowDevice::Impl::anythingBlinks() const {
    if (reading) return true;  // the cursor
    for (const auto& row : cells) {
        for (const Cell& cell : row) {
            if (cell.blinking() && (cell.ch != ' ' && cell.ch != 0 && cell.ch != 255)) return true;
        }
    }
    return false;
}

std::optional<PictureCursor> WindowDevice::Impl::cursor() const {
    if (!reading || !blinkOn()) return std::nullopt;
    if (cursorRow < 1 || cursorRow > kScreenRows || cursorColumn < 1) return std::nullopt;
    return PictureCursor{std::min(cursorColumn, kScreenColumns), cursorRow};
}

// The largest rectangle of the picture's shape that fits the window's
// pixels, centred: it fills the window's width or its height.
void WindowDevice::Impl::placePicture() {
    int width = 0;
    int height = 0;
    if (SDL_GetRendererOutputSize(renderer.get(), &width, &height) != 0 || width <= 0 || height <= 0) return;
    const double scale =
        std::min(static_cast<double>(width) / kPictureWidth, static_cast<double>(height) / displayHeight());
    const int w = std::clamp(static_cast<int>(std::lround(kPictureWidth * scale)), 1, width);
    const int h = std::clamp(static_cast<int>(std::lround(displayHeight() * scale)), 1, height);
    target = {(width - w) / 2, (height - h) / 2, w, h};
}

// The picture into `target`. At whole multiples each dot is a block of
// pixels at once. Otherwise the picture is first enlarged by the smallest
// whole numbers that reach the rectangle's width and height, and that is
// reduced smoothly: reduced by less than two, each pixel blends at most two
// neighbours each way, so only the pixels on a dot's edge mix two colours,
// and the dots are as even as the pixels allow.
void WindowDevice::Impl::copyPicture() {
    const int across = std::max(1, (target.w + kPictureWidth - 1) / kPictureWidth);
    const int down = std::max(1, (target.h + kPictureHeight - 1) / kPictureHeight);
    const int w = kPictureWidth * across;
    const int h = kPictureHeight * down;
    const bool whole = w == target.w && h == target.h;
    auto enlargedReady = [&] {
        if (enlarged && enlargedWidth == w && enlargedHeight == h) return true;
        enlarged.reset(
            SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, w, h));
        enlargedWidth = enlarged ? w : 0;
        enlargedHeight = enlarged ? h : 0;
        if (!enlarged) return false;
        SDL_SetTextureBlendMode(enlarged.get(), SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(enlarged.get(), SDL_ScaleModeLinear);
        return true;
    };
    SDL_SetRenderDrawColor(renderer.get(), 0, 0, 0, 255);
    if (!whole && (across > 1 || down > 1) && enlargedReady() &&
        SDL_SetRenderTarget(renderer.get(), enlarged.get()) == 0) {
        SDL_SetTextureScaleMode(texture.get(), SDL_ScaleModeNearest);
        SDL_RenderCopy(renderer.get(), texture.get(), nullptr, nullptr);
        SDL_SetRenderTarget(renderer.get(), nullptr);
        SDL_RenderClear(renderer.get());
        SDL_RenderCopy(renderer.get(), enlarged.get(), nullptr, &target);
        return;
    }
    // Whole multiples; a picture no larger than its dots, reduced smoothly;
    // or a renderer that cannot draw into a texture: the nearest dot then.
    const bool reduce = !whole && across == 1 && down == 1;
    SDL_SetTextureScaleMode(texture.get(), reduce ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    SDL_RenderClear(renderer.get());
    SDL_RenderCopy(renderer.get(), texture.get(), nullptr, &target);
}

void WindowDevice::Impl::draw(bool force) {
    const bool on = blinkOn();
    const auto shownNow = cursor();
    const bool cursorSame =
        shownNow.has_value() == shownCursor.has_value() &&
        (!shownNow || (shownNow->column == shownCursor->column && shownNow->row == shownCursor->row));
    if (!force && shownValid && cursorSame && shownCells == cells &&
        (on == shownBlinkOn || !anythingBlinks())) {
        framePending = false;
        return;
    }
    const auto now = SteadyClock::now();
    if (!force && now < lastFrame + kFrameInterval) {
        framePending = true;
        return;
    }
    compose(on, shownNow);
    SDL_RenderPresent(renderer.get());
    lastFrame = now;
    framePending = false;
    shownValid = true;
    shownCells = cells;
    shownBlinkOn = on;
    shownCursor = shownNow;
}

// The picture of now in the renderer's back buffer, not yet shown.
void WindowDevice::Impl::compose(bool on, std::optional<PictureCursor> shownNow) {
    paintTextScreen(cells, glyphs, on, shownNow, pixels, *options.palette);
    SDL_UpdateTexture(texture.get(), nullptr, pixels.data(), kPictureWidth * 4);
    placePicture();
    copyPicture();
}

// Full screen as the window manager makes it; where none takes the request
// (an X server on its own), the window covers the screen itself.
void WindowDevice::Impl::toggleFullScreen() {
    const bool full = (SDL_GetWindowFlags(window.get()) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_Rect screen{};
    if (!full) {
        SDL_GetWindowPosition(window.get(), &windowedX, &windowedY);
        SDL_GetWindowSize(window.get(), &windowedWidth, &windowedHeight);
        if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window.get())), &screen) != 0) {
            screen = {};
        }
    }
    SDL_SetWindowFullscreen(window.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    if (fullScreenByHand(window.get())) {
        if (!full && screen.w > 0 && screen.h > 0) {
            placeOnX(window.get(), screen);
        } else if (full) {
            placeOnX(window.get(), {windowedX, windowedY, windowedWidth, windowedHeight});
        }
    }
    shownValid = false;
}

void WindowDevice::Impl::keyDown(const SDL_KeyboardEvent& key) {
    const SDL_Keycode sym = key.keysym.sym;
    const Uint16 mod = key.keysym.mod;
    // AltGr (MODE) types characters on many layouts: only a plain Alt is Alt.
    const bool alt = (mod & KMOD_ALT) != 0 && (mod & KMOD_MODE) == 0 && (mod & KMOD_CTRL) == 0;
    const bool ctrl = (mod & KMOD_CTRL) != 0 && (mod & KMOD_ALT) == 0;
    auto push = [this](std::uint8_t code, bool extended) { keys.push_back({code, extended}); };
    switch (sym) {
        case SDLK_F11:
            toggleFullScreen();
            return;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            if (alt) {
                toggleFullScreen();
                dropNextText = true;
            } else {
                push(kEnter, false);
            }
            return;
        case SDLK_TAB:
            if (!alt) push('\t', false);
            return;
        default:
            break;
    }
    for (const auto& [keycode, press] : kSdlKeys) {
        if (keycode == sym) {
            keys.push_back(press);
            return;
        }
    }
    // The letter as the layout names it; on a layout without Latin letters,
    // the letter of the key's place on a US keyboard.
    char letter = 0;
    if (sym >= SDLK_a && sym <= SDLK_z) {
        letter = static_cast<char>('a' + (sym - SDLK_a));
    } else if (key.keysym.scancode >= SDL_SCANCODE_A && key.keysym.scancode <= SDL_SCANCODE_Z &&
               (alt || ctrl)) {
        letter = static_cast<char>('a' + (key.keysym.scancode - SDL_SCANCODE_A));
    }
    if (letter != 0) {
        if (alt) {
            push(scan::letter(letter), true);
            dropNextText = true;
        } else if (ctrl) {
            push(static_cast<std::uint8_t>(letter - 'a' + 1), false);
            dropNextText = true;
        }
        return;
    }
    // Ctrl-_ and Ctrl-/ give 31, as in a terminal.
    if (ctrl && (sym == SDLK_MINUS || sym == SDLK_SLASH || sym == SDLK_UNDERSCORE)) {
        push(31, false);
        dropNextText = true;
    }
}

void WindowDevice::Impl::text(const char* utf8) {
    if (dropNextText) {
        dropNextText = false;
        return;
    }
    forEachCp437(utf8, [this](std::uint8_t code) { keys.push_back({code, false}); });
}

void WindowDevice::Impl::handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            closed = true;
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    closed = true;
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SHOWN:
                    shownValid = false;
                    break;
                default:
                    break;
            }
            break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            shownValid = false;
            break;
        case SDL_KEYDOWN:
            dropNextText = false;
            keyDown(event.key);
            break;
        case SDL_KEYUP:
            dropNextText = false;
            break;
        case SDL_TEXTINPUT:
            text(event.text.text);
            break;
        default:
            break;
    }
}

void WindowDevice::Impl::pumpEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle(event);
    afterEvents();
}

void WindowDevice::Impl::waitEvents(int timeoutMs) {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, timeoutMs)) {
        handle(event);
        while (SDL_PollEvent(&event)) handle(event);
    }
    afterEvents();
}

// Closing the window ends the game at once, as a hang-up does a terminal
// game, but as the player's own choice: status 0.
void WindowDevice::Impl::afterEvents() {
    if (closed) throw InputClosed("the window was closed", 0);
    signals.drain();
    signals.throwIfStopped();
    signals.suspendIfAsked();
    draw(false);
}

WindowDevice::WindowDevice(const WindowOptions& options, SignalWatcher& signals, GameClock& clock,
                           Speaker* speaker)
    : impl_(std::make_unique<Impl>(options, signals, clock, speaker)) {
    impl_->open();
}

WindowDevice::~WindowDevice() = default;

void WindowDevice::present(const Screen& cells, int cursorColumn, int cursorRow) {
    Impl& m = *impl_;
    m.cells = cells;
    m.cursorColumn = cursorColumn;
    m.cursorRow = cursorRow;
    m.pumpEvents();
}

KeyPress WindowDevice::nextKey(Read) {
    Impl& m = *impl_;
    m.reading = true;
    if (m.speaker) m.speaker->startWait();
    try {
        m.pumpEvents();
        while (m.keys.empty()) {
            const int rest = m.speaker ? m.speaker->millisecondsToRest() : -1;
            const int blink = m.anythingBlinks() ? m.millisecondsToBlink() : -1;
            m.waitEvents(earliestTimeout({kSignalCheckMs, rest, blink, m.millisecondsToFrame()}));
            if (m.speaker) m.speaker->restIfDue();
        }
    } catch (...) {
        m.reading = false;
        throw;
    }
    m.reading = false;
    m.draw(false);
    return m.takeKey();
}

void WindowDevice::pause(int milliseconds) { impl_->waitUntil(impl_->clock.advance(milliseconds), false); }

std::optional<KeyPress> WindowDevice::keyWithin(int milliseconds) {
    return impl_->waitUntil(impl_->clock.advance(milliseconds), true);
}

std::optional<KeyPress> WindowDevice::Impl::waitUntil(SteadyClock::time_point deadline, bool forKey) {
    pumpEvents();
    for (;;) {
        if (forKey && !keys.empty()) return takeKey();
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) return std::nullopt;
        // Whole milliseconds, rounded up: the next pause starts from this
        // one's deadline, so the rounding never adds up.
        int timeout = static_cast<int>((left.count() + 999) / 1000);
        if (anythingBlinks()) timeout = std::min(timeout, millisecondsToBlink());
        waitEvents(earliestTimeout({timeout, kSignalCheckMs, millisecondsToFrame()}));
    }
}

KeyPress WindowDevice::Impl::takeKey() {
    KeyPress key = keys.front();
    keys.pop_front();
    clock.keyTaken();
    return key;
}

void WindowDevice::setTone(int hertz) {
    if (impl_->speaker) impl_->speaker->setTone(hertz);
}

std::vector<std::uint32_t> WindowDevice::readPicture() {
    Impl& m = *impl_;
    m.compose(m.blinkOn(), m.cursor());
    const SDL_Rect t = m.target;
    std::vector<std::uint32_t> shown(static_cast<std::size_t>(t.w) * t.h);
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(kPictureWidth) * kPictureHeight);
    if (SDL_RenderReadPixels(m.renderer.get(), &t, SDL_PIXELFORMAT_RGB888, shown.data(), t.w * 4) != 0) {
        throw std::runtime_error(std::string("cannot read the window back: ") + SDL_GetError());
    }
    SDL_RenderPresent(m.renderer.get());
    m.shownValid = false;
    // One sample at the middle of each dot as the window scales it.
    for (int y = 0; y < kPictureHeight; ++y) {
        const int sy = std::min(t.h - 1, static_cast<int>((y + 0.5) * t.h / kPictureHeight));
        for (int x = 0; x < kPictureWidth; ++x) {
            const int sx = std::min(t.w - 1, static_cast<int>((x + 0.5) * t.w / kPictureWidth));
            picture[static_cast<std::size_t>(y) * kPictureWidth + x] =
                shown[static_cast<std::size_t>(sy) * t.w + sx] & 0xFFFFFF;
        }
    }
    return picture;
}

std::vector<std::uint32_t> WindowDevice::readWindow(int& width, int& height) {
    Impl& m = *impl_;
    m.compose(m.blinkOn(), m.cursor());
    if (SDL_GetRendererOutputSize(m.renderer.get(), &width, &height) != 0) {
        throw std::runtime_error(std::string("cannot read the window back: ") + SDL_GetError());
    }
    std::vector<std::uint32_t> shown(static_cast<std::size_t>(width) * height);
    if (SDL_RenderReadPixels(m.renderer.get(), nullptr, SDL_PIXELFORMAT_RGB888, shown.data(), width * 4) !=
        0) {
        throw std::runtime_error(std::string("cannot read the window back: ") + SDL_GetError());
    }
    SDL_RenderPresent(m.renderer.get());
    m.shownValid = false;
    for (std::uint32_t& p : shown) p &= 0xFFFFFF;
    return shown;
}

void WindowDevice::showCursor(bool reading) {
    impl_->reading = reading;
    impl_->draw(false);
}

void WindowDevice::redraw() { impl_->draw(true); }

void WindowDevice::toggleFullScreen() {
    impl_->toggleFullScreen();
    impl_->pumpEvents();
}

void WindowDevice::windowedSize(int& width, int& height) const {
    width = impl_->windowedWidth;
    height = impl_->windowedHeight;
    if (!fullScreen()) SDL_GetWindowSize(impl_->window.get(), &width, &height);
}

bool WindowDevice::fullScreen() const {
    return (SDL_GetWindowFlags(impl_->window.get()) & SDL_WINDOW_FULLSCREEN) != 0;
}

}  // namespace nebula
