#include "src/main/startup_script.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "build_settings.hpp"

namespace {

TEST(StartupScript, main_window_prefix_assigns_start_address_and_boot_language) {
    const std::string script = tavlo::main_window_script("https://a.example/x?q=\"1\"\\", "fa");
    const std::string prefix =
        "window.__TV_PANEL_URL=\"https://a.example/x?q=\\\"1\\\"\\\\\";\n"
        "window.__TV_BOOT_LANG=\"fa\";\n";
    ASSERT_TRUE(script.starts_with(prefix)) << script.substr(0, 120);
    EXPECT_EQ(script.substr(prefix.size()), tavlo::page_script());
}

TEST(StartupScript, prefix_quotes_control_and_format_characters_and_keeps_letters) {
    // Line feed, a zero-width joiner (Cf), a no-break space (Zs) and a Persian letter.
    const std::string script = tavlo::main_window_script("a\nb\u200Dc\u00A0d\u06A9'", "");
    const std::string prefix =
        "window.__TV_PANEL_URL=\"a\\nb\\u{200d}c\\u{a0}d\u06A9'\";\n"
        "window.__TV_BOOT_LANG=\"\";\n";
    EXPECT_TRUE(script.starts_with(prefix)) << script.substr(0, 120);
}

TEST(StartupScript, further_windows_get_the_panel_address_only) {
    const std::string script = tavlo::further_window_script();
    const std::string prefix = std::string("window.__TV_PANEL_URL=\"") + build_settings::panel_address + "\";\n";
    ASSERT_TRUE(script.starts_with(prefix));
    EXPECT_EQ(script.substr(prefix.size()), tavlo::page_script());
}

TEST(StartupScript, page_script_is_the_embedded_file) {
    std::FILE* file = std::fopen(TAVLO_PAGE_SCRIPT_FILE, "rb");
    std::string text;
    if (file) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
        std::fclose(file);
    }
    // The build's host settings stand for their placeholders.
    const std::pair<std::string, std::string> settings[] = {
        {"@TAVLO_APP_HOST@", build_settings::app_host},
        {"@TAVLO_SECOND_HOST@", build_settings::second_host},
        {"@TAVLO_PLATFORM_DOMAIN@", build_settings::platform_domain},
    };
    for (const auto& [placeholder, value] : settings) {
        for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
            text.replace(at, placeholder.size(), value);
    }
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(tavlo::page_script(), text);
}

}  // namespace
