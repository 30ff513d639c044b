// Writes the manual page with the rules in it: make_manual PAGE RULES OUT
// copies the page PAGE (roff) to OUT, with the rules (docs/rules.md) in its
// own roff in place of the line ".\" The rules go here.".
//
// The rules' Markdown is the little that file uses: # and ## headings,
// paragraphs, "- " and "1. " items with their indented lines, tables of
// | cells |, **bold** and `code`.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kMarker = ".\\\" The rules go here.";

std::string trimmed(std::string_view s) {
    std::size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    std::size_t last = s.find_last_not_of(' ');
    return std::string(s.substr(first, last - first + 1));
}

// Text as roff: backslashes escaped, **bold** and `code` in bold (a code's
// hyphens as minus signs, as options are written), no line starting with a
// control character.
std::string roffText(std::string_view text) {
    std::string out;
    bool bold = false;
    bool code = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '*' && i + 1 < text.size() && text[i + 1] == '*') {
            bold = !bold;
            out += bold ? "\\fB" : "\\fR";
            ++i;
        } else if (c == '`') {
            code = !code;
            out += code ? "\\fB" : "\\fR";
        } else if (c == '\\') {
            out += "\\e";
        } else if (c == '-' && code) {
            out += "\\-";
        } else {
            out += c;
        }
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

std::vector<std::string> cellsOf(const std::string& row) {
    std::vector<std::string> cells;
    std::string inner = row.substr(1, row.size() > 1 && row.back() == '|' ? row.size() - 2 : row.size() - 1);
    std::stringstream in(inner);
    for (std::string cell; std::getline(in, cell, '|');) cells.push_back(trimmed(cell));
    return cells;
}

std::string rulesInRoff(std::istream& in) {
    std::string out;
    std::vector<std::string> table;
    auto endTable = [&] {
        if (table.empty()) return;
        std::size_t columns = cellsOf(table.front()).size();
        // The first row, the heads, in bold.
        out += ".TS\nbox;\n";
        for (std::size_t c = 0; c < columns; ++c) out += c ? " lB" : "lB";
        out += "\n";
        for (std::size_t c = 0; c < columns; ++c) out += c ? " l" : "l";
        out += ".\n";
        for (std::size_t r = 0; r < table.size(); ++r) {
            std::vector<std::string> cells = cellsOf(table[r]);
            for (std::size_t c = 0; c < cells.size(); ++c) {
                if (c) out += '\t';
                out += roffText(cells[c]);
            }
            out += "\n";
        }
        out += ".TE\n";
        table.clear();
    };
    bool inParagraph = false;
    for (std::string line; std::getline(in, line);) {
        const std::string text = trimmed(line);
        if (text.starts_with("|")) {
            if (text.find_first_not_of("|-: ") != std::string::npos) table.push_back(text);
            continue;
        }
        endTable();
        if (text.empty()) {
            inParagraph = false;
        } else if (text.starts_with("# ")) {
            // The page's own title stands in its NAME.
        } else if (text.starts_with("## ")) {
            out += ".SS \"" + text.substr(3) + "\"\n";
            inParagraph = false;
        } else if (text.starts_with("- ")) {
            out += ".IP \\(bu 2\n" + roffText(text.substr(2)) + "\n";
            inParagraph = true;
        } else if (text.size() > 2 && text[0] >= '1' && text[0] <= '9' && text.substr(1, 2) == ". ") {
            out += ".IP " + text.substr(0, 2) + " 4\n" + roffText(text.substr(3)) + "\n";
            inParagraph = true;
        } else {
            if (!inParagraph && line.starts_with(" ")) {
                out += ".IP \"\" 2\n";  // a paragraph inside an item
            } else if (!inParagraph) {
                out += ".PP\n";
            }
            out += roffText(text) + "\n";
            inParagraph = true;
        }
    }
    endTable();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: make_manual PAGE RULES OUT\n", stderr);
        return 2;
    }
    std::ifstream page(argv[1]);
    std::ifstream rules(argv[2]);
    if (!page || !rules) {
        std::fprintf(stderr, "make_manual: cannot read %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    std::string out;
    bool placed = false;
    for (std::string line; std::getline(page, line);) {
        if (line == kMarker) {
            out += rulesInRoff(rules);
            placed = true;
        } else {
            out += line + "\n";
        }
    }
    if (!placed) {
        std::fprintf(stderr, "make_manual: %s has no line '%.*s'\n", argv[1],
                     static_cast<int>(kMarker.size()), kMarker.data());
        return 1;
    }
    std::ofstream(argv[3], std::ios::binary) << out;
    return 0;
}
