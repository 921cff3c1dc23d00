#include "tests/support/keyring_session.hpp"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "tests/support/secret_service.hpp"

namespace test_support {
namespace {

constexpr auto ready_limit = std::chrono::seconds(20);

}  // namespace

KeyringSession::KeyringSession() : home_("tavlo-home-"), runtime_("tavlo-run-") {}

std::expected<std::unique_ptr<KeyringSession>, std::string> KeyringSession::start() {
    std::unique_ptr<KeyringSession> self(new KeyringSession());
    ::chmod(self->runtime_.path().c_str(), 0700);

    auto bus = Child::spawn(ChildOptions({"dbus-daemon", "--session", "--print-address=1", "--nofork"},
                                         {{"HOME", self->home_.path().string()},
                                          {"XDG_RUNTIME_DIR", self->runtime_.path().string()}},
                                         Stream::Null, Stream::Pipe, Stream::Null));
    if (!bus) return std::unexpected("dbus-daemon: " + bus.error());
    self->bus_.emplace(std::move(*bus));
    auto address = self->bus_->read_line();
    if (!address || address->empty()) return std::unexpected(std::string("dbus-daemon printed no address"));
    self->bus_address_ = *address;

    auto keyring = Child::spawn(
        ChildOptions({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                     self->environment(), Stream::Pipe, Stream::Null, Stream::Null));
    if (!keyring) return std::unexpected("gnome-keyring-daemon: " + keyring.error());
    self->keyring_.emplace(std::move(*keyring));
    self->keyring_->write_stdin("pw\n");
    self->keyring_->close_stdin();

    const auto deadline = std::chrono::steady_clock::now() + ready_limit;
    while (!secret_service_ready(self->bus_address_)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return std::unexpected(std::string("the Secret Service did not come up"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return self;
}

KeyringSession::~KeyringSession() {
    exported_.reset();
    if (keyring_) keyring_->terminate();
    if (bus_) bus_->terminate();
}

EnvChanges KeyringSession::environment() const {
    return {{"HOME", home_.path().string()},
            {"XDG_RUNTIME_DIR", runtime_.path().string()},
            {"DBUS_SESSION_BUS_ADDRESS", bus_address_}};
}

void KeyringSession::export_bus_address() {
    exported_.reset();
    exported_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", bus_address_);
}

}  // namespace test_support
