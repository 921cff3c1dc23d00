#pragma once
// JSON texts of plugin answers.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace platform::shell {

// `text` as a JSON string; bytes that are not UTF-8 become U+FFFD.
[[nodiscard]] inline std::string json_string(std::string_view text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// `value` as JSON text; bytes that are not UTF-8 become U+FFFD.
[[nodiscard]] inline std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace platform::shell
