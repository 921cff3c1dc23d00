#pragma once
// The program's page script (scripts/startup.js, embedded at build time) and its prefixes.
#include <string>
#include <string_view>

namespace tavlo {

[[nodiscard]] std::string_view page_script() noexcept;

// "window.__TV_PANEL_URL=" + quoted(start) + ";\n" + "window.__TV_BOOT_LANG=" + quoted(lang)
// + ";\n" + the page script.
[[nodiscard]] std::string main_window_script(std::string_view start_address, std::string_view boot_language);
// "window.__TV_PANEL_URL=" + quoted(panel address) + ";\n" + the page script.
[[nodiscard]] std::string further_window_script();

}  // namespace tavlo
