#include "src/command/own_page.hpp"

#include <gtest/gtest.h>

#include <string>

#include "build_settings.hpp"

namespace {

TEST(OwnPage, main_label_and_https_on_the_panel_host) {
    const std::string host = build_settings::app_host;
    std::string upper = host;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string label, address;
        bool own;
    };
    const Case cases[] = {
        {"main", build_settings::panel_address, true},
        {"main", "https://" + host + "/api/sso/session?ticket=t", true},
        {"main", "https://" + host + ":8443/app/timezone", true},
        {"main", "https://" + upper + "/x", true},
        {"main", "https://u:p@" + host + "/", true},
        {"main", "http://" + host + "/app/timezone", false},
        {"main", "https://sub." + host + "/", false},
        {"main", "https://evil.example/", false},
        {"main", "tavlo://localhost/index.html", false},
        {"main", "", false},
        {"main", "not an address", false},
        {"tavlo-game", "https://" + host + "/", false},
        {"Main", "https://" + host + "/", false},
        {"main ", "https://" + host + "/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tavlo::is_own_page_address(c.label, c.address), c.own) << c.label << " " << c.address;
    }
}

}  // namespace
