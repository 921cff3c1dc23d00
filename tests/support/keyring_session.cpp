#include "tests/support/keyring_session.hpp"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <gio/gio.h>

#include "platform/glib/gerror.hpp"
#include "platform/glib/gobject_ref.hpp"

namespace test_support {
namespace {

constexpr auto ready_limit = std::chrono::seconds(20);

using platform::glib::GErrorSlot;
using platform::glib::GVariantPtr;

// Asks the bus, over a private connection, whether the Secret Service has a default
// collection yet; the keyring daemon claims its name before it has unlocked it.
bool secret_service_ready(const std::string& address) {
    // Any failure on the way only means "not yet": the errors are dropped.
    GErrorSlot connect_error;
    const auto bus = platform::glib::adopt(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, connect_error.out()));
    if (!bus) return false;
    GErrorSlot owner_error;
    const GVariantPtr owned(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
        nullptr, owner_error.out()));
    gboolean has_owner = FALSE;
    if (owned != nullptr) g_variant_get(owned.get(), "(b)", &has_owner);
    bool ready = false;
    if (has_owner) {
        GErrorSlot alias_error;
        const GVariantPtr alias(g_dbus_connection_call_sync(
            bus.get(), "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
            "ReadAlias", g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, alias_error.out()));
        const gchar* path = nullptr;
        if (alias != nullptr) g_variant_get(alias.get(), "(&o)", &path);
        ready = path != nullptr && std::string_view(path) != "/";
    }
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    return ready;
}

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
