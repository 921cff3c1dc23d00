#pragma once
// The fixture of every end-to-end test. Each test gets, inside the process's sandbox:
// fresh HOME, runtime, data, cache, config and temporary directories; its own session bus
// with an unlocked keyring; its own fake platform server on 127.0.0.1:443; recording stubs
// first on PATH; and the program, started unmodified as often as the test asks, with its
// output captured. Everything stops at the end of the test, so nothing leaks into the next.
// The process's X display (Xvfb with openbox) is shared by its tests, one after another.
//
// A test is then a page and a few assertions:
//   platform().page(hosts::app, "/app/timezone", script_page("await e2e.report('x', 1);"));
//   auto& program = start_program();
//   auto result = platform().wait_result("x");
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/e2e/harness/fake_platform.hpp"
#include "tests/e2e/harness/pages.hpp"
#include "tests/e2e/harness/sandbox_env.hpp"
#include "tests/e2e/harness/shared_support.hpp"
#include "tests/e2e/harness/x_display.hpp"

namespace e2e {

// The external tools the program starts that cannot act here; each is a recording stub.
inline constexpr std::array<std::string_view, 5> stub_tools{"spd-say", "pkexec", "apt-get", "xdg-open", "systemctl"};

struct StubCall {
    std::string tool;
    std::vector<std::string> args;  // without the tool's own name
};

struct ProgramRun {
    std::vector<std::string> args;  // after the program's own name
    EnvChanges env;                 // over the test's `env`, for this run
};

// One line of the program's sign-in log as it appears on standard error.
[[nodiscard]] std::string signin_line(std::string_view message);

// The keyring item's lookup attributes that the platform's programs share.
[[nodiscard]] const SecretAttributes& shared_record_attributes();
// A shared record's JSON text as the programs write it.
[[nodiscard]] std::string record_json(std::string_view user_id, std::string_view refresh_token,
                                      long long updated_at = 1700000000000);

class E2eTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    [[nodiscard]] FakePlatform& platform() { return *platform_; }
    [[nodiscard]] KeyringSession& keyring() { return *keyring_; }
    [[nodiscard]] XDisplay& display();

    // Starts the program; it runs until the test ends (or the test stops it).
    SpawnedProcess& start_program(ProgramRun run = {});
    // Runs the program to its end (the command-line switches).
    [[nodiscard]] std::expected<Finished, std::string> run_program(ProgramRun run);
    // The program's whole environment for a run: the test's `env` with the run's changes.
    [[nodiscard]] std::vector<std::string> environment(const EnvChanges& changes = {}) const;

    // The main window of a started program once `match` holds for it.
    template <class Match>
    [[nodiscard]] std::optional<WindowInfo> wait_window(const SpawnedProcess& program, Match match) {
        return display().wait_window(program.pid(), match);
    }

    // The `count`th result a page posted under `key`; a failure of the test when none came
    // in time or every program ended first.
    [[nodiscard]] std::optional<PageResult> page_result(std::string_view key, std::size_t count = 1);

    void remove_stub(std::string_view tool);
    void stub_exit_status(std::string_view tool, int status);
    [[nodiscard]] std::vector<StubCall> stub_calls() const;

    void put_shared_record(std::string_view secret);
    [[nodiscard]] std::optional<std::string> shared_record() const;
    // The sign-in directory as every program of the platform derives it from this
    // environment.
    [[nodiscard]] std::string signin_dir() const;
    // Makes the device lock file now, as another program holding the lock would.
    void hold_device_lock();
    [[nodiscard]] bool device_lock_exists() const;
    // The signed-out marker's text, or nothing when there is no marker file.
    [[nodiscard]] std::optional<std::string> signed_out_marker() const;

    // This test's directories.
    std::string root;
    std::string home;
    std::string runtime_dir;
    std::string data_home;
    std::string tmp_dir;
    std::string stub_dir;
    std::string stub_log;

    // The program's environment (before a run's own changes); a test may change it first.
    std::map<std::string, std::string> env;

private:
    std::unique_ptr<FakePlatform> platform_;
    std::optional<KeyringSession> keyring_;
    std::vector<std::unique_ptr<SpawnedProcess>> programs_;
};

// Names the tests of a table after their row's `name` member.
struct CaseName {
    template <class Row>
    std::string operator()(const testing::TestParamInfo<Row>& row) const {
        return row.param.name;
    }
};

}  // namespace e2e
