/*
 * Talks to the Secret Service over D-Bus with GDBus, without a client library for secrets. Each
 * public function opens its own connection to the given address, makes its blocking calls and
 * closes the connection on return, so no state is kept between calls. The two yes-or-no probes
 * turn any failure into false, which suits polling; the other functions return the failure's text.
 */
#include "tests/support/secret_service.hpp"

#include <gio/gio.h>

#include <string_view>

#include "platform/glib/gerror.hpp"
#include "platform/glib/gobject_ref.hpp"

namespace test_support {

using platform::glib::GErrorSlot;
using platform::glib::GObjectRef;
using platform::glib::GVariantPtr;

namespace {

// The limit holds for one call, not a whole function: a readiness probe makes up to two calls and
// so can spend about 4 seconds in them.
constexpr int call_timeout_ms = 2000;

// A private connection; closed when its owner ends.
class Bus {
public:
    // The message bus flag makes GDBus send the opening Hello, without which a bus daemon does not
    // route calls.
    explicit Bus(const std::string& address)
        : bus_(platform::glib::adopt(g_dbus_connection_new_for_address_sync(
              address.c_str(),
              static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
              nullptr, nullptr, error_.out()))) {}
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;
    ~Bus() {
        if (bus_) g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
    }

    [[nodiscard]] bool connected() const { return static_cast<bool>(bus_); }
    [[nodiscard]] std::string error() const { return "session bus: " + error_.text("no connection"); }

    // One method call; the reply, or the text of its failure.
    [[nodiscard]] std::expected<GVariantPtr, std::string> call(const char* destination, const char* path,
                                                                const char* interface, const char* method,
                                                                GVariant* args, const char* reply_type) const {
        // A floating args value, as g_variant_new returns, is consumed by the call and must not be
        // freed by the caller. A reply whose type differs from reply_type comes back as an error.
        // The no-auto-start flag keeps a probe from launching the service it asks about.
        GErrorSlot error;
        GVariantPtr reply(g_dbus_connection_call_sync(bus_.get(), destination, path, interface, method, args,
                                                      G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                      call_timeout_ms, nullptr, error.out()));
        if (reply == nullptr) return std::unexpected(std::string(method) + ": " + error.text("no reply"));
        return reply;
    }

    [[nodiscard]] std::expected<GVariantPtr, std::string> call_service(const char* method, GVariant* args,
                                                                        const char* reply_type) const {
        return call("org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", method,
                    args, reply_type);
    }

private:
    // Must stay declared before the connection: members are built in this order, and the
    // connection's initializer writes into this slot.
    GErrorSlot error_;
    GObjectRef<GDBusConnection> bus_;
};

bool name_owned(const Bus& bus, const std::string& name) {
    const auto owned = bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                "NameHasOwner", g_variant_new("(s)", name.c_str()), "(b)");
    // Has to be a gboolean, which is int-sized; the "b" format writes that much, more than a C++
    // bool usually holds. A failed call leaves it FALSE.
    gboolean has_owner = FALSE;
    if (owned) g_variant_get(owned->get(), "(b)", &has_owner);
    return has_owner != FALSE;
}

}  // namespace

bool secret_service_ready(const std::string& address) {
    // Any failure on the way only means "not yet": the errors are dropped.
    const Bus bus(address);
    // The name is checked first, so the alias is not asked of a service that is absent.
    if (!bus.connected() || !name_owned(bus, "org.freedesktop.secrets")) return false;
    const auto alias = bus.call_service("ReadAlias", g_variant_new("(s)", "default"), "(o)");
    const gchar* path = nullptr;
    // The "&" borrows the string from the reply, so path is valid only while alias lives.
    if (alias) g_variant_get(alias->get(), "(&o)", &path);
    // The service answers "/" when no collection has the alias, so a path such as
    // "/org/freedesktop/secrets/collection/login" means ready.
    return path != nullptr && std::string_view(path) != "/";
}

bool bus_name_owned(const std::string& address, const std::string& name) {
    const Bus bus(address);
    return bus.connected() && name_owned(bus, name);
}

std::expected<void, std::string> lock_default_collection(const std::string& address) {
    const Bus bus(address);
    if (!bus.connected()) return std::unexpected(bus.error());
    const auto alias = bus.call_service("ReadAlias", g_variant_new("(s)", "default"), "(o)");
    if (!alias) return std::unexpected(alias.error());
    const gchar* collection = nullptr;
    g_variant_get(alias->get(), "(&o)", &collection);
    // The "^ao" format reads a null-terminated array of paths.
    const gchar* paths[] = {collection, nullptr};
    const auto locked = bus.call_service("Lock", g_variant_new("(^ao)", paths), "(aoo)");
    // Success means that the service answered the call; the paths in its reply are not read.
    if (!locked) return std::unexpected(locked.error());
    return {};
}

std::expected<SecretItemCounts, std::string> count_secret_items(
    const std::string& address, const std::vector<std::pair<std::string, std::string>>& attributes) {
    const Bus bus(address);
    if (!bus.connected()) return std::unexpected(bus.error());
    GVariantBuilder wanted;
    // The type is given up front so that an empty attribute list still makes a valid empty
    // dictionary.
    g_variant_builder_init(&wanted, G_VARIANT_TYPE("a{ss}"));
    for (const auto& [name, value] : attributes) g_variant_builder_add(&wanted, "{ss}", name.c_str(), value.c_str());
    // Building the arguments uses up the builder, so it needs no clearing afterwards.
    const auto found = bus.call_service("SearchItems", g_variant_new("(a{ss})", &wanted), "(aoao)");
    if (!found) return std::unexpected(found.error());
    // The reply holds two path arrays, unlocked items first and locked ones second. Each child
    // value is a new reference that its pointer releases. Two unlocked matches and one locked give
    // {2, 1}.
    GVariantPtr unlocked(g_variant_get_child_value(found->get(), 0));
    GVariantPtr locked(g_variant_get_child_value(found->get(), 1));
    return SecretItemCounts{g_variant_n_children(unlocked.get()), g_variant_n_children(locked.get())};
}

}  // namespace test_support
