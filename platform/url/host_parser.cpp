#include "platform/url/host_parser.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <memory>

#include "platform/text/ascii.hpp"
#include "platform/url/ip_address.hpp"
#include "platform/url/percent_encoding.hpp"

namespace platform::url {
namespace {

consteval std::array<bool, 256> make_forbidden(bool domain) {
    std::array<bool, 256> table{};
    for (char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17)) table[static_cast<unsigned char>(c)] = true;
    if (domain) {
        for (int b = 0; b < 0x20; ++b) table[static_cast<std::size_t>(b)] = true;
        table['%'] = true;
        table[0x7F] = true;
    }
    return table;
}

constexpr auto forbidden_host = make_forbidden(false);
constexpr auto forbidden_domain = make_forbidden(true);

bool contains_any(std::string_view text, const std::array<bool, 256>& table) noexcept {
    return std::any_of(text.begin(), text.end(), [&](char c) { return table[static_cast<unsigned char>(c)]; });
}

// UTS #46 errors that the URL Standard switches off: CheckHyphens=false and
// VerifyDnsLength=false.
constexpr std::uint32_t ignored_idna_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                              UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                              UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

struct IdnaDeleter {
    void operator()(UIDNA* idna) const noexcept { uidna_close(idna); }
};

// One immutable converter for the process; ICU allows concurrent use of it.
const UIDNA* url_idna() noexcept {
    static const std::unique_ptr<UIDNA, IdnaDeleter> idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* opened = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                        &status);
        return std::unique_ptr<UIDNA, IdnaDeleter>(U_SUCCESS(status) ? opened : nullptr);
    }();
    return idna.get();
}

// Appends the lower-cased ASCII domain to `out`; false (and `out` unchanged) when the
// domain holds a non-ASCII byte. UTS #46 with the URL Standard's options changes nothing
// else in an ASCII domain, and the URL Standard leaves its Punycode labels unchecked.
bool append_ascii_domain(std::string_view domain, std::string& out) {
    unsigned char seen = 0;
    for (char c : domain) seen |= static_cast<unsigned char>(c);
    if ((seen & 0x80) != 0) return false;
    const auto start = out.size();
    out.resize(start + domain.size());
    std::transform(domain.begin(), domain.end(), out.begin() + static_cast<std::ptrdiff_t>(start),
                   text::ascii_lower);
    return true;
}

// Writes ICU's result straight into `out`, growing it once if the first guess was short.
std::expected<void, ParseError> icu_to_ascii(std::string_view domain, std::string& out) {
    const UIDNA* idna = url_idna();
    if (idna == nullptr || domain.size() > static_cast<std::size_t>(INT32_MAX / 4))
        return std::unexpected(ParseError::IdnaError);
    const auto start = out.size();
    std::size_t room = domain.size() * 2 + 16;
    for (int attempt = 0; attempt < 2; ++attempt) {
        out.resize(start + room);
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t written =
            uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()), out.data() + start,
                                   static_cast<std::int32_t>(room), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            room = static_cast<std::size_t>(written);
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~ignored_idna_errors) != 0) break;
        out.resize(start + static_cast<std::size_t>(written));
        return {};
    }
    out.resize(start);
    return std::unexpected(ParseError::IdnaError);
}

std::expected<HostKind, ParseError> parse_opaque_host(std::string_view input, std::string& out) {
    if (contains_any(input, forbidden_host)) return std::unexpected(ParseError::InvalidDomainCharacter);
    append_percent_encoded(out, input, c0_control_set);
    return input.empty() ? HostKind::Empty : HostKind::Opaque;
}

}  // namespace

std::expected<void, ParseError> domain_to_ascii(std::string_view domain, std::string& out) {
    const auto start = out.size();
    if (!append_ascii_domain(domain, out)) {
        if (auto converted = icu_to_ascii(domain, out); !converted) return converted;
    }
    const std::string_view ascii = std::string_view(out).substr(start);
    if (ascii.empty()) return std::unexpected(ParseError::IdnaError);
    if (contains_any(ascii, forbidden_domain)) return std::unexpected(ParseError::InvalidDomainCharacter);
    return {};
}

std::expected<HostKind, ParseError> parse_host(std::string_view input, HostSyntax syntax, std::string& out) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return std::unexpected(ParseError::InvalidIpv6Address);
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return std::unexpected(address.error());
        append_ipv6(out, *address);
        return HostKind::Ipv6;
    }
    if (syntax == HostSyntax::Opaque) return parse_opaque_host(input, out);

    // Percent-decode only when needed; the decoded text is rarely needed.
    std::string decoded;
    std::string_view domain = input;
    if (input.find('%') != std::string_view::npos) {
        append_percent_decoded(decoded, input);
        domain = decoded;
    }
    const auto start = out.size();
    if (auto ascii = domain_to_ascii(domain, out); !ascii) return std::unexpected(ascii.error());
    const std::string_view ascii = std::string_view(out).substr(start);
    if (!ends_in_a_number(ascii)) return HostKind::Domain;
    const auto address = parse_ipv4(ascii);
    out.resize(start);
    if (!address) return std::unexpected(address.error());
    append_ipv4(out, *address);
    return HostKind::Ipv4;
}

}  // namespace platform::url
