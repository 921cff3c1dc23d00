// Speech from the panel page, in the real program: the commands start the (stub) speech tool
// with the exact arguments, and the page script's bridge answers messages from trusted
// origins only.
#include "tests/e2e/harness/e2e_test.hpp"

#include <algorithm>

namespace e2e {
namespace {

class PanelSpeech : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        env["TAVLO_SHARED_SIGNIN"] = "0";
    }

    // The speaking call is not waited for by the program; wait for the stub's record.
    std::vector<StubCall> wait_stub_calls(std::size_t count) {
        const auto deadline = Clock::now() + wait_limit;
        auto calls = stub_calls();
        while (calls.size() < count && Clock::now() < deadline) {
            pause_briefly();
            calls = stub_calls();
        }
        return calls;
    }

    void serve_panel(std::string_view script, std::string_view body_html = "") {
        platform().page(hosts::app, "/app/timezone", script_page(script, body_html));
    }
};

using Args = std::vector<std::string>;

// Posts a ping and answers whether a pong came. The bridge's listener was added first, so
// once this page's own listener has seen the ping, the bridge's probe is on its way; a
// command call made then is answered after the probe, and a marker posted after that comes
// after any pong.
constexpr std::string_view ping_helper = R"JS(
  async function ping() {
    let pong = false;
    const seen = (e) => { if (e.data && e.data.type === 'tavlo.tts.pong') pong = true; };
    window.addEventListener('message', seen);
    await new Promise((resolve) => {
      const on = (e) => { if (e.data && e.data.type === 'tavlo.tts.ping') { window.removeEventListener('message', on); resolve(); } };
      window.addEventListener('message', on);
      window.postMessage({ type: 'tavlo.tts.ping' }, '*');
    });
    await e2e.call('tts_available');
    await new Promise((resolve) => {
      const on = (e) => { if (e.data === 'ping-done') { window.removeEventListener('message', on); resolve(); } };
      window.addEventListener('message', on);
      window.postMessage('ping-done', '*');
    });
    window.removeEventListener('message', seen);
    return pong;
  }
)JS";

TEST_F(PanelSpeech, speak_cancels_then_speaks_the_text_after_an_end_of_options_marker) {
    serve_panel(R"JS(
      const available = await e2e.call('tts_available');
      const spoken = await e2e.call('tts_speak', { text: '-5 degrees', lang: 'fa-IR', rate: 1.5 });
      await e2e.report('speak', { available, spoken });
    )JS");
    start_program();
    const auto result = platform().wait_result("speak");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value, nlohmann::json::parse(R"({"available":{"ok":true,"value":true},"spoken":{"ok":true,"value":null}})"));
    const auto calls = wait_stub_calls(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].tool, "spd-say");
    EXPECT_EQ(calls[0].args, (Args{"-C"}));
    EXPECT_EQ(calls[1].args, (Args{"-r", "50", "-l", "fa", "--", "-5 degrees"}));
}

TEST_F(PanelSpeech, speak_reads_its_text_whatever_the_other_members_hold) {
    serve_panel(R"JS(
      let deep = [];
      for (let i = 0; i < 5000; ++i) deep = [deep];
      const nested = await e2e.call('tts_speak', { text: 'ok', deep });
      const lone = await e2e.call('tts_speak', { text: 'a\ud800b', other: '\udc00' });
      await e2e.report('speak', { nested, lone });
    )JS");
    start_program();
    const auto answers = platform().wait_result("speak");
    ASSERT_TRUE(answers);
    std::vector<Args> spoken;
    for (const auto& call : wait_stub_calls(4))
        if (call.args != Args{"-C"}) spoken.push_back(call.args);
    EXPECT_EQ(spoken, (std::vector<Args>{{"-r", "0", "--", "ok"}, {"-r", "0", "--", "a\uFFFDb"}})) << answers->value.dump();
}

TEST_F(PanelSpeech, bridge_answers_ping_and_forwards_speech_with_its_defaults) {
    serve_panel(std::string(ping_helper) + R"JS(
      const pong = await ping();
      window.postMessage({ type: 'tavlo.tts.speak', text: '  salaam  ', rate: 7 }, '*');
      await e2e.report('pong', pong);
    )JS");
    start_program();
    const auto result = platform().wait_result("pong");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value, true);
    const auto calls = wait_stub_calls(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args, (Args{"-C"}));
    // Trimmed by the bridge, language "fa-IR", an out-of-range rate taken as 1.0.
    EXPECT_EQ(calls[1].args, (Args{"-r", "0", "-l", "fa", "--", "salaam"}));
}

TEST_F(PanelSpeech, without_the_tool_no_pong_and_speak_fails) {
    remove_stub("spd-say");
    serve_panel(std::string(ping_helper) + R"JS(
      const pong = await ping();
      const spoken = await e2e.call('tts_speak', { text: 'hello' });
      const stopped = await e2e.call('tts_stop');
      await e2e.report('speech', { pong, spoken, stopped });
    )JS");
    start_program();
    const auto result = platform().wait_result("speech");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value, nlohmann::json::parse(R"({"pong":false,
      "spoken":{"ok":false,"error":"no tts backend","kind":"string"},"stopped":{"ok":true,"value":null}})"));
}

TEST_F(PanelSpeech, bridge_trusts_frames_of_the_platform_domain_only) {
    // Each frame asks the panel to speak its own host name, then tells the panel it is done.
    const std::string frame = script_page(R"JS(
      parent.postMessage({ type: 'tavlo.tts.speak', text: location.hostname }, '*');
      parent.postMessage({ frameDone: location.hostname }, '*');
    )JS");
    const std::string_view frame_hosts[] = {hosts::sub, hosts::deep, hosts::domain, hosts::lookalike, hosts::foreign};
    std::string frames;
    for (const auto host : frame_hosts) {
        platform().page(host, "/frame", frame);
        frames += "<iframe src=\"" + https(host, "/frame") + "\"></iframe>";
    }
    serve_panel(std::string(ping_helper) + R"JS(
      const done = new Set();
      const allDone = new Promise((resolve) => window.addEventListener('message', (e) => {
        if (e.data && e.data.frameDone) { done.add(e.data.frameDone); if (done.size === 5) resolve(); }
      }));
      await ping();  // speech is known to be available before any frame speaks
      document.body.insertAdjacentHTML('beforeend', )JS" + js_string(frames) + R"JS();
      await allDone;
      // Every forwarded speak call went out before this one, and ran its cancel call first.
      await e2e.call('tts_stop');
      await e2e.report('frames', done.size);
    )JS");
    start_program();
    ASSERT_TRUE(platform().wait_result("frames"));
    std::size_t cancels = 0;
    for (const auto& call : stub_calls()) cancels += call.args == Args{"-C"} ? 1 : 0;
    EXPECT_EQ(cancels, 4u) << "three trusted frames and the final stop";
    std::vector<std::string> spoken;
    for (const auto& call : wait_stub_calls(7))
        if (call.args.size() == 6 && call.args[0] == "-r") spoken.push_back(call.args[5]);
    std::ranges::sort(spoken);
    std::vector<std::string> trusted{std::string(hosts::sub), std::string(hosts::deep), std::string(hosts::domain)};
    std::ranges::sort(trusted);
    EXPECT_EQ(spoken, trusted);
}

}  // namespace
}  // namespace e2e
