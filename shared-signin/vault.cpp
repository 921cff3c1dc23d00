#include "shared-signin/vault.hpp"

#include <memory>

#include <libsecret/secret.h>

#include "platform/glib/gerror.hpp"
#include "platform/glib/gobject_ref.hpp"
#include "platform/text/white_space.hpp"
#include "shared-signin/src/wipe.hpp"

namespace shared_signin {
namespace {

constexpr const char* entry_label = "Tavlo desktop sign-in";
constexpr const char* secret_content_type = "text/plain";

// Lookups match service, username and target only (not the schema name), so items that the
// platform's other programs stored are found too.
const SecretSchema* vault_schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "ir.tavlo.desktop.signin.SharedRecord";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

using platform::glib::GErrorSlot;

constexpr std::string_view keyring_failed = "the keyring failed";

struct ValueDeleter {
    void operator()(SecretValue* value) const noexcept { secret_value_unref(value); }
};

// The handle on the one entry: its three lookup attributes. The table borrows the key's
// texts, so it lives no longer than the key; nothing touches the keyring until an operation.
using VaultEntry = platform::glib::GHashTablePtr;

std::expected<VaultEntry, std::string> open_vault_entry(const VaultKey& key) {
    VaultEntry entry(g_hash_table_new(g_str_hash, g_str_equal));
    if (entry == nullptr) return std::unexpected(std::string("the keyring client could not make the entry"));
    g_hash_table_insert(entry.get(), const_cast<char*>("service"), const_cast<char*>(key.service.c_str()));
    g_hash_table_insert(entry.get(), const_cast<char*>("username"), const_cast<char*>(key.account.c_str()));
    g_hash_table_insert(entry.get(), const_cast<char*>("target"), const_cast<char*>("default"));
    return entry;
}

// The entry's secret as text; nullopt when no item matches.
std::expected<std::optional<std::string>, std::string> read_secret(const VaultEntry& entry) {
    GErrorSlot error;
    std::unique_ptr<SecretValue, ValueDeleter> value(
        secret_password_lookupv_binary_sync(vault_schema(), entry.get(), nullptr, error.out()));
    if (error.failed()) return std::unexpected(error.text(keyring_failed));
    if (value == nullptr) return std::optional<std::string>{};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    std::string text(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
    if (!platform::text::is_valid_utf8(text)) {
        wipe(text);
        return std::unexpected(std::string("the keyring entry's secret is not UTF-8 text"));
    }
    return std::optional<std::string>(std::move(text));
}

}  // namespace

VaultKey vault_key() { return VaultKey{"ir.tavlo.desktop.signin", "shared"}; }

std::expected<std::optional<SharedRecord>, std::string> read_shared_record(const VaultKey& key) {
    auto entry = open_vault_entry(key);
    if (!entry) return std::unexpected(entry.error());
    auto secret = read_secret(*entry);
    if (!secret) return std::unexpected(secret.error());
    if (!*secret) return std::optional<SharedRecord>{};
    auto record = parse_shared_record(**secret);
    wipe(**secret);
    if (!record || !satisfies_record_rules(*record)) return std::optional<SharedRecord>{};
    return record;
}

std::expected<void, std::string> vault_store(const VaultKey& key, std::string_view secret) {
    auto entry = open_vault_entry(key);
    if (!entry) return std::unexpected(entry.error());
    std::unique_ptr<SecretValue, ValueDeleter> value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), secret_content_type));

    // An item another program made may lack our schema's name, so a plain store would add
    // a second item beside it: replace the secret of every matching item instead.
    GErrorSlot search_error;
    platform::glib::GObjectListPtr items(secret_service_search_sync(
        nullptr, vault_schema(), entry->get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr, search_error.out()));
    if (search_error.failed()) return std::unexpected(search_error.text(keyring_failed));
    if (items == nullptr) {
        GErrorSlot error;
        if (!secret_password_storev_binary_sync(vault_schema(), entry->get(), SECRET_COLLECTION_DEFAULT,
                                                entry_label, value.get(), nullptr, error.out())) {
            return std::unexpected(error.text(keyring_failed));
        }
        return {};
    }
    for (GList* node = items.get(); node != nullptr; node = node->next) {
        GErrorSlot error;
        if (!secret_item_set_secret_sync(SECRET_ITEM(node->data), value.get(), nullptr, error.out())) {
            return std::unexpected(error.text(keyring_failed));
        }
    }
    return {};
}

std::expected<void, std::string> vault_delete(const VaultKey& key) {
    auto entry = open_vault_entry(key);
    if (!entry) return std::unexpected(entry.error());
    GErrorSlot error;
    // FALSE without an error means no item matched: that is success too.
    (void)secret_password_clearv_sync(vault_schema(), entry->get(), nullptr, error.out());
    if (error.failed()) return std::unexpected(error.text(keyring_failed));
    return {};
}

}  // namespace shared_signin
