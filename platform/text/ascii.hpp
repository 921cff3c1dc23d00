#pragma once
// ASCII case folding, for the texts whose rules fold only A-Z: schemes, hosts, file name
// suffixes, language tags, header names. Every other byte stands as it is. Pure; any thread.
#include <algorithm>
#include <string>
#include <string_view>

namespace platform::text {

[[nodiscard]] constexpr char ascii_lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text with A-Z turned to a-z.
[[nodiscard]] inline std::string ascii_lowercase(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), ascii_lower);
    return lower;
}

// Whether `text`, folded, equals `lower` (given in lower case).
[[nodiscard]] constexpr bool ascii_equals_lower(std::string_view text, std::string_view lower) noexcept {
    return std::ranges::equal(text, lower, [](char a, char b) { return ascii_lower(a) == b; });
}

// Whether `text`, folded, begins with `lower` (given in lower case).
[[nodiscard]] constexpr bool ascii_starts_with_lower(std::string_view text, std::string_view lower) noexcept {
    return text.size() >= lower.size() && ascii_equals_lower(text.substr(0, lower.size()), lower);
}

}  // namespace platform::text
