#include "terminal/terminal_capabilities.h"

// terminfo only: the capabilities are read by name, not through term.h's
// macros, which take ordinary words (columns, lines, tone).
#include <curses.h>
#include <term.h>

#include <cstring>
#include <stdexcept>
#include <variant>

namespace nebula {

namespace {

template <typename T>
using Field = T TerminalCapabilities::*;

// A capability: where it goes, and its terminfo name. The kind (a string,
// a flag, a number) is the field's type.
struct Capability {
    std::variant<Field<std::string>, Field<bool>, Field<int>> field;
    const char* name;
};

const Capability kCapabilities[] = {
    {&TerminalCapabilities::cursorAddress, "cup"},
    {&TerminalCapabilities::columnAddress, "hpa"},
    {&TerminalCapabilities::clearScreen, "clear"},
    {&TerminalCapabilities::resetModes, "sgr0"},
    {&TerminalCapabilities::bold, "bold"},
    {&TerminalCapabilities::blink, "blink"},
    {&TerminalCapabilities::reverse, "rev"},
    {&TerminalCapabilities::lineDrawingOn, "smacs"},
    {&TerminalCapabilities::lineDrawingOff, "rmacs"},
    {&TerminalCapabilities::enableLineDrawing, "enacs"},
    {&TerminalCapabilities::lineDrawingMap, "acsc"},
    {&TerminalCapabilities::foreground, "setaf"},
    {&TerminalCapabilities::background, "setab"},
    {&TerminalCapabilities::enterFullScreen, "smcup"},
    {&TerminalCapabilities::exitFullScreen, "rmcup"},
    {&TerminalCapabilities::cursorVisible, "cnorm"},
    {&TerminalCapabilities::cursorHidden, "civis"},
    {&TerminalCapabilities::eraseCharacters, "ech"},
    {&TerminalCapabilities::clearToEndOfLine, "el"},
    {&TerminalCapabilities::bellText, "bel"},
    {&TerminalCapabilities::moveInModes, "msgr"},
    {&TerminalCapabilities::autoMargin, "am"},
    {&TerminalCapabilities::newlineGlitch, "xenl"},
    {&TerminalCapabilities::eraseInBackground, "bce"},
    {&TerminalCapabilities::colours, "colors"},
    {&TerminalCapabilities::height, "lines"},
    {&TerminalCapabilities::width, "cols"},
};

// From the current terminal: a string (empty when the terminal has none),
// a flag, a number (negative when absent).
void read(std::string& to, const char* name) {
    const char* value = tigetstr(const_cast<char*>(name));
    // terminfo answers (char*)-1 for a name that is no string capability.
    if (value == nullptr || reinterpret_cast<std::intptr_t>(value) == -1) {
        to.clear();
    } else {
        to = value;
    }
}

void read(bool& to, const char* name) { to = tigetflag(const_cast<char*>(name)) > 0; }

void read(int& to, const char* name) { to = tigetnum(const_cast<char*>(name)); }

void appendWithoutPadding(std::string& out, const char* text) {
    if (text == nullptr) return;
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end != nullptr) {
                p = end;
                continue;
            }
        }
        out += *p;
    }
}

}  // namespace

Terminfo::Terminfo(const std::string& type, int output) {
    int error = 0;
    TERMINAL* before = cur_term;
    if (setupterm(type.empty() ? nullptr : type.c_str(), output, &error) != OK) {
        set_curterm(before);
        throw std::runtime_error("cannot use this terminal (is TERM set?)");
    }
    entry_ = cur_term;
    for (const Capability& c : kCapabilities) {
        std::visit([&](auto field) { read(caps_.*field, c.name); }, c.field);
    }
    // Terminals without ANSI colours may number them as the PC does.
    if (caps_.foreground.empty() || caps_.background.empty()) {
        read(caps_.foreground, "setf");
        read(caps_.background, "setb");
        caps_.pcColourOrder = true;
    }
    set_curterm(before);
}

Terminfo::~Terminfo() { del_curterm(entry_); }

void Terminfo::append(std::string& out, const std::string& cap) { appendWithoutPadding(out, cap.c_str()); }

void Terminfo::appendParam(std::string& out, const std::string& cap, int a) const {
    if (cap.empty()) return;
    TERMINAL* before = set_curterm(entry_);
    appendWithoutPadding(out, tiparm(cap.c_str(), a));
    set_curterm(before);
}

void Terminfo::appendParam(std::string& out, const std::string& cap, int a, int b) const {
    if (cap.empty()) return;
    TERMINAL* before = set_curterm(entry_);
    appendWithoutPadding(out, tiparm(cap.c_str(), a, b));
    set_curterm(before);
}

}  // namespace nebula
