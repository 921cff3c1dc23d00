#include "src/main/start_address.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_settings.hpp"

namespace {

TEST(StartAddress, first_argument_on_the_panel_host_is_kept_as_written) {
    const std::string panel = build_settings::panel_address;
    const std::string host = build_settings::app_host;
    std::string upper_host = host;
    for (char& c : upper_host) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::vector<std::string> args;
        std::string start;
    };
    const Case cases[] = {
        {{"tavlo-timezone"}, panel},
        {{}, panel},
        {{"p", "https://" + host + "/other/path?x=1#frag"}, "https://" + host + "/other/path?x=1#frag"},
        {{"p", "HTTPS://" + upper_host + "/Path"}, "HTTPS://" + upper_host + "/Path"},
        {{"p", "https://" + host + ":8443/"}, "https://" + host + ":8443/"},
        {{"p", "https://user:pw@" + host + "/"}, "https://user:pw@" + host + "/"},
        {{"p", "  https://" + host + "/a  "}, "  https://" + host + "/a  "},
        {{"p", "http://" + host + "/"}, panel},
        {{"p", "https://evil.example/"}, panel},
        {{"p", "https://x" + host + "/"}, panel},
        {{"p", "https://" + host + ".evil.example/"}, panel},
        {{"p", "/home/user/page.html"}, panel},
        {{"p", "app/timezone"}, panel},
        {{"p", "word"}, panel},
        {{"p", ""}, panel},
        {{"p", "https://"}, panel},
        {{"p", "--other", "https://" + host + "/a"}, panel},
        {{"p", "https://" + host + "/a", "https://evil.example/"}, "https://" + host + "/a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(none)");
        EXPECT_EQ(tavlo::choose_start_address(c.args), c.start);
    }
}

}  // namespace
