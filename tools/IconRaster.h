#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vantress::tools {

// `svg` (the text of an SVG document) rendered by librsvg into a `size` × `size` square: RGBA,
// 4 bytes a pixel, rows top to bottom, not premultiplied. Throws std::runtime_error when the
// document cannot be read or has no size.
std::vector<uint8_t> rasterise_svg(const std::string& svg, int size);

// A PNG file (8-bit RGBA) of `rgba`, written by cairo.
std::string encode_png(const std::vector<uint8_t>& rgba, int size);

// An ICO file holding the given PNG images (each with its pixel size).
std::string encode_ico(const std::vector<std::pair<int, std::string>>& pngs);

} // namespace vantress::tools
