#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantress::tools {

// The globe icon at `size` × `size` pixels: RGBA, 4 bytes a pixel, rows top to bottom, not
// premultiplied. Drawn from the same geometry as assets/icon.svg (a 64-unit square).
std::vector<uint8_t> rasterise_globe(int size);

// A PNG file (8-bit RGBA, no interlace) of `rgba`.
std::string encode_png(const std::vector<uint8_t>& rgba, int size);

// An ICO file holding the given PNG images (each with its pixel size).
std::string encode_ico(const std::vector<std::pair<int, std::string>>& pngs);

} // namespace vantress::tools
