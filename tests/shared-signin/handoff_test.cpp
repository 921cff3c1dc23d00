/*
 * Checks the text work behind the hand-off address: percent-encoding, cutting an address down to a
 * local path, and joining ticket and path into one address. The path is cleaned first and encoded
 * last, by `handoff_url` itself, so its callers pass plain values.
 */
#include "shared-signin/handoff.hpp"

#include <gtest/gtest.h>

namespace ss = shared_signin;

namespace {

TEST(Handoff, url_encode_keeps_only_unreserved_bytes) {
    EXPECT_EQ(ss::url_encode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(ss::url_encode("a b/c+d"), "a%20b%2Fc%2Bd");
    EXPECT_EQ(ss::url_encode("\xC3\xA9"), "%C3%A9");
    // The length is given because a plain literal would end at its zero byte.
    EXPECT_EQ(ss::url_encode(std::string_view("\0\xFF", 2)), "%00%FF");
    EXPECT_EQ(ss::url_encode("/app/timezone?standalone=1&sv=1.0.0.13"),
              "%2Fapp%2Ftimezone%3Fstandalone%3D1%26sv%3D1.0.0.13");
}

TEST(Handoff, next_path_starts_with_exactly_one_slash) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://app.tavlo.ir/app/timezone?standalone=1&sv=1.0.0.13", "/app/timezone?standalone=1&sv=1.0.0.13"},
        {"https://app.tavlo.ir", "/"},
        {"https://app.tavlo.ir?x=1", "/?x=1"},
        {"https://app.tavlo.ir#top", "/#top"},
        {"https://user:pw@app.tavlo.ir:8443/p", "/p"},
        {"no-slash-at-all", "/"},
        {"///three/slashes", "/three/slashes"},
        {"https:////evil.example/x", "/evil.example/x"},
        {"/a?next=https://evil.example/x", "/x"},  // the first "://" wins, wherever it stands
        {"  \n/padded\xE2\x80\x83 ", "/padded"},
        {"", "/"},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(ss::sanitize_next_path(input), expected);
    }
}

TEST(Handoff, address_carries_both_values_encoded) {
    // Left plain, the "&" in the path would start a new parameter of the outer address.
    EXPECT_EQ(ss::handoff_url("t+k/1", ss::sanitize_next_path(
                                           "https://app.tavlo.ir/app/timezone?standalone=1&sv=1.0.0.13")),
              "https://app.tavlo.ir/api/sso/session?ticket=t%2Bk%2F1"
              "&next=%2Fapp%2Ftimezone%3Fstandalone%3D1%26sv%3D1.0.0.13");
}

}  // namespace
