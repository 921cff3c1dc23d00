#include "tests/shared-signin/signin_fixtures.hpp"

#include <iostream>
#include <memory>

#include <gtest/gtest.h>

#include "shared-signin/shared_record.hpp"

namespace signin_tests {

test_support::KeyringSession* shared_keyring() {
    static std::unique_ptr<test_support::KeyringSession> session = [] {
        auto started = test_support::KeyringSession::start();
        if (!started) {
            std::cerr << "keyring session: " << started.error() << std::endl;
            return std::unique_ptr<test_support::KeyringSession>();
        }
        (*started)->export_bus_address();
        return std::move(*started);
    }();
    return session.get();
}

shared_signin::VaultKey unique_key() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return {std::string("ir.tavlo.test.") + info->test_suite_name() + "." + info->name(), "shared"};
}

ProbeRun run_probe(std::vector<std::string> args, const EnvChanges& env) {
    args.insert(args.begin(), SIGNIN_PROBE);
    auto child = test_support::Child::spawn(
        test_support::ChildOptions(args, env, test_support::Stream::Null, test_support::Stream::Pipe));
    if (!child) return {"spawn failed: " + child.error(), -1};
    ProbeRun run;
    run.line = child->read_line().value_or("");
    run.status = child->wait();
    return run;
}

std::string valid_record_json(const std::string& user_id) {
    return shared_signin::record_to_json({1, user_id, "refresh-token-0123456789", 1700000000000});
}

}  // namespace signin_tests
