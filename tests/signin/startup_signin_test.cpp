/*
 * Checks what a start does with a shared sign-in record: renew it, trade the access token for a
 * ticket and answer a hand-off address, or fall back to the given start address with a reason. The
 * tests prepare keyring, server replies and directory first, then start once and compare what came
 * back, what was logged and what was left behind. The last signed-out time belongs to the process,
 * so a test that looks at it sets it beforehand.
 */
#include "src/signin/startup_signin.hpp"

#include <gtest/gtest.h>

#include "shared-signin/signin_dir.hpp"
#include "shared-signin/handoff.hpp"
#include "tests/signin/signin_test_fixture.hpp"

namespace {

namespace ss = shared_signin;
using test_support::ScriptedReply;
using tavlo::StartReason;

constexpr char panel[] = "https://app.tavlo.ir/app/timezone?standalone=1&sv=1.0.0.13";
constexpr char renewed_refresh[] = "renewed-refresh-token-0002";
constexpr char ticket[] = "ticket-0123456789abcdef";

// The tokens in these bodies are the same text as renewed_refresh and ticket above; change them
// together, or the record and address checks fail.
const ScriptedReply renewal_ok{200, R"({"token":"access-new","refreshToken":"renewed-refresh-token-0002"})"};
const ScriptedReply ticket_ok{200, R"({"ticket":"ticket-0123456789abcdef"})"};

class StartupSignin : public signin_test::SigninFixture {
protected:
    // Captures standard error around the start alone, so log_ can be compared whole and an extra
    // line fails the test.
    tavlo::StartOutcome run(std::string_view start = panel) {
        testing::internal::CaptureStderr();
        auto outcome = tavlo::start_shared_signin_with(start, context());
        log_ = testing::internal::GetCapturedStderr();
        return outcome;
    }
    std::string log_;
};

TEST_F(StartupSignin, renewed_record_and_ticket_give_the_handoff_address) {
    store_record("user-7");
    server_->script("POST", "/api/auth/refresh", renewal_ok);
    server_->script("POST", "/api/sso/ticket", ticket_ok);

    const auto outcome = run();

    EXPECT_EQ(outcome.reason, std::nullopt);
    // Only path and query of the start address go into next, percent-encoded:
    // /app/timezone?standalone=1 becomes %2Fapp%2Ftimezone%3Fstandalone%3D1, and the & before sv
    // becomes %26 so that it does not end the parameter.
    EXPECT_EQ(outcome.address, "https://app.tavlo.ir/api/sso/session?ticket=ticket-0123456789abcdef"
                               "&next=%2Fapp%2Ftimezone%3Fstandalone%3D1%26sv%3D1.0.0.13");
    EXPECT_EQ(log_, "[tavlo-signin] start: shared session \u2192 ticket hand-off\n");
    const auto record = stored();
    ASSERT_TRUE(record);
    // The renewal reply names no user, so the id has to be carried over from the old record.
    EXPECT_EQ(record->user_id, "user-7");
    EXPECT_EQ(record->refresh_token, renewed_refresh);
    EXPECT_GT(record->updated_at, 0);
    const auto requests = server_->requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].body, R"({"refreshToken":"stored-refresh-token-0001"})");
    // The ticket is asked for with the access token that the renewal just gave.
    EXPECT_EQ(requests[1].header("authorization"), "Bearer access-new");
    EXPECT_FALSE(lock_file_exists());
}

TEST_F(StartupSignin, return_path_is_that_of_another_start_address) {
    store_record();
    server_->script("POST", "/api/auth/refresh", renewal_ok);
    server_->script("POST", "/api/sso/ticket", ticket_ok);
    // User info, host and port are dropped, the doubled slash becomes one, and the query's space
    // and the fragment stay. The expected value passes through handoff_url too, so this pins the
    // path; the test above pins its encoding.
    const auto outcome = run("https://user:pw@app.tavlo.ir:8443//app/other?a=b c#top");
    EXPECT_EQ(outcome.address, ss::handoff_url(ticket, "/app/other?a=b c#top"));
}

// What each failure leaves in the keyring.
enum class After { Old, Renewed, None };

struct FailureCase {
    const char* name;
    std::optional<ScriptedReply> renewal;  // none: the call must not be made
    std::optional<ScriptedReply> ticket;
    StartReason reason;
    const char* word;
    After after;
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class StartupFailure : public StartupSignin, public testing::WithParamInterface<FailureCase> {};

TEST_P(StartupFailure, falls_back_to_the_start_address_with_its_reason) {
    const FailureCase& c = GetParam();
    store_record();
    if (c.renewal) server_->script("POST", "/api/auth/refresh", *c.renewal);
    if (c.ticket) server_->script("POST", "/api/sso/ticket", *c.ticket);

    const auto outcome = run();

    EXPECT_EQ(outcome.reason, c.reason);
    EXPECT_EQ(outcome.address, panel);
    EXPECT_EQ(log_, std::string("[tavlo-signin] start: own sign-in (") + c.word + ")\n");
    EXPECT_EQ(tavlo::start_reason_word(c.reason), c.word);
    const auto record = stored();
    switch (c.after) {
    case After::None: EXPECT_FALSE(record); break;
    case After::Old:
        ASSERT_TRUE(record);
        EXPECT_EQ(record->refresh_token, signin_test::stored_refresh);
        break;
    case After::Renewed:
        ASSERT_TRUE(record);
        EXPECT_EQ(record->refresh_token, renewed_refresh);
        break;
    }
    // A reply in the table stands for exactly one call: renewal_500 expects 1 + 0 = 1, ticket_403
    // expects 1 + 1 = 2. A retry, or a ticket call after a failed renewal, breaks the sum.
    EXPECT_EQ(server_->request_count(), (c.renewal ? 1U : 0U) + (c.ticket ? 1U : 0U));
    EXPECT_FALSE(lock_file_exists());
}

// A refusal (401 or 403 at the renewal, 403 at the ticket) removes the record, even one just
// renewed; the other failures keep it. After an unusable ticket the renewed token is the one kept,
// since the old one has been spent on the renewal. A refresh token that is a string but not
// acceptable, such as the 15 bytes of fifteen-bytes-x, gives no-vault, while a number gives
// offline.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFailure,
    testing::Values(
        FailureCase{"renewal_401", ScriptedReply{401, "{}"}, {}, StartReason::Refused, "refused", After::None},
        FailureCase{"renewal_403", ScriptedReply{403, ""}, {}, StartReason::Refused, "refused", After::None},
        FailureCase{"renewal_500", ScriptedReply{500, "{}"}, {}, StartReason::Offline, "offline", After::Old},
        FailureCase{"renewal_token_a_number", ScriptedReply{200, R"({"token":"a","refreshToken":7})"}, {},
                    StartReason::Offline, "offline", After::Old},
        FailureCase{"renewal_token_too_short", ScriptedReply{200, R"({"token":"a","refreshToken":"fifteen-bytes-x"})"},
                    {}, StartReason::NoVault, "no-vault", After::Old},
        FailureCase{"renewal_token_bad_char", ScriptedReply{200, R"({"token":"a","refreshToken":"renewed token 0002 x"})"},
                    {}, StartReason::NoVault, "no-vault", After::Old},
        FailureCase{"ticket_403", renewal_ok, ScriptedReply{403, "{}"}, StartReason::Refused, "refused", After::None},
        FailureCase{"ticket_not_json", renewal_ok, ScriptedReply{200, "<html>"}, StartReason::Offline, "offline",
                    After::Renewed},
        FailureCase{"ticket_too_short", renewal_ok, ScriptedReply{200, R"({"ticket":"fifteen-bytes-x"})"},
                    StartReason::Offline, "offline", After::Renewed}),
    [](const testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

TEST_F(StartupSignin, no_record_makes_no_call) {
    const auto outcome = run();
    EXPECT_EQ(outcome.reason, StartReason::NoRecord);
    EXPECT_EQ(log_, "[tavlo-signin] start: own sign-in (no-record)\n");
    EXPECT_EQ(server_->request_count(), 0U);
    // The lock was taken (its directory exists) and released.
    EXPECT_TRUE(std::filesystem::is_directory(dir()));
    EXPECT_FALSE(lock_file_exists());
}

TEST_F(StartupSignin, unreadable_record_is_no_record_and_stays) {
    // Text that is JSON but no acceptable record reads as success with an empty optional, not as
    // an error, so the start reports no-record and sends no renewal.
    ASSERT_TRUE(ss::vault_store(key_, R"({"v":2,"user_id":"u","refresh_token":"stored-refresh-token-0001"})"));
    EXPECT_EQ(run().reason, StartReason::NoRecord);
    auto raw = ss::read_shared_record(key_);
    ASSERT_TRUE(raw);
    EXPECT_FALSE(raw->has_value());
    EXPECT_EQ(server_->request_count(), 0U);
}

TEST_F(StartupSignin, held_lock_is_busy_and_still_sets_the_last_signed_out_time) {
    store_record();
    write_marker(1234);
    hold_lock();
    // Clears the process-wide time so that 1234 can only come from this start, which reads the
    // marker although it never gets the lock.
    ss::last_signed_out_time().store(0);

    testing::internal::CaptureStderr();
    const auto outcome = tavlo::start_shared_signin_with(panel, context(std::chrono::milliseconds(100)));
    log_ = testing::internal::GetCapturedStderr();

    EXPECT_EQ(outcome.reason, StartReason::Busy);
    EXPECT_EQ(log_, "[tavlo-signin] start: own sign-in (busy)\n");
    EXPECT_EQ(ss::last_signed_out_time().load(), 1234);
    EXPECT_EQ(server_->request_count(), 0U);
    EXPECT_TRUE(lock_file_exists());  // the other holder's lock is left alone
    EXPECT_EQ(stored()->refresh_token, signin_test::stored_refresh);
}

// A start takes the marker's value as it is, 5 replacing 99999, whereas the watcher's check
// ignores a marker older than the time it holds.
TEST_F(StartupSignin, marker_becomes_the_last_signed_out_time_even_when_smaller) {
    ss::last_signed_out_time().store(99999);
    write_marker(5);
    (void)run();
    EXPECT_EQ(ss::last_signed_out_time().load(), 5);
}

// The wrapper takes no context, so it works on the real key instead of key_, and on
// TAVLO_SIGNIN_DIR, which the fixture points at dir().
TEST_F(StartupSignin, the_wrapper_uses_the_signin_directory_and_answers_the_address) {
    // No record under the real key in this private keyring: the start address comes back.
    ASSERT_TRUE(ss::vault_delete(ss::vault_key()));
    testing::internal::CaptureStderr();
    const std::string address = tavlo::start_shared_signin(panel);
    log_ = testing::internal::GetCapturedStderr();
    EXPECT_EQ(address, panel);
    EXPECT_EQ(log_, "[tavlo-signin] start: own sign-in (no-record)\n");
    EXPECT_EQ(ss::signin_dir(), dir());
    EXPECT_TRUE(std::filesystem::is_directory(dir()));
}

}  // namespace
