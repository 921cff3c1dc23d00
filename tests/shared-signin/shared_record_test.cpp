/*
 * Checks a small versioned record through its life: built from a user id and a token, written as
 * JSON and read back. Reading and judging are separate steps: the parser takes version 2 or a
 * token of one character, which `satisfies_record_rules` refuses, so code that reads a record must
 * also apply the rules. The reader knows two forms, an object with named members and an array by
 * position.
 */
#include "shared-signin/shared_record.hpp"

#include <gtest/gtest.h>

namespace ss = shared_signin;

namespace {

// Sixteen characters is the shortest token the rules accept; the table below refuses 15.
const std::string token16(16, 'a');

TEST(SharedRecord, new_record_written_as_json_reads_back_equal) {
    // This token holds all seven marks the rules allow, so each has to survive the way through
    // JSON.
    auto record = ss::new_shared_record("user_1-A", "abc+-./=_~XYZ0129");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->v, 1);
    // The bound tells milliseconds from seconds: a count in seconds would be a thousand times
    // smaller and fail.
    EXPECT_GT(record->updated_at, 1'600'000'000'000);
    auto read = ss::parse_shared_record(ss::record_to_json(*record));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->v, record->v);
    EXPECT_EQ(read->user_id, record->user_id);
    EXPECT_EQ(read->refresh_token, record->refresh_token);
    EXPECT_EQ(read->updated_at, record->updated_at);
}

TEST(SharedRecord, json_form_is_compact_in_field_order) {
    // The writer applies no rules: a token of one character and a negative time are written as
    // they are.
    EXPECT_EQ(ss::record_to_json({1, "u", "t", -5}), R"({"v":1,"user_id":"u","refresh_token":"t","updated_at":-5})");
}

TEST(SharedRecord, rules_limits_are_inclusive) {
    struct Case {
        std::string user_id;
        std::string token;
        bool valid;
    };
    // Each refused row breaks a single rule, so a rule that was lost shows up by itself. User ids
    // run from 1 to 64 bytes, tokens from 16 to 4096.
    const Case cases[] = {
        {std::string(64, 'u'), token16, true},
        {std::string(65, 'u'), token16, false},
        {"", token16, false},
        {"u", std::string(4096, 't'), true},
        {"u", std::string(4097, 't'), false},
        {"u", std::string(15, 't'), false},
        {"a.b", token16, false},
        {"a b", token16, false},
        {"u", token16 + " ", false},
        {"u", token16 + "%", false},
        {"u", token16 + "\xC3\xA9", false},  // é
        {"\xC3\xA9", token16, false},
    };
    for (const auto& c : cases) {
        // Long values are cut for the message; the token's size keeps the rows of 4096 and 4097
        // characters apart.
        SCOPED_TRACE(c.user_id.substr(0, 8) + " / " + c.token.substr(0, 20) + " size " + std::to_string(c.token.size()));
        EXPECT_EQ(ss::new_shared_record(c.user_id, c.token).has_value(), c.valid);
        // The check on a finished record must agree with the one made while building it. A time of
        // 0 does not count against a record.
        EXPECT_EQ(ss::satisfies_record_rules({1, c.user_id, c.token, 0}), c.valid);
    }
    EXPECT_FALSE(ss::satisfies_record_rules({2, "u", token16, 0}));
}

TEST(SharedRecord, token_set_is_letters_digits_and_seven_marks) {
    std::string accepted;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
    // loop. Bytes are tried in rising order, which is why the expected string is sorted by ASCII
    // value.
    for (int byte = 0; byte < 256; ++byte) {
        if (ss::is_token_char(static_cast<unsigned char>(byte))) accepted.push_back(static_cast<char>(byte));
    }
    EXPECT_EQ(accepted, "+-./0123456789=ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz~");
}

// `v` and `updated_at` are compared only when `reads` is true; their defaults fit a version 1
// record without a time.
struct ReaderCase {
    const char* text;
    bool reads;
    std::uint8_t v = 1;
    std::int64_t updated_at = 0;
};

TEST(SharedRecord, reader_accepts_both_forms_and_refuses_the_rest) {
    // Known members are held to their types: `v` fits 8 bits, so 255 reads and 256 does not, and
    // `updated_at` is a signed 64-bit integer. It may be absent, which gives 0, but not null. A
    // known member given twice is refused. Unknown members may hold numbers of any size, yet must
    // still be valid JSON: 01 and "1." spoil the whole text. The array form takes three or four
    // items.
    const ReaderCase cases[] = {
        {R"({"v":1,"user_id":"u","refresh_token":"t","updated_at":7})", true, 1, 7},
        {R"({"updated_at":7,"refresh_token":"t","user_id":"u","v":1})", true, 1, 7},
        {R"({"v":1,"user_id":"u","refresh_token":"t"})", true, 1, 0},
        {R"({"v":1,"x":[{"deep":null}],"user_id":"u","refresh_token":"t","y":null})", true, 1, 0},
        // Unknown members are skipped whatever number they hold, also one no 64 bits or double holds.
        {R"({"v":1,"user_id":"u","refresh_token":"t","updated_at":7,"x":18446744073709551616})", true, 1, 7},
        {R"({"x":-9223372036854775809,"v":1,"user_id":"u","refresh_token":"t"})", true, 1, 0},
        {R"({"v":1,"user_id":"u","refresh_token":"t","x":[1e400,-1e400,1.7976931348623159e308,2.5]})", true, 1, 0},
        {R"({"v":1,"user_id":"u","refresh_token":"t","x":{"1e400":"\"1e400","y":123456789012345678901234567890}})",
         true, 1, 0},
        {R"({"v":2,"user_id":"u","refresh_token":"t"})", true, 2, 0},  // rule 1 is the vault's check
        {R"({"v":255,"user_id":"u","refresh_token":"t"})", true, 255, 0},
        {"\n\n{\"v\":1,\"user_id\":\"u\",\"refresh_token\":\"t\"}\r\n\t ", true, 1, 0},
        {R"({"v":1,"user_id":"\u0075","refresh_token":"t"})", true, 1, 0},
        {R"({"v":1,"user_id":"u","refresh_token":"t","updated_at":-9223372036854775808})", true, 1, INT64_MIN},
        {R"([1,"u","t"])", true, 1, 0},
        {R"([1,"u","t",42])", true, 1, 42},
        {R"([1,"u","t",42,5])", false},
        {R"([1,"u"])", false},
        {R"({"v":1,"refresh_token":"t"})", false},
        {R"({"user_id":"u","refresh_token":"t"})", false},
        {R"({"v":1,"user_id":"u"})", false},
        {R"({"v":1,"user_id":"u","user_id":"u","refresh_token":"t"})", false},
        {R"({"v":1,"v":1,"user_id":"u","refresh_token":"t"})", false},
        {R"({"v":1,"user_id":"u","refresh_token":"t"}x)", false},
        {R"({"v":1,"user_id":"u","refresh_token":"t"}{})", false},
        {R"({"v":1.0,"user_id":"u","refresh_token":"t"})", false},
        {R"({"v":"1","user_id":"u","refresh_token":"t"})", false},
        {R"({"v":256,"user_id":"u","refresh_token":"t"})", false},
        {R"({"v":-1,"user_id":"u","refresh_token":"t"})", false},
        {R"({"v":null,"user_id":"u","refresh_token":"t"})", false},
        {R"({"v":1,"user_id":null,"refresh_token":"t"})", false},
        {R"({"v":1,"user_id":"u","refresh_token":"t","updated_at":null})", false},
        {R"({"v":1,"user_id":"u","refresh_token":"t","updated_at":1.5})", false},
        {R"({"v":1,"user_id":"u","refresh_token":"t","updated_at":9223372036854775808})", false},
        {R"({"v":1,"user_id":"u","refresh_token":"t","updated_at":18446744073709551616})", false},
        {R"({"v":1,"user_id":"u","refresh_token":"t","updated_at":1e400})", false},
        {R"({"v":18446744073709551616,"user_id":"u","refresh_token":"t"})", false},
        {R"([1,"u","t",1e400])", false},
        {R"([1e400,"u","t"])", false},
        {R"({"v":1,"user_id":"u","refresh_token":"t","x":01,"y":1e400})", false},
        {R"({"v":1,"user_id":"u","refresh_token":"t","x":1.,"y":1e400})", false},
        {R"({"v":1,"user_id":"u","refresh_token":"t","x":-,"y":1e400})", false},
        {R"([1,"u","t",null])", false},
        {"null", false},
        {"1", false},
        {R"("text")", false},
        {"true", false},
        {"", false},
        {"  ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto record = ss::parse_shared_record(c.text);
        // Stops the test on a wrong verdict, so the comparisons below never look into a record
        // that is not there.
        ASSERT_EQ(record.has_value(), c.reads);
        if (!record) continue;
        EXPECT_EQ(record->v, c.v);
        EXPECT_EQ(record->user_id, "u");
        EXPECT_EQ(record->refresh_token, "t");
        EXPECT_EQ(record->updated_at, c.updated_at);
    }
}

TEST(SharedRecord, now_ms_is_the_system_time_in_milliseconds) {
    const auto system = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // Read after the system time, so it cannot be smaller unless the clock is set back in between.
    // The wide upper bound leaves room for a slow machine.
    const auto ours = ss::now_ms();
    EXPECT_GE(ours, system);
    EXPECT_LT(ours - system, 60'000);
}

}  // namespace
