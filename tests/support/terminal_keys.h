// The bytes a terminal (an xterm) sends for keys written as text: '|' is
// Enter, <F1>..<F10>, <AltS> or <ALT-S>, <AltQ> or <ALT-Q> and <BS> the
// others (the second names are the ones recordings give the keys).
#pragma once

#include <string>
#include <string_view>

namespace nebula::testing {

inline std::string terminalBytes(std::string_view keys) {
    static const char* const kFunctionKeys[] = {"\033OP",   "\033OQ",   "\033OR",   "\033OS",   "\033[15~",
                                                "\033[17~", "\033[18~", "\033[19~", "\033[20~", "\033[21~"};
    std::string out;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == '|') {
            out += '\r';
        } else if (keys[i] == '<') {
            std::size_t close = keys.find('>', i);
            std::string_view name = keys.substr(i + 1, close - i - 1);
            if (name == "AltS" || name == "ALT-S") {
                out += "\033s";
            } else if (name == "AltQ" || name == "ALT-Q") {
                out += "\033q";
            } else if (name == "BS") {
                out += '\x7f';
            } else {
                out += kFunctionKeys[std::stoi(std::string(name.substr(1))) - 1];
            }
            i = close;
        } else {
            out += keys[i];
        }
    }
    return out;
}

}  // namespace nebula::testing
