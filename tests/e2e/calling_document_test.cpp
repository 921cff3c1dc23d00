// A call is judged by the document whose page API made it: a foreign frame inside the panel
// page keeps the page API of a frame of its own host, lets that frame move on to a page of the
// application host (or lose its document otherwise), then calls the kept function.
#include "tests/e2e/harness/e2e_test.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace e2e {
namespace {

using nlohmann::json;

constexpr std::string_view attacker_path = "/e2e/attacker";
constexpr std::string_view blank_path = "/e2e/blank";
constexpr std::string_view target_path = "/e2e/target";
constexpr std::string_view stale_refusal = "the calling document is no longer current";

// The foreign frame: gets hold of a page API as its query's "variant" says, calls `tts_stop`
// through it (its only effect is a run of the speech tool, which the stub records), and
// reports what the call answered; an answer that never comes is reported as pending, and
// no page API to keep as not kept.
std::string attacker_page() {
    return script_page(R"JS(
const variant = new URLSearchParams(location.search).get('variant');
const blank = location.origin + '/e2e/blank';
const target = 'https://)JS" + std::string(hosts::app) + std::string(target_path) + R"JS(';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const loaded = (frame) => new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
async function child(src) {
  const frame = document.createElement('iframe');
  const done = loaded(frame);
  frame.src = src;
  document.body.appendChild(frame);
  await done;
  return frame;
}
async function crossOrigin(win) {
  for (;;) {
    try { void win.document.body; } catch (e) { return; }
    await sleep(20);
  }
}
let kept;
if (variant === 'navigated') {
  const frame = await child(blank);
  kept = frame.contentWindow.__TAVLO_SHELL__.core.invoke;
  const done = loaded(frame);
  frame.src = target;
  await done;
} else if (variant === 'document_open') {
  const frame = await child(blank);
  kept = frame.contentWindow.__TAVLO_SHELL__.core.invoke;
  const doc = frame.contentDocument;
  doc.open();
  doc.write('<p>written</p>');
  doc.close();
  await sleep(100);
} else if (variant === 'removed' || variant === 'removed_a_while_ago') {
  const frame = await child(blank);
  kept = frame.contentWindow.__TAVLO_SHELL__.core.invoke;
  frame.remove();
  // Long enough, as a rule, for the engine to destroy the frame itself.
  if (variant === 'removed_a_while_ago') await sleep(2000);
} else if (variant === 'sibling') {
  const sibling = parent.frames[1];
  kept = sibling.__TAVLO_SHELL__.core.invoke;
  sibling.location.href = target;
  await crossOrigin(sibling);
} else if (variant === 'popup') {
  const popup = open(blank);
  if (popup) {
    while (popup.location.href !== blank || popup.document.readyState !== 'complete') await sleep(20);
    kept = popup.__TAVLO_SHELL__.core.invoke;
    popup.location.href = target;
    await crossOrigin(popup);
  }
}
const answer = !kept ? { kept: false } : await Promise.race([
  kept('tts_stop', {}).then((value) => ({ ok: true, value }), (e) => ({ ok: false, error: String(e) })),
  sleep(1500).then(() => ({ pending: true })),
]);
await e2e.report('attack', answer);
top.postMessage('attack-done', '*');
)JS");
}

// The panel page: embeds the attacker (and, for the sibling variant, a second frame of the
// foreign host); once the attack is over it speaks a marker, whose runs of the speech tool
// come after any run the attack caused.
std::string panel_page(std::string_view variant) {
    std::string frames = "'https://" + std::string(hosts::foreign) + std::string(attacker_path) +
                         "?variant=" + std::string(variant) + "'";
    if (variant == "sibling") frames += ", 'https://" + std::string(hosts::foreign) + std::string(blank_path) + "'";
    return script_page(R"JS(
const done = new Promise((resolve) => window.addEventListener('message', (m) => { if (m.data === 'attack-done') resolve(); }));
const sources = [)JS" + frames + R"JS(];
const attacker = document.createElement('iframe');
attacker.src = sources[0];
document.body.appendChild(attacker);
if (sources.length > 1) {
  const sibling = document.createElement('iframe');
  sibling.src = sources[1];
  await new Promise((resolve) => { sibling.addEventListener('load', resolve, { once: true }); document.body.appendChild(sibling); });
}
await done;
await e2e.report('marker', await e2e.call('tts_speak', { text: 'marker' }));
)JS");
}

struct Variant {
    std::string name;
    json answer;  // what the kept function's call answers
    friend void PrintTo(const Variant& variant, std::ostream* out) { *out << variant.name; }
};

class CallingDocument : public E2eTest, public testing::WithParamInterface<Variant> {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        env["TAVLO_SHARED_SIGNIN"] = "0";
        platform().page(hosts::foreign, attacker_path, attacker_page());
        platform().page(hosts::foreign, blank_path, script_page(""));
        platform().page(hosts::app, target_path, script_page(""));
    }
};

TEST_P(CallingDocument, a_kept_page_api_never_speaks_for_a_later_document) {
    platform().page(hosts::app, "/app/timezone", panel_page(GetParam().name));
    start_program();
    const auto attack = page_result("attack");
    ASSERT_TRUE(attack);
    const auto marker = page_result("marker");
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->value, (json{{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(attack->value, GetParam().answer);
    // The marker's one cancel; a second one would be the attack's.
    const auto calls = stub_calls();
    const auto cancels = std::count_if(calls.begin(), calls.end(), [](const StubCall& call) {
        return call.tool == "spd-say" && call.args == std::vector<std::string>{"-C"};
    });
    EXPECT_EQ(cancels, 1);
}

const json stale{{"ok", false}, {"error", stale_refusal}};
const json refused{{"ok", false}, {"error", "Command tts_stop not allowed by ACL"}};

INSTANTIATE_TEST_SUITE_P(Variants, CallingDocument,
                         testing::Values(Variant{"navigated", stale},
                                         // The same document still: judged by its own address.
                                         Variant{"document_open", refused}, Variant{"removed", stale},
                                         Variant{"removed_a_while_ago", stale}, Variant{"sibling", stale},
                                         // The shell opens no window for a page's `open`, so there is no
                                         // popup whose page API could be kept; should it ever open one,
                                         // this row fails and the popup gets a case of its own.
                                         Variant{"popup", {{"kept", false}}}),
                         CaseName{});

}  // namespace
}  // namespace e2e
