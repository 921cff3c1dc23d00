#pragma once
// The shared sign-in record and its JSON form, a contract between the platform's programs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shared_signin {

struct SharedRecord {
    std::uint8_t v = 1;
    std::string user_id;
    std::string refresh_token;
    std::int64_t updated_at = 0;  // Unix time, milliseconds
};

// Wall-clock milliseconds since the Unix epoch; 0 before 1970.
[[nodiscard]] std::int64_t now_ms() noexcept;

// The token set: ASCII letters, digits and "+-./=_~".
[[nodiscard]] bool is_token_char(unsigned char byte) noexcept;

// Rules: user id 1..64 of [A-Za-z0-9_-]; refresh token 16..4096 token characters; v == 1.
[[nodiscard]] bool is_valid_user_id(std::string_view user_id) noexcept;
[[nodiscard]] bool is_valid_refresh_token(std::string_view token) noexcept;
[[nodiscard]] bool satisfies_record_rules(const SharedRecord& record) noexcept;

// A record with v 1 and updated_at now, or nullopt when either text breaks its rule.
[[nodiscard]] std::optional<SharedRecord> new_shared_record(std::string_view user_id,
                                                            std::string_view refresh_token);

// {"v":1,"user_id":"…","refresh_token":"…","updated_at":N}, compact, in that order.
[[nodiscard]] std::string record_to_json(const SharedRecord& record);

// The record reader: object form (any order, unknown members skipped, a repeated known
// member fails, "updated_at" optional) or array form (3 or 4 elements). No rule check.
[[nodiscard]] std::optional<SharedRecord> parse_shared_record(std::string_view text);

}  // namespace shared_signin
