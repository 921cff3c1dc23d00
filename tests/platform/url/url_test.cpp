// Targeted checks beyond the conformance data: origins, round trips, the component views.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// An everyday address (special scheme, lower-case ASCII host, nothing to encode) is copied as
// it stands. Each row is one such address, or one just past the edge of that shortcut, which
// the general rules change or refuse; nullopt is a failure.
TEST(Url, plain_addresses_and_their_near_misses_serialise_by_the_general_rules) {
    struct Row {
        std::string input;
        std::optional<std::string> href;
    };
    const std::string run(40, 'a');  // puts the next byte past the first 16 of its part
    const Row rows[] = {
        {"https://app.tavlo.ir/app/timezone?standalone=1#top", "https://app.tavlo.ir/app/timezone?standalone=1#top"},
        {"https://a_b.c-d/%zz/...", "https://a_b.c-d/%zz/..."},
        {"https://a.b.:8080", "https://a.b.:8080/"},
        {"ftp://f.example:0/#", "ftp://f.example:0/#"},
        {"https://a.b/x?a?b#c#d", "https://a.b/x?a?b#c#d"},
        {"https://xn--abc.d/", "https://xn--abc.d/"},
        // host
        {"https://App.tavlo.ir/", "https://app.tavlo.ir/"},
        {"HTTPS://app.tavlo.ir/", "https://app.tavlo.ir/"},
        {"https://b\xC3\xBC" "cher.de/", "https://xn--bcher-kva.de/"},
        {"https://%61pp.tavlo.ir/", "https://app.tavlo.ir/"},
        {"https://0x7f.1/", "https://127.0.0.1/"},
        {"https://a.09/", std::nullopt},
        {"https://[::1]/", "https://[::1]/"},
        {"https://u@a.b/", "https://u@a.b/"},
        {"https://a.b@c/", "https://a.b@c/"},
        {"https:///a.b/", "https://a.b/"},
        {"https:a.b/", "https://a.b/"},
        {"file://a.b/x", "file://a.b/x"},
        // port
        {"https://a.b:443/", "https://a.b/"},
        {"http://a.b:080/", "http://a.b/"},
        {"https://a.b:0443/x", "https://a.b/x"},
        {"https://a.b:/x", "https://a.b/x"},
        {"https://a.b:65536/", std::nullopt},
        {"https://a.b:123456/", std::nullopt},
        {"https://x:y/", std::nullopt},
        // path
        {"https://a.b/c/../d", "https://a.b/d"},
        {"https://a.b/%2e/d", "https://a.b/d"},
        {"https://a.b/x/.%2E", "https://a.b/"},
        {"https://a.b/c d", "https://a.b/c%20d"},
        {"https://a.b\\c\\d", "https://a.b/c/d"},
        {"https://a.b/\xC3\xA9", "https://a.b/%C3%A9"},
        {"https://a.b/" + run + "^", "https://a.b/" + run + "%5E"},
        // query, fragment, bytes the parser removes
        {"https://a.b/?q='", "https://a.b/?q=%27"},
        {"https://a.b/?" + run + "\"", "https://a.b/?" + run + "%22"},
        {"https://a.b/?" + run + "\x7F", "https://a.b/?" + run + "%7F"},
        {"https://a.b/?" + run + "\xC3\xA9", "https://a.b/?" + run + "%C3%A9"},
        {"https://a.b/#`", "https://a.b/#%60"},
        {"https://a.b/#" + run + "<", "https://a.b/#" + run + "%3C"},
        {" https://a.b/x\t", "https://a.b/x"},
        {"https://a.b/x\ny", "https://a.b/xy"},
    };
    for (const auto& row : rows) {
        const auto url = parse(row.input);
        EXPECT_EQ(url ? std::optional(url->href()) : std::nullopt, row.href) << row.input;
    }
}

TEST(Url, components_of_a_plain_address_are_views_of_its_serialisation) {
    struct Row {
        const char* input;
        std::string_view scheme, host;
        std::optional<std::uint16_t> port;
        std::string_view path;
        std::optional<std::string_view> query, fragment;
    };
    const Row rows[] = {
        {"https://app.tavlo.ir:8443/a/b?x=1#top", "https", "app.tavlo.ir", 8443, "/a/b", "x=1", "top"},
        {"https://a.b", "https", "a.b", std::nullopt, "/", std::nullopt, std::nullopt},
        {"http://a.b?x", "http", "a.b", std::nullopt, "/", "x", std::nullopt},
        {"ws://a.b:81#f", "ws", "a.b", 81, "/", std::nullopt, "f"},
        {"wss://h?#", "wss", "h", std::nullopt, "/", "", ""},
    };
    for (const auto& row : rows) {
        const auto url = parse(row.input);
        ASSERT_TRUE(url.has_value()) << row.input;
        EXPECT_EQ(url->scheme(), row.scheme) << row.input;
        EXPECT_EQ(url->username(), "") << row.input;
        EXPECT_EQ(url->password(), "") << row.input;
        EXPECT_EQ(url->host(), row.host) << row.input;
        EXPECT_EQ(url->host_kind(), HostKind::Domain) << row.input;
        EXPECT_EQ(url->port(), row.port) << row.input;
        EXPECT_EQ(url->path(), row.path) << row.input;
        EXPECT_EQ(url->query(), row.query) << row.input;
        EXPECT_EQ(url->fragment(), row.fragment) << row.input;
        EXPECT_FALSE(url->has_opaque_path()) << row.input;
    }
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

// 1 MB of "\u00e9." labels, as a page may hand to the window commands: converted whole, and
// in time linear in the labels (converting the domain in one piece took seconds).
TEST(Url, megabyte_host_of_international_labels_is_converted_whole) {
    std::string input = "http://";
    std::string expected = "http://";
    for (int i = 0; i < 333'334; ++i) {
        input += "\xC3\xA9.";
        expected += "xn--9ca.";
    }
    input += "com/";
    expected += "com/";
    ASSERT_EQ(input.size(), 1'000'013u);
    const auto url = parse(input);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), expected);
}

// Converted label by label, a domain keeps the domain-wide Bidi Rule: once one label is
// right-to-left, every label keeps the rule, wherever the labels stand and whichever form
// (Unicode or Punycode) they come in.
TEST(Url, bidi_rule_holds_across_the_whole_domain) {
    struct Row {
        const char* input;
        const char* href;  // nullptr: refused
    };
    const Row rows[] = {
        {"https://1a.\xC3\xA9/", "https://1a.xn--9ca/"},                 // no RTL label: no rule
        {"https://1a.\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D/", nullptr},  // "1a" breaks it beside Hebrew
        {"https://\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.1a/", nullptr},
        {"https://a-.\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D/", nullptr},
        {"https://a.\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D/", "https://a.xn--9dbne9b/"},
        {"https://1a.xn--9dbne9b.\xC3\xA9/", nullptr},                 // RTL in Punycode form
        {"https://xn--9dbne9b.a.\xC3\xA9/", "https://xn--9dbne9b.a.xn--9ca/"},
        {"https://\xD7\xA9" "1\xD9\xA1.\xC3\xA9/", nullptr},        // EN and AN in one RTL label
        {"https://\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D" "1.a/", "https://xn--1-9hcuf1d.a/"},
        {"https://a\xCC\x81.\xD7\xA9/", "https://xn--1ca.xn--ueb/"},  // NSM after L ends the LTR label
    };
    for (const auto& row : rows) {
        const auto url = parse(row.input);
        if (row.href == nullptr) {
            ASSERT_FALSE(url.has_value()) << row.input << " gave " << url->href();
            EXPECT_EQ(url.error(), ParseError::IdnaError) << row.input;
        } else {
            ASSERT_TRUE(url.has_value()) << row.input;
            EXPECT_EQ(url->href(), row.href) << row.input;
        }
    }
}

TEST(Url, ill_formed_utf8_becomes_the_replacement_character) {
    const auto url = parse("https://h/\xFF?\xC3");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), "https://h/%EF%BF%BD?%EF%BF%BD");
}

}  // namespace
