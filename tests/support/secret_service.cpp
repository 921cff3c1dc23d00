#include "tests/support/secret_service.hpp"

#include <gio/gio.h>

#include <string_view>

#include "platform/glib/gerror.hpp"
#include "platform/glib/gobject_ref.hpp"

namespace test_support {

using platform::glib::GErrorSlot;
using platform::glib::GVariantPtr;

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

}  // namespace test_support
