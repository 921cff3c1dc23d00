#pragma once
// The program's icon, drawn in code: a clock face on a teal disc. Pure; any thread.
#include <cstdint>
#include <vector>

namespace tavlo::config {

inline constexpr std::uint32_t window_icon_size = 32;

// size by size pixels, 4 bytes each (red, green, blue, alpha, not premultiplied), rows from
// the top.
[[nodiscard]] std::vector<std::uint8_t> icon_rgba(std::uint32_t size);

}  // namespace tavlo::config
