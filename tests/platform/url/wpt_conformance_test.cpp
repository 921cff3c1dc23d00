// Runs every case of the URL Standard's conformance data through the parser.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/url/url.hpp"

namespace {

using platform::url::Url;

struct Case {
    std::string input;
    std::optional<std::string> base;
    bool failure = false;
    // Expected getter values, by the data's member names; absent members are not checked.
    std::vector<std::pair<std::string, std::string>> expected;
};

std::vector<Case> load_cases() {
    simdjson::dom::parser parser;
    simdjson::dom::element root = parser.load(URL_TEST_DATA);
    std::vector<Case> cases;
    for (simdjson::dom::element item : root.get_array()) {
        if (!item.is_object()) continue;  // comments
        Case c;
        c.input = std::string(std::string_view(item["input"]));
        if (const auto base = item["base"]; base.is_string()) c.base = std::string(std::string_view(base));
        c.failure = item["failure"].error() == simdjson::SUCCESS && bool(item["failure"]);
        for (auto [key, value] : item.get_object()) {
            if (value.is_string() && key != "input" && key != "base" && key != "comment" && key != "relativeTo" &&
                key != "searchParams")
                c.expected.emplace_back(std::string(key), std::string(std::string_view(value)));
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

std::string component(const Url& url, std::string_view name) {
    if (name == "href") return url.href();
    if (name == "origin") return url.origin();
    if (name == "protocol") return url.protocol();
    if (name == "username") return std::string(url.username());
    if (name == "password") return std::string(url.password());
    if (name == "host") return url.host_with_port();
    if (name == "hostname") return url.hostname();
    if (name == "port") return url.port_text();
    if (name == "pathname") return std::string(url.path());
    if (name == "search") return url.search();
    if (name == "hash") return url.hash();
    ADD_FAILURE() << "unknown member " << name;
    return {};
}

TEST(WptConformance, every_case_parses_to_its_expected_components) {
    const auto cases = load_cases();
    ASSERT_EQ(cases.size(), 891u);
    int passed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("input \"" + c.input + "\" base " + (c.base ? "\"" + *c.base + "\"" : "null"));
        std::optional<Url> base;
        if (c.base) {
            auto parsed_base = platform::url::parse(*c.base);
            ASSERT_TRUE(parsed_base.has_value()) << "base does not parse";
            base = std::move(*parsed_base);
        }
        const auto url = platform::url::parse(c.input, base ? &*base : nullptr);
        if (c.failure) {
            EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
            passed += url.has_value() ? 0 : 1;
            continue;
        }
        if (!url) {
            ADD_FAILURE() << "failed: " << platform::url::error_text(url.error());
            continue;
        }
        bool all = true;
        for (const auto& [name, value] : c.expected) {
            const auto actual = component(*url, name);
            EXPECT_EQ(actual, value) << name;
            all = all && actual == value;
        }
        passed += all ? 1 : 0;
    }
    EXPECT_EQ(passed, static_cast<int>(cases.size()));
}

}  // namespace
