#pragma once

#include <array>
#include <cstdint>

namespace vantress {

// defaultWindowIcon: the globe at 32 × 32, RGBA, rows top to bottom (made by the icon rasteriser).
inline constexpr int WINDOW_ICON_SIZE = 32;
extern const std::array<uint8_t, WINDOW_ICON_SIZE * WINDOW_ICON_SIZE * 4> DEFAULT_WINDOW_ICON;

} // namespace vantress
