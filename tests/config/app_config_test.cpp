#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "config/window_icon.hpp"

namespace {

TEST(AppConfig, record_carries_the_program_identity) {
    const auto config = tavlo::config::make_app_config(tavlo::config::embedded_assets());
    EXPECT_EQ(config.identifier, "io.tavlo.desktop.timezone");
    EXPECT_EQ(config.product_name, "Tavlo-timezone");
    EXPECT_EQ(config.version, "1.0.0");
    EXPECT_EQ(config.package.name, config.product_name);
    EXPECT_EQ(config.package.version.major, 1u);
    EXPECT_EQ(config.package.version.minor, 0u);
    EXPECT_EQ(config.package.version.patch, 0u);
    EXPECT_EQ(config.package.authors, "Tavlo");
    EXPECT_EQ(config.package.description, "Tavlo desktop standalone \xE2\x80\x94 timezone");
    EXPECT_EQ(config.package.description.size(), 37u);
    EXPECT_EQ(config.package.internal_name, "tavlo_timezone");
    EXPECT_EQ(config.frontend_folder, "../dist-stub");
    EXPECT_TRUE(config.windows.empty());
    EXPECT_EQ(config.bundle_icons,
              (std::vector<std::string>{"32x32.png", "128x128.png", "128x128@2x.png", "icon.png", "icon.ico"}));
    EXPECT_TRUE(config.global_page_api);
    EXPECT_FALSE(config.gtk_application_id);
    EXPECT_TRUE(config.plugin_settings.empty());
    EXPECT_FALSE(config.security.content_security_policy);
    EXPECT_FALSE(config.security.dev_content_security_policy);
    EXPECT_FALSE(config.security.extra_headers);
    EXPECT_FALSE(config.security.freeze_prototype);
    EXPECT_FALSE(config.security.asset_protocol);
    EXPECT_TRUE(config.security.asset_protocol_scope.empty());
    EXPECT_EQ(config.security.call_pattern, platform::shell::SecurityConfig::CallPattern::Plain);
}

TEST(AppConfig, window_icon_is_a_32_pixel_rgba_disc) {
    const auto config = tavlo::config::make_app_config(tavlo::config::embedded_assets());
    ASSERT_EQ(config.window_icon_width, 32u);
    ASSERT_EQ(config.window_icon_height, 32u);
    ASSERT_EQ(config.window_icon.size(), 4096u);
    auto alpha = [&](int x, int y) { return config.window_icon[(y * 32 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0);    // corner: outside the disc
    EXPECT_EQ(alpha(31, 31), 0);
    EXPECT_EQ(alpha(16, 2), 255); // rim
    EXPECT_EQ(alpha(16, 16), 255);
}

TEST(AppConfig, semantic_versions) {
    struct Row {
        const char* text;
        bool ok;
        std::uint64_t major, minor, patch;
        const char* pre;
        const char* build;
    };
    const Row rows[] = {
        {"1.0.0", true, 1, 0, 0, "", ""},
        {"10.20.30-rc.1+b7", true, 10, 20, 30, "rc.1", "b7"},
        {"0.0.1+meta", true, 0, 0, 1, "", "meta"},
        {"1.0", false, 0, 0, 0, "", ""},
        {"1.0.0.0", false, 0, 0, 0, "", ""},
        {"01.0.0", false, 0, 0, 0, "", ""},
        {"1.x.0", false, 0, 0, 0, "", ""},
        {"", false, 0, 0, 0, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto version = tavlo::config::parse_semantic_version(row.text);
        ASSERT_EQ(version.has_value(), row.ok);
        if (!row.ok) continue;
        EXPECT_EQ(version->major, row.major);
        EXPECT_EQ(version->minor, row.minor);
        EXPECT_EQ(version->patch, row.patch);
        EXPECT_EQ(version->pre_release, row.pre);
        EXPECT_EQ(version->build, row.build);
    }
}

}  // namespace
