/*
 * Signs the user out under the device lock: tells the server, deletes the vault entry, then moves
 * the signed-out marker on. Failures come back as a SigninStatus, which word() turns into text.
 */
#include "shared-signin/sign_out.hpp"

#include "shared-signin/device_lock.hpp"
#include "shared-signin/signin_dir.hpp"

namespace shared_signin {

std::string SigninStatus::word() const {
    switch (kind) {
        case Kind::Busy: return "busy";
        case Kind::Refused: return "refused";
        case Kind::NoVault: return "no-vault";
        case Kind::Text: break;
    }
    return text;
}

SigninStatus status_from(SsoErrorKind kind) {
    switch (kind) {
        case SsoErrorKind::Refused: return {SigninStatus::Kind::Refused, {}};
        case SsoErrorKind::Unavailable: return {SigninStatus::Kind::Text, "unavailable"};
        case SsoErrorKind::BadReply: break;
    }
    return {SigninStatus::Kind::Text, "bad-reply"};
}

// The value says whether a record was present, not whether the server accepted the request.
std::expected<bool, SigninStatus> sign_out_everywhere(const SigninContext& context) {
    auto lock = acquire_device_lock(context.dir, context.lock_timeout);
    if (!lock) return std::unexpected(SigninStatus{SigninStatus::Kind::Busy, {}});
    // The guard releases the lock on every path below, after the last step that ran.

    auto record = read_shared_record(context.vault);
    // A vault that cannot be read ends the sign-out before the server is told or anything is
    // deleted.
    if (!record) return std::unexpected(SigninStatus{SigninStatus::Kind::NoVault, {}});
    const bool present = record->has_value();
    if (present) send_sign_out(context.client, (*record)->refresh_token);

    // Also without a valid record, so an unreadable entry goes too.
    if (!vault_delete(context.vault)) return std::unexpected(SigninStatus{SigninStatus::Kind::NoVault, {}});
    // Reached only once the delete has succeeded, so a failed one leaves the marker as it was.
    write_signed_out_at(context.dir);
    return present;
}

}  // namespace shared_signin
