// The sign-in commands as the platform's pages call them in the real program: their answers
// and log lines, what they leave in the keyring (read through secret-tool, as another
// program would), the sign-in directory and at the platform, and how the main web view
// follows a sign-out: the watcher after `tavlo_signin_forget`, the command itself after
// `tavlo_signin_forget_here`.
//
// Every row starts the program on a start address of its own (no shared record: the
// start-up sign-in falls back at once), then sets the row's keyring and lock state, then
// lets the page run its calls. So the start-up sign-in never meets the row's state.
#include "tests/e2e/harness/e2e_test.hpp"

#include <algorithm>
#include <thread>

#include <nlohmann/json.hpp>

namespace e2e {
namespace {

using nlohmann::json;

constexpr std::string_view start_path = "/app/e2e-signin";
constexpr std::string_view further_path = "/app/e2e-further";
constexpr std::string_view further_label = "private-signin";
constexpr std::string_view go_path = "/e2e-go";

constexpr std::string_view old_user = "u-old";
constexpr std::string_view old_refresh = "old-refresh-token-0001";
constexpr std::string_view new_user = "u-new";
constexpr std::string_view new_refresh = "new-refresh-token-0009";
constexpr std::string_view minted_ticket = "tk-minted-0123456789";

const std::string watcher_line = "signed out elsewhere: clearing this app's cookies and showing the sign-in wall";
const std::string reset_line = "forget: this app clears its cookies now";

const std::string ticket_path = "/api/sso/ticket";
const std::string session_path = "/api/sso/client-session";
const std::string logout_path = "/api/auth/logout";
const std::string refresh_path = "/api/auth/refresh";

json ok(json value) { return {{"ok", true}, {"value", std::move(value)}}; }
json failed(std::string_view word) { return {{"ok", false}, {"error", word}, {"kind", "string"}}; }

std::string session_reply(std::string_view user_id, std::string_view refresh) {
    return json{{"user", {{"id", user_id}}}, {"token", "session-access"}, {"refreshToken", refresh}}.dump();
}

const Reply ticket_ok{200, json{{"ticket", minted_ticket}}.dump()};
const Reply session_ok{200, session_reply(new_user, new_refresh)};

// One command call of a page.
struct Call {
    std::string cmd;
    json args = json::object();
};

// Who makes the calls: the main window on the start address (the application's own page),
// a further window on the same host, which the main page opens, or a frame of a platform
// subdomain inside the main window's page.
enum class Caller { Main, Further, Frame };
enum class Keyring { Record, Invalid, Empty, Gone };
enum class RecordAfter { Old, None, New };
// What the main web view shows afterwards.
enum class View {
    Stays,          // the start address, loaded once
    StartReloaded,  // the watcher cleared it and loaded the start address again
    Panel,          // the command cleared it and loaded the panel address; the watcher stays quiet
};

struct SigninCase {
    std::string name;
    Caller caller = Caller::Main;
    std::vector<Call> calls;
    Keyring keyring = Keyring::Record;
    bool lock_held = false;  // another program holds the device lock during the calls
    bool switched_off = false;
    std::optional<Reply> ticket;
    std::optional<Reply> session;
    std::vector<json> answers;                               // null: not awaited (the page goes away)
    std::vector<std::string> log;                            // sign-in lines after the start line
    std::vector<std::pair<std::string, std::string>> sent;  // sign-in endpoint and body, in order
    RecordAfter record = RecordAfter::Old;
    bool marker = false;  // a signed-out marker was written
    View view = View::Stays;
};

// Test names carry the row's name; its value adds nothing.
void PrintTo(const SigninCase& row, std::ostream* out) { *out << row.name; }

std::string_view caller_name(Caller caller) {
    switch (caller) {
        case Caller::Main: return "main";
        case Caller::Further: return "further";
        case Caller::Frame: return "frame";
    }
    return "";
}

// The page on the start address, the further window's page and the frame's page. Each load
// reports its address and cookies and sets a cookie that a clearing removes; the caller's page
// waits for the go (the test's state is in place), then makes the calls and reports each answer.
std::string runner_page(Caller here, const SigninCase& row) {
    json calls = json::array();
    for (const auto& call : row.calls) calls.push_back({{"cmd", call.cmd}, {"args", call.args}});
    std::string script = "const here = " + js_string(caller_name(here)) + ";\n";
    script += "const caller = " + js_string(caller_name(row.caller)) + ";\n";
    script += "const calls = " + calls.dump() + ";\n";
    script += "const further = {url: " + js_string(https(hosts::app, further_path)) +
              ", label: " + js_string(further_label) + "};\n";
    script += "const frame = " + js_string(https(hosts::sub, further_path)) + ";\n";
    script += "const go = " + js_string(go_path) + ";\n";
    script += R"JS(
await e2e.report(here + '-load', {href: location.href, cookie: document.cookie});
document.cookie = 'probe=1; path=/; Secure; max-age=3600';
if (here === 'main' && caller === 'further') await e2e.call('tavlo_open_window', further);
if (here === 'main' && caller === 'frame') {
  const inner = document.createElement('iframe');
  inner.src = frame;
  document.body.appendChild(inner);
}
if (here === caller) {
  while ((await fetch(go, {cache: 'no-store'})).status !== 200) await new Promise(r => setTimeout(r, 40));
  for (const call of calls) await e2e.report('answer', await e2e.call(call.cmd, call.args));
}
)JS";
    return script_page(script);
}

// The panel page, where `tavlo_signin_forget_here` sends the main web view.
std::string panel_page() {
    return script_page("await e2e.report('panel', {href: location.href, cookie: document.cookie});");
}

// The messages of the program's sign-in log lines, in order.
std::vector<std::string> signin_messages(const std::string& err) {
    constexpr std::string_view prefix = "[tavlo-signin] ";
    std::vector<std::string> messages;
    std::size_t at = 0;
    while (at < err.size()) {
        std::size_t end = err.find('\n', at);
        if (end == std::string::npos) end = err.size();
        const std::string_view line(err.data() + at, end - at);
        if (line.starts_with(prefix)) messages.emplace_back(line.substr(prefix.size()));
        at = end + 1;
    }
    return messages;
}

// Two watcher checks and more: long enough to see an action if one were to come.
void let_the_watcher_look_twice() { std::this_thread::sleep_for(std::chrono::milliseconds(3500)); }

class SigninCommandTest : public E2eTest, public testing::WithParamInterface<SigninCase> {};

TEST_P(SigninCommandTest, answers_logs_and_leaves_the_shared_state) {
    const SigninCase& row = GetParam();
    const std::string start = https(hosts::app, start_path);
    platform().page(hosts::app, start_path, runner_page(Caller::Main, row));
    platform().page(hosts::app, further_path, runner_page(Caller::Further, row));
    platform().page(hosts::sub, further_path, runner_page(Caller::Frame, row));
    platform().page(hosts::app, "/app/timezone", panel_page());
    if (row.ticket) platform().reply(ticket_path, *row.ticket);
    if (row.session) platform().reply(session_path, *row.session);
    // The platform's answer to the sign-out everywhere is never looked at.
    platform().reply(logout_path, Reply{500, "{}"});

    EnvChanges changes;
    if (row.switched_off) changes.emplace_back("TAVLO_SHARED_SIGNIN", "0");
    auto& program = start_program({{start}, changes});
    const std::string start_line = row.switched_off ? "start: off" : "start: own sign-in (no-record)";
    ASSERT_TRUE(program.wait_err(signin_line(start_line)));

    // A record that breaks the rules (a dot in the user id) reads as none but stays stored.
    std::optional<std::string> old_record;
    if (row.keyring == Keyring::Record) old_record = record_json(old_user, old_refresh);
    if (row.keyring == Keyring::Invalid) old_record = record_json("u.dotted", old_refresh);
    if (old_record) put_shared_record(*old_record);
    if (row.keyring == Keyring::Gone) keyring().stop_secret_service();
    if (row.lock_held) hold_device_lock();
    for (const auto host : {hosts::app, hosts::sub}) platform().page(host, go_path, "go");

    // Answers of calls that send the page away are not awaited.
    const auto awaited = std::ranges::find(row.answers, json(nullptr)) - row.answers.begin();
    if (awaited > 0) {
        ASSERT_TRUE(platform().wait_result("answer", static_cast<std::size_t>(awaited)));
        const auto answers = platform().results("answer");
        for (std::size_t i = 0; i < static_cast<std::size_t>(awaited); ++i) {
            EXPECT_EQ(answers[i].value, row.answers[i]) << row.calls[i].cmd;
        }
    }

    switch (row.view) {
        case View::Stays:
            break;
        case View::StartReloaded: {
            ASSERT_TRUE(program.wait_err(signin_line(watcher_line)));
            const auto reload = platform().wait_result("main-load", 2);
            ASSERT_TRUE(reload);
            EXPECT_EQ(reload->value["href"], start);
            EXPECT_EQ(reload->value["cookie"], "");  // the cookie set on the first load is gone
            const auto loads = platform().requests_to(start_path);
            ASSERT_EQ(loads.size(), 2u);
            EXPECT_EQ(loads[1].header("cookie"), std::nullopt);
            break;
        }
        case View::Panel: {
            const auto panel = platform().wait_result("panel");
            ASSERT_TRUE(panel);
            EXPECT_EQ(panel->value["href"], panel_address());
            EXPECT_EQ(panel->value["cookie"], "");
            let_the_watcher_look_twice();
            break;
        }
    }
    const std::size_t main_loads = row.view == View::StartReloaded ? 2 : 1;
    EXPECT_EQ(platform().results("main-load").size(), main_loads);
    EXPECT_EQ(platform().results("panel").size(), row.view == View::Panel ? 1u : 0u);
    // Nothing reloads a further window.
    EXPECT_EQ(platform().results("further-load").size(), row.caller == Caller::Further ? 1u : 0u);

    auto messages = signin_messages(program.err());
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), start_line);
    messages.erase(messages.begin());
    EXPECT_EQ(messages, row.log);

    std::vector<std::pair<std::string, std::string>> sent;
    for (const auto& request : platform().requests()) {
        if (request.path == ticket_path || request.path == session_path || request.path == logout_path ||
            request.path == refresh_path) {
            EXPECT_EQ(request.method, "POST");
            EXPECT_EQ(request.header("content-type"), "application/json");
            sent.emplace_back(request.path, request.body);
        }
    }
    EXPECT_EQ(sent, row.sent);
    for (const auto& minted : platform().requests_to(ticket_path)) {
        // The access text as the page passed it.
        EXPECT_EQ(minted.header("authorization"), "Bearer " + row.calls.front().args.value("access", ""));
    }

    if (row.keyring != Keyring::Gone) {
        const auto stored = shared_record();
        switch (row.record) {
            case RecordAfter::Old:
                EXPECT_EQ(stored, old_record);
                break;
            case RecordAfter::None:
                EXPECT_EQ(stored, std::nullopt);
                break;
            case RecordAfter::New: {
                ASSERT_TRUE(stored);
                // The shared form up to the time of writing.
                std::string prefix = record_json(new_user, new_refresh, 0);
                prefix.resize(prefix.rfind(':') + 1);
                EXPECT_EQ(stored->substr(0, prefix.size()), prefix) << *stored;
                const auto record = json::parse(*stored, nullptr, false);
                ASSERT_TRUE(record.is_object()) << *stored;
                EXPECT_GT(record["updated_at"].get<long long>(), 1700000000000LL);
                break;
            }
        }
    }
    const auto marker = signed_out_marker();
    EXPECT_EQ(marker.has_value(), row.marker);
    if (marker) {
        EXPECT_GT(std::stoll(*marker), 1700000000000LL) << *marker;
    }
    // Only the lock that another program holds is left behind.
    EXPECT_EQ(device_lock_exists(), row.lock_held);
}

Call mint(std::string access) { return {"tavlo_signin_mint", {{"access", std::move(access)}}}; }
Call share(std::string ticket) { return {"tavlo_signin_share", {{"ticket", std::move(ticket)}}}; }
const Call state{"tavlo_signin_state"};
const Call forget{"tavlo_signin_forget"};
const Call forget_here{"tavlo_signin_forget_here"};

const json signed_in = ok({{"signed_in", true}});
const json signed_out = ok({{"signed_in", false}});
const std::pair<std::string, std::string> ticket_sent{ticket_path, R"({"panel":"feso-desktop"})"};
const std::pair<std::string, std::string> session_sent{session_path,
                                                       json{{"ticket", minted_ticket}}.dump()};
const std::pair<std::string, std::string> logout_sent{
    logout_path, json{{"everywhere", true}, {"refreshToken", old_refresh}}.dump()};

INSTANTIATE_TEST_SUITE_P(
    Mint, SigninCommandTest,
    testing::Values(
        // The access text goes out as the page passed it, its leading blank included.
        SigninCase{.name = "stores_the_new_session", .calls = {mint(" access-1"), state},
                   .ticket = ticket_ok, .session = session_ok,
                   .answers = {ok(true), signed_in}, .log = {"mint: shared record written"},
                   .sent = {ticket_sent, session_sent}, .record = RecordAfter::New},
        // Answered before the lock is tried: the held lock does not make it "busy".
        SigninCase{.name = "blank_access", .calls = {mint(" \t\n")}, .lock_held = true,
                   .ticket = ticket_ok, .session = session_ok,
                   .answers = {failed("bad-token")}, .log = {"mint: bad-token"}},
        SigninCase{.name = "ticket_refused", .calls = {mint("access-1")}, .ticket = Reply{401, "{}"},
                   .session = session_ok, .answers = {failed("refused")}, .log = {"mint: refused"},
                   .sent = {ticket_sent}},
        SigninCase{.name = "ticket_too_short", .calls = {mint("access-1")},
                   .ticket = Reply{200, R"({"ticket":"fifteen-bytes-x"})"}, .session = session_ok,
                   .answers = {failed("bad-reply")}, .log = {"mint: bad-reply"}, .sent = {ticket_sent}},
        SigninCase{.name = "session_unavailable", .calls = {mint("access-1")}, .ticket = ticket_ok,
                   .session = Reply{503, "{}"}, .answers = {failed("unavailable")}, .log = {"mint: unavailable"},
                   .sent = {ticket_sent, session_sent}},
        SigninCase{.name = "session_refused", .calls = {mint("access-1")}, .ticket = ticket_ok,
                   .session = Reply{403, "{}"}, .answers = {failed("refused")}, .log = {"mint: refused"},
                   .sent = {ticket_sent, session_sent}},
        SigninCase{.name = "user_id_too_long", .calls = {mint("access-1")}, .ticket = ticket_ok,
                   .session = Reply{200, session_reply(std::string(65, 'u'), new_refresh)},
                   .answers = {failed("no-vault")}, .log = {"mint: no-vault"}, .sent = {ticket_sent, session_sent}},
        SigninCase{.name = "keyring_gone", .calls = {mint("access-1")}, .keyring = Keyring::Gone,
                   .ticket = ticket_ok, .session = session_ok, .answers = {failed("no-vault")},
                   .log = {"mint: no-vault"}, .sent = {ticket_sent, session_sent}},
        SigninCase{.name = "lock_held_elsewhere", .calls = {mint("access-1")}, .lock_held = true,
                   .ticket = ticket_ok, .session = session_ok, .answers = {failed("busy")},
                   .log = {"mint: busy"}}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    Share, SigninCommandTest,
    testing::Values(
        // The ticket goes to the platform as the page passed it, blanks included.
        SigninCase{.name = "adopts_the_ticket", .calls = {share("  tk-share-0123456789 "), state},
                   .ticket = ticket_ok, .session = session_ok,
                   .answers = {ok(true), signed_in}, .log = {"adopt: shared record written"},
                   .sent = {{session_path, R"({"ticket":"  tk-share-0123456789 "})"}}, .record = RecordAfter::New},
        SigninCase{.name = "empty_ticket", .calls = {share("")}, .session = session_ok,
                   .answers = {failed("bad-ticket")}, .log = {"adopt: bad-ticket"}},
        SigninCase{.name = "session_refused", .calls = {share("tk-share-0123456789")},
                   .session = Reply{401, "{}"}, .answers = {failed("refused")}, .log = {"adopt: refused"},
                   .sent = {{session_path, R"({"ticket":"tk-share-0123456789"})"}}},
        // A redirect's status is the final one (followed, it would end on a page: "bad-reply").
        SigninCase{.name = "session_redirected", .calls = {share("tk-share-0123456789")},
                   .session = Reply{302, "{}", "application/json", {{"Location", "/app/timezone"}}},
                   .answers = {failed("unavailable")}, .log = {"adopt: unavailable"},
                   .sent = {{session_path, R"({"ticket":"tk-share-0123456789"})"}}},
        SigninCase{.name = "session_reply_not_json", .calls = {share("tk-share-0123456789")},
                   .session = Reply{200, "<html>", "text/html"}, .answers = {failed("bad-reply")},
                   .log = {"adopt: bad-reply"}, .sent = {{session_path, R"({"ticket":"tk-share-0123456789"})"}}},
        SigninCase{.name = "refresh_token_too_short", .calls = {share("tk-share-0123456789")},
                   .session = Reply{200, session_reply(new_user, "fifteen-bytes-x")},
                   .answers = {failed("no-vault")}, .log = {"adopt: no-vault"},
                   .sent = {{session_path, R"({"ticket":"tk-share-0123456789"})"}}},
        SigninCase{.name = "lock_held_elsewhere", .calls = {share("tk-share-0123456789")}, .lock_held = true,
                   .session = session_ok, .answers = {failed("busy")}, .log = {"adopt: busy"}}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    State, SigninCommandTest,
    testing::Values(
        // It takes no lock: a held one does not delay or change the answer.
        SigninCase{.name = "record_while_locked", .calls = {state}, .lock_held = true, .answers = {signed_in}},
        SigninCase{.name = "no_record", .calls = {state}, .keyring = Keyring::Empty, .answers = {signed_out}},
        SigninCase{.name = "invalid_record", .calls = {state}, .keyring = Keyring::Invalid,
                   .answers = {signed_out}},
        SigninCase{.name = "keyring_gone", .calls = {state}, .keyring = Keyring::Gone, .answers = {signed_out}}),
    CaseName());

// Called from a further window: it has no own-page test, and the watcher reloads only the
// main web view.
INSTANTIATE_TEST_SUITE_P(
    Forget, SigninCommandTest,
    testing::Values(
        SigninCase{.name = "removes_the_record", .caller = Caller::Further, .calls = {forget},
                   .answers = {ok(true)}, .log = {"forget: record removed", watcher_line}, .sent = {logout_sent},
                   .record = RecordAfter::None, .marker = true, .view = View::StartReloaded},
        SigninCase{.name = "without_record", .caller = Caller::Further, .calls = {forget}, .keyring = Keyring::Empty,
                   .answers = {ok(false)}, .log = {"forget: no record", watcher_line}, .marker = true,
                   .view = View::StartReloaded},
        SigninCase{.name = "lock_held_elsewhere", .caller = Caller::Further, .calls = {forget}, .lock_held = true,
                   .answers = {failed("busy")}, .log = {"forget: busy"}},
        SigninCase{.name = "keyring_gone", .caller = Caller::Further, .calls = {forget}, .keyring = Keyring::Gone,
                   .answers = {failed("no-vault")}, .log = {"forget: no-vault"}}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    ForgetHere, SigninCommandTest,
    testing::Values(
        // Started elsewhere, it ends on the panel address, and the watcher does not follow up.
        SigninCase{.name = "signs_out_and_resets_the_view", .calls = {forget_here}, .answers = {nullptr},
                   .log = {"forget: record removed", reset_line}, .sent = {logout_sent},
                   .record = RecordAfter::None, .marker = true, .view = View::Panel},
        // A failed sign-out neither clears nor moves the web view.
        SigninCase{.name = "lock_held_elsewhere", .calls = {forget_here}, .lock_held = true,
                   .answers = {failed("busy")}, .log = {"forget: busy"}},
        SigninCase{.name = "keyring_gone", .calls = {forget_here}, .keyring = Keyring::Gone,
                   .answers = {failed("no-vault")}, .log = {"forget: no-vault"}}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    SwitchedOff, SigninCommandTest,
    testing::Values(
        SigninCase{.name = "answers_false_and_touches_nothing",
                   .calls = {mint("access-1"), share("tk-share-0123456789"), state, forget},
                   .switched_off = true, .ticket = ticket_ok, .session = session_ok,
                   .answers = {ok(false), ok(false), signed_out, ok(false)}},
        // Only its local part runs.
        SigninCase{.name = "forget_here_still_resets_the_view", .calls = {forget_here}, .switched_off = true,
                   .answers = {nullptr}, .log = {reset_line}, .view = View::Panel},
        // The own-page test comes before the switch.
        SigninCase{.name = "further_window_is_still_refused", .caller = Caller::Further,
                   .calls = {state, mint("access-1")}, .switched_off = true,
                   .answers = {failed("no"), failed("no")}}),
    CaseName());

// A missing or mistyped argument is refused before the command runs: no log line, no call.
INSTANTIATE_TEST_SUITE_P(
    Arguments, SigninCommandTest,
    testing::Values(SigninCase{
        .name = "missing_or_mistyped_argument",
        .calls = {{"tavlo_signin_mint", json::object()}, {"tavlo_signin_share", {{"ticket", 5}}}},
        .ticket = ticket_ok,
        .session = session_ok,
        .answers = {failed("invalid args `access` for command `tavlo_signin_mint`: "
                           "command tavlo_signin_mint missing required key access"),
                    failed("invalid args `ticket` for command `tavlo_signin_share`: "
                           "invalid type: integer `5`, expected a string")}}),
    CaseName());

// A further window, or a frame of another platform host inside the own page, is not the
// application's own page: everything but `tavlo_signin_forget` refuses with "no", logs
// nothing and touches nothing.
INSTANTIATE_TEST_SUITE_P(
    OwnPage, SigninCommandTest,
    testing::Values(SigninCase{.name = "further_window_is_refused",
                               .caller = Caller::Further,
                               .calls = {mint("access-1"), share("tk-share-0123456789"), state, forget_here},
                               .ticket = ticket_ok,
                               .session = session_ok,
                               .answers = {failed("no"), failed("no"), failed("no"), failed("no")}},
                    SigninCase{.name = "subdomain_frame_in_the_own_page_is_refused",
                               .caller = Caller::Frame,
                               .calls = {mint("access-1"), share("tk-share-0123456789"), state, forget_here},
                               .ticket = ticket_ok,
                               .session = session_ok,
                               .answers = {failed("no"), failed("no"), failed("no"), failed("no")}}),
    CaseName());

}  // namespace
}  // namespace e2e
