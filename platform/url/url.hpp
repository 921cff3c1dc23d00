#pragma once
// A URL parsed by the URL Standard's basic parser (WHATWG). Values are immutable once
// parsed; any thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace platform::url {

// Why a parse failed. error_text() gives the name used in messages.
enum class ParseError {
    EmptyHost,
    IdnaError,
    InvalidPort,
    InvalidIpv4Address,
    InvalidIpv6Address,
    InvalidDomainCharacter,
    RelativeUrlWithoutBase,
    RelativeUrlWithCannotBeABaseBase,
    Overflow,
};

// "empty host", "invalid international domain name", "invalid port number",
// "invalid IPv4 address", "invalid IPv6 address", "invalid domain character",
// "relative URL without a base", "relative URL with a cannot-be-a-base base",
// "URLs more than 4 GB are not supported".
[[nodiscard]] std::string_view error_text(ParseError e) noexcept;

enum class HostKind { None, Domain, Ipv4, Ipv6, Opaque, Empty };

class Url {
public:
    // The serialisation (href), with the fragment.
    [[nodiscard]] const std::string& href() const noexcept { return href_; }

    // Components as stored in the serialisation, without their delimiters.
    [[nodiscard]] std::string_view scheme() const noexcept;       // "https"
    [[nodiscard]] std::string_view username() const noexcept;
    [[nodiscard]] std::string_view password() const noexcept;
    [[nodiscard]] HostKind host_kind() const noexcept { return host_kind_; }
    // Serialised host: a lower-case ASCII domain, dotted IPv4, "[...]" IPv6, an opaque host,
    // or "" for an empty host; nullopt when the URL has no host.
    [[nodiscard]] std::optional<std::string_view> host() const noexcept;
    [[nodiscard]] std::optional<std::uint16_t> port() const noexcept { return port_; }
    [[nodiscard]] std::string_view path() const noexcept;         // "/a/b" or an opaque path
    [[nodiscard]] std::optional<std::string_view> query() const noexcept;     // without "?"
    [[nodiscard]] std::optional<std::string_view> fragment() const noexcept;  // without "#"
    [[nodiscard]] bool has_opaque_path() const noexcept { return opaque_path_; }
    [[nodiscard]] bool is_special() const noexcept;

    // The origin's serialisation: "https://host[:port]" for tuple origins, "null" otherwise.
    [[nodiscard]] std::string origin() const;

    // The URL Standard's API getters, as the conformance data names them.
    [[nodiscard]] std::string protocol() const;   // "https:"
    [[nodiscard]] std::string host_with_port() const;  // "host[:port]", "" without host
    [[nodiscard]] std::string hostname() const;   // host or ""
    [[nodiscard]] std::string port_text() const;  // "" or digits
    [[nodiscard]] std::string search() const;     // "" or "?query" ("" for an empty query)
    [[nodiscard]] std::string hash() const;       // "" or "#fragment"

private:
    friend class Parser;
    std::string href_;
    // Offsets into href_, filled by the parser.
    std::uint32_t scheme_end_ = 0;      // index of ':'
    std::uint32_t username_begin_ = 0, username_end_ = 0;
    std::uint32_t password_begin_ = 0, password_end_ = 0;
    std::uint32_t host_begin_ = 0, host_end_ = 0;
    std::uint32_t path_begin_ = 0, path_end_ = 0;
    std::optional<std::uint32_t> query_begin_;     // index after '?'
    std::optional<std::uint32_t> fragment_begin_;  // index after '#'
    std::optional<std::uint16_t> port_;
    HostKind host_kind_ = HostKind::None;
    bool opaque_path_ = false;
};

// Parses `input` as an absolute URL, or against `base` when given.
[[nodiscard]] std::expected<Url, ParseError> parse(std::string_view input,
                                                   const Url* base = nullptr);

}  // namespace platform::url
