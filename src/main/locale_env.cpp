#include "src/main/locale_env.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "platform/text/ascii.hpp"
#include "platform/text/case_map.hpp"
#include "platform/text/white_space.hpp"

namespace tavlo {
namespace {

using platform::text::trim_white_space;

constexpr const char* locale_variables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
constexpr std::string_view persian_codes[] = {"fa", "fas", "per", "pes", "prs"};
constexpr std::string_view language_end = "_-.@";

// A variable counts only when it is set and its value is valid UTF-8.
std::optional<std::string_view> env_text(const GetEnv& getenv, const char* name) {
    const char* value = getenv(name);
    if (!value || !platform::text::is_valid_utf8(value)) return std::nullopt;
    return std::string_view(value);
}

std::optional<std::string_view> effective_locale(const GetEnv& getenv) {
    for (const char* name : locale_variables) {
        const auto value = env_text(getenv, name);
        if (!value) continue;
        if (const auto trimmed = trim_white_space(*value); !trimmed.empty()) return trimmed;
    }
    return std::nullopt;
}

bool is_c_locale(std::string_view locale) {
    return locale == "C" || locale == "POSIX" || locale.starts_with("C.");
}

std::string_view language_part(std::string_view name) { return name.substr(0, name.find_first_of(language_end)); }

// The first non-empty piece of LANGUAGE, trimmed.
std::optional<std::string_view> first_language(const GetEnv& getenv) {
    const auto value = env_text(getenv, "LANGUAGE");
    if (!value) return std::nullopt;
    std::string_view rest = trim_white_space(*value);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const auto piece = trim_white_space(rest.substr(0, colon));
        if (!piece.empty()) return piece;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

std::string title(bool persian) { return std::string(persian ? persian_title : english_title); }

}  // namespace

bool is_persian_locale(std::string_view name) {
    const std::string language = platform::text::ascii_lowercase(language_part(trim_white_space(name)));
    if (language.empty()) return false;
    return std::ranges::find(persian_codes, language) != std::end(persian_codes);
}

std::string window_title_for_locale(const GetEnv& getenv) {
    const auto locale = effective_locale(getenv);
    if (!locale || is_c_locale(*locale)) return title(false);
    if (const auto language = first_language(getenv)) return title(is_persian_locale(*language));
    return title(is_persian_locale(*locale));
}

std::string window_title_for_locale() { return window_title_for_locale(&std::getenv); }

std::string boot_language(const GetEnv& getenv) {
    for (const char* name : locale_variables) {
        const auto value = env_text(getenv, name);
        if (!value) continue;
        std::string language = platform::text::to_lower(language_part(*value));
        if (language.size() == 2) return language;
    }
    return {};
}

}  // namespace tavlo
