#pragma once
// Test pages. Every page loads the helper script /__e2e.js, which gives it
//   e2e.call(cmd, args)  -> {ok: true, value} or {ok: false, error: "<failure text>"}
//   e2e.report(key, value) -> posts value (JSON) to the page's own host under key
//   e2e.globals(names)   -> {name: value or {"undefined": true}} for window globals
// so a test is a script and a few assertions on what it reported.
#include <string>
#include <string_view>

namespace e2e {

// The helper script's text (served by the fake platform on every host).
[[nodiscard]] std::string_view page_helper_script();

// A page whose body runs `script` (an async function body) after the helper loaded. A
// thrown error is reported under the key "__error".
[[nodiscard]] std::string script_page(std::string_view script, std::string_view body_html = "");

// Script lines for a page on the app-store address that talks to the page script's install
// bridge: every reply in `replies`, waitFor(match), send(message) and ended(key) for a job's
// last state.
[[nodiscard]] std::string_view morvik_bridge_client();

// A JavaScript string literal holding `text`.
[[nodiscard]] std::string js_string(std::string_view text);

}  // namespace e2e
