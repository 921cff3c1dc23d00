/*
 * Turns an address string, optionally resolved against a base URL, into a Url: one serialised
 * string plus 32-bit offsets that mark its components. Parsing first tries a single-copy route for
 * common absolute addresses; other input is cleaned and fed to a state machine that collects the
 * components in a thread-local record, which is then serialised. The accessors at the end cut
 * views or copies out of the stored string by those offsets, so string and offsets must change
 * together. A returned view is valid just as long as its Url is neither changed nor destroyed.
 */
#include "platform/url/url.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/text/ascii.hpp"
#include "platform/url/host_parser.hpp"
#include "platform/url/ip_address.hpp"
#include "platform/url/percent_encoding.hpp"

namespace platform::url {
namespace {

using text::ascii_equals_lower;
using text::ascii_lower;

struct SpecialScheme {
    std::string_view name;
    // Empty for "file", which has no default; comparing an empty optional with a number is never
    // equal.
    std::optional<std::uint16_t> default_port;
};

constexpr std::array<SpecialScheme, 6> special_schemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

// Exact match, so the scheme must already be in lower case. The pointer refers to the static table
// and stays valid for the whole program, which lets Record keep it.
const SpecialScheme* find_special(std::string_view scheme) noexcept {
    for (const auto& s : special_schemes)
        if (s.name == scheme) return &s;
    return nullptr;
}

// Indexed by the numeric value of ParseError in error_text(), so the order here must follow the
// order of its enumerators.
constexpr std::array<std::string_view, 9> error_texts{{
    "empty host",
    "invalid international domain name",
    "invalid port number",
    "invalid IPv4 address",
    "invalid IPv6 address",
    "invalid domain character",
    "relative URL without a base",
    "relative URL with a cannot-be-a-base base",
    "URLs more than 4 GB are not supported",
}};

bool is_ascii_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Accepts "C:" and "C|". The Path state rewrites the second form to the first, so paths already in
// a record are tested with the normalised variant below.
bool is_windows_drive_letter(std::string_view s) noexcept {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) noexcept {
    return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}
// The two characters must end the input or be followed by a delimiter: "C:", "C|/x" and "C:?q"
// match, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) noexcept {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// The percent-encoded spellings count as dots too; otherwise "a/%2e%2e/b" would keep a segment
// that means "go up".
bool is_single_dot(std::string_view s) noexcept { return s == "." || ascii_equals_lower(s, "%2e"); }
bool is_double_dot(std::string_view s) noexcept {
    return s == ".." || ascii_equals_lower(s, ".%2e") || ascii_equals_lower(s, "%2e.") ||
           ascii_equals_lower(s, "%2e%2e");
}

// The cast matters where char is signed: a byte from 0x80 up would be negative there and would be
// trimmed as if it were a control.
bool is_c0_or_space(char c) noexcept { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) noexcept { return c == '\t' || c == '\n' || c == '\r'; }

bool needs_cleaning_exact(std::string_view s) noexcept {
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return is_tab_or_newline(c) || static_cast<unsigned char>(c) >= 0x80; });
}

// True when the input holds a tab, a newline or a non-ASCII byte. Eight bytes at a time:
// a word with no byte below 0x0E and none above 0x7F needs nothing, and most do.
bool needs_cleaning(std::string_view s) noexcept {
    constexpr std::uint64_t high = 0x8080808080808080ULL;
    constexpr std::uint64_t below = 0x0E0E0E0E0E0E0E0EULL;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t word;
        // memcpy reads the word without an alignment requirement. Byte order does not matter,
        // since the test below asks whether any byte hits, not which one.
        std::memcpy(&word, s.data() + i, 8);
        // A tab, 0x09, minus 0x0E borrows and sets the top bit, while 0x0E minus 0x0E gives 0 and
        // passes. Other controls, such as 0x01, hit as well, so a hit is not yet an answer: the
        // exact check decides from this word on, the words before it being already cleared.
        if (((word & high) | ((word - below) & ~word & high)) != 0) return needs_cleaning_exact(s.substr(i));
    }
    // The tail of fewer than eight bytes, or the whole input when it is that short.
    return needs_cleaning_exact(s.substr(i));
}

// The input without leading and trailing C0 controls and spaces, without tabs and
// newlines, and with ill-formed UTF-8 replaced by U+FFFD. Returns a view of `input` when
// nothing needs removing, else of `scratch`.
std::string_view clean_input(std::string_view input, std::string& scratch) {
    while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
    // The common exit: a trimmed view of the caller's bytes, with no copy made.
    if (!needs_cleaning(input)) return input;
    bool changed = false;
    scratch.clear();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
    // U8_NEXT takes signed 32-bit offsets, hence the narrowing.
    const auto length = static_cast<std::int32_t>(input.size());  // below INT32_MAX, checked by the caller
    for (std::int32_t i = 0; i < length;) {
        if (is_tab_or_newline(input[static_cast<std::size_t>(i)])) {
            changed = true;
            ++i;
            continue;
        }
        const std::int32_t start = i;
        UChar32 c;
        // Advances i past one code point, or past an ill-formed sequence, for which c becomes
        // negative. Either way i moves by at least one byte, so the loop ends.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            changed = true;
            scratch.append("\xEF\xBF\xBD");
        } else {
            scratch.append(input.data() + start, static_cast<std::size_t>(i - start));
        }
    }
    // Well-formed non-ASCII text without tabs or newlines gets here unchanged; scratch then holds
    // an equal copy and the original view is returned.
    return changed ? std::string_view(scratch) : input;
}

// The states of Parser::run(). A state either consumes the byte at p or steps p back so that the
// next state sees the same byte.
enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// The limit applies to each string separately: with the eight strings of a Record, a thread keeps
// at most 512 KiB of buffers between parses.
constexpr std::size_t kept_capacity = 64 * 1024;

// The parsed URL record while the state machine runs. Reused per thread so that a parse
// allocates only the final serialisation once the buffers have grown.
struct Record {
    std::string scheme;
    // Null for a scheme outside the table. It must change together with scheme, because the
    // handling of backslashes, hosts, ports and empty paths depends on it.
    const SpecialScheme* special = nullptr;
    std::string username;
    std::string password;
    HostKind host_kind = HostKind::None;
    std::string host;
    // Unset both when the address names no port and when it names the default one of its scheme.
    std::optional<std::uint16_t> port;
    // A list path as "/segment/segment" (one "/" per segment); an opaque path as is.
    std::string path;
    // Set for paths such as that of "data:x", which have no segments; shorten_path() must not be
    // applied to them.
    bool opaque_path = false;
    // Kept apart from the text because "/a?" has a query that is empty while "/a" has none, and
    // the two serialise differently.
    bool has_query = false;
    std::string query;
    bool has_fragment = false;
    std::string fragment;
    std::string clean;  // scratch for clean_input

    // Restores the state of a new Record but keeps the buffers up to the limit. clean is not
    // emptied here, since clean_input() clears it before writing to it.
    void reset() {
        // A rare huge address must not pin its memory to the thread.
        for (std::string* s : {&scheme, &username, &password, &host, &path, &query, &fragment, &clean})
            if (s->capacity() > kept_capacity) std::string().swap(*s);
        scheme.clear();
        special = nullptr;
        username.clear();
        password.clear();
        host_kind = HostKind::None;
        host.clear();
        port.reset();
        path.clear();
        opaque_path = false;
        has_query = false;
        query.clear();
        has_fragment = false;
        fragment.clear();
    }
    [[nodiscard]] bool is_file() const noexcept { return special != nullptr && special->name == "file"; }

    void set_scheme(std::string_view s) {
        scheme.assign(s);
        special = find_special(scheme);
    }
    void copy_authority(const Url& base) {
        username.assign(base.username());
        password.assign(base.password());
        copy_host(base);
        port = base.port();
    }
    // A base without a host yields kind None and empty text, so the pair stays consistent.
    void copy_host(const Url& base) {
        host_kind = base.host_kind();
        host.assign(base.host().value_or(""));
    }
    void copy_query(const Url& base) {
        has_query = base.query().has_value();
        query.assign(base.query().value_or(""));
    }
    void drop_query() {
        has_query = false;
        query.clear();
    }
    void start_fragment() {
        has_fragment = true;
        fragment.clear();
    }
    // "?" starts the query and "#" the fragment; true when `c` was one of them.
    bool enter_query_or_fragment(int c, State& state) {
        if (c == '?') {
            has_query = true;
            query.clear();
            state = State::Query;
        } else if (c == '#') {
            start_fragment();
            state = State::Fragment;
        } else {
            return false;
        }
        return true;
    }
    // Without its leading slash: for "/C:/x" the next slash is at 3, so the result is "C:".
    [[nodiscard]] std::string_view first_segment() const noexcept {
        if (path.empty()) return {};
        const auto next = path.find('/', 1);
        return std::string_view(path).substr(1, next == std::string::npos ? std::string::npos : next - 1);
    }
    // Drops the last segment with its slash: "/a/b" becomes "/a", and "/a" becomes empty. In a
    // file URL a lone drive letter stays, so ".." applied to "/C:" leaves "/C:".
    void shorten_path() {
        if (path.empty()) return;
        const auto last = path.rfind('/');
        if (is_file() && last == 0 && is_normalized_windows_drive_letter(first_segment())) return;
        path.erase(last);
    }
};


// Outside the range of a byte, 0 to 255, so it cannot be mistaken for input.
constexpr int eof = -1;

using ByteSet = std::array<bool, 256>;
consteval ByteSet byte_set(std::string_view bytes) {
    ByteSet set{};
    // Indexing goes through unsigned char, since a negative char would index before the array.
    for (char c : bytes) set[static_cast<unsigned char>(c)] = true;
    return set;
}

// The bytes at which a state has something to do; the others it only collects, so the
// parser skips over runs of them. Backslash counts for special URLs only and is checked by
// the state itself.
constexpr ByteSet authority_stops = byte_set("@/?#\\");
// ":" ends a host just outside brackets, so the brackets are stops as well and let the Host state
// track where it is.
constexpr ByteSet host_stops = byte_set(":/?#\\[]");
constexpr ByteSet path_stops = byte_set("/?#\\");
constexpr ByteSet query_stops = byte_set("#");

// Host bytes that a plain address keeps as they are: no upper case to lower, no percent
// sign to decode, nothing for the international name rules. Other domains take the full path.
constexpr ByteSet plain_host_bytes = byte_set("abcdefghijklmnopqrstuvwxyz0123456789-._");

// A scan over one part of a plain address: the bytes that end it (its delimiters and the
// bytes it would encode) and, of those, the printable ones. Bytes outside '!' to '~' always
// end it.
struct PlainScan {
    ByteSet stops;
    std::string_view printable_stops;
};

consteval ByteSet with_bytes(ByteSet set, std::string_view bytes) {
    for (char c : bytes) set[static_cast<unsigned char>(c)] = true;
    return set;
}
// The wide scan passes over a block only when it holds no byte outside '!' to '~' and none
// of the listed ones, so every printable stop must be listed.
consteval bool lists_every_stop(const PlainScan& scan) {
    // Checks one direction: a listed byte that is no stop would merely cost a slower scan of its
    // block, while a stop that is not listed would be skipped.
    for (char c = '!'; c <= '~'; ++c)
        if (scan.stops[static_cast<unsigned char>(c)] && scan.printable_stops.find(c) == std::string_view::npos)
            return false;
    return true;
}

constexpr PlainScan path_scan{with_bytes(path_set, "/\\"), "\"#<>?^`{}/\\"};
constexpr PlainScan query_scan{special_query_set, "\"#<>'"};
// "#" is not a stop here: once the fragment has begun, a further "#" is ordinary text, so "a#b" is
// one fragment.
constexpr PlainScan fragment_scan{fragment_set, "\"<>`"};
static_assert(lists_every_stop(path_scan) && lists_every_stop(query_scan) && lists_every_stop(fragment_scan));

#if defined(__SSE2__)
// True when one of the 16 bytes at `at` lies outside '!' to '~' or is one of `printable`.
inline bool may_stop(const char* at, std::string_view printable) noexcept {
    // Reads 16 bytes without needing alignment; the caller must make sure that many remain.
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // Signed: the bytes from 0x80 up count as below '!'.
    __m128i hit = _mm_or_si128(_mm_cmplt_epi8(x, _mm_set1_epi8('!')), _mm_cmpeq_epi8(x, _mm_set1_epi8(0x7F)));
    for (char c : printable) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(x, _mm_set1_epi8(c)));
    return _mm_movemask_epi8(hit) != 0;
}
#endif

// The index of the first stop of `scan` at or after `p`, or in.size(). Blocks of 16 bytes
// that cannot hold one are passed over whole.
inline std::size_t find_stop(std::string_view in, std::size_t p, const PlainScan& scan) noexcept {
    const std::size_t n = in.size();
    for (;;) {
#if defined(__SSE2__)
        while (p + 16 <= n && !may_stop(in.data() + p, scan.printable_stops)) p += 16;
#endif
        for (const std::size_t block_end = std::min(n, p + 16); p < block_end; ++p)
            if (scan.stops[static_cast<unsigned char>(in[p])]) return p;
        if (p == n) return n;
    }
}

}  // namespace

std::string_view error_text(ParseError e) noexcept {
    // A value beyond the table falls back to a general text instead of reading past the end.
    const auto index = static_cast<std::size_t>(e);
    return index < error_texts.size() ? error_texts[index] : std::string_view("invalid URL");
}

// Runs the basic URL parser over one input; owns nothing beyond the call.
class Parser {
public:
    static std::expected<Url, ParseError> run(std::string_view raw, const Url* base);

private:
    static std::optional<Url> run_plain(std::string_view in);
    static std::expected<Url, ParseError> serialise(const Record& r);
};

// The common address that the full parser would serialise as it stands, but for the "/" of
// an empty path: a special scheme other than "file" in lower case, "//", a plain host that is
// not an IPv4 address, an optional port in its shortest form that is not the default, and a
// path, query and fragment with nothing to encode, no backslash and no dot segment. Such an
// address is copied once into the serialisation; nullopt for any other, which the full parser
// then takes from its start. The input has passed the length check.
std::optional<Url> Parser::run_plain(std::string_view in) {
    const SpecialScheme* special = nullptr;
    for (const auto& s : special_schemes)
        if (s.name != "file" && in.starts_with(s.name) && in.substr(s.name.size()).starts_with("://")) special = &s;
    if (special == nullptr) return std::nullopt;
    const auto byte = [](char c) { return static_cast<unsigned char>(c); };
    const std::size_t n = in.size(), host_begin = special->name.size() + 3;
    std::size_t p = host_begin;
    while (p < n && plain_host_bytes[byte(in[p])]) ++p;
    const std::size_t host_end = p;
    if (host_end == host_begin || ends_in_a_number(in.substr(host_begin, host_end - host_begin))) return std::nullopt;

    std::optional<std::uint16_t> port;
    if (p < n && in[p] == ':') {
        const std::size_t digits = ++p;
        unsigned value = 0;
        // Reads at most five digits, so value stays below 100000 and cannot overflow. A sixth
        // digit is left at p and is refused by the check after the path.
        for (; p < n && p - digits < 5 && is_ascii_digit(in[p]); ++p)
            value = value * 10 + static_cast<unsigned>(in[p] - '0');
        // Refuses what the serialisation would change or reject: "h:" with no digits, "h:080" with
        // a leading zero, 65536 and above, and the default, such as 80 for "http".
        if (p == digits || (in[digits] == '0' && p - digits > 1) || value > 65535 || value == special->default_port)
            return std::nullopt;
        port = static_cast<std::uint16_t>(value);
    }

    const std::size_t path_begin = p;
    if (p < n && in[p] == '/') {
        // Each turn covers one segment, with p stopping at the next slash or at the byte that ends
        // the path. The segments must be looked at singly because dots count just when they fill a
        // whole segment: "/a..b" passes, "/a/../b" does not.
        for (std::size_t segment = ++p;; segment = ++p) {
            p = find_stop(in, p, path_scan);
            const auto text = in.substr(segment, p - segment);
            // The longest spelling of a dot segment, "%2e%2e", has six characters, so the length
            // test spares longer segments the comparisons.
            if (text.size() <= 6 && (is_single_dot(text) || is_double_dot(text))) return std::nullopt;
            if (p == n || in[p] != '/') break;
        }
    }
    // A byte to encode, a backslash, or after the host anything but a port, path, query or fragment.
    if (p < n && in[p] != '?' && in[p] != '#') return std::nullopt;
    const std::size_t path_end = p;
    std::optional<std::size_t> query_begin, fragment_begin;
    if (p < n && in[p] == '?') {
        query_begin = ++p;
        p = find_stop(in, p, query_scan);
        if (p < n && in[p] != '#') return std::nullopt;
    }
    // What remains can only start with "#": the earlier checks returned for anything else.
    if (p < n) {
        fragment_begin = ++p;
        if (find_stop(in, p, fragment_scan) != n) return std::nullopt;
    }

    // An empty path serialises as "/".
    const std::size_t slash = path_begin == path_end ? 1 : 0;
    Url url;
    url.href_.reserve(n + slash);
    url.href_.append(in.substr(0, path_begin));
    if (slash != 0) url.href_.push_back('/');
    url.href_.append(in.substr(path_begin));
    // Cannot truncate: the input is shorter than INT32_MAX and grows by at most one byte.
    const auto at = [](std::size_t offset) { return static_cast<std::uint32_t>(offset); };
    url.scheme_end_ = at(special->name.size());
    // No credentials: the user name and password are empty at the host's start.
    url.username_begin_ = url.username_end_ = url.password_begin_ = url.password_end_ = at(host_begin);
    url.host_begin_ = at(host_begin);
    url.host_end_ = at(host_end);
    url.path_begin_ = at(path_begin);
    url.path_end_ = at(path_end + slash);
    if (query_begin) url.query_begin_ = at(*query_begin + slash);
    if (fragment_begin) url.fragment_begin_ = at(*fragment_begin + slash);
    url.port_ = port;
    url.host_kind_ = HostKind::Domain;
    return url;
}

// p is the index of the current byte and each turn of the loop handles one byte in one state. A
// state that wants its successor to see the same byte decrements p to cancel the loop's increment.
// At the end of the input the states run once more with c == eof, so that pending text is flushed.
std::expected<Url, ParseError> Parser::run(std::string_view raw, const Url* base) {
    // The UTF-8 check counts in 32-bit signed offsets; the serialisation is checked below.
    if (raw.size() >= static_cast<std::size_t>(INT32_MAX)) return std::unexpected(ParseError::Overflow);
    // Tried on the raw bytes: a leading space, a tab or a byte to encode makes it decline, and
    // cleaning follows then. The base can be ignored because the accepted form carries its own
    // scheme and host.
    if (auto plain = run_plain(raw)) return std::move(*plain);
    // Shared by all parses of a thread, so nothing called from the loop below may start another
    // parse on it. `in` may also point into its clean buffer, which therefore must stay untouched
    // until the parse ends.
    thread_local Record record;
    Record& r = record;
    r.reset();
    const std::string_view in = clean_input(raw, r.clean);

    // Signed, because p goes back to -1 when a state steps back from the first byte.
    const auto n = static_cast<std::ptrdiff_t>(in.size());
    // Looks at the byte after p, not at p itself.
    const auto remaining_starts_with = [&](std::ptrdiff_t p, char c) {
        return p + 1 < n && in[static_cast<std::size_t>(p + 1)] == c;
    };
    const auto rest = [&](std::ptrdiff_t p) {
        return p >= n ? std::string_view() : in.substr(static_cast<std::size_t>(p));
    };
    // The index before the next byte of `stops` (or before the end), for the loop's ++p.
    const auto skip_to = [&](std::ptrdiff_t p, const ByteSet& stops) {
        while (p + 1 < n && !stops[static_cast<unsigned char>(in[static_cast<std::size_t>(p + 1)])]) ++p;
        return p;
    };
    const auto slice = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
        return in.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    };

    State state = State::SchemeStart;
    // Text is collected as a range of `in`, not copied. A state that collects sets buffer on its
    // first byte and resets it to -1 when it hands over.
    std::ptrdiff_t buffer = -1;  // start of the current buffer in `in`, -1 when empty and unstarted
    // Never reset, since a parse passes through the Authority and Host states at most once.
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;

    for (std::ptrdiff_t p = 0;; ++p) {
        const int c = p < n ? static_cast<unsigned char>(in[static_cast<std::size_t>(p)]) : eof;
        // Computed before the state runs, so it reflects the scheme known at the start of this
        // turn; a state that sets the scheme itself must test for the backslash again.
        const bool special_backslash = r.special != nullptr && c == '\\';
        switch (state) {
        case State::SchemeStart:
            if (c != eof && is_ascii_alpha(static_cast<char>(c))) {
                state = State::Scheme;
                buffer = p;
            } else {
                state = State::NoScheme;
                --p;
            }
            break;
        case State::Scheme:
            if (c != eof && (is_ascii_alpha(static_cast<char>(c)) || is_ascii_digit(static_cast<char>(c)) ||
                             c == '+' || c == '-' || c == '.')) {
                break;
            }
            if (c == ':') {
                r.scheme.clear();
                for (char ch : slice(buffer, p)) r.scheme.push_back(ascii_lower(ch));
                r.special = find_special(r.scheme);
                buffer = -1;
                if (r.is_file()) {
                    state = State::File;
                } else if (r.special != nullptr && base != nullptr && base->scheme() == r.scheme) {
                    state = State::SpecialRelativeOrAuthority;
                } else if (r.special != nullptr) {
                    state = State::SpecialAuthoritySlashes;
                } else if (remaining_starts_with(p, '/')) {
                    state = State::PathOrAuthority;
                    ++p;
                } else {
                    r.opaque_path = true;
                    state = State::OpaquePath;
                }
            } else {
                buffer = -1;
                r.scheme.clear();
                r.special = nullptr;
                state = State::NoScheme;
                // No scheme after all: the loop's increment brings p back to 0 and the whole input
                // is read again as relative. "a/b" takes this way at its slash, and a bare "a" at
                // the end of the input.
                p = -1;
            }
            break;
        case State::NoScheme:
            // An opaque path has no segments to resolve against, so the one relative reference
            // such a base allows is a fragment.
            if (base == nullptr || (base->has_opaque_path() && c != '#'))
                return std::unexpected(base == nullptr ? ParseError::RelativeUrlWithoutBase
                                                       : ParseError::RelativeUrlWithCannotBeABaseBase);
            if (base->has_opaque_path()) {
                r.set_scheme(base->scheme());
                r.path.assign(base->path());
                r.opaque_path = true;
                r.copy_query(*base);
                r.start_fragment();
                state = State::Fragment;
            } else {
                state = base->scheme() == "file" ? State::File : State::Relative;
                // The byte is the first of the relative reference and still has to be interpreted
                // by the next state.
                --p;
            }
            break;
        case State::SpecialRelativeOrAuthority:
            if (c == '/' && remaining_starts_with(p, '/')) {
                state = State::SpecialAuthorityIgnoreSlashes;
                ++p;
            } else {
                state = State::Relative;
                --p;
            }
            break;
        case State::PathOrAuthority:
            if (c == '/') {
                state = State::Authority;
            } else {
                state = State::Path;
                --p;
            }
            break;
        case State::Relative:
            r.set_scheme(base->scheme());
            // Tests r.special afresh, because the scheme was copied from the base a moment ago,
            // after special_backslash was computed.
            if (c == '/' || (r.special != nullptr && c == '\\')) {
                state = State::RelativeSlash;
            } else {
                r.copy_authority(*base);
                r.path.assign(base->path());
                r.copy_query(*base);
                // With the base "/a/b?q", an empty input keeps path and query, "#f" keeps both
                // too, "?x" replaces the query, and "c" drops the query and shortens the path to
                // "/a", to which the Path state adds "/c".
                if (!r.enter_query_or_fragment(c, state) && c != eof) {
                    r.drop_query();
                    r.shorten_path();
                    state = State::Path;
                    --p;
                }
            }
            break;
        case State::RelativeSlash:
            if (r.special != nullptr && (c == '/' || c == '\\')) {
                state = State::SpecialAuthorityIgnoreSlashes;
            } else if (c == '/') {
                state = State::Authority;
            } else {
                // A single leading slash keeps the user, host and port of the base, but the path
                // starts out empty.
                r.copy_authority(*base);
                state = State::Path;
                --p;
            }
            break;
        case State::SpecialAuthoritySlashes:
            state = State::SpecialAuthorityIgnoreSlashes;
            if (c == '/' && remaining_starts_with(p, '/')) ++p;
            else --p;
            break;
        case State::SpecialAuthorityIgnoreSlashes:
            if (c != '/' && c != '\\') {
                state = State::Authority;
                --p;
            }
            break;
        case State::Authority:
            if (buffer < 0) buffer = p;
            if (c == '@') {
                std::string& first = password_token_seen ? r.password : r.username;
                // An earlier "@" turned out to belong to the credentials and not to end them, so
                // it is put back in encoded form: "a@b@h" gives the user name "a%40b", and
                // "a:b@c@h" the password "b%40c".
                if (at_sign_seen) first.append("%40");
                at_sign_seen = true;
                const auto text = slice(buffer, p);
                if (password_token_seen) {
                    append_percent_encoded(r.password, text, userinfo_set);
                } else {
                    // The first colon separates name and password; later ones are part of the
                    // password. With no colon, substr(0, npos) takes the whole text as the name.
                    const auto colon = text.find(':');
                    append_percent_encoded(r.username, text.substr(0, colon), userinfo_set);
                    if (colon != std::string_view::npos) {
                        password_token_seen = true;
                        append_percent_encoded(r.password, text.substr(colon + 1), userinfo_set);
                    }
                }
                buffer = -1;
            } else if (c == eof || c == '/' || c == '?' || c == '#' || special_backslash) {
                if (at_sign_seen && buffer == p) return std::unexpected(ParseError::EmptyHost);
                // Goes back to just after the last "@", or to the start of the authority if there
                // was none. What was scanned is read again as host and port, since it was not
                // known until now whether a colon in it belonged to the credentials.
                p = buffer - 1;
                buffer = -1;
                state = State::Host;
            } else {
                p = skip_to(p, authority_stops);
            }
            break;
        case State::Host:
            if (buffer < 0) buffer = p;
            // Inside brackets a colon is part of an IPv6 address, as in "[::1]:81", where only the
            // last one starts the port.
            if (c == ':' && !inside_brackets) {
                if (buffer == p) return std::unexpected(ParseError::EmptyHost);
                auto kind = parse_host(slice(buffer, p), r.special ? HostSyntax::Special : HostSyntax::Opaque, r.host);
                if (!kind) return std::unexpected(kind.error());
                r.host_kind = *kind;
                buffer = -1;
                state = State::Port;
            } else if (c == eof || c == '/' || c == '?' || c == '#' || special_backslash) {
                // Leaves the delimiter for PathStart. p is now one before it, so the host text is
                // the range from buffer to p + 1.
                --p;
                // An empty host is an error for special schemes; for others it goes on to the host
                // parser.
                if (r.special != nullptr && buffer == p + 1) return std::unexpected(ParseError::EmptyHost);
                auto kind =
                    parse_host(slice(buffer, p + 1), r.special ? HostSyntax::Special : HostSyntax::Opaque, r.host);
                if (!kind) return std::unexpected(kind.error());
                r.host_kind = *kind;
                buffer = -1;
                state = State::PathStart;
            } else if (c == '[') {
                inside_brackets = true;
            } else if (c == ']') {
                inside_brackets = false;
            } else {
                p = skip_to(p, host_stops);
            }
            break;
        case State::Port:
            if (buffer < 0) buffer = p;
            if (c != eof && is_ascii_digit(static_cast<char>(c))) break;
            if (c == eof || c == '/' || c == '?' || c == '#' || special_backslash) {
                // A colon without digits, as in "h:/x", means no port and is not an error.
                if (buffer != p) {
                    auto digits = slice(buffer, p);
                    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
                    unsigned value = 0;
                    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
                    // from_chars reports digits that do not fit an unsigned; numbers that do fit
                    // but exceed 65535 are caught by the last test.
                    if (ec != std::errc() || end != digits.data() + digits.size() || value > 65535)
                        return std::unexpected(ParseError::InvalidPort);
                    const auto port = static_cast<std::uint16_t>(value);
                    // "00080" has been stripped to "80" by now, so with "http" it counts as the
                    // default and is left out of the serialisation.
                    if (r.special == nullptr || r.special->default_port != port) r.port = port;
                    else r.port.reset();
                }
                buffer = -1;
                state = State::PathStart;
                --p;
            } else {
                return std::unexpected(ParseError::InvalidPort);
            }
            break;
        case State::File:
            // Also needed when the input had no scheme and the state was entered because the base
            // is a file URL.
            r.set_scheme("file");
            r.host_kind = HostKind::Empty;
            r.host.clear();
            if (c == '/' || c == '\\') {
                state = State::FileSlash;
            } else if (base != nullptr && base->scheme() == "file") {
                r.copy_host(*base);
                r.path.assign(base->path());
                r.copy_query(*base);
                if (!r.enter_query_or_fragment(c, state) && c != eof) {
                    r.drop_query();
                    // A drive letter makes the reference absolute: with the base path "/D:/a", the
                    // input "C:/x" gives "/C:/x", while "b" gives "/D:/b".
                    if (!starts_with_windows_drive_letter(rest(p))) r.shorten_path();
                    else r.path.clear();
                    state = State::Path;
                    --p;
                }
            } else {
                state = State::Path;
                --p;
            }
            break;
        case State::FileSlash:
            if (c == '/' || c == '\\') {
                state = State::FileHost;
            } else {
                if (base != nullptr && base->scheme() == "file") {
                    r.copy_host(*base);
                    if (!starts_with_windows_drive_letter(rest(p))) {
                        // Keeps the leading slash, so a drive letter gives three characters: with
                        // the base path "/C:/a", the input "/x" becomes "/C:/x".
                        const auto base_first = std::string_view(base->path()).substr(0, base->path().find('/', 1));
                        if (base_first.size() == 3 && is_normalized_windows_drive_letter(base_first.substr(1)))
                            r.path.append(base_first);
                    }
                }
                state = State::Path;
                --p;
            }
            break;
        case State::FileHost:
            if (buffer < 0) buffer = p;
            if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
                --p;
                const auto text = slice(buffer, p + 1);
                if (is_windows_drive_letter(text)) {
                    state = State::Path;  // the drive letter stays in the buffer for the path
                } else {
                    if (!text.empty()) {
                        r.host.clear();
                        auto kind = parse_host(text, HostSyntax::Special, r.host);
                        if (!kind) return std::unexpected(kind.error());
                        r.host_kind = *kind;
                        if (r.host == "localhost") {
                            r.host.clear();
                            r.host_kind = HostKind::Empty;
                        }
                    } else {
                        r.host_kind = HostKind::Empty;
                        r.host.clear();
                    }
                    buffer = -1;
                    state = State::PathStart;
                }
            }
            break;
        case State::PathStart:
            if (r.special != nullptr) {
                state = State::Path;
                if (c != '/' && c != '\\') --p;
            } else if (!r.enter_query_or_fragment(c, state) && c != eof) {
                state = State::Path;
                if (c != '/') --p;
            }
            break;
        case State::Path:
            if (buffer < 0) buffer = p;
            if (c == eof || c == '/' || special_backslash || c == '?' || c == '#') {
                const auto segment = slice(buffer, p);
                const bool slash = c == '/' || special_backslash;
                // At a slash the next segment brings its own, so nothing is added. At the end of
                // the path a slash has to stay: "/a/b/.." shortens to "/a" and becomes "/a/".
                if (is_double_dot(segment)) {
                    r.shorten_path();
                    if (!slash) r.path.push_back('/');
                } else if (is_single_dot(segment)) {
                    if (!slash) r.path.push_back('/');
                } else {
                    r.path.push_back('/');
                    // A path of just the new slash means this is the first segment. There "C|"
                    // becomes "C:"; in later places it is an ordinary segment.
                    if (r.is_file() && r.path.size() == 1 && is_windows_drive_letter(segment)) {
                        r.path.push_back(segment[0]);
                        r.path.push_back(':');
                    } else {
                        append_percent_encoded(r.path, segment, path_set);
                    }
                }
                buffer = -1;
                r.enter_query_or_fragment(c, state);
            } else {
                p = skip_to(p, path_stops);
            }
            break;
        case State::OpaquePath:
            if (r.enter_query_or_fragment(c, state) || c == eof) break;
            if (c == ' ') {
                // Encoded so that the space survives when the query or fragment goes.
                const bool before_query_or_fragment = remaining_starts_with(p, '?') || remaining_starts_with(p, '#');
                // Only the space directly before the delimiter is encoded: "a", two spaces and
                // "#f" give "a %20#f".
                r.path.append(before_query_or_fragment ? "%20" : " ");
            } else {
                append_percent_encoded(r.path, slice(p, p + 1), c0_control_set);
            }
            break;
        case State::Query:
            if (buffer < 0) buffer = p;
            if (c == '#' || c == eof) {
                // Encoded in one go once the end is known; a lone "?" reaches this with an empty
                // range and leaves an empty query, with has_query already set.
                append_percent_encoded(r.query, slice(buffer, p), r.special ? special_query_set : query_set);
                buffer = -1;
                r.enter_query_or_fragment(c, state);
            } else {
                p = skip_to(p, query_stops);
            }
            break;
        case State::Fragment:
            if (c != eof) {
                // Takes all that is left, as nothing ends a fragment; setting p to n then ends the
                // loop.
                append_percent_encoded(r.fragment, rest(p), fragment_set);
                p = n;
            }
            break;
        }
        // False after a state has stepped back from the end, so the next state still gets its turn
        // with eof.
        if (p >= n) break;
    }
    return serialise(r);
}

std::expected<Url, ParseError> Parser::serialise(const Record& r) {
    // An upper bound of the serialisation's length; the offsets are 32-bit.
    const std::size_t size = r.scheme.size() + 3 + r.username.size() + r.password.size() + 2 + r.host.size() + 6 +
                             2 + r.path.size() + 1 + r.query.size() + 1 + r.fragment.size();
    // The input limit does not cover this case, because percent-encoding can triple the length of
    // a part.
    if (size >= std::numeric_limits<std::uint32_t>::max()) return std::unexpected(ParseError::Overflow);
    Url url;
    std::string& out = url.href_;
    const bool credentials = !r.username.empty() || !r.password.empty();
    out.reserve(size);
    const auto here = [&] { return static_cast<std::uint32_t>(out.size()); };
    out.append(r.scheme);
    url.scheme_end_ = here();
    out.push_back(':');
    if (r.host_kind != HostKind::None) {
        out.append("//");
        url.username_begin_ = here();
        out.append(r.username);
        // Holds for an absent password; otherwise both password offsets are set again below,
        // beyond the colon.
        url.username_end_ = url.password_begin_ = url.password_end_ = here();
        if (!r.password.empty()) {
            out.push_back(':');
            url.password_begin_ = here();
            out.append(r.password);
            url.password_end_ = here();
        }
        if (credentials) out.push_back('@');
        url.host_begin_ = here();
        out.append(r.host);
        url.host_end_ = here();
        if (r.port) {
            out.push_back(':');
            char digits[8];
            const auto end = std::to_chars(digits, digits + sizeof digits, *r.port).ptr;
            out.append(digits, end);
        }
    } else {
        url.username_begin_ = url.username_end_ = url.password_begin_ = url.password_end_ = url.host_begin_ =
            url.host_end_ = here();
        if (!r.opaque_path && r.path.size() > 1 && r.path[0] == '/' && r.path[1] == '/') out.append("/.");
    }
    url.path_begin_ = here();
    out.append(r.path);
    url.path_end_ = here();
    if (r.has_query) {
        out.push_back('?');
        url.query_begin_ = here();
        out.append(r.query);
    }
    if (r.has_fragment) {
        out.push_back('#');
        url.fragment_begin_ = here();
        out.append(r.fragment);
    }
    url.port_ = r.port;
    url.host_kind_ = r.host_kind;
    url.opaque_path_ = r.opaque_path;
    return url;
}

// `base` may be null; input without a scheme then fails with RelativeUrlWithoutBase.
std::expected<Url, ParseError> parse(std::string_view input, const Url* base) { return Parser::run(input, base); }

namespace {
// Needs begin <= end <= s.size(): a smaller end would wrap the unsigned length, and a begin past
// the end would throw out of a noexcept function.
std::string_view range(const std::string& s, std::uint32_t begin, std::uint32_t end) noexcept {
    return std::string_view(s).substr(begin, end - begin);
}
}  // namespace

std::string_view Url::scheme() const noexcept { return range(href_, 0, scheme_end_); }
std::string_view Url::username() const noexcept { return range(href_, username_begin_, username_end_); }
std::string_view Url::password() const noexcept { return range(href_, password_begin_, password_end_); }
std::optional<std::string_view> Url::host() const noexcept {
    if (host_kind_ == HostKind::None) return std::nullopt;
    return range(href_, host_begin_, host_end_);
}
std::string_view Url::path() const noexcept { return range(href_, path_begin_, path_end_); }
std::optional<std::string_view> Url::query() const noexcept {
    if (!query_begin_) return std::nullopt;
    // One less than the fragment's start, to leave out the "#".
    const std::uint32_t end = fragment_begin_ ? *fragment_begin_ - 1 : static_cast<std::uint32_t>(href_.size());
    return range(href_, *query_begin_, end);
}
std::optional<std::string_view> Url::fragment() const noexcept {
    if (!fragment_begin_) return std::nullopt;
    return std::string_view(href_).substr(*fragment_begin_);
}
bool Url::is_special() const noexcept { return find_special(scheme()) != nullptr; }

std::string Url::origin() const {
    const auto s = scheme();
    if (s == "blob") {
        // The path of a blob URL is itself an address, and its origin is the answer. The recursion
        // goes one level deep, because the inner scheme is checked to be "http" or "https" first.
        const auto inner = parse(path());
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
        return "null";
    }
    // The text "null" stands for an origin without scheme and host; it is not an empty result.
    if (s == "file" || find_special(s) == nullptr) return "null";
    std::string out;
    // The 3 is for "://" and the 6 for the longest port, ":65535".
    out.reserve(s.size() + 3 + (host_end_ - host_begin_) + 6);
    out.append(s).append("://").append(range(href_, host_begin_, host_end_));
    if (port_) out.append(":").append(port_text());
    return out;
}

// Includes the colon, which sits at scheme_end_.
std::string Url::protocol() const { return href_.substr(0, scheme_end_ + 1); }
std::string Url::host_with_port() const {
    if (host_kind_ == HostKind::None) return {};
    std::string out(range(href_, host_begin_, host_end_));
    if (port_) out.append(":").append(port_text());
    return out;
}
std::string Url::hostname() const { return std::string(host().value_or("")); }
std::string Url::port_text() const {
    if (!port_) return {};
    // Enough for the five digits of 65535, so to_chars cannot run out of room.
    char digits[8];
    const auto end = std::to_chars(digits, digits + sizeof digits, *port_).ptr;
    return std::string(digits, end);
}
// The delimiters sit in the serialisation right before the stored offsets.
std::string Url::search() const {
    const auto q = query();
    // Empty both for "/a" and for "/a?", so callers that must tell them apart need query().
    return q && !q->empty() ? href_.substr(*query_begin_ - 1, q->size() + 1) : std::string();
}
std::string Url::hash() const {
    const auto f = fragment();
    return f && !f->empty() ? href_.substr(*fragment_begin_ - 1) : std::string();
}

}  // namespace platform::url
