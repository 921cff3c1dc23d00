#pragma once
// What the desktop's locale variables say: the main window's title language and the boot
// language handed to its pages. The environment is read through `GetEnv` (std::getenv in
// the program, a table in tests). Main thread, at start.
#include <functional>
#include <string>
#include <string_view>

namespace tavlo {

using GetEnv = std::function<const char*(const char*)>;

inline constexpr std::string_view english_title = "Kelvora";
inline constexpr std::string_view persian_title = "\u06A9\u0644\u0648\u0631\u0627";

// Whether a language or locale name names Persian ("fa", "fas", "per", "pes", "prs").
[[nodiscard]] bool is_persian_locale(std::string_view name);

// The Persian title when the messages language is Persian, else the English one.
[[nodiscard]] std::string window_title_for_locale(const GetEnv& getenv);
[[nodiscard]] std::string window_title_for_locale();

// The first of LC_ALL, LC_MESSAGES, LANG whose language part, lower-cased, is two bytes
// long; empty when none is.
[[nodiscard]] std::string boot_language(const GetEnv& getenv);

}  // namespace tavlo
