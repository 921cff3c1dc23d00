#pragma once
// The start-up sign-in: turns the desktop-wide shared record into a signed-in page by a
// one-time ticket hand-off, or falls back to the page's own sign-in. Main thread, once,
// inside the set-up step before the main window exists; blocks for the lock wait (3 s at
// most) and two HTTPS calls.
#include <optional>
#include <string>
#include <string_view>

#include "shared-signin/signin_context.hpp"

namespace tavlo {

// Why the start fell back to the page's own sign-in.
enum class StartReason { NoRecord, Refused, Offline, Busy, NoVault };

// "no-record", "refused", "offline", "busy", "no-vault".
[[nodiscard]] std::string_view start_reason_word(StartReason reason) noexcept;

struct StartOutcome {
    std::string address;                // the hand-off address, or a copy of the start address
    std::optional<StartReason> reason;  // none after a hand-off
};

// Call only when shared_signin_enabled() answers true (the caller logs "start: off"
// otherwise). Sets the last signed-out time from the marker, renews the shared record under
// the device lock, obtains a ticket and answers the hand-off address; on any failure the
// start address. Logs one line. Never fails.
[[nodiscard]] std::string start_shared_signin(std::string_view start_address);

// The same over a context the caller built (its directory, vault key and client).
[[nodiscard]] StartOutcome start_shared_signin_with(std::string_view start_address,
                                                    const shared_signin::SigninContext& context);

}  // namespace tavlo
