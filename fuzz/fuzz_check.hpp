#pragma once
// What the fuzz targets share: the input as text, and the report of a broken property (an
// abort, so that libFuzzer keeps the input as a crash).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

[[nodiscard]] inline std::string_view as_text(const std::uint8_t* data, std::size_t size) noexcept {
    return {reinterpret_cast<const char*>(data), size};
}

// Prints the broken property with up to two texts that show it, then aborts.
[[noreturn]] inline void broken(const char* property, std::string_view first = {}, std::string_view second = {}) {
    std::fprintf(stderr, "broken: %s\n  [%.*s]\n  [%.*s]\n", property, static_cast<int>(first.size()), first.data(),
                 static_cast<int>(second.size()), second.data());
    std::abort();
}

inline void expect(bool holds, const char* property, std::string_view first = {}, std::string_view second = {}) {
    if (!holds) broken(property, first, second);
}

}  // namespace fuzz
