#include "shared-signin/shared_record.hpp"

#include <ctime>

#include <nlohmann/json.hpp>
#include <simdjson.h>

namespace shared_signin {
namespace {

constexpr std::size_t max_user_id = 64;
constexpr std::size_t min_refresh_token = 16;
constexpr std::size_t max_refresh_token = 4096;

bool is_ascii_alnum(unsigned char byte) noexcept {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
}

bool is_user_id_char(unsigned char byte) noexcept {
    return is_ascii_alnum(byte) || byte == '_' || byte == '-';
}

template <typename Pred>
bool all_bytes(std::string_view text, Pred pred) noexcept {
    for (char c : text) {
        if (!pred(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// Which of the four known members a reader has met; a second sight is a failure.
enum Member : unsigned { V = 1, UserId = 2, RefreshToken = 4, UpdatedAt = 8 };

bool read_v(simdjson::dom::element value, SharedRecord& out) {
    // A JSON integer only: simdjson types "1.0" and "1e0" as doubles.
    if (value.type() != simdjson::dom::element_type::INT64) return false;
    std::int64_t v = 0;
    if (value.get_int64().get(v) != simdjson::SUCCESS || v < 0 || v > 255) return false;
    out.v = static_cast<std::uint8_t>(v);
    return true;
}

bool read_text(simdjson::dom::element value, std::string& out) {
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS) return false;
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
        if (!ok || (seen & member) != 0) return std::nullopt;
        seen |= member;
    }
    constexpr unsigned required = V | UserId | RefreshToken;
    if ((seen & required) != required) return std::nullopt;
    if ((seen & UpdatedAt) == 0) record.updated_at = 0;
    return record;
}

std::optional<SharedRecord> read_array(simdjson::dom::array array) {
    const std::size_t count = array.size();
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

bool satisfies_record_rules(const SharedRecord& record) noexcept {
    return record.v == 1 && is_valid_user_id(record.user_id) && is_valid_refresh_token(record.refresh_token);
}

std::optional<SharedRecord> new_shared_record(std::string_view user_id, std::string_view refresh_token) {
    if (!is_valid_user_id(user_id) || !is_valid_refresh_token(refresh_token)) return std::nullopt;
    return SharedRecord{1, std::string(user_id), std::string(refresh_token), now_ms()};
}

std::string record_to_json(const SharedRecord& record) {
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
    if (parser.parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS) return std::nullopt;
    simdjson::dom::object object;
    if (root.get_object().get(object) == simdjson::SUCCESS) return read_object(object);
    simdjson::dom::array array;
    if (root.get_array().get(array) == simdjson::SUCCESS) return read_array(array);
    return std::nullopt;
}

}  // namespace shared_signin
