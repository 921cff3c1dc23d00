// Targeted checks beyond the conformance data: origins, round trips, the component views.
#include <gtest/gtest.h>

#include <string>

#include "platform/url/url.hpp"

namespace {

using platform::url::HostKind;
using platform::url::ParseError;
using platform::url::parse;

TEST(Url, origin_is_scheme_host_and_non_default_port) {
    struct Row {
        const char* input;
        const char* origin;
    };
    const Row rows[] = {
        {"https://app.tavlo.ir/app/timezone?standalone=1", "https://app.tavlo.ir"},
        {"https://app.tavlo.ir:443/x", "https://app.tavlo.ir"},
        {"https://app.tavlo.ir:8443/x", "https://app.tavlo.ir:8443"},
        {"http://user:pw@[::1]:80/", "http://[::1]"},
        {"https://b\xC3\xBC" "cher.de/", "https://xn--bcher-kva.de"},
        {"file:///etc/hosts", "null"},
        {"data:text/plain,x", "null"},
        {"blob:https://app.tavlo.ir:444/uuid", "https://app.tavlo.ir:444"},
    };
    for (const auto& row : rows) {
        const auto url = parse(row.input);
        ASSERT_TRUE(url.has_value()) << row.input;
        EXPECT_EQ(url->origin(), row.origin) << row.input;
    }
}

TEST(Url, href_parses_back_to_itself) {
    const char* inputs[] = {
        "HTTPS://App.Tavlo.IR:443/a/./b/../c?q=1 2#f g",
        "https://app.tavlo.ir/auth/handoff?ticket=abc&next=%2Fapp%2Ftimezone",
        "http://0x7f.1/",
        "http://[0:0:0:0:0:ffff:192.168.0.1]:8080/",
        "file:///C|/dir/../file.txt",
        "non-special://host/path//x",
        "web+demo:/.//not-a-host/",
        "https://\xD8\xAA\xD8\xB3\xD8\xAA.example/",
    };
    for (const char* input : inputs) {
        const auto first = parse(input);
        ASSERT_TRUE(first.has_value()) << input;
        const auto second = parse(first->href());
        ASSERT_TRUE(second.has_value()) << first->href();
        EXPECT_EQ(second->href(), first->href()) << input;
    }
}

TEST(Url, components_are_views_of_the_serialisation) {
    const auto url = parse("https://joe:secret@App.Tavlo.ir:8443/a/b?x=1#top");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), "https://joe:secret@app.tavlo.ir:8443/a/b?x=1#top");
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->username(), "joe");
    EXPECT_EQ(url->password(), "secret");
    EXPECT_EQ(url->host(), "app.tavlo.ir");
    EXPECT_EQ(url->host_kind(), HostKind::Domain);
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->path(), "/a/b");
    EXPECT_EQ(url->query(), "x=1");
    EXPECT_EQ(url->fragment(), "top");

    const auto bare = parse("mailto:someone");
    ASSERT_TRUE(bare.has_value());
    EXPECT_TRUE(bare->has_opaque_path());
    EXPECT_EQ(bare->host(), std::nullopt);
    EXPECT_EQ(bare->query(), std::nullopt);
    EXPECT_EQ(bare->fragment(), std::nullopt);
}

TEST(Url, failures_name_their_reason) {
    struct Row {
        const char* input;
        ParseError error;
    };
    const Row rows[] = {
        {"/relative", ParseError::RelativeUrlWithoutBase},
        {"https://", ParseError::EmptyHost},
        {"https://host:65536/", ParseError::InvalidPort},
        {"https://1.2.3.256/", ParseError::InvalidIpv4Address},
        {"https://[1::2::3]/", ParseError::InvalidIpv6Address},
        {"https://a<b/", ParseError::InvalidDomainCharacter},
        {"https://a\xEF\xBF\xBD.com/", ParseError::IdnaError},
        {"https://a\xE2\x80\x8D" "b.com/", ParseError::IdnaError},
    };
    for (const auto& row : rows) {
        const auto url = parse(row.input);
        ASSERT_FALSE(url.has_value()) << row.input;
        EXPECT_EQ(url.error(), row.error) << row.input;
    }
    const auto opaque_base = parse("mailto:x");
    ASSERT_TRUE(opaque_base.has_value());
    const auto relative = parse("y", &*opaque_base);
    ASSERT_FALSE(relative.has_value());
    EXPECT_EQ(platform::url::error_text(relative.error()), "relative URL with a cannot-be-a-base base");
}

TEST(Url, international_host_longer_than_the_first_guess_is_converted_whole) {
    std::string input = "https://";
    std::string expected = "https://";
    for (int i = 0; i < 30; ++i) {
        input += "\xC3\xBC.";  // U+00FC
        expected += "xn--tda.";
    }
    input += "de/";
    expected += "de/";
    const auto url = parse(input);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), expected);
}

TEST(Url, ill_formed_utf8_becomes_the_replacement_character) {
    const auto url = parse("https://h/\xFF?\xC3");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), "https://h/%EF%BF%BD?%EF%BF%BD");
}

}  // namespace
