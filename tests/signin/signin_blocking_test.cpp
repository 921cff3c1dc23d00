/*
 * Drives the blocking sign-in calls (mint, adopt, forget and the presence check) against a
 * scripted server, a real vault entry and a temporary sign-in directory. Mint posts to the ticket
 * path and then to the session path; adopt starts at the session path with a ticket it was given;
 * both end by writing the shared record. Forget removes the record, renews the signed-out marker
 * and notifies the server. Tests script replies first, make the call through a wrapper that
 * captures its log, then compare the result, log line, requests, record and lock file.
 */
#include "src/signin/signin_blocking.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shared-signin/signin_dir.hpp"
#include "tests/signin/signin_test_fixture.hpp"

namespace {

namespace ss = shared_signin;
using test_support::ScriptedReply;

const ScriptedReply ticket_ok{200, R"({"ticket":"ticket-0123456789abcdef"})"};
// The reply also carries an access token, which the tests do not expect in the record; the user id
// and refresh token are what they look for there.
const ScriptedReply session_ok{
    200, R"({"user":{"id":"user-9"},"token":"dropped-access","refreshToken":"session-refresh-token-0003"})"};

class SigninBlocking : public signin_test::SigninFixture {
protected:
    // Runs the call with standard error captured and replaces log_ with what that call printed.
    // Since tests compare log_ as a whole, an extra line in the log fails them, and log_ must be
    // checked before the next wrapped call.
    template <class Call>
    tavlo::SigninResult logged(Call call) {
        testing::internal::CaptureStderr();
        auto result = call();
        log_ = testing::internal::GetCapturedStderr();
        return result;
    }
    tavlo::SigninResult mint(std::string_view access) {
        return logged([&] { return tavlo::signin_mint_blocking(context(std::chrono::milliseconds(100)), access); });
    }
    tavlo::SigninResult adopt(std::string_view ticket) {
        return logged([&] { return tavlo::signin_adopt_blocking(context(std::chrono::milliseconds(100)), ticket); });
    }
    tavlo::SigninResult forget() {
        return logged([&] { return tavlo::signin_forget_blocking(context(std::chrono::milliseconds(100))); });
    }
    std::string log_;
};

TEST_F(SigninBlocking, mint_trades_the_access_token_for_a_shared_record) {
    store_record("old-user");
    server_->script("POST", "/api/sso/ticket", ticket_ok);
    server_->script("POST", "/api/sso/client-session", session_ok);

    // White space around the token is sent as the page gave it.
    EXPECT_EQ(mint(" page-access"), tavlo::SigninResult(true));

    EXPECT_EQ(log_, "[tavlo-signin] mint: shared record written\n");
    const auto record = stored();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->user_id, "user-9");
    EXPECT_EQ(record->refresh_token, "session-refresh-token-0003");
    const auto requests = server_->requests();
    ASSERT_EQ(requests.size(), 2U);
    // The two spaces are the separator after Bearer and the token's own leading space, which shows
    // that the token was not trimmed.
    EXPECT_EQ(requests[0].header("authorization"), "Bearer  page-access");
    // The ticket from the first reply is what the second request carries, which ties the two calls
    // together.
    EXPECT_EQ(requests[1].body, R"({"ticket":"ticket-0123456789abcdef"})");
    EXPECT_FALSE(lock_file_exists());
    EXPECT_TRUE(tavlo::shared_record_present(context()));
}

TEST_F(SigninBlocking, adopt_sends_the_ticket_unchanged_and_writes_the_record) {
    server_->script("POST", "/api/sso/client-session", session_ok);
    EXPECT_EQ(adopt(" handed-over-ticket-01\t"), tavlo::SigninResult(true));
    EXPECT_EQ(log_, "[tavlo-signin] adopt: shared record written\n");
    const auto requests = server_->requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].path, "/api/sso/client-session");
    // The body is parsed before comparing because the tab in the ticket is escaped in JSON text.
    EXPECT_EQ(nlohmann::json::parse(requests[0].body).at("ticket"), " handed-over-ticket-01\t");
    EXPECT_EQ(stored()->user_id, "user-9");
}

TEST_F(SigninBlocking, blank_arguments_are_refused_before_the_lock) {
    // U+3000 is white space outside ASCII, so a blank check limited to ASCII would let this token
    // through. Trimming serves the check alone; a token with other content is sent with its
    // spaces.
    EXPECT_EQ(mint(" \t\n\u3000"), tavlo::SigninResult(std::unexpected("bad-token")));
    EXPECT_EQ(log_, "[tavlo-signin] mint: bad-token\n");
    EXPECT_EQ(adopt(""), tavlo::SigninResult(std::unexpected("bad-ticket")));
    EXPECT_EQ(log_, "[tavlo-signin] adopt: bad-ticket\n");
    EXPECT_EQ(server_->request_count(), 0U);
    EXPECT_FALSE(std::filesystem::exists(dir()));  // no lock was tried
}

// One scripted reply for the call that fails and the word that it gives; the old record
// stays in every case (mint and adopt never delete).
struct StoreFailure {
    const char* name;
    bool minting;             // mint (ticket call first) or adopt
    // The path whose good reply is replaced by the failing one; the other path keeps its good
    // reply.
    const char* failing_path;
    ScriptedReply reply;
    const char* word;
    // Lets the test framework print the case by name in its messages.
    friend void PrintTo(const StoreFailure& c, std::ostream* os) { *os << c.name; }
};

class SigninStoreFailure : public SigninBlocking, public testing::WithParamInterface<StoreFailure> {};

// Starts from an existing record, so a failure that deleted or overwrote it would show. The lock
// file must be gone afterwards, or a failed attempt would leave a trace for the next one.
TEST_P(SigninStoreFailure, answers_its_word_and_keeps_the_old_record) {
    const StoreFailure& c = GetParam();
    store_record("old-user");
    server_->script("POST", "/api/sso/ticket", ticket_ok);
    server_->script("POST", "/api/sso/client-session", session_ok);
    // This must come after the two good replies, because the later script for the same path is the
    // one that has to count.
    server_->script("POST", c.failing_path, c.reply);

    const auto result = c.minting ? mint("page-access") : adopt("handed-over-ticket-01");

    EXPECT_EQ(result, tavlo::SigninResult(std::unexpected(c.word)));
    EXPECT_EQ(log_, std::string("[tavlo-signin] ") + (c.minting ? "mint: " : "adopt: ") + c.word + "\n");
    const auto record = stored();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->user_id, "old-user");
    EXPECT_FALSE(lock_file_exists());
}

constexpr char ticket_path[] = "/api/sso/ticket";
constexpr char session_path[] = "/api/sso/client-session";

// Statuses 401 and 403 give refused, and 500 and 502 give unavailable. A 200 reply gives bad-reply
// when it is not JSON or the user id is empty. A reply that is well formed but cannot become a
// record gives no-vault, as with a user id of 65 bytes or a refresh token of 15. The names become
// test names, so they must be unique and use letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SigninStoreFailure,
    testing::Values(
        StoreFailure{"mint_ticket_401", true, ticket_path, {401, "{}"}, "refused"},
        StoreFailure{"mint_ticket_403", true, ticket_path, {403, "{}"}, "refused"},
        StoreFailure{"mint_ticket_500", true, ticket_path, {500, "{}"}, "unavailable"},
        StoreFailure{"mint_ticket_not_json", true, ticket_path, {200, "nope"}, "bad-reply"},
        StoreFailure{"mint_session_403", true, session_path, {403, "{}"}, "refused"},
        StoreFailure{"adopt_session_401", false, session_path, {401, "{}"}, "refused"},
        StoreFailure{"adopt_session_502", false, session_path, {502, "{}"}, "unavailable"},
        StoreFailure{"adopt_session_empty_id", false, session_path,
                     {200, R"({"user":{"id":""},"token":"t","refreshToken":"session-refresh-token-0003"})"},
                     "bad-reply"},
        StoreFailure{"adopt_user_id_too_long", false, session_path,
                     {200, R"({"user":{"id":")" + std::string(65, 'u') +
                               R"("},"token":"t","refreshToken":"session-refresh-token-0003"})"},
                     "no-vault"},
        StoreFailure{"mint_refresh_too_short", true, session_path,
                     {200, R"({"user":{"id":"user-9"},"token":"t","refreshToken":"fifteen-bytes-x"})"},
                     "no-vault"}),
    [](const testing::TestParamInfo<StoreFailure>& param) { return std::string(param.param.name); });

// The calls must give up before any request goes out, since a ticket spent without the lock could
// not be stored. The lock file still exists at the end: a caller that was turned away must not
// remove the holder's file.
TEST_F(SigninBlocking, held_lock_is_busy_and_nothing_is_called) {
    hold_lock();
    EXPECT_EQ(mint("page-access"), tavlo::SigninResult(std::unexpected("busy")));
    EXPECT_EQ(log_, "[tavlo-signin] mint: busy\n");
    EXPECT_EQ(forget(), tavlo::SigninResult(std::unexpected("busy")));
    EXPECT_EQ(log_, "[tavlo-signin] forget: busy\n");
    EXPECT_EQ(server_->request_count(), 0U);
    EXPECT_TRUE(lock_file_exists());
}

// The result false means that there was nothing to remove, not that the call failed. The marker
// still moves past 42, while the server is not contacted, as there is no refresh token to send.
TEST_F(SigninBlocking, forget_without_a_record_still_renews_the_marker) {
    write_marker(42);
    EXPECT_EQ(forget(), tavlo::SigninResult(false));
    EXPECT_EQ(log_, "[tavlo-signin] forget: no record\n");
    EXPECT_GT(ss::read_signed_out_at(dir()), 42);
    EXPECT_EQ(server_->request_count(), 0U);
}

TEST_F(SigninBlocking, forget_removes_the_record_and_tells_the_platform) {
    store_record();
    server_->script("POST", "/api/auth/logout", {500, ""});  // its outcome does not count
    EXPECT_EQ(forget(), tavlo::SigninResult(true));
    EXPECT_EQ(log_, "[tavlo-signin] forget: record removed\n");
    EXPECT_FALSE(stored());
    EXPECT_GT(ss::read_signed_out_at(dir()), 0);
    const auto requests = server_->requests();
    ASSERT_EQ(requests.size(), 1U);
    // The token comes from the stored record, so it has to be read before the record is deleted.
    EXPECT_EQ(requests[0].body, R"({"everywhere":true,"refreshToken":"stored-refresh-token-0001"})");
    EXPECT_FALSE(lock_file_exists());
}

TEST_F(SigninBlocking, state_reads_a_valid_record_only) {
    EXPECT_FALSE(tavlo::shared_record_present(context()));
    // This entry exists but lacks the user id and refresh token, so presence depends on a valid
    // record and not on the entry alone.
    ASSERT_TRUE(ss::vault_store(key_, "{\"v\":1}"));
    EXPECT_FALSE(tavlo::shared_record_present(context()));
    store_record();
    hold_lock();  // no lock is taken
    EXPECT_TRUE(tavlo::shared_record_present(context()));
}

}  // namespace
