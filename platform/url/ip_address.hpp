#pragma once
// IPv4 and IPv6 address parsing and serialisation as the URL Standard defines them.
// Stateless; any thread.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/url/url.hpp"

namespace platform::url {

using Ipv6Address = std::array<std::uint16_t, 8>;

// True when the last label (ignoring one trailing dot) is all digits or a hex number.
[[nodiscard]] bool ends_in_a_number(std::string_view domain) noexcept;

[[nodiscard]] std::expected<std::uint32_t, ParseError> parse_ipv4(std::string_view input) noexcept;
[[nodiscard]] std::expected<Ipv6Address, ParseError> parse_ipv6(std::string_view input) noexcept;

void append_ipv4(std::string& out, std::uint32_t address);
void append_ipv6(std::string& out, const Ipv6Address& address);  // with the brackets

}  // namespace platform::url
