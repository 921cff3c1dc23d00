#include "src/signin/startup_signin.hpp"

#include <array>
#include <expected>
#include <utility>

#include "shared-signin/device_lock.hpp"
#include "shared-signin/shared_record.hpp"
#include "shared-signin/signin_dir.hpp"
#include "shared-signin/handoff.hpp"
#include "shared-signin/vault.hpp"
#include "src/signin/signin_log.hpp"

namespace tavlo {

namespace {

namespace ss = shared_signin;

constexpr std::array<std::string_view, 5> reason_words = {
    "no-record",  // StartReason::NoRecord
    "refused",    // StartReason::Refused
    "offline",    // StartReason::Offline
    "busy",       // StartReason::Busy
    "no-vault",   // StartReason::NoVault
};

constexpr std::string_view handoff_line = "start: shared session \u2192 ticket hand-off";

// A refusal ends the shared session for every program: the record is deleted (a failing
// delete is not reported). Other failures keep it for the next start.
StartReason reason_for(ss::SsoErrorKind kind, const ss::VaultKey& vault) {
    if (kind == ss::SsoErrorKind::Refused) {
        (void)ss::vault_delete(vault);
        return StartReason::Refused;
    }
    return StartReason::Offline;
}

// Lock, record, renewal, new record, ticket: the hand-off address or why not. The lock is
// held by `lock` for the whole run and released when this returns, before anything is logged.
std::expected<std::string, StartReason> hand_off(std::string_view start_address,
                                                 const ss::SigninContext& context) {
    auto lock = ss::acquire_device_lock(context.dir, context.lock_timeout);
    if (!lock) return std::unexpected(StartReason::Busy);

    auto read = ss::read_shared_record(context.vault);
    if (!read) return std::unexpected(StartReason::NoVault);
    if (!read->has_value()) return std::unexpected(StartReason::NoRecord);
    const ss::SharedRecord& record = **read;

    auto renewed = ss::refresh_shared_session(context.client, record.refresh_token);
    if (!renewed) return std::unexpected(reason_for(renewed.error(), context.vault));

    // The account stays; only the refresh token and the time of writing change.
    auto fresh = ss::new_shared_record(record.user_id, renewed->refresh_token);
    if (!fresh) return std::unexpected(StartReason::NoVault);
    if (!ss::vault_store(context.vault, ss::record_to_json(*fresh)))
        return std::unexpected(StartReason::NoVault);

    // Always with the access token that the renewal just gave.
    auto ticket = ss::mint_ticket(context.client, renewed->token);
    if (!ticket) return std::unexpected(reason_for(ticket.error(), context.vault));

    return ss::handoff_url(*ticket, ss::sanitize_next_path(start_address));
}

}  // namespace

std::string_view start_reason_word(StartReason reason) noexcept {
    return reason_words[static_cast<std::size_t>(reason)];
}

StartOutcome start_shared_signin_with(std::string_view start_address,
                                      const ss::SigninContext& context) {
    // Before the lock, whatever follows: a marker written before this start is never acted on.
    ss::last_signed_out_time().exchange(ss::read_signed_out_at(context.dir),
                                        std::memory_order_seq_cst);

    auto address = hand_off(start_address, context);
    if (address) {
        signin_log(handoff_line);
        return {std::move(*address), std::nullopt};
    }
    std::string line = "start: own sign-in (";
    line.append(start_reason_word(address.error())).push_back(')');
    signin_log(line);
    return {std::string(start_address), address.error()};
}

std::string start_shared_signin(std::string_view start_address) {
    const ss::SigninContext context = ss::make_signin_context(ss::signin_dir());
    return start_shared_signin_with(start_address, context).address;
}

}  // namespace tavlo
