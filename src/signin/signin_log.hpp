#pragma once
// The sign-in log: one line per event on standard error, "[tavlo-signin] " + message.
// Messages are fixed words of this program; never a token, ticket or record text.
#include <string_view>

namespace tavlo {

// Writes the whole line with one write(2), so lines of several threads never interleave.
// Any thread.
void signin_log(std::string_view message) noexcept;

}  // namespace tavlo
