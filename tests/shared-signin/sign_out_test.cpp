/*
 * Runs a sign-out against a local TLS server, a keyring and an empty directory, then looks at what
 * is left: the vault entry, the requests the server saw, the lock file and the signed-out marker.
 * The value returned tells whether a usable record was found, not whether the platform accepted
 * the logout. A held lock or an unreachable keyring is an error and leaves no marker. The fixture
 * sets the certificate variable before a test builds its client.
 */
#include "shared-signin/sign_out.hpp"

#include <gtest/gtest.h>

#include "shared-signin/device_lock.hpp"
#include "shared-signin/signin_dir.hpp"
#include "tests/shared-signin/signin_fixtures.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tls_server.hpp"

namespace ss = shared_signin;
using namespace std::chrono_literals;

namespace {

class SignOut : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(signin_tests::shared_keyring(), nullptr);
        auto certs = test_support::TestCertificates::make({"127.0.0.1"});
        ASSERT_TRUE(certs) << certs.error();
        certs_ = std::make_unique<test_support::TestCertificates>(std::move(*certs));
        // Makes the client trust the test's own certificate authority; without it the server's
        // certificate would be refused.
        ca_ = std::make_unique<test_support::ScopedEnv>("SSL_CERT_FILE", certs_->ca_file().string());
        auto server = test_support::TlsServer::start(*certs_);
        ASSERT_TRUE(server) << server.error();
        server_ = std::move(*server);
        // The usual answer for all tests here; a test that needs another scripts the same path
        // again.
        server_->script("POST", "/api/auth/logout", {200, "{}"});
    }
    // Runs after a failed test too, so no entry stays in the keyring. The result is dropped
    // because the entry is often gone already.
    void TearDown() override { (void)ss::vault_delete(key_); }

    ss::SigninContext context(const std::string& base) {
        ss::HttpClient::Settings settings;
        settings.base_address = base;
        // The "signin" folder does not exist yet, so a marker or lock file found there later comes
        // from the test itself.
        return ss::SigninContext{key_, dir_.path() / "signin", 150ms, ss::HttpClient(settings)};
    }

    // False means that no record could be read, which covers a failed read as well as an empty
    // vault. It does not prove by itself that the item is gone.
    bool entry_present() {
        auto read = ss::read_shared_record(key_);
        return read && read->has_value();
    }

    ss::VaultKey key_ = signin_tests::unique_key();
    test_support::TempDir dir_;
    // Members are destroyed in reverse order: the server goes first, then the variable is
    // restored, and the certificates go after both of their users.
    std::unique_ptr<test_support::TestCertificates> certs_;
    std::unique_ptr<test_support::ScopedEnv> ca_;
    std::unique_ptr<test_support::TlsServer> server_;
};

TEST_F(SignOut, record_present_tells_the_platform_deletes_and_marks) {
    ASSERT_TRUE(ss::vault_store(key_, signin_tests::valid_record_json()));
    const auto ctx = context(server_->base_url());
    // Taken before the call, so a marker written by this sign-out cannot be older.
    const auto before = ss::now_ms();
    auto result = ss::sign_out_everywhere(ctx);
    ASSERT_TRUE(result);
    EXPECT_TRUE(*result);
    EXPECT_FALSE(entry_present());
    EXPECT_GE(ss::read_signed_out_at(ctx.dir), before);
    EXPECT_FALSE(std::filesystem::exists(ctx.dir / "device.lock"));
    const auto requests = server_->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/auth/logout");
    EXPECT_EQ(requests[0].body, R"({"everywhere":true,"refreshToken":"refresh-token-0123456789"})");
}

TEST_F(SignOut, unreachable_platform_still_signs_out_here) {
    ASSERT_TRUE(ss::vault_store(key_, signin_tests::valid_record_json()));
    // Nothing normally listens on port 1, so the logout request finds no server.
    const auto ctx = context("https://127.0.0.1:1");
    auto result = ss::sign_out_everywhere(ctx);
    ASSERT_TRUE(result);
    EXPECT_TRUE(*result);
    EXPECT_FALSE(entry_present());
    EXPECT_GT(ss::read_signed_out_at(ctx.dir), 0);
}

TEST_F(SignOut, refused_logout_changes_nothing_of_the_outcome) {
    // Replaces the 200 reply from SetUp. A refusal must still delete the local entry.
    server_->script("POST", "/api/auth/logout", {401, "{}"});
    ASSERT_TRUE(ss::vault_store(key_, signin_tests::valid_record_json()));
    auto result = ss::sign_out_everywhere(context(server_->base_url()));
    ASSERT_TRUE(result);
    EXPECT_TRUE(*result);
    EXPECT_FALSE(entry_present());
}

TEST_F(SignOut, an_endless_logout_reply_does_not_hold_it_up) {
    server_->script("POST", "/api/auth/logout",
                    {200, std::string(64 * 1024, ' '), "application/json", {}, test_support::Hang::EndlessBody});
    ASSERT_TRUE(ss::vault_store(key_, signin_tests::valid_record_json()));
    const auto ctx = context(server_->base_url());
    const auto start = std::chrono::steady_clock::now();
    auto result = ss::sign_out_everywhere(ctx);
    // The scripted body never ends, so a client that read on would be held until its time out. Two
    // seconds lies well below that and still allows for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "of the client's 8 s";
    ASSERT_TRUE(result);
    EXPECT_TRUE(*result);
    EXPECT_FALSE(entry_present());
    EXPECT_GT(ss::read_signed_out_at(ctx.dir), 0);
}

TEST_F(SignOut, no_record_sends_nothing_but_still_marks) {
    const auto ctx = context(server_->base_url());
    auto result = ss::sign_out_everywhere(ctx);
    ASSERT_TRUE(result);
    // False, because there was no record to end; the marker is written all the same.
    EXPECT_FALSE(*result);
    EXPECT_EQ(server_->request_count(), 0u);
    EXPECT_GT(ss::read_signed_out_at(ctx.dir), 0);
}

TEST_F(SignOut, unreadable_entry_is_removed_without_a_request) {
    // This text does not parse as a record, so there is no token to send and the entry can only be
    // deleted.
    ASSERT_TRUE(ss::vault_store(key_, "garbage"));
    auto result = ss::sign_out_everywhere(context(server_->base_url()));
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_EQ(server_->request_count(), 0u);
    auto again = ss::vault_store(key_, "probe");  // the old item is gone: a new one is made
    ASSERT_TRUE(again);
}

TEST_F(SignOut, held_lock_is_busy_and_touches_nothing) {
    ASSERT_TRUE(ss::vault_store(key_, signin_tests::valid_record_json()));
    const auto ctx = context(server_->base_url());
    // The guard lives to the end of the test, so the sign-out meets a fresh lock for its whole
    // wait, and the lock file must still be there afterwards.
    auto held = ss::acquire_device_lock(ctx.dir, 0s);
    ASSERT_TRUE(held);
    auto result = ss::sign_out_everywhere(ctx);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().word(), "busy");
    EXPECT_TRUE(entry_present());
    EXPECT_EQ(server_->request_count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(ctx.dir / "signed-out-at"));
    EXPECT_TRUE(std::filesystem::exists(ctx.dir / "device.lock"));
}

TEST_F(SignOut, unreachable_keyring_is_no_vault_and_leaves_no_marker) {
    const auto ctx = context(server_->base_url());
    // Done in another process because the bus address is changed in its environment only; the
    // keyring this process uses stays within reach.
    const auto run = signin_tests::run_probe(
        {"sign-out", ctx.dir.string()}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
    EXPECT_EQ(run.line, "no-vault");
    EXPECT_FALSE(std::filesystem::exists(ctx.dir / "signed-out-at"));
    // The lock must also be given back when the sign-out fails.
    EXPECT_FALSE(std::filesystem::exists(ctx.dir / "device.lock"));
}

}  // namespace
