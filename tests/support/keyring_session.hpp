#pragma once
// A private desktop keyring for tests: its own session bus (dbus-daemon) and an unlocked
// Secret Service (gnome-keyring-daemon, secrets component, password "pw"), with fresh HOME
// and XDG_RUNTIME_DIR directories. Ending the owner stops both daemons and removes the
// directories.
//
//   auto keyring = test_support::KeyringSession::start();   // waits until the service answers
//   (*keyring)->export_bus_address();                        // this process now uses it
//   child options: env = (*keyring)->environment()           // HOME, XDG_RUNTIME_DIR, bus
//
// The Secret Service client library keeps its bus connection for the life of the process:
// use one session per test process (a GoogleTest environment, for example), not per test.
// One thread; export_bus_address() changes the process environment (setenv).
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace test_support {

class KeyringSession {
public:
    [[nodiscard]] static std::expected<std::unique_ptr<KeyringSession>, std::string> start();
    KeyringSession(const KeyringSession&) = delete;
    KeyringSession& operator=(const KeyringSession&) = delete;
    ~KeyringSession();

    [[nodiscard]] const std::filesystem::path& home() const noexcept { return home_.path(); }
    [[nodiscard]] const std::filesystem::path& runtime_dir() const noexcept { return runtime_.path(); }
    [[nodiscard]] const std::string& bus_address() const noexcept { return bus_address_; }

    // HOME, XDG_RUNTIME_DIR and DBUS_SESSION_BUS_ADDRESS for a child of the test.
    [[nodiscard]] EnvChanges environment() const;

    // Sets DBUS_SESSION_BUS_ADDRESS in this process (restored when the session ends).
    void export_bus_address();

private:
    KeyringSession();

    TempDir home_;
    TempDir runtime_;
    std::string bus_address_;
    std::optional<Child> bus_;
    std::optional<Child> keyring_;
    std::unique_ptr<ScopedEnv> exported_;
};

}  // namespace test_support
