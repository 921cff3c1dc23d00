// The access check's address patterns against a table of page addresses.
#include <gtest/gtest.h>

#include "platform/url/url.hpp"
#include "platform/url/url_pattern.hpp"

namespace {

using platform::url::UrlPattern;

TEST(UrlPattern, table_of_hosts_schemes_and_ports) {
    struct Row {
        const char* pattern;
        const char* address;
        bool admitted;
    };
    const Row rows[] = {
        {"https://app.tavlo.ir", "https://app.tavlo.ir/app/timezone?standalone=1#x", true},
        {"https://app.tavlo.ir", "https://APP.tavlo.ir:443/", true},
        {"https://app.tavlo.ir", "https://user:pw@app.tavlo.ir/", true},
        {"https://app.tavlo.ir", "http://app.tavlo.ir/", false},
        {"https://app.tavlo.ir", "https://app.tavlo.ir:8443/", false},
        {"https://app.tavlo.ir", "https://www.tavlo.ir/", false},
        {"https://app.tavlo.ir", "https://app.tavlo.ir.evil.example/", false},
        {"https://*.tavlo.ir", "https://app.tavlo.ir/", true},
        {"https://*.tavlo.ir", "https://a.b.tavlo.ir/deep/path?q", true},
        {"https://*.tavlo.ir", "https://tavlo.ir/", false},
        {"https://*.tavlo.ir", "https://eviltavlo.ir/", false},
        {"https://*.tavlo.ir", "https://tavlo.ir.evil.example/", false},
        {"https://*.tavlo.ir", "http://app.tavlo.ir/", false},
        {"https://*.tavlo.ir", "https://app.tavlo.ir:444/", false},
        {"https://*.TAVLO.ir/", "https://app.tavlo.ir/", true},
        // Labels in front of the domain are whole ones.
        {"https://*.tavlo.ir", "https://..tavlo.ir/", false},
        {"https://*.tavlo.ir", "https://.x.tavlo.ir/", false},
        {"https://*.tavlo.ir", "https://a..tavlo.ir/", false},
        {"https://*.tavlo.ir", "https://a..b.tavlo.ir/", false},
        {"https://*.tavlo.ir", "https://a\xE3\x80\x82\xE3\x80\x82tavlo.ir/", false},
        // A host that ends with a dot is another text: it falls under a domain written so.
        {"https://*.tavlo.ir", "https://app.tavlo.ir./", false},
        {"https://app.tavlo.ir", "https://app.tavlo.ir./", false},
        {"hTtpS://*.tavlo.", "https://a\xCC\x9D.tavlo.:#86/p", true},
    };
    for (const auto& row : rows) {
        const auto pattern = UrlPattern::compile(row.pattern);
        ASSERT_TRUE(pattern.has_value()) << row.pattern;
        const auto url = platform::url::parse(row.address);
        ASSERT_TRUE(url.has_value()) << row.address;
        EXPECT_EQ(pattern->matches(*url), row.admitted) << row.pattern << " " << row.address;
    }
}

TEST(UrlPattern, other_forms_are_refused) {
    for (const char* text : {"app.tavlo.ir", "https://", "https://*.", "https://app.tavlo.ir/path", "https://*",
                             "https://app.tavlo.ir:8443", "https://a.*.tavlo.ir", "https://*.[::1]",
                             // The scheme ends at the first "://": else another address is probed.
                             "https:/evil.example?://tavlo.ir", "https:/evil.example/x://tavlo.ir",
                             "https:evil.example?://tavlo.ir"}) {
        const auto pattern = UrlPattern::compile(text);
        ASSERT_FALSE(pattern.has_value()) << text;
        EXPECT_NE(pattern.error().find(text), std::string::npos);
    }
}

}  // namespace
