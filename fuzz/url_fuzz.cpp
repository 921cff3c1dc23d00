// The URL parser on any bytes: "input", or "base" NUL "input" to parse against a base as well.
// For every success the href parses again to itself. The domain converter is checked against
// ICU converting the whole domain at once, the plain form of the URL Standard's rule.
#include <unicode/uidna.h>

#include <algorithm>
#include <optional>
#include <string>

#include "fuzz_check.hpp"
#include "platform/url/host_parser.hpp"
#include "platform/url/url.hpp"

namespace {

using platform::url::ParseError;
using platform::url::Url;

void check_round_trip(std::string_view input, const Url* base) {
    const auto url = platform::url::parse(input, base);
    if (!url) {
        fuzz::expect(!platform::url::error_text(url.error()).empty(), "every failure has a text", input);
        return;
    }
    // The getters are views of the href; none may fail or read outside it.
    const std::string parts = url->protocol() + url->host_with_port() + url->search() + url->hash() + url->origin() +
                              std::string(url->username()) + std::string(url->password()) + std::string(url->path());
    fuzz::expect(parts.size() <= 2 * url->href().size() + 64, "getters stay within the href", url->href());
    const auto again = platform::url::parse(url->href());
    if (!again) fuzz::broken("the href parses again", input, url->href());
    fuzz::expect(again->href() == url->href(), "the href parses to itself", url->href(), again->href());
    fuzz::expect(again->origin() == url->origin(), "the href keeps the origin", url->origin(), again->origin());
}

// ICU over the whole domain, with the URL Standard's options, or ASCII lower-casing.
std::expected<std::string, ParseError> plain_domain_to_ascii(std::string_view domain) {
    std::string out;
    if (std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        for (char c : domain) out += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    } else {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                          UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                      &status);
        out.resize(domain.size() * 4 + 64);
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const auto written = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()),
                                                    out.data(), static_cast<std::int32_t>(out.size()), &info, &status);
        uidna_close(idna);
        constexpr std::uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                          UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                          UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
        if (U_FAILURE(status) || (info.errors & ~ignored) != 0) return std::unexpected(ParseError::IdnaError);
        out.resize(static_cast<std::size_t>(written));
    }
    if (out.empty()) return std::unexpected(ParseError::IdnaError);
    constexpr std::string_view forbidden("\0\t\n\r #/:<>?@[\\]^|%\x7f", 19);
    for (char c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || forbidden.find(c) != std::string_view::npos)
            return std::unexpected(ParseError::InvalidDomainCharacter);
    }
    return out;
}

void check_domain(std::string_view domain) {
    if (domain.size() > 2048) return;  // the plain form is quadratic in labels
    std::string ours;
    const auto result = platform::url::domain_to_ascii(domain, ours);
    const auto plain = plain_domain_to_ascii(domain);
    fuzz::expect(result.has_value() == plain.has_value(), "domain succeeds as the whole-domain rule says", domain,
                 result ? ours : plain.value_or(""));
    if (result) {
        fuzz::expect(ours == *plain, "domain converts as the whole-domain rule says", ours, *plain);
    } else {
        fuzz::expect(result.error() == plain.error(), "domain fails for the whole-domain rule's reason", domain);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    check_round_trip(text, nullptr);
    if (const auto cut = text.find('\0'); cut != std::string_view::npos) {
        if (const auto base = platform::url::parse(text.substr(0, cut))) check_round_trip(text.substr(cut + 1), &*base);
    }
    check_domain(text);
    return 0;
}
