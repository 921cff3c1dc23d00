#include "src/signin/signin_blocking.hpp"

#include <optional>

#include "platform/text/white_space.hpp"
#include "shared-signin/device_lock.hpp"
#include "shared-signin/shared_record.hpp"
#include "shared-signin/sign_out.hpp"
#include "shared-signin/vault.hpp"
#include "src/signin/signin_log.hpp"

namespace tavlo {

namespace {

namespace ss = shared_signin;

// Mint and adopt differ only in these.
struct SessionFlavor {
    std::string_view log_prefix;   // "mint: " or "adopt: "
    std::string_view empty_word;   // the word for an empty argument
    bool mints_ticket;             // the argument is an access token to trade for a ticket
};
constexpr SessionFlavor mint_flavor{"mint: ", "bad-token", true};
constexpr SessionFlavor adopt_flavor{"adopt: ", "bad-ticket", false};

ss::SigninStatus word_status(std::string_view word) {
    return {ss::SigninStatus::Kind::Text, std::string(word)};
}

// Under the device lock, from before the first call until after the keyring write; the
// guard releases it on every path when this returns.
std::expected<void, ss::SigninStatus> store_session_locked(const ss::SigninContext& context,
                                                           std::string_view argument,
                                                           const SessionFlavor& flavor) {
    auto lock = ss::acquire_device_lock(context.dir, context.lock_timeout);
    if (!lock) return std::unexpected(ss::SigninStatus{ss::SigninStatus::Kind::Busy, {}});

    std::string minted;
    std::string_view ticket = argument;  // as the page passed it, untrimmed
    if (flavor.mints_ticket) {
        auto t = ss::mint_ticket(context.client, argument);
        if (!t) return std::unexpected(ss::status_from(t.error()));
        minted = std::move(*t);
        ticket = minted;
    }
    auto session = ss::client_session(context.client, ticket);
    if (!session) return std::unexpected(ss::status_from(session.error()));

    // The reply's access token is not kept.
    auto record = ss::new_shared_record(session->user_id, session->refresh_token);
    if (!record) return std::unexpected(ss::SigninStatus{ss::SigninStatus::Kind::NoVault, {}});
    if (!ss::vault_store(context.vault, ss::record_to_json(*record)))
        return std::unexpected(ss::SigninStatus{ss::SigninStatus::Kind::NoVault, {}});
    return {};
}

SigninResult store_session(const ss::SigninContext& context, std::string_view argument,
                           const SessionFlavor& flavor) {
    std::expected<void, ss::SigninStatus> stored;
    if (platform::text::trim_white_space(argument).empty())
        stored = std::unexpected(word_status(flavor.empty_word));  // no lock taken
    else
        stored = store_session_locked(context, argument, flavor);

    std::string line(flavor.log_prefix);
    if (!stored) {
        std::string word = stored.error().word();
        signin_log(line.append(word));
        return std::unexpected(std::move(word));
    }
    signin_log(line.append("shared record written"));
    return true;
}

}  // namespace

SigninResult signin_mint_blocking(const ss::SigninContext& context, std::string_view access) {
    return store_session(context, access, mint_flavor);
}

SigninResult signin_adopt_blocking(const ss::SigninContext& context, std::string_view ticket) {
    return store_session(context, ticket, adopt_flavor);
}

SigninResult signin_forget_blocking(const ss::SigninContext& context) {
    const auto removed = ss::sign_out_everywhere(context);
    if (!removed) {
        std::string word = removed.error().word();
        signin_log("forget: " + word);
        return std::unexpected(std::move(word));
    }
    signin_log(*removed ? "forget: record removed" : "forget: no record");
    return *removed;
}

SigninResult signin_mint_blocking(const std::filesystem::path& dir, std::string_view access) {
    return signin_mint_blocking(ss::make_signin_context(dir), access);
}

SigninResult signin_adopt_blocking(const std::filesystem::path& dir, std::string_view ticket) {
    return signin_adopt_blocking(ss::make_signin_context(dir), ticket);
}

SigninResult signin_forget_blocking(const std::filesystem::path& dir) {
    return signin_forget_blocking(ss::make_signin_context(dir));
}

bool shared_record_present(const ss::SigninContext& context) {
    const auto read = ss::read_shared_record(context.vault);
    return read && read->has_value();
}

}  // namespace tavlo
