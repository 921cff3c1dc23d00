#pragma once
// The shared test support (tests/support) under the names the end-to-end tests use.
#include "tests/support/keyring_session.hpp"
#include "tests/support/spawned_process.hpp"

namespace e2e {

using test_support::child_processes;
using test_support::Clock;
using test_support::EnvChanges;
using test_support::Finished;
using test_support::KeyringDirs;
using test_support::KeyringSession;
using test_support::run_to_end;
using test_support::SecretAttributes;
using test_support::SpawnedProcess;
using test_support::SpawnOptions;
using test_support::wait_limit;

}  // namespace e2e
