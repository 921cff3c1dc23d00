// The program when its surroundings fail: no Secret Service on the bus. The commands answer
// with their words within their time-outs, and the shared record, the device lock and the
// signed-out marker end as the commands' work demands: nothing half done.
#include "tests/e2e/harness/e2e_test.hpp"

#include <nlohmann/json.hpp>

namespace e2e {
namespace {

using nlohmann::json;

// What the platform hands out for a mint: a ticket, then the session of one user.
constexpr std::string_view user = "u-faults";
constexpr std::string_view refresh = "fault-refresh-token-01";
const Reply ticket_ok{200, json{{"ticket", "one-time-ticket-0123456789"}}.dump()};
const Reply session_ok{200, json{{"user", {{"id", user}}}, {"token", "t"}, {"refreshToken", refresh}}.dump()};

const std::string ticket_path = "/api/sso/ticket";
const std::string session_path = "/api/sso/client-session";
const std::string logout_path = "/api/auth/logout";
constexpr std::string_view panel_path = "/app/timezone";

json failed(std::string_view word) { return {{"ok", false}, {"error", word}, {"kind", "string"}}; }
json ok(json value) { return {{"ok", true}, {"value", std::move(value)}}; }
const json signed_out = ok({{"signed_in", false}});

// Page helpers: a call with the time it took to answer.
constexpr std::string_view timed_call = R"JS(
const timed = async (cmd, args) => {
  const start = performance.now();
  const answer = await e2e.call(cmd, args);
  return {answer, ms: performance.now() - start};
};
)JS";

// The keyring's own failures answer within the sign-in time-outs: a few seconds, not the
// test's patience.
constexpr double answer_limit_ms = 12000;

// A sign-in log line of `program` seen once, at the latest after `limit`.
bool logged(const SpawnedProcess& program, std::string_view message, Clock::duration limit = wait_limit) {
    return program.wait_err(signin_line(message), 0, limit).has_value();
}

using FaultTest = E2eTest;

TEST_F(FaultTest, without_a_secret_service_the_start_and_the_commands_answer_no_vault_and_change_nothing) {
    keyring().stop_secret_service();
    platform().reply(ticket_path, ticket_ok);
    platform().reply(session_path, session_ok);
    platform().page(hosts::app, panel_path, script_page(std::string(timed_call) + R"JS(
await e2e.report('done', {
  state: await timed('tavlo_signin_state'),
  mint: await timed('tavlo_signin_mint', {access: 'page-access'}),
  forget: await timed('tavlo_signin_forget'),
});
)JS"));

    auto& program = start_program();
    ASSERT_TRUE(logged(program, "start: own sign-in (no-vault)"));
    const auto done = page_result("done");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->value["state"]["answer"], signed_out);
    EXPECT_EQ(done->value["mint"]["answer"], failed("no-vault"));
    EXPECT_EQ(done->value["forget"]["answer"], failed("no-vault"));
    for (const auto* call : {"state", "mint", "forget"}) {
        EXPECT_LT(done->value[call]["ms"].get<double>(), answer_limit_ms) << call;
    }
    EXPECT_TRUE(logged(program, "mint: no-vault", {}));
    EXPECT_TRUE(logged(program, "forget: no-vault", {}));
    // The forget stopped at the keyring: no sign-out went out and no marker was written.
    EXPECT_TRUE(platform().requests_to(logout_path).empty());
    EXPECT_EQ(signed_out_marker(), std::nullopt);
    EXPECT_FALSE(device_lock_exists());
}

}  // namespace
}  // namespace e2e
