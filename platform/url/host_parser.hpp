#pragma once
// The URL Standard's host parser: domains (through UTS #46), IPv4 in all its number forms,
// IPv6, and opaque hosts of non-special URLs. Any thread.
#include <expected>
#include <string>
#include <string_view>

#include "platform/url/url.hpp"

namespace platform::url {

enum class HostSyntax { Special, Opaque };

// Parses `input` and appends the serialised host to `out`; returns its kind.
[[nodiscard]] std::expected<HostKind, ParseError> parse_host(std::string_view input, HostSyntax syntax,
                                                             std::string& out);

// UTS #46 ToASCII with the URL Standard's options; appends the result to `out`.
[[nodiscard]] std::expected<void, ParseError> domain_to_ascii(std::string_view domain, std::string& out);

}  // namespace platform::url
