#pragma once
// The one test of "https on the panel address's host" that the own-page test, the window
// commands and the start address share. Pure; any thread.
#include <optional>

#include "platform/url/url.hpp"

namespace tavlo {

// The build's panel address, parsed once; none only when the setting does not parse.
[[nodiscard]] const std::optional<platform::url::Url>& panel_url();

// Whether `address` is https on the panel address's host. Port, user information, path,
// query and fragment are free.
[[nodiscard]] bool is_https_on_panel_host(const platform::url::Url& address);

}  // namespace tavlo
