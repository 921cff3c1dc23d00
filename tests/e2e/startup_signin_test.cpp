// The start-up sign-in as a user meets it: a shared record in the keyring becomes a signed-in
// page through the platform's hand-off, and every way it fails falls back to the page's own
// sign-in with its reason logged and the record kept or deleted as the failure demands.
#include "tests/e2e/harness/e2e_test.hpp"

#include <nlohmann/json.hpp>

namespace e2e {
namespace {

using nlohmann::json;

constexpr std::string_view old_refresh = "old-refresh-token-0001";
constexpr std::string_view new_refresh = "new-refresh-token-0002";
constexpr std::string_view ticket = "ticket-0123456789abcdef";

const Reply renewed{200, json{{"token", "access-1"}, {"refreshToken", new_refresh}}.dump()};
const Reply ticketed{200, json{{"ticket", ticket}}.dump()};

// The panel page: reports where it is, its cookies and its start address.
std::string panel_page() {
    return script_page(
        "await e2e.report('panel', {href: location.href, cookie: document.cookie, panel: window.__TV_PANEL_URL});");
}

class StartupSigninTest : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        platform().page(hosts::app, "/app/timezone", panel_page());
    }
};

TEST_F(StartupSigninTest, shared_record_signs_the_page_in_through_the_ticket_hand_off) {
    put_shared_record(record_json("u-42", old_refresh));
    platform().reply("/api/auth/refresh", renewed);
    platform().reply("/api/sso/ticket", ticketed);

    auto& program = start_program();
    ASSERT_TRUE(program.wait_err(signin_line("start: shared session → ticket hand-off")));
    const auto panel = page_result("panel");
    ASSERT_TRUE(panel);

    const auto renewal = platform().requests_to("/api/auth/refresh");
    ASSERT_EQ(renewal.size(), 1u);
    EXPECT_EQ(renewal[0].method, "POST");
    EXPECT_EQ(renewal[0].host, hosts::app);
    EXPECT_EQ(renewal[0].body, R"({"refreshToken":"old-refresh-token-0001"})");
    EXPECT_EQ(renewal[0].header("content-type"), "application/json");
    EXPECT_EQ(renewal[0].header("user-agent"), "TavloDesktop-Signin/0.1.0");

    const auto minted = platform().requests_to("/api/sso/ticket");
    ASSERT_EQ(minted.size(), 1u);
    EXPECT_EQ(minted[0].header("authorization"), "Bearer access-1");
    EXPECT_EQ(minted[0].body, R"({"panel":"feso-desktop"})");

    // The web view, not the client, opens the hand-off; it returns to the start address.
    const auto handoff = platform().requests_to("/api/sso/session");
    ASSERT_EQ(handoff.size(), 1u);
    EXPECT_EQ(handoff[0].method, "GET");
    EXPECT_EQ(handoff[0].target, "/api/sso/session?ticket=" + std::string(ticket) +
                                     "&next=%2Fapp%2Ftimezone%3Fstandalone%3D1%26sv%3D1.0.0.13");
    EXPECT_EQ(panel->value["href"], panel_address());
    EXPECT_EQ(panel->value["panel"], panel_address());
    EXPECT_EQ(panel->value["cookie"], std::string(session_cookie) + "=" + std::string(ticket));

    // A new record: same user, the renewed token, a new time, in the shared form.
    const auto stored = shared_record();
    ASSERT_TRUE(stored);
    const std::string prefix = R"({"v":1,"user_id":"u-42","refresh_token":"new-refresh-token-0002","updated_at":)";
    EXPECT_EQ(stored->substr(0, prefix.size()), prefix) << *stored;
    const auto record = json::parse(*stored, nullptr, false);
    ASSERT_TRUE(record.is_object()) << *stored;
    EXPECT_GT(record["updated_at"].get<long long>(), 1700000000000LL);
    EXPECT_FALSE(device_lock_exists());
}

TEST_F(StartupSigninTest, hand_off_returns_to_the_path_of_another_start_address) {
    put_shared_record(record_json("u-42", old_refresh));
    platform().reply("/api/auth/refresh", renewed);
    platform().reply("/api/sso/ticket", ticketed);
    platform().page(hosts::app, "/app/other", panel_page());
    const std::string start = https(hosts::app, "/app/other?x=1&y=a%20b#top");

    auto& program = start_program({{start}, {}});
    ASSERT_TRUE(program.wait_err(signin_line("start: shared session → ticket hand-off")));
    const auto panel = page_result("panel");
    ASSERT_TRUE(panel);
    const auto handoff = platform().requests_to("/api/sso/session");
    ASSERT_EQ(handoff.size(), 1u);
    EXPECT_EQ(handoff[0].target,
              "/api/sso/session?ticket=" + std::string(ticket) + "&next=%2Fapp%2Fother%3Fx%3D1%26y%3Da%2520b%23top");
    // The page's global keeps the start address, not the hand-off address it came through.
    EXPECT_EQ(panel->value["panel"], start);
}

enum class RecordAfter { None, Old, Renewed };

struct Fallback {
    std::string name;
    bool record = true;                 // a valid shared record at start
    bool lock_held = false;             // another program holds the device lock
    std::optional<Reply> refresh;       // the renewal's answer (none: not called)
    std::optional<Reply> ticket_reply;  // the ticket call's answer
    std::string reason;                 // the log line's word
    RecordAfter after = RecordAfter::Old;
    std::size_t requests = 0;           // calls the program made to the sign-in endpoints
};

void PrintTo(const Fallback& row, std::ostream* out) { *out << row.name; }

class StartupFallbackTest : public StartupSigninTest, public testing::WithParamInterface<Fallback> {};

TEST_P(StartupFallbackTest, opens_the_start_address_and_logs_why) {
    const Fallback& fallback = GetParam();
    const std::string old_record = record_json("u-42", old_refresh);
    if (fallback.record) put_shared_record(old_record);
    if (fallback.lock_held) hold_device_lock();
    if (fallback.refresh) platform().reply("/api/auth/refresh", *fallback.refresh);
    if (fallback.ticket_reply) platform().reply("/api/sso/ticket", *fallback.ticket_reply);

    auto& program = start_program();
    ASSERT_TRUE(program.wait_err(signin_line("start: own sign-in (" + fallback.reason + ")")));
    const auto panel = page_result("panel");
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->value["href"], panel_address());
    EXPECT_EQ(panel->value["cookie"], "");
    EXPECT_TRUE(platform().requests_to("/api/sso/session").empty());
    EXPECT_EQ(platform().requests_to("/api/auth/refresh").size() + platform().requests_to("/api/sso/ticket").size(),
              fallback.requests);

    const auto stored = shared_record();
    switch (fallback.after) {
        case RecordAfter::None:
            EXPECT_EQ(stored, std::nullopt);
            break;
        case RecordAfter::Old:
            EXPECT_EQ(stored, fallback.record ? std::optional<std::string>(old_record) : std::nullopt);
            break;
        case RecordAfter::Renewed: {
            ASSERT_TRUE(stored);
            EXPECT_EQ(json::parse(*stored)["refresh_token"], new_refresh);
            break;
        }
    }
    // Only the lock another program holds is left behind.
    EXPECT_EQ(device_lock_exists(), fallback.lock_held);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, StartupFallbackTest,
    testing::Values(
        Fallback{.name = "no_record", .record = false, .reason = "no-record", .after = RecordAfter::Old},
        Fallback{.name = "renewal_refused", .refresh = Reply{401, "{}"}, .reason = "refused",
                 .after = RecordAfter::None, .requests = 1},
        Fallback{.name = "renewal_fails", .refresh = Reply{500, "{}"}, .reason = "offline", .requests = 1},
        Fallback{.name = "renewal_reply_mistyped", .refresh = Reply{200, R"({"token":"a","refreshToken":5})"},
                 .reason = "offline", .requests = 1},
        Fallback{.name = "renewed_token_breaks_the_record_rules",
                 .refresh = Reply{200, R"({"token":"a","refreshToken":"fifteen-bytes-x"})"}, .reason = "no-vault",
                 .requests = 1},
        Fallback{.name = "ticket_refused", .refresh = renewed, .ticket_reply = Reply{403, "{}"}, .reason = "refused",
                 .after = RecordAfter::None, .requests = 2},
        Fallback{.name = "ticket_reply_not_json", .refresh = renewed, .ticket_reply = Reply{200, "no json", "text/plain"},
                 .reason = "offline", .after = RecordAfter::Renewed, .requests = 2},
        Fallback{.name = "lock_held_elsewhere", .lock_held = true, .refresh = renewed, .ticket_reply = ticketed,
                 .reason = "busy"}),
    CaseName());

TEST_F(StartupSigninTest, switched_off_it_says_so_and_touches_nothing) {
    const std::string record = record_json("u-42", old_refresh);
    put_shared_record(record);
    platform().reply("/api/auth/refresh", renewed);
    platform().reply("/api/sso/ticket", ticketed);
    // Blanks around the zero still switch it off.
    auto& program = start_program({{}, {{"TAVLO_SHARED_SIGNIN", " 0\n"}}});
    ASSERT_TRUE(program.wait_err(signin_line("start: off")));
    const auto panel = page_result("panel");
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->value["href"], panel_address());
    EXPECT_TRUE(platform().requests_to("/api/auth/refresh").empty());
    EXPECT_EQ(shared_record(), record);
}

}  // namespace
}  // namespace e2e
