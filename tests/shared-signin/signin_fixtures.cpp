/*
 * Gives the sign-in tests one keyring session per process, a vault key per test, and a way to run
 * the probe program in a process of its own. Starting the session also exports its bus address, so
 * fetch it before using the vault.
 */
#include "tests/shared-signin/signin_fixtures.hpp"

#include <iostream>
#include <optional>

#include <gtest/gtest.h>

#include "shared-signin/shared_record.hpp"

namespace signin_tests {

test_support::KeyringSession* shared_keyring() {
    // A failed start is remembered too: later calls return null without trying again.
    static std::optional<test_support::KeyringSession> session = [] {
        auto started = test_support::KeyringSession::start();
        if (!started) {
            std::cerr << "keyring session: " << started.error() << std::endl;
            return std::optional<test_support::KeyringSession>();
        }
        started->export_bus_address();
        return std::optional(std::move(*started));
    }();
    return session ? &*session : nullptr;
}

// Call it while a test is running, from SetUp on; outside one, current_test_info() is null.
shared_signin::VaultKey unique_key() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return {std::string("ir.tavlo.test.") + info->test_suite_name() + "." + info->name(), "shared"};
}

ProbeRun run_probe(std::vector<std::string> args, const EnvChanges& env) {
    args.insert(args.begin(), SIGNIN_PROBE);
    auto done = test_support::run_to_end({std::move(args), test_support::process_environment(env), {}});
    if (!done) return {"spawn failed: " + done.error(), -1};
    // Without a newline, find gives npos and substr keeps the whole output.
    return {done->out.substr(0, done->out.find('\n')), done->status};
}

std::string valid_record_json(const std::string& user_id) {
    return shared_signin::record_to_json({1, user_id, "refresh-token-0123456789", 1700000000000});
}

}  // namespace signin_tests
