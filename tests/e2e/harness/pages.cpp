/*
 * Builds the JavaScript and HTML that tests serve to the web view. The helper script defines
 * window.e2e, script_page wraps a test's script so that it can use it, and the other functions
 * supply text to splice into such a script.
 */
#include "tests/e2e/harness/pages.hpp"

#include <nlohmann/json.hpp>

namespace e2e {

std::string_view page_helper_script() {
    // JSON has no undefined, so report and globals send {undefined: true} in its place, and
    // globals marks a missing name as {absent: true}. call turns a rejection into a value, with
    // kind telling a thrown string from an object.
    return R"JS(
window.e2e = {
  async call(cmd, args) {
    try {
      const value = await window.__TAVLO_SHELL__.core.invoke(cmd, args === undefined ? {} : args);
      return { ok: true, value: value === undefined ? null : value };
    } catch (e) {
      const text = typeof e === 'string' ? e : (e && e.message !== undefined ? e.message : String(e));
      return { ok: false, error: text, kind: typeof e };
    }
  },
  report(key, value) {
    return fetch('/__result?key=' + encodeURIComponent(key), {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(value === undefined ? { undefined: true } : value),
    });
  },
  globals(names) {
    const out = {};
    for (const name of names) {
      out[name] = (name in window) ? (window[name] === undefined ? { undefined: true } : window[name])
                                   : { absent: true };
    }
    return out;
  },
};
)JS";
}

std::string script_page(std::string_view script, std::string_view body_html) {
    std::string html =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>e2e</title>"
        "<script src=\"/__e2e.js\"></script></head><body>";
    html += body_html;
    html += "<script>(async () => {\ntry {\n";
    html += script;
    // The leading newline keeps a trailing // comment in the script from swallowing the closing
    // brace.
    html += "\n} catch (e) { await e2e.report('__error', String(e && e.stack || e)); }\n})();</script></body></html>";
    return html;
}

std::string_view morvik_bridge_client() {
    // Replies are stored as well as dispatched, so waitFor also finds one that came before the
    // call. splice(0) empties the waiter list first, and unmatched waiters are put back.
    return R"JS(
      const replies = [];
      const waiters = [];
      window.addEventListener('message', (e) => {
        if (!e.data || e.data.tavloMorvikReply !== 1) return;
        replies.push(e.data);
        for (const w of waiters.splice(0)) if (!w(e.data)) waiters.push(w);
      });
      const waitFor = (match) => new Promise((resolve) => {
        const found = replies.find(match);
        if (found) return resolve(found);
        waiters.push((d) => match(d) && (resolve(d), true));
      });
      const send = (m) => window.postMessage(Object.assign({ tavloMorvik: 1 }, m), location.origin);
      const ended = (key) => waitFor((d) => d.op === 'state' && d.key === key &&
                                            ['installed', 'failed', 'cancelled'].includes(d.state));
)JS";
}

// A JSON string is also a JavaScript literal: a"b becomes "a\"b". The text must be UTF-8, or dump
// throws.
std::string js_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

}  // namespace e2e
