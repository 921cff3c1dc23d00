/*
 * Turns the sign-in record into JSON and back, and checks its fields against the record's rules.
 * Reading tries simdjson on the text as given, rewrites the numbers and tries once more only after
 * a number error, then hands the root to the object or the array reader. Both readers share the
 * same field helpers, which check JSON types and ranges but not the record's rules, so a parsed
 * record still has to pass satisfies_record_rules. Writing goes through nlohmann instead and
 * checks nothing. No state is kept between calls.
 */
#include "shared-signin/shared_record.hpp"

#include <algorithm>
#include <charconv>
#include <ctime>

#include <nlohmann/json.hpp>
#include <simdjson.h>

namespace shared_signin {
namespace {

constexpr std::size_t max_user_id = 64;
constexpr std::size_t min_refresh_token = 16;
constexpr std::size_t max_refresh_token = 4096;

// Spelled out as ranges so that the answer does not depend on the locale, as isalnum would.
bool is_ascii_alnum(unsigned char byte) noexcept {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
}

bool is_user_id_char(unsigned char byte) noexcept {
    return is_ascii_alnum(byte) || byte == '_' || byte == '-';
}

// True for an empty text, so callers must check the length themselves.
template <typename Pred>
bool all_bytes(std::string_view text, Pred pred) noexcept {
    for (char c : text) {
        if (!pred(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// A JSON number token by the grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_number_token(std::string_view t) noexcept {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        return i > from;
    };
    if (i < t.size() && t[i] == '-') ++i;
    // A leading zero ends the integer part: for "01" the scan stops at index 1, the final length
    // test fails, and the token counts as malformed.
    if (i < t.size() && t[i] == '0') {
        ++i;
    } else if (!digits()) {
        return false;
    }
    // The comma steps over the point before digits are required, so "1." is refused.
    if (i < t.size() && t[i] == '.' && (++i, !digits())) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == t.size();
}

// Tries signed, then unsigned: 9223372036854775808 fits only the second, 18446744073709551616 fits
// neither. The end pointer check refuses a token that was read only in part.
bool is_64_bit_integer(std::string_view t) noexcept {
    if (t.find_first_of(".eE") != std::string_view::npos) return false;
    const char* end = t.data() + t.size();
    std::int64_t i = 0;
    std::uint64_t u = 0;
    const auto fits = [end](std::from_chars_result r) { return r.ec == std::errc() && r.ptr == end; };
    return fits(std::from_chars(t.data(), end, i)) || fits(std::from_chars(t.data(), end, u));
}

// The JSON reader refuses a whole text for one number it cannot hold (an integer beyond 64
// bits, a value beyond the double range). Every number other than a 64-bit integer becomes
// null: a known member refuses a null exactly as it refuses any non-integer, and an unknown
// member is skipped whatever it holds. Malformed numbers stay, and still fail the text.
std::string with_wide_numbers_as_null(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    std::size_t i = 0;
    while (i < json.size()) {
        const char c = json[i];
        if (c == '"') {
            // Strings are copied whole so that digits inside them stay as they are. A backslash
            // skips the next byte too, so an escaped quote does not end the string.
            std::size_t end = i + 1;
            while (end < json.size() && json[end] != '"') end += json[end] == '\\' ? 2 : 1;
            // The skip of two can step past the end when the text stops after a backslash; the
            // clamp also covers a string with no closing quote, which is copied as it is and still
            // fails the second parse.
            end = std::min(end + 1, json.size());
            out.append(json, i, end - i);
            i = end;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            // Takes the longest run of number characters, so "1-2" is one malformed token and is
            // kept, not split into two valid numbers.
            const std::size_t end = std::min(json.find_first_not_of("+-.0123456789eE", i), json.size());
            const std::string_view token = json.substr(i, end - i);
            out.append(is_number_token(token) && !is_64_bit_integer(token) ? std::string_view("null") : token);
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Which of the four known members a reader has met; a second sight is a failure.
enum Member : unsigned { V = 1, UserId = 2, RefreshToken = 4, UpdatedAt = 8 };

bool read_v(simdjson::dom::element value, SharedRecord& out) {
    // A JSON integer only: simdjson types "1.0" and "1e0" as doubles.
    if (value.type() != simdjson::dom::element_type::INT64) return false;
    std::int64_t v = 0;
    // The range is checked before the narrowing below: 257 cast to eight bits would become 1 and
    // pass the version rule.
    if (value.get_int64().get(v) != simdjson::SUCCESS || v < 0 || v > 255) return false;
    out.v = static_cast<std::uint8_t>(v);
    return true;
}

bool read_text(simdjson::dom::element value, std::string& out) {
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS) return false;
    // Copies the text, because the view points into buffers of the parser, which ends with
    // parse_shared_record.
    out.assign(text);
    return true;
}

bool read_updated_at(simdjson::dom::element value, SharedRecord& out) {
    // INT64 only: an integer beyond the signed range is typed UINT64 and refused.
    if (value.type() != simdjson::dom::element_type::INT64) return false;
    return value.get_int64().get(out.updated_at) == simdjson::SUCCESS;
}

std::optional<SharedRecord> read_object(simdjson::dom::object object) {
    SharedRecord record;
    unsigned seen = 0;
    for (auto field : object) {
        Member member;
        bool ok = true;
        if (field.key == "v") {
            member = V;
            ok = read_v(field.value, record);
        } else if (field.key == "user_id") {
            member = UserId;
            ok = read_text(field.value, record.user_id);
        } else if (field.key == "refresh_token") {
            member = RefreshToken;
            ok = read_text(field.value, record.refresh_token);
        } else if (field.key == "updated_at") {
            member = UpdatedAt;
            ok = read_updated_at(field.value, record);
        } else {
            continue;  // other members are skipped whatever they hold
        }
        // Any failure drops the whole record, so a half-filled one never gets out. With "v" given
        // twice, the second finds bit 1 already set and fails even if the values are equal.
        if (!ok || (seen & member) != 0) return std::nullopt;
        seen |= member;
    }
    // The three bits make 7; a text with only "v" and "user_id" reaches 3 and is refused.
    constexpr unsigned required = V | UserId | RefreshToken;
    if ((seen & required) != required) return std::nullopt;
    if ((seen & UpdatedAt) == 0) record.updated_at = 0;
    return record;
}

std::optional<SharedRecord> read_array(simdjson::dom::array array) {
    const std::size_t count = array.size();
    // Checked first, so index 3 is the only one that can reach the default case below. A fourth
    // element of null is refused, not taken as a missing time.
    if (count < 3 || count > 4) return std::nullopt;
    SharedRecord record;
    std::size_t index = 0;
    for (auto element : array) {
        bool ok = true;
        switch (index) {
            case 0: ok = read_v(element, record); break;
            case 1: ok = read_text(element, record.user_id); break;
            case 2: ok = read_text(element, record.refresh_token); break;
            default: ok = read_updated_at(element, record); break;
        }
        if (!ok) return std::nullopt;
        ++index;
    }
    if (count == 3) record.updated_at = 0;
    return record;
}

}  // namespace

std::int64_t now_ms() noexcept {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return 0;
    // Widened before multiplying, so the product is computed in 64 bits; the nanoseconds are cut,
    // not rounded: 1 s and 999,999 ns give 1000.
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

bool is_token_char(unsigned char byte) noexcept {
    switch (byte) {
        case '+': case '-': case '.': case '/': case '=': case '_': case '~': return true;
        default: return is_ascii_alnum(byte);
    }
}

bool is_valid_user_id(std::string_view user_id) noexcept {
    return !user_id.empty() && user_id.size() <= max_user_id && all_bytes(user_id, is_user_id_char);
}

bool is_valid_refresh_token(std::string_view token) noexcept {
    return token.size() >= min_refresh_token && token.size() <= max_refresh_token &&
           all_bytes(token, is_token_char);
}

// The time is not judged here, so a record with a zero or negative updated_at passes.
bool satisfies_record_rules(const SharedRecord& record) noexcept {
    return record.v == 1 && is_valid_user_id(record.user_id) && is_valid_refresh_token(record.refresh_token);
}

std::optional<SharedRecord> new_shared_record(std::string_view user_id, std::string_view refresh_token) {
    if (!is_valid_user_id(user_id) || !is_valid_refresh_token(refresh_token)) return std::nullopt;
    // Filled by position: the two strings must stay in the struct's order, since swapping them
    // would still compile.
    return SharedRecord{1, std::string(user_id), std::string(refresh_token), now_ms()};
}

std::string record_to_json(const SharedRecord& record) {
    // The ordered type keeps insertion order, so the order of these assignments is the order of
    // the members in the output.
    nlohmann::ordered_json json;
    json["v"] = record.v;
    json["user_id"] = record.user_id;
    json["refresh_token"] = record.refresh_token;
    json["updated_at"] = record.updated_at;
    // Replacing bad UTF-8 keeps the writer from throwing; valid records never contain any.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<SharedRecord> parse_shared_record(std::string_view text) {
    // The parser owns a padded copy; its buffers are reused only by this call.
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    auto error = parser.parse(text.data(), text.size(), true).get(root);
    std::string narrowed;  // must outlive `root`
    if (error == simdjson::NUMBER_ERROR) {
        narrowed = with_wide_numbers_as_null(text);
        error = parser.parse(narrowed).get(root);
    }
    if (error != simdjson::SUCCESS) return std::nullopt;
    simdjson::dom::object object;
    // A root of the wrong type gives an error, not an exception, so an array falls through to the
    // next test and a bare number or string ends as nullopt.
    if (root.get_object().get(object) == simdjson::SUCCESS) return read_object(object);
    simdjson::dom::array array;
    if (root.get_array().get(array) == simdjson::SUCCESS) return read_array(array);
    return std::nullopt;
}

}  // namespace shared_signin
