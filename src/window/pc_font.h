// The PC's own text-mode font, as Debian's fonts-pc ships it: 9 x 16 dots a
// character, drawn for exactly that size.
#pragma once

#include <string>

#include "window/text_picture.h"

namespace nebula {

inline constexpr const char* kPcFontFile = "Px_IBM_VGA9.ttf";
inline constexpr const char* kPcFontPackage = "fonts-pc";

// Where the font is, through fontconfig or Debian's path; empty when it is
// not installed.
std::string findPcFont();

// The 256 characters of code page 437 from the font's own glyphs (0, 32 and
// 255 blank). Throws std::runtime_error when the font cannot be read.
GlyphSet loadPcGlyphs(const std::string& path);

}  // namespace nebula
