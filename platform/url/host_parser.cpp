#include "platform/url/host_parser.hpp"

#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <string>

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

// The Bidi Rule (RFC 5893) for one label in its Unicode form, the way UTS #46 checks it:
// whether the label is an RTL one (holds R, AL or AN) and whether it keeps the rule.
struct LabelBidi {
    bool rtl = false;
    bool keeps_rule = true;
};

LabelBidi label_bidi(std::u16string_view label) noexcept {
    if (label.empty()) return {};
    const auto* s = label.data();
    auto length = static_cast<std::int32_t>(label.size());
    const auto direction = [](UChar32 c) { return U_MASK(u_charDirection(c)); };
    constexpr std::uint32_t L = U_MASK(U_LEFT_TO_RIGHT), R = U_MASK(U_RIGHT_TO_LEFT),
                            AL = U_MASK(U_RIGHT_TO_LEFT_ARABIC), AN = U_MASK(U_ARABIC_NUMBER),
                            EN = U_MASK(U_EUROPEAN_NUMBER), NSM = U_MASK(U_DIR_NON_SPACING_MARK),
                            common = EN | U_MASK(U_EUROPEAN_NUMBER_SEPARATOR) | U_MASK(U_COMMON_NUMBER_SEPARATOR) |
                                     U_MASK(U_EUROPEAN_NUMBER_TERMINATOR) | U_MASK(U_OTHER_NEUTRAL) |
                                     U_MASK(U_BOUNDARY_NEUTRAL) | NSM;
    std::int32_t i = 0;
    UChar32 c = 0;
    U16_NEXT(s, i, length, c);
    const std::uint32_t first = direction(c);
    // The last character that is not NSM (the first one when all others are).
    std::uint32_t last = first;
    while (length > i) {
        U16_PREV(s, i, length, c);
        if (direction(c) != NSM) {
            last = direction(c);
            break;
        }
    }
    std::uint32_t all = first | last;
    while (i < length) {
        U16_NEXT(s, i, length, c);
        all |= direction(c);
    }
    LabelBidi bidi;
    bidi.rtl = (all & (R | AL | AN)) != 0;
    if ((first & (L | R | AL)) == 0) bidi.keeps_rule = false;                   // 1
    if ((first & L) != 0) {
        if ((last & ~(L | EN)) != 0 || (all & ~(L | common)) != 0) bidi.keeps_rule = false;  // 6, 5
    } else {
        if ((last & ~(R | AL | EN | AN)) != 0 || (all & ~(R | AL | AN | common)) != 0 ||   // 3, 2
            (all & (EN | AN)) == (EN | AN))                                                 // 4
            bidi.keeps_rule = false;
    }
    return bidi;
}

// Runs `convert(buffer, capacity, status)`, which writes into `buffer` and returns the
// length it needs, again with that room when the first guess was short; `buffer` then holds
// the result.
template <class Convert>
bool convert_into(std::u16string& buffer, Convert&& convert) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t length = convert(buffer.data(), static_cast<std::int32_t>(buffer.size()), &status);
        if (length < 0) return false;
        buffer.resize(static_cast<std::size_t>(length));
        if (status != U_BUFFER_OVERFLOW_ERROR) return U_SUCCESS(status);
    }
    return false;
}

// UTS #46 ToASCII of a non-ASCII domain, appended to `out`. ICU over the whole name moves the
// rest of the name for every label it rewrites, which is quadratic in the labels; so the
// mapping runs once over the whole domain and ICU converts label by label. A label on its
// own shows only its own part of the Bidi Rule (ICU refuses a right-to-left label that
// breaks it); the domain-wide part, that once one label is right-to-left every label keeps
// the rule, is applied here at the end. The result is the whole-name conversion's.
std::expected<void, ParseError> icu_to_ascii(std::string_view domain, std::string& out) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* mapping = unorm2_getInstance(nullptr, "uts46", UNORM2_COMPOSE, &status);
    const UIDNA* idna = url_idna();
    if (U_FAILURE(status) || idna == nullptr || domain.size() > static_cast<std::size_t>(INT32_MAX / 4))
        return std::unexpected(ParseError::IdnaError);

    // Ill-formed UTF-8 becomes U+FFFD, which the mapping disallows. UTF-16 is never longer.
    std::u16string wide(domain.size(), u'\0');
    std::int32_t wide_length = 0;
    u_strFromUTF8WithSub(wide.data(), static_cast<std::int32_t>(wide.size()), &wide_length, domain.data(),
                         static_cast<std::int32_t>(domain.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return std::unexpected(ParseError::IdnaError);
    wide.resize(static_cast<std::size_t>(wide_length));
    std::u16string mapped(wide.size() + 16, u'\0');
    if (!convert_into(mapped, [&](char16_t* to, std::int32_t room, UErrorCode* error) {
            return unorm2_normalize(mapping, wide.data(), wide_length, to, room, error);
        }))
        return std::unexpected(ParseError::IdnaError);

    const auto start = out.size();
    const auto fail = [&] {
        out.resize(start);
        return std::unexpected(ParseError::IdnaError);
    };
    bool any_rtl = false;
    bool all_keep_rule = true;
    std::u16string ascii;
    std::u16string decoded;
    const std::u16string_view all(mapped);
    for (std::size_t begin = 0;;) {
        const auto dot = all.find(u'.', begin);
        const std::u16string_view label = all.substr(begin, dot == std::u16string_view::npos ? dot : dot - begin);
        const auto to_ascii = [&](char16_t* to, std::int32_t room, UErrorCode* error) {
            UIDNAInfo info = UIDNA_INFO_INITIALIZER;
            const std::int32_t length =
                uidna_labelToASCII(idna, label.data(), static_cast<std::int32_t>(label.size()), to, room, &info, error);
            return (info.errors & ~ignored_idna_errors) != 0 ? -1 : length;
        };
        ascii.resize(label.size() * 4 + 64);
        if (!convert_into(ascii, to_ascii)) return fail();
        // The rule looks at a Punycode label's Unicode form.
        std::u16string_view unicode = label;
        if (label.starts_with(u"xn--")) {
            const auto to_unicode = [&](char16_t* to, std::int32_t room, UErrorCode* error) {
                UIDNAInfo info = UIDNA_INFO_INITIALIZER;
                const std::int32_t length = uidna_labelToUnicode(idna, label.data(),
                                                                 static_cast<std::int32_t>(label.size()), to, room,
                                                                 &info, error);
                return (info.errors & ~ignored_idna_errors) != 0 ? -1 : length;
            };
            decoded.resize(label.size() * 2 + 64);
            if (!convert_into(decoded, to_unicode)) return fail();
            unicode = decoded;
        }
        const LabelBidi bidi = label_bidi(unicode);
        any_rtl = any_rtl || bidi.rtl;
        all_keep_rule = all_keep_rule && bidi.keeps_rule;
        std::transform(ascii.begin(), ascii.end(), std::back_inserter(out),
                       [](char16_t c) { return static_cast<char>(c); });
        if (dot == std::u16string_view::npos) break;
        out.push_back('.');
        begin = dot + 1;
    }
    if (any_rtl && !all_keep_rule) return fail();
    return {};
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
