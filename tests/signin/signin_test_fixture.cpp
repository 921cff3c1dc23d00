/*
 * Gives each sign-in test its own surroundings: a keyring key, a sign-in directory and a loopback
 * server, over one keyring and one set of certificates that the whole process shares. SetUp must
 * succeed first, since context() takes its base address from the server started there. The storing
 * and writing helpers play another program, leaving a record, a lock file or a marker where the
 * tested code looks.
 */
#include "tests/signin/signin_test_fixture.hpp"

#include <fstream>
#include <stdexcept>

namespace signin_test {

namespace ss = shared_signin;

test_support::KeyringSession& keyring() {
    static test_support::KeyringSession session = [] {
        auto started = test_support::KeyringSession::start();
        if (!started) throw std::runtime_error("keyring session: " + started.error());
        started->export_bus_address();
        return std::move(*started);
    }();
    return session;
}

const test_support::TestCertificates& certificates() {
    static const auto certs = [] {
        auto made = test_support::TestCertificates::make({"127.0.0.1"});
        if (!made) throw std::runtime_error(made.error());
        return std::move(*made);
    }();
    return certs;
}

void SigninFixture::SetUp() {
    (void)keyring();
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // The keyring outlives the test, so the key carries the test's full name to keep records
    // apart; a failure case gets
    // ir.tavlo.signin-test.Cases/StartupFailure.falls_back_to_the_start_address_with_its_reason/renewal_401.
    key_ = {std::string("ir.tavlo.signin-test.") + info->test_suite_name() + "." + info->name(), "shared"};
    auto started = test_support::TlsServer::start(certificates());
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
}

ss::SigninContext SigninFixture::context(std::chrono::nanoseconds lock_timeout) const {
    ss::HttpClient::Settings settings;
    settings.base_address = server_->base_url();
    return {key_, dir_path_, lock_timeout, ss::HttpClient(settings)};
}

void SigninFixture::store_record(const std::string& user_id, const std::string& refresh) const {
    auto record = ss::new_shared_record(user_id, refresh);
    ASSERT_TRUE(record);
    ASSERT_TRUE(ss::vault_store(key_, ss::record_to_json(*record)));
}

// A failed read marks the test as failed and still returns nullopt, the same value as a missing
// record.
std::optional<ss::SharedRecord> SigninFixture::stored() const {
    auto read = ss::read_shared_record(key_);
    EXPECT_TRUE(read) << read.error();
    return read ? *read : std::nullopt;
}

void SigninFixture::hold_lock() const {
    std::filesystem::create_directories(dir_path_);
    std::ofstream(dir_path_ / "device.lock") << "1\n";
}

bool SigninFixture::lock_file_exists() const { return std::filesystem::exists(dir_path_ / "device.lock"); }

void SigninFixture::write_marker(std::int64_t value) const {
    std::filesystem::create_directories(dir_path_);
    std::ofstream(dir_path_ / "signed-out-at") << value << '\n';
}

}  // namespace signin_test
