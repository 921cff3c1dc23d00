// Which callers may call commands, and which pass the own-page test: the main window on
// each kind of host, frames inside its pages, and further windows by label. Every caller is
// a probe page that calls the same commands and reports what each answered.
#include "tests/e2e/harness/e2e_test.hpp"

#include <optional>
#include <tuple>

#include <nlohmann/json.hpp>

namespace e2e {
namespace {

using nlohmann::json;

// Calls each command, reports {href, top, results: {cmd: {ok, value|error}}} under the
// query's "name", waits for the frames it embeds ("frame" values) to report, then goes on
// to the first "then" address, handing it the rest.
std::string probe_page() {
    return script_page(R"JS(
const q = new URLSearchParams(location.search);
const frames = q.getAll('frame');
let framesDone = 0;
const allFramesDone = new Promise((resolve) => {
  if (frames.length === 0) resolve();
  window.addEventListener('message', (m) => {
    if (m.data === 'e2e-probe-done' && ++framesDone === frames.length) resolve();
  });
});
for (const src of frames) {
  const frame = document.createElement('iframe');
  frame.src = src;
  document.body.appendChild(frame);
}
const commands = ['tavlo_app_ready', 'tavlo_gate_show', 'tavlo_gate_open', 'feso_devtools', 'plugin:tray|new',
                  'plugin:window|set_size', 'TTS_STOP', 'tts_stop '];
const results = {};
for (const cmd of commands) results[cmd] = await e2e.call(cmd, {});
await e2e.report(q.get('name'), { href: location.href, top: window === window.top, results });
if (window !== window.top) parent.postMessage('e2e-probe-done', '*');
await allFramesDone;
const then = q.getAll('then');
if (then.length > 0) {
  const next = new URL(then[0]);
  for (const rest of then.slice(1)) next.searchParams.append('then', rest);
  location.assign(next.href);
}
)JS");
}

constexpr std::string_view probe_path = "/e2e/probe";

struct Probe {
    std::string scheme = "https";
    std::string_view host;
    std::string name;
    std::vector<std::string> frames;
};

std::string encode(std::string_view text) {
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string probe_url(const Probe& probe, const std::vector<std::string>& then = {}) {
    std::string url = probe.scheme + "://" + std::string(probe.host) + std::string(probe_path) + "?name=" + probe.name;
    for (const auto& frame : probe.frames) url += "&frame=" + encode(frame);
    for (const auto& next : then) url += "&then=" + encode(next);
    return url;
}

enum class Caller { Own, Admitted, Refused };

std::string acl_refusal(std::string_view cmd) { return "Command " + std::string(cmd) + " not allowed by ACL"; }

// What each probed command answers a caller of that kind.
void expect_answers(const PageResult& probe, Caller caller) {
    SCOPED_TRACE(probe.value.dump());
    const json& results = probe.value["results"];
    auto expect_failure = [&](std::string_view cmd, const std::string& text) {
        EXPECT_EQ(results[std::string(cmd)], (json{{"ok", false}, {"error", text}, {"kind", "string"}})) << cmd;
    };
    auto expect_null = [&](std::string_view cmd) { EXPECT_EQ(results[std::string(cmd)], (json{{"ok", true}, {"value", nullptr}})) << cmd; };
    const bool admitted = caller != Caller::Refused;
    auto answer = [&](std::string_view cmd, const std::string& text) {
        if (admitted) {
            expect_failure(cmd, text);
        } else {
            expect_failure(cmd, acl_refusal(cmd));
        }
    };
    if (caller == Caller::Own) {
        expect_null("tavlo_app_ready");
        expect_null("tavlo_gate_show");
        expect_null("tavlo_gate_open");
    } else {
        answer("tavlo_app_ready", "ready: not the application's own page");
        answer("tavlo_gate_show", "gate: not the application's own page");
        answer("tavlo_gate_open", "gate: not the application's own page");
    }
    answer("feso_devtools", "Command feso_devtools not found");
    answer("plugin:tray|new", "plugin tray not found");
    // Never granted, and names that only resemble a command are no key.
    for (const auto cmd : {"plugin:window|set_size", "TTS_STOP", "tts_stop "}) expect_failure(cmd, acl_refusal(cmd));
}

class AccessTest : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        for (const auto host : {hosts::app, hosts::second, hosts::domain, hosts::sub, hosts::deep, hosts::lookalike,
                                hosts::foreign}) {
            platform().page(host, probe_path, probe_page());
        }
    }

    std::optional<PageResult> wait_probe(const std::string& name) {
        auto result = page_result(name);
        EXPECT_TRUE(result) << "no report from the probe " << name;
        return result;
    }
};

TEST_F(AccessTest, main_window_callers_on_each_kind_of_host_and_frames_inside_them) {
    const std::string http = "http";
    // The main window visits one probe after another; some embed frames.
    const std::vector<Probe> chain{
        {"https", hosts::app, "app", {probe_url({"https", hosts::foreign, "app-frame-foreign", {}}),
                                       probe_url({"https", hosts::sub, "app-frame-sub", {}}),
                                       probe_url({"https", hosts::app, "app-frame-app", {}})}},
        {"https", hosts::sub, "sub", {}},
        {"https", hosts::second, "second", {}},
        {"https", hosts::deep, "deep", {}},
        {"https", hosts::foreign, "foreign", {probe_url({"https", hosts::app, "foreign-frame-app", {}})}},
        {"https", hosts::lookalike, "lookalike", {}},
        {"https", hosts::domain, "bare-domain", {}},
        {http, hosts::app, "http-app", {}},
    };
    std::vector<std::string> then;
    for (std::size_t i = 1; i < chain.size(); ++i) then.push_back(probe_url(chain[i]));
    start_program({{probe_url(chain.front(), then)}, {{"TAVLO_SHARED_SIGNIN", "0"}}});

    const std::vector<std::pair<std::string, Caller>> expected{
        {"app", Caller::Own},
        // Admission and the own-page test check a frame as what it is, not as the page around
        // it: inside the own page, only a frame of the application host is the own page.
        {"app-frame-foreign", Caller::Refused},
        {"app-frame-sub", Caller::Admitted},
        {"app-frame-app", Caller::Own},
        {"sub", Caller::Admitted},
        {"second", Caller::Admitted},
        {"deep", Caller::Admitted},
        {"foreign", Caller::Refused},
        // Admitted as a frame of its own host, yet the own-page test also reads the window's page.
        {"foreign-frame-app", Caller::Admitted},
        {"lookalike", Caller::Refused},
        {"bare-domain", Caller::Refused},
        {"http-app", Caller::Refused},
    };
    for (const auto& [name, caller] : expected) {
        SCOPED_TRACE(name);
        const auto probe = wait_probe(name);
        if (!probe) return;
        expect_answers(*probe, caller);
    }
    EXPECT_EQ(platform().results("foreign-frame-app").front().value["top"], false);
}

TEST_F(AccessTest, further_windows_are_admitted_by_label_and_never_the_own_page) {
    // name -> label (none: the default label "tavlo-game"), and whether the label is admitted.
    const std::vector<std::tuple<std::string, std::optional<std::string>, Caller>> windows{
        {"battle", "tavlo-battle-7", Caller::Admitted}, {"battle-bare", "tavlo-battle-", Caller::Admitted},
        {"private", "private-x", Caller::Admitted},     {"game", std::nullopt, Caller::Refused},
        {"capital", "Main", Caller::Refused},            {"main2", "main2", Caller::Refused},
    };
    json opens = json::array();
    for (const auto& [name, label, caller] : windows) {
        json open{{"url", https(hosts::app, std::string(probe_path) + "?name=" + name)}};
        if (label) open["label"] = *label;
        opens.push_back(open);
    }
    platform().page(hosts::app, "/app/timezone", script_page("const answers = [];\nfor (const args of " + opens.dump() +
                                                             ") answers.push(await e2e.call('tavlo_open_window', args));\n"
                                                             "await e2e.report('opened', answers);"));
    auto& program = start_program({{}, {{"TAVLO_SHARED_SIGNIN", "0"}}});
    const auto opened = page_result("opened");
    ASSERT_TRUE(opened);
    const json ok_null{{"ok", true}, {"value", nullptr}};
    ASSERT_EQ(opened->value, json(std::vector<json>(windows.size(), ok_null)));

    for (const auto& [name, label, caller] : windows) {
        SCOPED_TRACE(name);
        if (const auto probe = wait_probe(name)) expect_answers(*probe, caller);
    }
    EXPECT_EQ(display().windows_of(program.pid()).size(), windows.size() + 1) << display().describe(program.pid());
}

}  // namespace
}  // namespace e2e
