// Window commands: the address check of the two open commands, the label filter, the title,
// the size limits and the operation words.
#include "src/main/window_commands.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "build_settings.hpp"

namespace {

using tavlo::OpenCommand;

const std::string app_host = build_settings::app_host;

struct AddressCase {
    std::string url;
    std::string normalised;
};

enum class Refusal { Bad, Foreign };

TEST(OpenAddress, admits_https_on_the_panel_host_only) {
    const AddressCase accepted[] = {
        {"https://" + app_host + "/app/timezone", "https://" + app_host + "/app/timezone"},
        {"https://" + app_host, "https://" + app_host + "/"},
        {"https://" + app_host + ":8443/any/path?q=1#f", "https://" + app_host + ":8443/any/path?q=1#f"},
        {"https://user:pw@" + app_host + "/x", "https://user:pw@" + app_host + "/x"},
        {"HTTPS://" + app_host + "/a/../b", "https://" + app_host + "/b"},
        {"https://" + app_host + ":443/", "https://" + app_host + "/"},
    };
    for (const auto& c : accepted) {
        for (auto command : {OpenCommand::Window, OpenCommand::AppWindow}) {
            auto r = tavlo::check_open_address(command, c.url);
            ASSERT_TRUE(r) << c.url << ": " << r.error();
            EXPECT_EQ(r->href(), c.normalised);
        }
    }
}

TEST(OpenAddress, refuses_with_each_commands_own_text) {
    const std::pair<std::string, Refusal> refused[] = {
        {"http://" + app_host + "/app/timezone", Refusal::Foreign},
        {"https://evil.example/", Refusal::Foreign},
        {"https://sub." + app_host + "/", Refusal::Foreign},
        {"https://" + app_host + ".evil.example/", Refusal::Foreign},
        {"wss://" + app_host + "/", Refusal::Foreign},
        {"file:///etc/passwd", Refusal::Foreign},
        {"/app/timezone", Refusal::Bad},
        {"", Refusal::Bad},
        {"https://", Refusal::Bad},
        {"https://[::1", Refusal::Bad},
    };
    for (const auto& [url, refusal] : refused) {
        const bool bad = refusal == Refusal::Bad;
        auto window = tavlo::check_open_address(OpenCommand::Window, url);
        ASSERT_FALSE(window) << url;
        EXPECT_EQ(window.error(), bad ? "tavlo_open_window: bad address" : "tavlo_open_window: foreign host refused")
            << url;
        auto app_window = tavlo::check_open_address(OpenCommand::AppWindow, url);
        ASSERT_FALSE(app_window) << url;
        EXPECT_EQ(app_window.error(), bad ? "bad address" : "foreign host refused") << url;
        // The command itself answers the same text and starts nothing.
        auto answered = tavlo::tavlo_open_app_window(url);
        ASSERT_FALSE(answered) << url;
        EXPECT_EQ(answered.error(), app_window.error());
    }
}

TEST(OpenWindowLabel, keeps_ascii_letters_digits_underscore_and_dash) {
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "tavlo-game"},
        {"", "tavlo-game"},
        {"\u062A\u0627\u0648\u0644\u0648", "tavlo-game"},
        {" !@#$%^&*() ", "tavlo-game"},
        {"tavlo-battle-7", "tavlo-battle-7"},
        {"private-x_Y", "private-x_Y"},
        {"main", "main"},
        {"a b.c/1:2", "abc12"},
        {"t\u00E9st\u0661", "tst"},
        {std::string(60, 'k'), std::string(48, 'k')},
        {"!" + std::string(47, 'a') + "?bc", std::string(47, 'a') + "b"},
    };
    for (const auto& [label, expected] : cases) EXPECT_EQ(tavlo::open_window_label(label), expected);
}

TEST(OpenWindowTitle, is_the_argument_or_the_product_word) {
    EXPECT_EQ(tavlo::default_window_title(std::nullopt), "\u062A\u0627\u0648\u0644\u0648");
    EXPECT_EQ(tavlo::default_window_title(std::string("")), "");
    EXPECT_EQ(tavlo::default_window_title(std::string(" Game ")), " Game ");
}

struct SizeCase {
    std::optional<double> width, height;
    tavlo::InnerSize ctl, open;
};

TEST(WindowSize, is_defaulted_then_limited_per_command) {
    const SizeCase cases[] = {
        {std::nullopt, std::nullopt, {1280, 800}, {1280, 800}},
        {100, 100, {320, 240}, {480, 360}},
        {9000, 10000, {7680, 4320}, {7680, 4320}},
        {400, 300, {400, 300}, {480, 360}},
        {-5, 0, {320, 240}, {480, 360}},
        {1024.5, std::nullopt, {1024.5, 800}, {1024.5, 800}},
        {std::nullopt, 4320, {1280, 4320}, {1280, 4320}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tavlo::window_ctl_size(c.width, c.height), c.ctl);
        EXPECT_EQ(tavlo::open_window_size(c.width, c.height), c.open);
    }
}

TEST(WindowOp, words_match_exactly) {
    for (std::string_view op : {"size", "close", "front", "framed", "frameless", "maximize", "fullscreen"})
        EXPECT_TRUE(tavlo::is_window_op(op)) << op;
    for (std::string_view op : {"", "Size", "SIZE", " size", "size ", "siz", "sizes", "maximise", "full screen",
                                "unmaximize", "minimize"})
        EXPECT_FALSE(tavlo::is_window_op(op)) << op;
}

}  // namespace
