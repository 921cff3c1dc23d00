// The page script in the real web engine: the scope guard's target function, and the speech
// bridge's message rules against a recording page API. Needs a display (run under Xvfb).
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "build_settings.hpp"
#include "platform/glib/gerror.hpp"
#include "platform/glib/gobject_ref.hpp"
#include "src/main/startup_script.hpp"

namespace {

const std::string host = build_settings::app_host;
// Has no port, like the origin the web engine reports for an https page on port 443; the ping test
// compares it with the origin of a received message.
const std::string origin = "https://" + host;
const std::string panel = build_settings::panel_address;

// One web view in an off-screen window, for the whole binary. Main thread only.
struct Engine {
    // Destroyed by main after the tests, and the view goes with it as its child.
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;  // owned by the view
};
// Filled in by main before the tests run and shared by them. A test that works on a page first
// calls open_document, so it does not see the state left by the one before.
Engine engine;

// Runs a main loop of its own until the view reports the end of a load. The caller starts the load
// first; the finished event is still caught, because it is delivered by the main loop, which does
// not run between that call and the connection below.
void wait_for_load() {
    struct Wait {
        GMainLoop* loop;
        bool failed = false;
    } wait{g_main_loop_new(nullptr, FALSE)};
    // The plus turns the lambda without captures into a plain function pointer, which G_CALLBACK
    // can cast.
    const auto on_changed = +[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_FINISHED) g_main_loop_quit(static_cast<Wait*>(data)->loop);
    };
    const gulong id = g_signal_connect(engine.view, "load-changed", G_CALLBACK(on_changed), &wait);
    g_main_loop_run(wait.loop);
    // The data pointer leads to a local variable, so the handler has to go before the return; a
    // later load would otherwise use a dangling pointer.
    g_signal_handler_disconnect(engine.view, id);
    g_main_loop_unref(wait.loop);
}

void add_document_start_script(const std::string& script) {
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(engine.content, user_script);
    // The content manager holds a reference of its own after the add, so the one from the
    // constructor is given up here.
    webkit_user_script_unref(user_script);
}

// A fresh document at `url` (no network: the text is given), with the program's script
// injected the way the shell does it: top frame, at document start. `before`, when given,
// runs ahead of it, as the shell's page API does.
void open_document(const std::string& url, const std::string& before = "") {
    // The manager keeps its scripts across loads. Without this step a document would also run the
    // scripts added for earlier ones.
    webkit_user_content_manager_remove_all_scripts(engine.content);
    // Scripts for the same moment run in the order they were added, so this one has to be added
    // first.
    if (!before.empty()) add_document_start_script(before);
    add_document_start_script(tavlo::main_window_script(panel, "fa"));
    // The address given here becomes the document's own, so location.origin in the page is that of
    // the tested host although nothing is fetched.
    webkit_web_view_load_html(engine.view, "<!doctype html><title>t</title>", url.c_str());
    wait_for_load();
}

// Runs `body` as an async function in the page; answers its JSON-stringified result, or
// "error: ..." when it throws. `script`, when given, is a variable of the body.
std::string run(const std::string& body, const char* script = nullptr) {
    // Lives on the stack of run() while the callback writes to it; that holds because run() does
    // not return before the callback has ended the loop.
    struct Call {
        GMainLoop* loop;
        std::string answer;
    } call{g_main_loop_new(nullptr, FALSE), {}};
    // The inner async function lets the steps use await and return. Its result leaves the page as
    // a single JSON text, so a nested array can be compared as one string. A throw rejects the
    // await and reaches on_done as an error.
    const std::string wrapped = "return JSON.stringify(await (async () => {" + body + "})());";
    const auto on_done = +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* c = static_cast<Call*>(data);
        platform::glib::GErrorSlot error;
        const auto value = platform::glib::adopt(
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
        if (!value) {
            c->answer = "error: " + error.text();
        } else {
            c->answer = platform::glib::GCharPtr(jsc_value_to_string(value.get())).get();
        }
        // Reached after a failure as well as a success; if the error branch left early, the loop
        // below would wait for ever.
        g_main_loop_quit(c->loop);
    };
    GVariant* arguments = nullptr;  // floating; the call sinks it
    if (script) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        // Each dictionary entry becomes a named argument of the function. A long text passed this
        // way need not be escaped into the source.
        g_variant_builder_add(&builder, "{sv}", "script", g_variant_new_string(script));
        arguments = g_variant_builder_end(&builder);
    }
    // The length -1 means that the text ends at its zero byte. The null world name selects the
    // page's own script world, so the steps see the same window object that the injected script
    // changed.
    webkit_web_view_call_async_javascript_function(engine.view, wrapped.c_str(), -1, arguments, nullptr, nullptr,
                                                   nullptr, on_done, &call);
    g_main_loop_run(call.loop);
    g_main_loop_unref(call.loop);
    return call.answer;
}

// Serves both for JavaScript source and for the JSON text expected back. Only quotes and
// backslashes are escaped, so the input must hold no line breaks or other control characters.
std::string js_string(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

TEST(PageScript, embedded_text_carries_the_builds_platform_domain) {
    const std::string_view script = tavlo::page_script();
    // A build placeholder that was not filled in would still be found by this prefix; the second
    // check shows that the real domain stands in the script as a quoted string.
    EXPECT_EQ(script.find("@TAVLO_"), std::string_view::npos);
    EXPECT_NE(script.find(js_string(build_settings::platform_domain)), std::string_view::npos);
}

// The three arguments of __tvScopeTarget and its expected answer, which is empty when the function
// has no address to give.
struct TargetCase {
    std::string start, here, referrer, target;
};

// Launcher pages are /, /index.htm, /index.html and /home, compared with case. A query name such
// as auth, next or share rules them out even without a value, while tvb=1 does not. Another page
// below /app/ counts only when its referrer is a launcher page of the same origin; /app/timezone
// and the paths under it do not count, yet /app/timezonex does. Port 443 is the same origin as no
// port, whereas http or port 8443 is another one.
TEST(ScopeTarget, answers_the_panel_for_launcher_pages_of_its_own_origin_only) {
    open_document(panel);
    const std::string p = panel;
    const std::string launcher_refs[] = {origin + "/", origin + "/home"};
    // The last rows vary the start address. It needs a name after /app/, in that case of letters,
    // on the page's own origin, and the name must not be browser; names are compared whole, so
    // browserx passes. The answer is the normalised address: the path /app/a/../timezone?q comes
    // back as /app/timezone?q.
    const TargetCase cases[] = {
        {p, origin + "/", "", p},
        {p, origin, "", p},
        {p, origin + "/index.html", "", p},
        {p, origin + "/index.htm", "", p},
        {p, origin + "/home", "", p},
        {p, origin + "/?tvb=1", "", p},
        {p, origin + ":443/#x", "", p},
        {p, "https://" + std::string(build_settings::app_host) + "/", "not an address", p},
        {p, origin + "/home/", "", ""},
        {p, origin + "/Home", "", ""},
        {p, origin + "/INDEX.html", "", ""},
        {p, origin + "/?auth=1", "", ""},
        {p, origin + "/?next", "", ""},
        {p, origin + "/?redirect=", "", ""},
        {p, origin + "/?a=1&share=x", "", ""},
        {p, origin + "/index.html?tavlo_sso=1", "", ""},
        {p, origin + "/home?signin", "", ""},
        {p, origin + "/?login=1", "", ""},
        {p, origin + "/?ticket=t", "", ""},
        {p, origin + "/app/timezone", "", ""},
        {p, origin + "/app/timezone/settings", launcher_refs[0], ""},
        {p, origin + "/app/other", launcher_refs[0], p},
        {p, origin + "/app/other", launcher_refs[1], p},
        {p, origin + "/app/timezonex", launcher_refs[0], p},
        {p, origin + "/app/other", "", ""},
        {p, origin + "/app/other", origin + "/app/timezone/x", ""},
        {p, origin + "/app/other", "https://evil.example/", ""},
        {p, origin + "/app/other", origin + ":444/", ""},
        {p, origin + ":8443/", "", ""},
        {p, "http://" + host + "/", "", ""},
        {p, "https://evil.example/", "", ""},
        {p, "", "", ""},
        {p, "/", "", ""},
        {origin + "/app/browser", origin + "/", "", ""},
        {origin + "/app/browser/x?y", origin + "/", "", ""},
        {origin + "/app/browserx", origin + "/", "", origin + "/app/browserx"},
        {origin + "/", origin + "/", "", ""},
        {origin + "/app/", origin + "/", "", ""},
        {origin + "/app//x", origin + "/", "", ""},
        {origin + "/APP/timezone", origin + "/", "", ""},
        {origin + "/app/timezone", origin + "/", "", origin + "/app/timezone"},
        {"https://" + host + ":443/app/a/../timezone?q", origin + "/", "", origin + "/app/timezone?q"},
        {"not an address", origin + "/", "", ""},
        {"foo://x/app/a", "foo://x/", "", ""},
    };
    // All cases go into one script with one array as the answer, so the page is asked once and the
    // result keeps the order of the rows.
    std::string calls = "const t = window.__tvScopeTarget; return [";
    for (const auto& c : cases)
        calls += "t(" + js_string(c.start) + "," + js_string(c.here) + "," + js_string(c.referrer) + "),";
    // The comma left before the bracket adds no element to a JavaScript array.
    calls += "];";
    const std::string answer = run(calls);
    std::string expected = "[";
    // Builds the text just as JSON.stringify writes it. The length is 1 while only the opening
    // bracket is there, so the comma starts with the second entry.
    for (const auto& c : cases) expected += (expected.size() > 1 ? "," : "") + js_string(c.target);
    expected += "]";
    ASSERT_EQ(answer, expected);
}

// The recording page API: `tts_available` answers window.__answer (or rejects when it is
// null); every call is kept in window.__calls.
constexpr std::string_view fake_api = R"(
  window.__calls = []; window.__pongs = [];
  if (window.__answer === undefined) window.__answer = true;
  window.__TAVLO_SHELL__ = { core: { invoke: (cmd, args) => {
    window.__calls.push([cmd, args]);
    if (cmd !== "tts_available") return Promise.resolve(null);
    return window.__answer === null ? Promise.reject("refused") : Promise.resolve(window.__answer);
  } } };
  window.addEventListener("message", (e) => {
    if (e.data && e.data.type === "tavlo.tts.pong") window.__pongs.push(e.origin);
  });
  window.send = (data, origin) => window.dispatchEvent(new MessageEvent("message", { data, origin }));
  // Settles the bridge's promises and delivers posted messages that came before.
  window.settle = () => new Promise((resolve) => {
    const mark = "m" + Math.random();
    const on = (e) => { if (e.data === mark) { window.removeEventListener("message", on); resolve(); } };
    setTimeout(() => { window.addEventListener("message", on); window.postMessage(mark, "*"); }, 0);
  });
)";

// The recording API is installed by the same script as the steps, after the page script has
// already run, so the bridge must look up the shell object when a message comes. The answer is
// read at each call, which lets the steps change window.__answer after this set-up.
std::string bridge(std::string_view steps, const char* script = nullptr) {
    return run(std::string(fake_api) + std::string(steps), script);
}

TEST(SpeechBridge, speak_cuts_trims_and_defaults_then_probes_once) {
    // The bridge remembers the probe's result for the life of the document, so only a fresh one
    // shows the tts_available call.
    open_document(panel);
    // Messages that come while the first probe waits are dropped: the pending probe answers
    // false to them.
    const std::string answer = bridge(R"(
      const me = location.origin;
      send({ type: "tavlo.tts.speak", text: "  " + "x".repeat(500), rate: 2.5 }, me);
      send({ type: "tavlo.tts.speak", text: "dropped" }, me);
      await settle();
      send({ type: "tavlo.tts.speak", text: "hi", lang: "", rate: 2 }, me);
      send({ type: "tavlo.tts.speak", text: "hey", lang: "en-US", rate: "1.5" }, me);
      send({ type: "tavlo.tts.speak", text: " \n\t ", lang: "de" }, me);
      send({ type: "tavlo.tts.speak", lang: "de" }, me);
      send({ type: "tavlo.tts.speak", text: 5 }, me);
      send({ type: "tavlo.tts.speak", text: "zero", rate: 0 }, me);
      send({ type: "tavlo.tts.speak", text: "\u{1F600}".repeat(201) }, me);
      await settle();
      return window.__calls.map(([c, a]) => c === "tts_speak" ? [c, a.text.length, a.text.trim() === a.text, a.lang, a.rate] : [c]);
    )");
    // Text is cut to 400 UTF-16 units before it is trimmed: two blanks and 500 letters are cut to
    // 2 + 398, which leaves 398. An emoji takes two units, so 201 of them are cut from 402 to 400.
    // A missing lang becomes fa-IR but an empty one is kept. The rates 2.5, 0 and the string "1.5"
    // all become 1, while 2 is kept. Blank, missing and numeric texts cause no call.
    EXPECT_EQ(answer,
              R"([["tts_available"],["tts_speak",398,true,"fa-IR",1],["tts_speak",2,true,"",2],)"
              R"(["tts_speak",3,true,"en-US",1],["tts_speak",4,true,"fa-IR",1],["tts_speak",400,true,"fa-IR",1]])");
}

TEST(SpeechBridge, trusts_own_origin_platform_domain_and_loopback_only) {
    open_document(panel);
    const std::string domain = build_settings::platform_domain;
    // The events are made by hand so that the origin can be chosen; a real postMessage would carry
    // the page's own. The call list is emptied for each origin, and an origin counts as trusted
    // when a tts_speak call follows.
    const std::string answer = bridge(R"(
      const domain = )" + js_string(domain) + R"(;
      const origins = ["https://" + domain, "https://x." + domain, "http://a.b." + domain + ":8080",
                       "http://localhost:3000", "http://127.0.0.1", "https://evil" + domain,
                       "https://" + domain + ".evil.example", "https://evil.example", "null", "",
                       "http://127.0.0.2", "http://localhost.evil.example"];
      const trusted = [];
      for (const o of origins) {
        window.__calls = [];
        send({ type: "tavlo.tts.speak", text: "t" }, o);
        await settle();
        if (window.__calls.some(([c]) => c === "tts_speak")) trusted.push(o);
      }
      return trusted;
    )");
    EXPECT_EQ(answer, "[\"https://" + domain + "\",\"https://x." + domain + "\",\"http://a.b." + domain +
                          ":8080\",\"http://localhost:3000\",\"http://127.0.0.1\"]");
}

TEST(SpeechBridge, stop_calls_only_after_speech_was_found) {
    open_document(panel);
    const std::string answer = bridge(R"(
      const me = location.origin;
      send({ type: "tavlo.tts.stop" }, me);
      await settle();
      const before = window.__calls.length;
      send({ type: "tavlo.tts.ping" }, me);
      await settle();
      send({ type: "tavlo.tts.stop" }, me);
      send({ type: "tavlo.tts.other" }, me);
      send({ type: "tavlo.tts.stop" }, "https://evil.example");
      await settle();
      return [before, window.__calls.map(([c]) => c), window.__pongs];
    )");
    // The first stop comes before any probe and makes no call, hence the 0. The ping starts the
    // probe and is answered by one pong, a real posted message with the page's origin. Of the next
    // three messages only the stop from the page itself goes through: the unknown type and the
    // foreign stop add nothing.
    EXPECT_EQ(answer, "[0,[\"tts_available\",\"tts_stop\"],[\"" + origin + "\"]]");
}

TEST(SpeechBridge, refused_probe_gives_no_pong_and_no_speech) {
    open_document(panel);
    const std::string answer = bridge(R"(
      window.__answer = null;
      const me = location.origin;
      send({ type: "tavlo.tts.ping" }, me);
      send({ type: "tavlo.tts.speak", text: "a" }, me);
      await settle();
      send({ type: "tavlo.tts.ping" }, me);
      send({ type: "tavlo.tts.speak", text: "b" }, me);
      send({ type: "tavlo.tts.stop" }, me);
      await settle();
      return [window.__calls.map(([c]) => c), window.__pongs];
    )");
    // A rejected probe is remembered as no speech: the second ping and speak do not ask again, and
    // the stop makes no call.
    EXPECT_EQ(answer, R"([["tts_available"],[]])");
}

TEST(SpeechBridge, false_availability_and_a_missing_api_call_nothing_more) {
    open_document(panel);
    // An availability of false has the same effect as a rejection: one probe, then no pong and no
    // speech.
    EXPECT_EQ(bridge(R"(
      window.__answer = false;
      send({ type: "tavlo.tts.ping" }, location.origin);
      send({ type: "tavlo.tts.speak", text: "a" }, location.origin);
      await settle();
      return [window.__calls.map(([c]) => c), window.__pongs];
    )"),
              R"([["tts_available"],[]])");
    // A new document is needed because the false answer above would otherwise still hold and the
    // missing API would not be tried.
    open_document(panel);
    // Here invoke throws at once instead of returning a rejected promise, which the recording API
    // cannot do. The two zero timeouts give pending promise steps and a posted pong time to arrive
    // before the list is read.
    EXPECT_EQ(run(R"(
      window.__pongs = [];
      window.addEventListener("message", (e) => { if (e.data && e.data.type === "tavlo.tts.pong") window.__pongs.push(1); });
      window.__TAVLO_SHELL__ = { core: { invoke: () => { throw new Error("gone"); } } };
      window.dispatchEvent(new MessageEvent("message", { data: { type: "tavlo.tts.ping" }, origin: location.origin }));
      await new Promise((r) => setTimeout(r, 0));
      await new Promise((r) => setTimeout(r, 0));
      return window.__pongs;
    )"),
              "[]");
}

TEST(SpeechBridge, a_second_injection_installs_nothing_more) {
    open_document(panel);
    const std::string script(tavlo::page_script());
    // The script text arrives as the named argument that run() passes. The indirect eval runs it
    // in the global scope, like an injected script, and not inside this function.
    const std::string answer = bridge(R"(
      (0, eval)(script);
      send({ type: "tavlo.tts.speak", text: "once" }, location.origin);
      await settle();
      return [window.__calls.length, window.__TAVLO_DESKTOP__, window.__TAVLO_DESKTOP_BRIDGE_INSTALLED__,
              window.__TV_SCOPE_GUARD__, typeof window.__tvScopeTarget, window.__TV_BOOT_LANG, window.__TV_PANEL_URL];
    )", script.c_str());
    // One speak message makes two calls, the probe and the speech; a second listener would have
    // added to them. The "fa" is the language that open_document gave to the script.
    EXPECT_EQ(answer, "[2,true,true,true,\"function\",\"fa\"," + js_string(panel) + "]");
}

// The app-store bridge against a page API whose begin command answers after 600 ms, and a
// download whose one piece is there at once: the progress measure starts when the response
// arrives, so that piece is reported with the rate over the whole wait.
TEST(MorvikBridge, first_progress_is_timed_from_the_response) {
    // The page API has to be there before the page script runs. The test later replaces only its
    // invoke member, so code that kept the core object still reaches the new function.
    open_document(origin + "/app/morvik-desktop", "window.__TAVLO_SHELL__ = { core: { invoke: () => Promise.resolve(null) } };");
    // The poll ends at each of the three final states, so a failed install shows up as a wrong
    // list and not as an endless wait.
    const std::string answer = run(R"(
      const replies = [];
      window.addEventListener("message", (e) => { if (e.data && e.data.tavloMorvikReply === 1) replies.push(e.data); });
      window.fetch = () => Promise.resolve(new Response(new ReadableStream({
        start(c) { c.enqueue(new Uint8Array(1000)); c.close(); } })));
      window.__TAVLO_SHELL__.core.invoke = (cmd) => cmd === "tavlo_morvik_begin"
        ? new Promise((resolve) => setTimeout(() => resolve(null), 600))
        : Promise.resolve(cmd === "tavlo_morvik_install" ? { exit: 0, path: "/x" } : null);
      window.postMessage({ tavloMorvik: 1, op: "install", key: "k", url: "/files/Tavlo.AppImage" }, location.origin);
      await new Promise((resolve) => {
        const poll = setInterval(() => { if (replies.some((d) => d.op === "state" && ["installed", "failed", "cancelled"].includes(d.state))) { clearInterval(poll); resolve(); } }, 10);
      });
      return replies.filter((d) => d.op === "progress").map((d) => [d.received, d.total, d.rate <= 1000 * 1000 / 600]);
    )");
    // 1000 bytes over at least 600 ms are at most 1000 * 1000 / 600, about 1667 bytes per second;
    // timing from a later moment than the response would give a higher rate. The response states
    // no length, so the first total is 0, and the last report gives the received size as the
    // total.
    EXPECT_EQ(answer, "[[1000,0,true],[1000,1000,true]]");
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Unlike gtk_init, this call returns when no display can be opened, so the program can print a
    // message and end with status 1.
    if (!gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "no display\n");
        return 1;
    }
    engine.window = gtk_offscreen_window_new();
    engine.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    engine.content = webkit_web_view_get_user_content_manager(engine.view);
    // The container takes over the view's floating reference, so destroying the window releases
    // the view as well.
    gtk_container_add(GTK_CONTAINER(engine.window), GTK_WIDGET(engine.view));
    gtk_widget_show_all(engine.window);
    // The result is kept so that the window can be destroyed before the process ends with it.
    const int status = RUN_ALL_TESTS();
    gtk_widget_destroy(engine.window);
    return status;
}
