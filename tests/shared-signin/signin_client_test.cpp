/*
 * Sends the sign-in calls over TLS to a scripted local server and checks both the request that
 * arrives and the meaning given to the reply. A test scripts an answer for a path, makes the call,
 * then reads the requests the server recorded. Failures come out as one of three kinds: Refused
 * for 401 and 403, BadReply when a success status brings an unusable body, and Unavailable for the
 * other failures tried here, with or without a status. The last test ties these kinds to the words
 * shown for them.
 */
#include "shared-signin/signin_client.hpp"

#include <gtest/gtest.h>

#include "shared-signin/sign_out.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/tls_server.hpp"

namespace ss = shared_signin;
using test_support::Hang;
using test_support::ScriptedReply;

namespace {

const test_support::TestCertificates& certificates() {
    // Made on first use and then shared by the tests of this program, so keys are generated once.
    // If making them throws, the variable stays unset and the next call tries again.
    static const auto certs = [] {
        auto made = test_support::TestCertificates::make({"127.0.0.1", "localhost"});
        // Thrown because an ASSERT returns without a value and cannot stand in a function that has
        // to return one.
        if (!made) throw std::runtime_error(made.error());
        return std::move(*made);
    }();
    return certs;
}

class SigninClient : public ::testing::Test {
protected:
    void SetUp() override {
        // A new server for each test, so scripts and recorded requests do not carry over.
        auto started = test_support::TlsServer::start(certificates());
        ASSERT_TRUE(started) << started.error();
        server_ = std::move(*started);
    }

    // A client of the default settings aimed at the test server.
    ss::HttpClient client(long total_timeout_ms = 8000) {
        ss::HttpClient::Settings settings;
        settings.base_address = server_->base_url();
        settings.total_timeout_ms = total_timeout_ms;
        auto built = ss::HttpClient::build(settings);
        // EXPECT, since an ASSERT cannot be used in a function that returns a client.
        EXPECT_TRUE(built) << built.error();
        return std::move(*built);
    }

    // Set while the fixture is being constructed, before SetUp and before any test can build a
    // client.
    test_support::ScopedEnv ca_{"SSL_CERT_FILE", certificates().ca_file().string()};
    std::unique_ptr<test_support::TlsServer> server_;
};

TEST_F(SigninClient, defaults_and_base_address) {
    // The sign-in client allows 4 s to connect within 8 s for the whole call. The fallback client
    // differs: 30 s in total and no user agent.
    const auto client = ss::signin_client();
    EXPECT_EQ(client.settings().connect_timeout_ms, 4000);
    EXPECT_EQ(client.settings().total_timeout_ms, 8000);
    EXPECT_EQ(client.settings().user_agent, "TavloDesktop-Signin/0.1.0");
    EXPECT_EQ(client.settings().base_address, "https://app.tavlo.ir");
    const auto fallback = ss::HttpClient::fallback();
    EXPECT_EQ(fallback.settings().total_timeout_ms, 30000);
    EXPECT_EQ(fallback.settings().user_agent, "");
}

TEST_F(SigninClient, renewal_sends_its_exact_request_and_returns_both_tokens) {
    // The member "extra" checks that unknown parts of a reply are passed over.
    server_->script("POST", "/api/auth/refresh", {200, R"({"token":"acc","refreshToken":"ref","extra":[1]})"});
    auto renewed = ss::refresh_shared_session(client(), "stored-refresh-token");
    ASSERT_TRUE(renewed);
    EXPECT_EQ(renewed->token, "acc");
    EXPECT_EQ(renewed->refresh_token, "ref");

    const auto requests = server_->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/auth/refresh");
    EXPECT_EQ(requests[0].query, "");
    EXPECT_EQ(requests[0].body, R"({"refreshToken":"stored-refresh-token"})");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[0].header("user-agent"), "TavloDesktop-Signin/0.1.0");
    // A renewal proves itself by the refresh token in its body, so no bearer token may go along.
    EXPECT_EQ(requests[0].header("authorization"), std::nullopt);
    // Without this header the body is sent straight away; with it, HTTP lets a client wait for an
    // interim 100 reply first.
    EXPECT_EQ(requests[0].header("expect"), std::nullopt);
}

TEST_F(SigninClient, reply_kinds) {
    struct Case {
        ScriptedReply reply;
        std::optional<ss::SsoErrorKind> kind;  // nullopt: success
    };
    // The status is judged before the body: 401 and 500 fail even with two good tokens in the
    // reply. On 200 or 201 both tokens must be strings, but they may be empty.
    const Case cases[] = {
        {{200, R"({"token":"","refreshToken":""})"}, std::nullopt},
        {{201, R"({"token":"a","refreshToken":"b"})"}, std::nullopt},
        {{200, R"({"token":"a","refreshToken":5})"}, ss::SsoErrorKind::BadReply},
        {{200, R"({"token":"a"})"}, ss::SsoErrorKind::BadReply},
        {{200, R"([{"token":"a","refreshToken":"b"}])"}, ss::SsoErrorKind::BadReply},
        {{200, ""}, ss::SsoErrorKind::BadReply},
        {{200, "<html>not json</html>", "text/html"}, ss::SsoErrorKind::BadReply},
        {{200, R"({"token":"a","refreshToken":"b"} x)"}, ss::SsoErrorKind::BadReply},
        {{401, R"({"token":"a","refreshToken":"b"})"}, ss::SsoErrorKind::Refused},
        {{403, ""}, ss::SsoErrorKind::Refused},
        {{500, R"({"token":"a","refreshToken":"b"})"}, ss::SsoErrorKind::Unavailable},
        {{404, ""}, ss::SsoErrorKind::Unavailable},
        {{302, R"({"token":"a","refreshToken":"b"})", "application/json", {{"location", "/api/auth/refresh2"}}},
         ss::SsoErrorKind::Unavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.reply.status) + " " + c.reply.body);
        server_->script("POST", "/api/auth/refresh", c.reply);
        // The target of the redirect would answer with good tokens, so a client that followed it
        // would show a success and a second request.
        server_->script("", "/api/auth/refresh2", {200, R"({"token":"a","refreshToken":"b"})"});
        // Clears what earlier rows left, so the count below is that of this row alone.
        server_->clear_requests();
        auto renewed = ss::refresh_shared_session(client(), "stored-refresh-token");
        if (c.kind) {
            ASSERT_FALSE(renewed);
            EXPECT_EQ(renewed.error(), *c.kind);
        } else {
            EXPECT_TRUE(renewed);
        }
        EXPECT_EQ(server_->request_count(), 1u) << "a redirect must not be followed";
    }
}

TEST_F(SigninClient, refusal_and_error_bodies_are_left_unread) {
    for (int status : {401, 403, 302, 500}) {
        server_->script("POST", "/x", {status, std::string(100000, 'b')});
        auto reply = client().post_json("/x", "{}", {});
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, status);
        // The body is optional: no value means it was not read, while the status is still handed
        // on. The 200 reply further down shows the other case.
        EXPECT_FALSE(reply->body.has_value());
    }
    server_->script("POST", "/x", {200, "ok"});
    auto reply = client().post_json("/x", "{}", {});
    ASSERT_TRUE(reply && reply->body);
    EXPECT_EQ(*reply->body, "ok");
}

TEST_F(SigninClient, no_reply_is_unavailable_and_a_stalled_body_is_a_bad_reply) {
    server_->script("POST", "/api/auth/refresh", {200, "", "application/json", {}, Hang::BeforeReply});
    // The short time out of 300 ms replaces the usual 8 s, because this call can only end by
    // running into it.
    auto renewed = ss::refresh_shared_session(client(300), "stored-refresh-token");
    ASSERT_FALSE(renewed);
    EXPECT_EQ(renewed.error(), ss::SsoErrorKind::Unavailable);

    // This time the status 200 arrives before the body stalls. That makes it a bad reply, where a
    // time out before any status counts as unavailable.
    server_->script("POST", "/api/auth/refresh", {200, R"({"token":"a",)", "application/json", {}, Hang::DuringBody});
    renewed = ss::refresh_shared_session(client(300), "stored-refresh-token");
    ASSERT_FALSE(renewed);
    EXPECT_EQ(renewed.error(), ss::SsoErrorKind::BadReply);
}

TEST_F(SigninClient, a_body_past_the_size_cap_is_a_bad_reply) {
    // The cap itself is still allowed; one byte more is not.
    const std::pair<std::size_t, bool> cases[] = {
        {ss::max_reply_body_bytes, true},
        {ss::max_reply_body_bytes + 1, false},
    };
    for (const auto& [size, read] : cases) {
        SCOPED_TRACE(size);
        // Both bodies hold the same valid value and differ only in padding, so the size alone
        // decides.
        std::string body = R"({"token":"a","refreshToken":"b"})";
        body.resize(size, ' ');  // white space after the value is still one JSON value
        server_->script("POST", "/api/auth/refresh", {200, body});
        auto renewed = ss::refresh_shared_session(client(), "stored-refresh-token");
        if (read) {
            EXPECT_TRUE(renewed);
        } else {
            ASSERT_FALSE(renewed);
            EXPECT_EQ(renewed.error(), ss::SsoErrorKind::BadReply);
        }
    }
}

TEST_F(SigninClient, an_endless_body_is_cut_off_long_before_the_time_out) {
    // A body without an end can never become valid JSON; the client has to stop reading at its
    // size cap.
    server_->script("POST", "/api/auth/refresh",
                    {200, std::string(64 * 1024, ' '), "application/json", {}, Hang::EndlessBody});
    const auto start = std::chrono::steady_clock::now();
    auto renewed = ss::refresh_shared_session(client(), "stored-refresh-token");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(renewed);
    EXPECT_EQ(renewed.error(), ss::SsoErrorKind::BadReply);
    // The limit tells the two ways to stop apart: the cap ends the call early, the time out only
    // after 8 s.
    EXPECT_LT(took, std::chrono::seconds(2)) << "of the client's 8 s";
}

TEST_F(SigninClient, unreachable_host_and_untrusted_certificate_are_unavailable) {
    ss::HttpClient::Settings settings;
    // Nothing normally listens on port 1, so no connection comes about.
    settings.base_address = "https://127.0.0.1:1";
    auto renewed = ss::refresh_shared_session(ss::HttpClient(settings), "stored-refresh-token");
    ASSERT_FALSE(renewed);
    EXPECT_EQ(renewed.error(), ss::SsoErrorKind::Unavailable);

    // The server is ready to answer with good tokens, so only the certificate can make this call
    // fail.
    server_->script("POST", "/api/auth/refresh", {200, R"({"token":"a","refreshToken":"b"})"});
    // Hides the fixture's value until the end of the test, so the client falls back on the
    // system's own certificates, which do not include the test authority. It has to stand before
    // `client()` is called.
    test_support::ScopedEnv system_store("SSL_CERT_FILE", std::nullopt);
    renewed = ss::refresh_shared_session(client(), "stored-refresh-token");
    ASSERT_FALSE(renewed);
    EXPECT_EQ(renewed.error(), ss::SsoErrorKind::Unavailable);
    // The connection fails during the TLS handshake, before any request is sent.
    EXPECT_EQ(server_->request_count(), 0u);
}

TEST_F(SigninClient, plain_http_is_never_used) {
    ss::HttpClient::Settings settings;
    // The port is that of the running server, so a client that did try plain HTTP would reach
    // something that listens.
    settings.base_address = "http://127.0.0.1:" + std::to_string(server_->port());
    EXPECT_FALSE(ss::HttpClient(settings).post_json("/x", "{}", {}));
    EXPECT_EQ(server_->request_count(), 0u);
}

TEST_F(SigninClient, ticket_sends_bearer_and_needs_sixteen_bytes) {
    server_->script("POST", "/api/sso/ticket", {200, R"({"ticket":"0123456789abcdef"})"});
    auto ticket = ss::mint_ticket(client(), "access token");
    ASSERT_TRUE(ticket);
    EXPECT_EQ(*ticket, "0123456789abcdef");
    const auto requests = server_->requests();
    ASSERT_EQ(requests.size(), 1u);
    // The access token follows "Bearer " unchanged, blank included.
    EXPECT_EQ(requests[0].header("authorization"), "Bearer access token");
    EXPECT_EQ(requests[0].body, R"({"panel":"feso-desktop"})");

    // The first ticket has 15 bytes, one short of the accepted "0123456789abcdef"; the others are
    // a number and a missing member.
    for (const char* body : {R"({"ticket":"0123456789abcde"})", R"({"ticket":16})", R"({})"}) {
        SCOPED_TRACE(body);
        server_->script("POST", "/api/sso/ticket", {200, body});
        ticket = ss::mint_ticket(client(), "access");
        ASSERT_FALSE(ticket);
        EXPECT_EQ(ticket.error(), ss::SsoErrorKind::BadReply);
    }
}

TEST_F(SigninClient, header_value_that_cannot_stand_is_never_sent) {
    server_->script("POST", "/api/sso/ticket", {200, R"({"ticket":"0123456789abcdef"})"});
    // A line break would end the header and turn the rest into a header of its own. The last value
    // also holds the byte 0x7f, a control character HTTP does not allow in a header value.
    for (const char* token : {"abc\ndef", "abc\r\nx-injected: 1", "abc\tdef\x7f"}) {
        SCOPED_TRACE(token);
        auto ticket = ss::mint_ticket(client(), token);
        ASSERT_FALSE(ticket);
        EXPECT_EQ(ticket.error(), ss::SsoErrorKind::Unavailable);
    }
    // The length is passed so that the zero byte counts; a plain literal would shrink to "ab",
    // which could be sent.
    auto nul = ss::mint_ticket(client(), std::string_view("ab\0c", 4));
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error(), ss::SsoErrorKind::Unavailable);
    // Covers every call above: the value is turned down before anything reaches the server.
    EXPECT_EQ(server_->request_count(), 0u);
}

TEST_F(SigninClient, client_session_needs_a_user_id) {
    server_->script("POST", "/api/sso/client-session",
                    {200, R"({"user":{"id":"u-1","name":"x"},"token":"t","refreshToken":"r"})"});
    auto session = ss::client_session(client(), "ticket-0123456789");
    ASSERT_TRUE(session);
    EXPECT_EQ(session->user_id, "u-1");
    EXPECT_EQ(session->token, "t");
    EXPECT_EQ(session->refresh_token, "r");
    const auto requests = server_->requests();
    ASSERT_EQ(requests.size(), 1u);
    // The ticket travels in the body and stands for the sign-in by itself, so the call carries no
    // bearer token.
    EXPECT_EQ(requests[0].body, R"({"ticket":"ticket-0123456789"})");
    EXPECT_EQ(requests[0].header("authorization"), std::nullopt);

    // An empty id, an id that is a number, a user that is no object and a missing token: each
    // makes the reply unusable although the status is 200.
    for (const char* body : {R"({"user":{"id":""},"token":"t","refreshToken":"r"})",
                             R"({"user":{"id":7},"token":"t","refreshToken":"r"})",
                             R"({"user":"u-1","token":"t","refreshToken":"r"})",
                             R"({"user":{"id":"u"},"refreshToken":"r"})"}) {
        SCOPED_TRACE(body);
        server_->script("POST", "/api/sso/client-session", {200, body});
        session = ss::client_session(client(), "ticket-0123456789");
        ASSERT_FALSE(session);
        EXPECT_EQ(session.error(), ss::SsoErrorKind::BadReply);
    }
}

TEST_F(SigninClient, one_client_serves_calls_one_after_another) {
    server_->script("POST", "/api/auth/refresh", {200, R"({"token":"acc","refreshToken":"ref"})"});
    server_->script("POST", "/api/sso/ticket", {200, R"({"ticket":"0123456789abcdef"})"});
    // Held as const, so the calls must work without changing the client as its user sees it.
    const auto shared = client();
    ASSERT_TRUE(ss::refresh_shared_session(shared, "stored-refresh-token"));
    ASSERT_TRUE(ss::mint_ticket(shared, "acc"));
    // The copy has to work beside the original, with the same settings and server.
    const ss::HttpClient copy = shared;
    ASSERT_TRUE(ss::mint_ticket(copy, "acc"));
    EXPECT_EQ(server_->request_count(), 3u);
    // The first request is the renewal, which must carry no bearer token even though its client
    // also sends them.
    EXPECT_EQ(server_->requests()[0].header("authorization"), std::nullopt);
}

TEST(SigninStatus, words_and_kinds) {
    EXPECT_EQ(ss::status_from(ss::SsoErrorKind::Refused).word(), "refused");
    EXPECT_EQ(ss::status_from(ss::SsoErrorKind::Unavailable).word(), "unavailable");
    EXPECT_EQ(ss::status_from(ss::SsoErrorKind::BadReply).word(), "bad-reply");
    // For these kinds the word follows from the kind and the text stays empty; the kind Text uses
    // its own text as the word.
    EXPECT_EQ(ss::SigninStatus({ss::SigninStatus::Kind::Busy, {}}).word(), "busy");
    EXPECT_EQ(ss::SigninStatus({ss::SigninStatus::Kind::NoVault, {}}).word(), "no-vault");
    EXPECT_EQ(ss::SigninStatus({ss::SigninStatus::Kind::Text, "bad-ticket"}).word(), "bad-ticket");
}

}  // namespace
