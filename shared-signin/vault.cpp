#include "shared-signin/vault.hpp"

#include <memory>

#include <libsecret/secret.h>

#include "platform/glib/gerror.hpp"
#include "platform/glib/gobject_ref.hpp"
#include "platform/text/white_space.hpp"
#include "shared-signin/src/keyring_wait.hpp"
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

// The matching items, each unlocked (the keyring may prompt for it) and, when asked, with its
// secret loaded. An item that stays locked is a failure: it is there, but out of reach.
std::expected<platform::glib::GObjectListPtr, std::string> matching_items(KeyringWait& keyring,
                                                                          const VaultEntry& entry,
                                                                          SecretSearchFlags extra) {
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | extra);
    auto done = keyring.run([&](GAsyncReadyCallback callback, gpointer data) {
        secret_service_search(nullptr, vault_schema(), entry.get(), flags, nullptr, callback, data);
    });
    if (!done) return std::unexpected(done.error());
    GErrorSlot error;
    platform::glib::GObjectListPtr items(secret_service_search_finish(nullptr, done->get(), error.out()));
    if (error.failed()) return std::unexpected(error.text(keyring_failed));
    for (GList* node = items.get(); node != nullptr; node = node->next) {
        if (secret_item_get_locked(SECRET_ITEM(node->data))) {
            return std::unexpected(std::string("the keyring stays locked"));
        }
    }
    return items;
}

// Ends one item operation: success, or the client's text (a refusal without one included).
template <class Finish>
std::expected<void, std::string> finished(const std::expected<KeyringWait::Result, std::string>& done,
                                          Finish finish) {
    if (!done) return std::unexpected(done.error());
    GErrorSlot error;
    const bool ok = finish(done->get(), error.out());
    if (error.failed() || !ok) return std::unexpected(error.text(keyring_failed));
    return {};
}

// The entry's secret as text; nullopt when no item matches.
std::expected<std::optional<std::string>, std::string> read_secret(const VaultEntry& entry) {
    KeyringWait keyring;
    auto items = matching_items(keyring, entry, SECRET_SEARCH_LOAD_SECRETS);
    if (!items) return std::unexpected(items.error());
    if (*items == nullptr) return std::optional<std::string>{};
    std::unique_ptr<SecretValue, ValueDeleter> value(secret_item_get_secret(SECRET_ITEM(items->get()->data)));
    if (value == nullptr) return std::unexpected(std::string("the keyring gave no secret"));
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

    KeyringWait keyring;
    // An item another program made may lack our schema's name, so a plain store would add
    // a second item beside it: replace the secret of every matching item instead.
    auto items = matching_items(keyring, *entry, SECRET_SEARCH_NONE);
    if (!items) return std::unexpected(items.error());
    if (*items == nullptr) {
        auto done = keyring.run([&](GAsyncReadyCallback callback, gpointer data) {
            secret_password_storev_binary(vault_schema(), entry->get(), SECRET_COLLECTION_DEFAULT, entry_label,
                                          value.get(), nullptr, callback, data);
        });
        return finished(done, [](GAsyncResult* result, GError** error) {
            return secret_password_store_finish(result, error) != FALSE;
        });
    }
    for (GList* node = items->get(); node != nullptr; node = node->next) {
        auto* item = SECRET_ITEM(node->data);
        auto done = keyring.run([&](GAsyncReadyCallback callback, gpointer data) {
            secret_item_set_secret(item, value.get(), nullptr, callback, data);
        });
        auto set = finished(done, [item](GAsyncResult* result, GError** error) {
            return secret_item_set_secret_finish(item, result, error) != FALSE;
        });
        if (!set) return set;
    }
    return {};
}

std::expected<void, std::string> vault_delete(const VaultKey& key) {
    auto entry = open_vault_entry(key);
    if (!entry) return std::unexpected(entry.error());
    KeyringWait keyring;
    auto items = matching_items(keyring, *entry, SECRET_SEARCH_NONE);
    if (!items) return std::unexpected(items.error());
    // No item is success too.
    for (GList* node = items->get(); node != nullptr; node = node->next) {
        auto* item = SECRET_ITEM(node->data);
        auto done = keyring.run([&](GAsyncReadyCallback callback, gpointer data) {
            secret_item_delete(item, nullptr, callback, data);
        });
        auto deleted = finished(done, [item](GAsyncResult* result, GError** error) {
            return secret_item_delete_finish(item, result, error) != FALSE;
        });
        if (!deleted) return deleted;
    }
    return {};
}

}  // namespace shared_signin
