#pragma once
// Rendering of floating-point values in refusal texts.
#include <string>

namespace platform::text {

// The shortest text that reads back to the same double, in fixed notation, with ".0"
// appended when it has no point: 2.5 gives "2.5", 100.0 gives "100.0".
[[nodiscard]] std::string float_text(double value);

}  // namespace platform::text
