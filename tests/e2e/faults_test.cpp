// The program when its surroundings fail: no Secret Service on the bus; a keyring that stays
// locked while its unlock prompt (the desktop's real one, on the display) waits for an answer
// nobody gives; the main window's web process killed while calls are in flight; the main
// window closed while asynchronous commands are in flight. Each time the commands answer with
// their words within their time-outs, the window keeps working, and the shared record, the
// device lock and the signed-out marker end as the commands' work demands: nothing half done.
#include "tests/e2e/harness/e2e_test.hpp"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

namespace e2e {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// What the platform hands out for a mint: a ticket, then the session of one user.
constexpr std::string_view user = "u-faults";
constexpr std::string_view refresh = "fault-refresh-token-01";
const Reply ticket_ok{200, json{{"ticket", "one-time-ticket-0123456789"}}.dump()};
const Reply session_ok{200, json{{"user", {{"id", user}}}, {"token", "t"}, {"refreshToken", refresh}}.dump()};

const std::string ticket_path = "/api/sso/ticket";
const std::string session_path = "/api/sso/client-session";
const std::string logout_path = "/api/auth/logout";
constexpr std::string_view panel_path = "/app/timezone";

json failed(std::string_view word) { return {{"ok", false}, {"error", word}, {"kind", "string"}}; }
json ok(json value) { return {{"ok", true}, {"value", std::move(value)}}; }
const json signed_out = ok({{"signed_in", false}});

// Page helpers: a call with the time it took to answer.
constexpr std::string_view timed_call = R"JS(
const timed = async (cmd, args) => {
  const start = performance.now();
  const answer = await e2e.call(cmd, args);
  return {answer, ms: performance.now() - start};
};
)JS";

// The keyring's own failures answer within the sign-in time-outs: a few seconds, not the
// test's patience.
constexpr double answer_limit_ms = 12000;

// A sign-in log line of `program` seen once, at the latest after `limit`.
bool logged(const SpawnedProcess& program, std::string_view message, Clock::duration limit = wait_limit) {
    return program.wait_err(signin_line(message), 0, limit).has_value();
}

std::size_t count_of(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The web engine's page processes that `pid` started.
std::vector<pid_t> web_processes_of(pid_t pid) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...: the name may hold blanks, so read after its last ')'.
        const auto close = line.rfind(')');
        const auto open = line.find('(');
        if (close == std::string::npos || open == std::string::npos) continue;
        const std::string comm = line.substr(open + 1, close - open - 1);
        char state = 0;
        long parent = 0;
        std::istringstream rest(line.substr(close + 1));
        rest >> state >> parent;
        if (parent == pid && comm.starts_with("WebKitWebProces")) found.push_back(std::stoi(name));
    }
    return found;
}

class FaultTest : public E2eTest {
protected:
    // The page's state, mint and forget met a keyring they could not use: each answered its
    // word in time, and the forget stopped there (no sign-out went out, no marker came).
    void expect_keyring_failures(const SpawnedProcess& program, const PageResult& done) {
        EXPECT_EQ(done.value["state"]["answer"], signed_out);
        EXPECT_EQ(done.value["mint"]["answer"], failed("no-vault"));
        EXPECT_EQ(done.value["forget"]["answer"], failed("no-vault"));
        for (const auto* call : {"state", "mint", "forget"}) {
            EXPECT_LT(done.value[call]["ms"].get<double>(), answer_limit_ms) << call;
        }
        EXPECT_TRUE(logged(program, "mint: no-vault", {}));
        EXPECT_TRUE(logged(program, "forget: no-vault", {}));
        EXPECT_TRUE(platform().requests_to(logout_path).empty());
        EXPECT_EQ(signed_out_marker(), std::nullopt);
        EXPECT_FALSE(device_lock_exists());
    }

    // Kills every page process of the program, as a fault of the engine would end them.
    void kill_web_processes(const SpawnedProcess& program) {
        const auto victims = web_processes_of(program.pid());
        ASSERT_FALSE(victims.empty()) << "the program has no web process";
        for (const pid_t victim : victims) ASSERT_EQ(::kill(victim, SIGKILL), 0);
    }

    // Closes the window as its user does (the window manager's close).
    void close_window(unsigned long id) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%lx", id);
        const auto closed = run_to_end({{"wmctrl", "-i", "-c", hex}, environment({{"DISPLAY", display().name()}}), {}});
        ASSERT_TRUE(closed) << closed.error();
        ASSERT_EQ(closed->status, 0) << closed->err;
    }

    unsigned long main_window_id(const SpawnedProcess& program) {
        const auto window = wait_window(program, [](const WindowInfo& w) { return w.viewable; });
        EXPECT_TRUE(window) << display().describe(program.pid());
        return window ? window->id : 0;
    }

    // The shared record is the one the page's mint stored; no lock is left.
    void expect_minted_record() {
        const auto stored = shared_record();
        ASSERT_TRUE(stored) << "the minted record was lost";
        const auto record = json::parse(*stored, nullptr, false);
        ASSERT_TRUE(record.is_object()) << *stored;
        EXPECT_EQ(*stored, record_json(user, refresh, record.value("updated_at", 0LL)));
        EXPECT_FALSE(device_lock_exists());
    }

    // The page's mint stored its record, and the sign-out after it sent that record to the
    // platform and removed it: both changes whole, one after the other.
    void expect_minted_then_signed_out() {
        EXPECT_EQ(shared_record(), std::nullopt);
        const auto logouts = platform().requests_to(logout_path);
        ASSERT_EQ(logouts.size(), 1u);
        EXPECT_EQ(json::parse(logouts[0].body).value("refreshToken", ""), refresh);
        EXPECT_TRUE(signed_out_marker());
        EXPECT_FALSE(device_lock_exists());
    }
};

TEST_F(FaultTest, without_a_secret_service_the_start_and_the_commands_answer_no_vault_and_change_nothing) {
    keyring().stop_secret_service();
    platform().reply(ticket_path, ticket_ok);
    platform().reply(session_path, session_ok);
    platform().page(hosts::app, panel_path, script_page(std::string(timed_call) + R"JS(
await e2e.report('done', {
  state: await timed('tavlo_signin_state'),
  mint: await timed('tavlo_signin_mint', {access: 'page-access'}),
  forget: await timed('tavlo_signin_forget'),
});
)JS"));

    auto& program = start_program();
    ASSERT_TRUE(logged(program, "start: own sign-in (no-vault)"));
    const auto done = page_result("done");
    ASSERT_TRUE(done);
    expect_keyring_failures(program, *done);
}

TEST_F(FaultTest, a_keyring_locked_behind_an_unanswered_prompt_answers_no_vault_in_time_and_the_window_stays_responsive) {
    const std::string record = record_json(user, refresh);
    put_shared_record(record);
    ASSERT_TRUE(keyring().lock());
    const auto prompter = keyring().start_prompter(display().name());
    ASSERT_TRUE(prompter) << prompter.error();
    platform().reply(ticket_path, ticket_ok);
    platform().reply(session_path, session_ok);
    // While the state query waits for the keyring, a call that the main thread answers
    // measures whether the window still reacts.
    platform().page(hosts::app, panel_path, script_page(std::string(timed_call) + R"JS(
const state = timed('tavlo_signin_state');
await new Promise(resolve => setTimeout(resolve, 400));
const probe = await timed('plugin:window|title');
await e2e.report('done', {
  probe,
  state: await state,
  mint: await timed('tavlo_signin_mint', {access: 'page-access'}),
  forget: await timed('tavlo_signin_forget'),
});
)JS"));

    auto& program = start_program();
    ASSERT_TRUE(logged(program, "start: own sign-in (no-vault)"));
    // The prompt is real: the desktop's dialog stands on the display while the calls wait.
    bool prompted = false;
    std::optional<PageResult> done;
    const auto deadline = Clock::now() + wait_limit;
    while (!(done = platform().wait_result("done", 1, std::chrono::milliseconds(100))) && Clock::now() < deadline &&
           program.running()) {
        for (const auto& window : display().client_windows()) prompted = prompted || window.title.starts_with("Unlock");
    }
    ASSERT_TRUE(done) << "the page did not finish";
    EXPECT_TRUE(prompted) << "no unlock prompt was shown";
    EXPECT_LT(done->value["probe"]["ms"].get<double>(), 1500) << "the window did not react while the keyring waited";
    EXPECT_TRUE(done->value["probe"]["answer"]["ok"].get<bool>()) << done->value["probe"];
    expect_keyring_failures(program, *done);
    // The record is still there, locked.
    const auto items = keyring().count_items(shared_record_attributes());
    ASSERT_TRUE(items) << items.error();
    EXPECT_EQ(items->locked, 1u);
    EXPECT_EQ(items->unlocked, 0u);
}

TEST_F(FaultTest, a_killed_web_process_drops_its_calls_and_the_main_window_loads_its_page_again_at_most_every_five_seconds) {
    Reply slow_ticket = ticket_ok;
    slow_ticket.delay = std::chrono::milliseconds(1500);
    platform().reply(ticket_path, slow_ticket);
    platform().reply(session_path, session_ok);
    // The first page leaves a mint in flight, and a second one that waits for the first's
    // device lock; the pages after it ask the shell something and report the answer.
    platform().page(hosts::app, panel_path, script_page(R"JS(
await e2e.report('load', 1);
e2e.call('tavlo_signin_mint', {access: 'page-access'}).then(answer => e2e.report('late', answer));
await new Promise(resolve => setTimeout(resolve, 100));
e2e.call('tavlo_signin_mint', {access: 'page-access-2'}).then(answer => e2e.report('late', answer));
await e2e.report('sent', true);
)JS"));
    const std::string again_page = script_page(R"JS(
await e2e.report('load', 2);
await e2e.report('answer', await e2e.call('plugin:window|title'));
)JS");

    auto& program = start_program();
    ASSERT_TRUE(page_result("sent"));
    ASSERT_TRUE(platform().wait_request([](const RecordedRequest& r) { return r.path == ticket_path; }));
    platform().page(hosts::app, panel_path, again_page);
    kill_web_processes(program);

    const std::string reload_line = "window `main`: the web process crashed; loading the page again";
    ASSERT_TRUE(program.wait_err(reload_line));
    const auto first_reload = Clock::now();
    ASSERT_TRUE(page_result("load", 2));
    const auto answer = page_result("answer");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->value["ok"].get<bool>()) << answer->value;

    // Both went on without their page, one after the other.
    const std::string minted = signin_line("mint: shared record written");
    const auto first_mint = program.wait_err(minted);
    ASSERT_TRUE(first_mint);
    ASSERT_TRUE(program.wait_err(minted, *first_mint));
    expect_minted_record();

    // A second crash right away: the page comes back, but not before five seconds have
    // passed since the first reload.
    kill_web_processes(program);
    ASSERT_TRUE(page_result("load", 3));
    EXPECT_GE(Clock::now() - first_reload, std::chrono::milliseconds(4500));
    EXPECT_EQ(count_of(program.err(), reload_line), 2u) << program.err();
    // One load for each crash, no more.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(platform().requests_to(panel_path).size(), 3u);
    EXPECT_TRUE(program.running());
    // The answers of the first page's calls had nowhere to go.
    EXPECT_TRUE(platform().results("late").empty());
}

struct CloseCase {
    std::string name;
    bool further_window = false;  // a further window stays open
};

void PrintTo(const CloseCase& row, std::ostream* out) { *out << row.name; }

class MainWindowCloseTest : public FaultTest, public testing::WithParamInterface<CloseCase> {};

TEST_P(MainWindowCloseTest, closing_the_main_window_lets_the_commands_in_flight_finish_their_work) {
    const CloseCase& row = GetParam();
    Reply slow_ticket = ticket_ok;
    slow_ticket.delay = std::chrono::milliseconds(1500);
    platform().reply(ticket_path, slow_ticket);
    platform().reply(session_path, session_ok);
    platform().reply(logout_path, Reply{200, "{}"});
    // Mint holds the device lock while the platform is slow; the sign-out waits for it and
    // then resets the calling web view, which is gone by then.
    platform().page(hosts::app, panel_path, script_page(std::string(row.further_window ? R"JS(
await e2e.call('tavlo_open_window', {url: location.origin + '/app/further', label: 'private-further'});
)JS" : "") + R"JS(
e2e.call('tavlo_signin_mint', {access: 'page-access'});
await new Promise(resolve => setTimeout(resolve, 100));
e2e.call('tavlo_signin_forget_here');
await e2e.report('sent', true);
)JS"));
    platform().page(hosts::app, "/app/further", script_page(R"JS(
while ((await fetch('/e2e-go', {cache: 'no-store'})).status !== 200) await new Promise(r => setTimeout(r, 40));
await e2e.report('further', await e2e.call('tavlo_window_ctl', {op: 'maximize'}));
)JS"));

    auto& program = start_program();
    const unsigned long main_id = main_window_id(program);
    ASSERT_TRUE(page_result("sent"));
    ASSERT_TRUE(platform().wait_request([](const RecordedRequest& r) { return r.path == ticket_path; }));
    close_window(main_id);

    if (row.further_window) {
        platform().page(hosts::app, "/e2e-go", "go");
        const auto further = page_result("further");
        ASSERT_TRUE(further);
        EXPECT_EQ(further->value, ok(nullptr));
    }
    ASSERT_TRUE(logged(program, "mint: shared record written"));
    ASSERT_TRUE(logged(program, "forget: record removed"));
    if (row.further_window) {
        EXPECT_TRUE(program.running());
    } else {
        EXPECT_EQ(program.wait_exit(), 0);
    }
    expect_minted_then_signed_out();
}

INSTANTIATE_TEST_SUITE_P(Windows, MainWindowCloseTest,
                         testing::Values(CloseCase{.name = "alone"},
                                         CloseCase{.name = "beside_a_further_window", .further_window = true}),
                         CaseName());

}  // namespace
}  // namespace e2e
