#pragma once
// What the sign-in layer's tests share: one private keyring for the test process, a
// scripted loopback HTTPS server per test, a sign-in directory per test (also exported as
// TAVLO_SIGNIN_DIR) and a keyring key of the test's own.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "shared-signin/shared_record.hpp"
#include "shared-signin/signin_context.hpp"
#include "shared-signin/vault.hpp"
#include "tests/support/keyring_session.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tls_server.hpp"

namespace signin_test {

// Started on first use and kept for the process (the keyring client keeps its bus); its bus
// address is exported into this process.
test_support::KeyringSession& keyring();

// The CA the test servers' leaf is signed by; trusted through SSL_CERT_FILE.
const test_support::TestCertificates& certificates();

inline constexpr char stored_refresh[] = "stored-refresh-token-0001";

class SigninFixture : public testing::Test {
protected:
    void SetUp() override;

    // A context over this test's key, directory and server.
    [[nodiscard]] shared_signin::SigninContext context(
        std::chrono::nanoseconds lock_timeout = std::chrono::seconds(3)) const;

    void store_record(const std::string& user_id = "user-1", const std::string& refresh = stored_refresh) const;
    [[nodiscard]] std::optional<shared_signin::SharedRecord> stored() const;
    // A live lock of "another program": a fresh device.lock file.
    void hold_lock() const;
    [[nodiscard]] bool lock_file_exists() const;
    void write_marker(std::int64_t value) const;

    [[nodiscard]] const std::filesystem::path& dir() const noexcept { return dir_path_; }

    shared_signin::VaultKey key_;
    test_support::TempDir root_{"tavlo-signin-test-"};
    std::filesystem::path dir_path_ = root_.path() / "signin";
    test_support::ScopedEnv signin_dir_env_{"TAVLO_SIGNIN_DIR", dir_path_.string()};
    test_support::ScopedEnv ca_env_{"SSL_CERT_FILE", certificates().ca_file().string()};
    std::unique_ptr<test_support::TlsServer> server_;
};

}  // namespace signin_test
