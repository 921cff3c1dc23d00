/*
 * Checks the settings the main window is built with, the reading of its start address, the answers
 * to permission requests and the environment defaults for the web engine. The functions under test
 * get the address, host and request as arguments, so no window is created. The start address is
 * used twice: main_window_options takes the page to load from it, and permission_host the host in
 * the form that on_permission_request compares with the asking page.
 */
#include "src/main/main_window.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "build_settings.hpp"
#include "src/main/shell_main.hpp"

namespace {

using platform::shell::PermissionRequest;

TEST(MainWindow, settings_of_the_main_window) {
    const auto options = tavlo::main_window_options(build_settings::panel_address, "Kelvora", "script();");
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options->label, "main");
    EXPECT_EQ(options->url, std::optional<std::string>(build_settings::panel_address));
    EXPECT_EQ(options->title, "Kelvora");
    EXPECT_EQ(options->width, 1280);
    EXPECT_EQ(options->height, 800);
    EXPECT_EQ(options->min_size, (std::optional<std::pair<double, double>>{{480, 360}}));
    EXPECT_TRUE(options->maximized);
    EXPECT_TRUE(options->visible);
    EXPECT_TRUE(options->focused);
    EXPECT_TRUE(options->resizable);
    EXPECT_TRUE(options->decorations);
    EXPECT_FALSE(options->drag_drop_handler);
    EXPECT_TRUE(options->reload_after_crash);
    EXPECT_EQ(options->init_script, "script();");
}

TEST(MainWindow, address_kind) {
    const std::string host = build_settings::app_host;
    struct Case {
        std::string address;
        bool ok;
        std::optional<std::string> url;  // none: the placeholder page
    };
    const Case cases[] = {
        {"https://" + host + "/a?b#c", true, "https://" + host + "/a?b#c"},
        {"HTTPS://APP.EXAMPLE/x", true, "https://app.example/x"},
        {"https://" + host + ":443/", true, "https://" + host + "/"},
        {"  https://" + host + "/", true, std::nullopt},
        {"tavlo://x", true, std::nullopt},
        {"htt", true, std::nullopt},
        {"", true, std::nullopt},
        {"https://", false, std::nullopt},
        {"http://exa mple/", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto options = tavlo::main_window_options(c.address, "t", "");
        ASSERT_EQ(options.has_value(), c.ok);
        if (c.ok) EXPECT_EQ(options->url, c.url);
        else EXPECT_TRUE(options.error().starts_with("invalid start address: ")) << options.error();
    }
    EXPECT_EQ(tavlo::main_window_options("https://", "t", "").error(), "invalid start address: empty host");
}

TEST(MainWindow, permission_host_is_the_start_address_host) {
    const std::string host = build_settings::app_host;
    // The port is dropped and the host lower-cased, so pages on other ports of the same host still
    // match. Without a host there is nothing to match, and a request is refused, as the last case
    // of the next test shows.
    EXPECT_EQ(tavlo::permission_host("https://" + host + ":8443/x"), host);
    EXPECT_EQ(tavlo::permission_host("https://APP.Example/x"), "app.example");
    EXPECT_EQ(tavlo::permission_host("tavlo://x"), std::nullopt);
    EXPECT_EQ(tavlo::permission_host("httpx"), std::nullopt);
}

TEST(MainWindow, permissions_only_for_geolocation_and_media_on_the_host) {
    using Kind = PermissionRequest::Kind;
    const std::optional<std::string> host = "app.example";
    struct Case {
        Kind kind;
        std::optional<std::string> page;
        std::optional<std::string> host;
        bool allowed;
    };
    // All conditions must hold: the kind is geolocation or user media, the page address parses,
    // and its host equals the given one without regard to case. Each refused row breaks just one
    // of them. A subdomain is a different host.
    const Case cases[] = {
        {Kind::Geolocation, "https://app.example/x", host, true},
        {Kind::UserMedia, "https://APP.example:9000/y", host, true},
        {Kind::UserMedia, "http://app.example/", host, true},  // scheme and port are not compared
        {Kind::Other, "https://app.example/", host, false},
        {Kind::Geolocation, "https://sub.app.example/", host, false},
        {Kind::Geolocation, "https://evil.example/", host, false},
        {Kind::Geolocation, std::nullopt, host, false},
        {Kind::Geolocation, "not an address", host, false},
        {Kind::Geolocation, "https://app.example/", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page.value_or("(none)"));
        EXPECT_EQ(tavlo::on_permission_request(PermissionRequest{c.kind, c.page}, c.host), c.allowed);
    }
}

TEST(StartUp, web_engine_defaults_keep_values_already_set) {
    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "0", 1);
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "", 1);
    // A variable set to the empty string counts as set and stays empty; only an unset one is
    // filled in.
    tavlo::set_web_engine_defaults();
    EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "0");
    EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"), "");
    ::unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
    ::unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
    // With both variables unset, the same call gives each the value 1.
    tavlo::set_web_engine_defaults();
    EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
    EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"), "1");
}

}  // namespace
