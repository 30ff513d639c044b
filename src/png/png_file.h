// Writes pictures as PNG files: the window's screenshots and the icons.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nebula {

// `pixels` holds width x height values 0xAARRGGBB, row by row. With
// `alpha` false the alpha byte is ignored and the file is opaque RGB.
// Throws std::runtime_error when the file cannot be written.
void writePng(const std::string& path, int width, int height, const std::vector<std::uint32_t>& pixels,
              bool alpha = false);

}  // namespace nebula
