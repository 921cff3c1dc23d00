// The main window as the desktop and its pages see it: the title by language, its state and
// size, the start address, and the globals of the start-up script's prefix.
#include "tests/e2e/harness/e2e_test.hpp"

#include <cctype>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

namespace e2e {
namespace {

constexpr std::string_view persian_title = "کلورا";
constexpr std::string_view english_title = "Kelvora";
constexpr std::string_view panel_path = "/app/timezone";

// The panel page: reports the prefix's and the script's globals and where it is.
std::string globals_page() {
    // Everything goes into one report, so a test waits once and compares values taken at the same
    // moment. The address and the type of the invoke function are added to the listed globals.
    return script_page(
        "await e2e.report('globals', Object.assign(e2e.globals(['__TV_PANEL_URL', '__TV_BOOT_LANG',"
        " '__TAVLO_DESKTOP__', '__TAVLO_DESKTOP_BRIDGE_INSTALLED__', '__TV_SCOPE_GUARD__']),"
        " {href: location.href, api: typeof window.__TAVLO_SHELL__.core.invoke}));");
}

// Adds the switch that turns the shared sign-in off after the caller's own changes, so these tests
// start the same way whatever else they set.
ProgramRun signin_off(std::vector<std::string> args = {}, EnvChanges env = {}) {
    env.emplace_back("TAVLO_SHARED_SIGNIN", "0");
    return {std::move(args), std::move(env)};
}

class MainWindowTest : public E2eTest {};

TEST_F(MainWindowTest, opens_maximised_and_visible_and_restores_to_1280_by_800) {
    platform().page(hosts::app, panel_path, globals_page());
    auto& program = start_program(signin_off());
    ASSERT_TRUE(page_result("globals"));

    // Waits for all three conditions together, since a window can be shown before the manager has
    // marked it maximised in both directions.
    const auto maximised = wait_window(program, [](const WindowInfo& w) {
        return w.viewable && w.has_state("_NET_WM_STATE_MAXIMIZED_VERT") && w.has_state("_NET_WM_STATE_MAXIMIZED_HORZ");
    });
    ASSERT_TRUE(maximised) << display().describe(program.pid());
    // Only a lower bound is checked: the screen is 1920 by 1200, but the manager's frame takes a
    // part of it that the test does not fix.
    EXPECT_GT(maximised->width, 1280);
    EXPECT_GT(maximised->height, 800);
    EXPECT_EQ(maximised->min_width, 480);
    EXPECT_EQ(maximised->min_height, 360);
    EXPECT_EQ(display().windows_of(program.pid()).size(), 1u);

    // The request returns before the manager has acted, so the restored size is polled for. The
    // 1280 by 800 is the client area, without the frame.
    display().set_maximized(maximised->id, false);
    const auto restored = wait_window(program, [](const WindowInfo& w) {
        return !w.has_state("_NET_WM_STATE_MAXIMIZED_VERT") && w.width == 1280 && w.height == 800;
    });
    EXPECT_TRUE(restored) << display().describe(program.pid());
}

TEST_F(MainWindowTest, without_argument_opens_the_panel_address_with_the_prefix_globals) {
    platform().page(hosts::app, panel_path, globals_page());
    start_program(signin_off());
    const auto globals = page_result("globals");
    ASSERT_TRUE(globals);
    EXPECT_EQ(globals->host, hosts::app);
    // The loaded address and the global are compared separately: the first shows where the window
    // went, the second what the prefix told the page.
    EXPECT_EQ(globals->value["href"], panel_address());
    EXPECT_EQ(globals->value["__TV_PANEL_URL"], panel_address());
    EXPECT_EQ(globals->value["__TAVLO_DESKTOP__"], true);
    EXPECT_EQ(globals->value["__TAVLO_DESKTOP_BRIDGE_INSTALLED__"], true);
    EXPECT_EQ(globals->value["__TV_SCOPE_GUARD__"], true);
    EXPECT_EQ(globals->value["api"], "function");
}

TEST_F(MainWindowTest, start_address_argument_reaches_the_page_as_written) {
    platform().page(hosts::app, panel_path, globals_page());
    // A double quote and a backslash must be escaped by the prefix; the Persian word stands
    // as itself.
    const std::string start = https(hosts::app, "/app/timezone?standalone=1&note=\"q\"\\b&name=سلام#part");
    start_program(signin_off({start}));
    const auto globals = page_result("globals");
    ASSERT_TRUE(globals);
    // The comparison uses the global, not location.href, because the engine percent-encodes the
    // quotes and the Persian letters in its own address. The global must hold the argument
    // character for character.
    EXPECT_EQ(globals->value["__TV_PANEL_URL"], start);
    const auto loaded = platform().requests_to(panel_path);
    ASSERT_FALSE(loaded.empty());
    // On the server's side the name is compared after decoding, so it matches the Persian word
    // again. The part after # stays in the browser and is not sent.
    EXPECT_EQ(loaded.front().param("name"), "سلام");
    EXPECT_EQ(loaded.front().param("standalone"), "1");
}

// Asks for geolocation and for notifications and reports how each ended: a refused
// geolocation ends with PERMISSION_DENIED (1), an allowed one goes on to find no position
// in the sandbox (POSITION_UNAVAILABLE, 2). (Camera and microphone requests cannot be told
// apart here: without capture devices the engine ends them before it asks.)
std::string permission_page(std::string_view next_host) {
    // Each request is awaited before the next, and the report is sent before moving on, since
    // leaving the page would end its script. Reports are named after the page's own host, so two
    // pages in a chain do not mix. An empty `next_host` ends the chain.
    return script_page(R"JS(
const position = await new Promise((resolve) => navigator.geolocation.getCurrentPosition(
    () => resolve('position'), (e) => resolve(e.code), { timeout: 10000 }));
const notification = typeof Notification === 'undefined' ? 'none' : await Notification.requestPermission();
await e2e.report(location.host, { position, notification, panel: window.__TV_PANEL_URL });
const next = )JS" + js_string(next_host) + R"JS(;
if (next !== '') location.assign('https://' + next + '/app/timezone');
)JS");
}

// Without an argument the start host is the app host. Its page reports and then moves the same
// window to the subdomain, whose page asks again. Notifications end as denied on both, so the
// geolocation code is what tells the hosts apart: 2 on the app host, 1 on the subdomain. The panel
// global keeps the start address on both.
TEST_F(MainWindowTest, permission_requests_are_allowed_only_to_pages_of_the_start_address_host) {
    platform().page(hosts::app, panel_path, permission_page(hosts::sub));
    platform().page(hosts::sub, panel_path, permission_page(""));
    start_program(signin_off());
    const auto own = page_result(hosts::app);
    const auto other = page_result(hosts::sub);
    ASSERT_TRUE(own && other);
    constexpr int permission_denied = 1;
    constexpr int position_unavailable = 2;
    EXPECT_EQ(own->value, (nlohmann::json{{"position", position_unavailable}, {"notification", "denied"},
                                          {"panel", panel_address()}}));
    EXPECT_EQ(other->value, (nlohmann::json{{"position", permission_denied}, {"notification", "denied"},
                                            {"panel", panel_address()}}));
}

TEST_F(MainWindowTest, start_address_in_capitals_keeps_its_text_and_its_host_its_permissions) {
    platform().page(hosts::app, panel_path, permission_page(""));
    std::string host(hosts::app);
    // toupper is undefined for negative values, and char may be signed, hence the cast to unsigned
    // char first.
    for (char& c : host) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string start = https(host, "/app/timezone?standalone=1&sv=1.0.0.13");
    start_program(signin_off({start}));
    // The page names its report after location.host, which the engine has put in lower case, so it
    // is found under the usual name even though the argument was in capitals.
    const auto own = page_result(hosts::app);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->value["panel"], start);
    EXPECT_EQ(own->value["position"], 2) << "the permission host is the parser's lower-case host";
}

// The environment a child of `pid` started with, NAME -> value ("" when set empty).
std::map<std::string, std::string> child_environment(long pid, std::string_view name_part) {
    // Takes the first child whose name matches. Without one the map is empty, which the caller has
    // to check before looking anything up.
    const auto children = child_processes(static_cast<pid_t>(pid), name_part);
    if (children.empty()) return {};
    std::ifstream file("/proc/" + std::to_string(children.front()) + "/environ");
    std::map<std::string, std::string> environment;
    // Entries in environ are separated by zero bytes, not newlines, so values may span lines.
    // Cutting at the first equals sign keeps later ones in the value: A=b=c gives A with b=c.
    for (std::string item; std::getline(file, item, '\0');) {
        const auto equals = item.find('=');
        if (equals != std::string::npos) environment[item.substr(0, equals)] = item.substr(equals + 1);
    }
    return environment;
}

TEST_F(MainWindowTest, engine_defaults_are_set_only_where_unset) {
    platform().page(hosts::app, panel_path, globals_page());
    // Set but empty is the edge case here: it counts as set, so the program must leave it empty,
    // while the other variable, not set by this test, is expected to become 1.
    auto& program = start_program(signin_off({}, {{"WEBKIT_DISABLE_COMPOSITING_MODE", ""}}));
    ASSERT_TRUE(page_result("globals"));
    // The web process started after the program set its defaults, and inherited them (its
    // name in /proc is cut to 15 bytes).
    const auto environment = child_environment(program.pid(), "WebKitWebProc");
    // Stops the test with a clear message; otherwise the at() calls below would throw on an empty
    // map.
    ASSERT_FALSE(environment.empty()) << "no web process of the program found";
    EXPECT_EQ(environment.at("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
    EXPECT_EQ(environment.at("WEBKIT_DISABLE_COMPOSITING_MODE"), "");
}

struct RefusedStart {
    std::string name;
    std::vector<std::string> args;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of the type.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const RefusedStart& row, std::ostream* out) { *out << row.name; }

class RefusedStartTest : public E2eTest, public testing::WithParamInterface<RefusedStart> {};

TEST_P(RefusedStartTest, opens_the_panel_address_instead) {
    platform().page(hosts::app, panel_path, globals_page());
    // The other hosts serve the same reporting page, so a wrongly accepted address shows up as a
    // report from the wrong host instead of a wait that runs out.
    for (const auto host : {hosts::foreign, hosts::sub}) platform().page(host, "/app/timezone", globals_page());
    auto& program = start_program(signin_off(GetParam().args));
    const auto globals = page_result("globals");
    ASSERT_TRUE(globals);
    EXPECT_EQ(globals->host, hosts::app);
    EXPECT_EQ(globals->value["href"], panel_address());
    EXPECT_EQ(globals->value["__TV_PANEL_URL"], panel_address());
    EXPECT_EQ(program.out(), "");  // nothing is said about a refused argument
}

// Each row breaks one rule: the right host over http, another host of the platform, a foreign host
// whose name merely begins with the app host, and a valid address in second place. The last shows
// that the program does not search on after a bad first argument.
INSTANTIATE_TEST_SUITE_P(
    Arguments, RefusedStartTest,
    testing::Values(RefusedStart{"http_on_the_app_host", {"http://" + std::string(hosts::app) + "/app/other"}},
                    RefusedStart{"https_on_a_subdomain", {https(hosts::sub, "/app/timezone")}},
                    RefusedStart{"app_host_as_a_prefix",
                                 {https(std::string(hosts::app) + "." + std::string(hosts::foreign), "/")}},
                    RefusedStart{"second_argument", {"not-an-address", https(hosts::app, "/app/other")}}),
    CaseName());

// The title and the boot language are separate expectations because the same environment can lead
// to different languages for them.
struct TitleCase {
    std::string name;
    EnvChanges env;
    std::string_view title;
    std::string boot_language;
};

void PrintTo(const TitleCase& row, std::ostream* out) { *out << row.name; }

class WindowTitleTest : public E2eTest, public testing::WithParamInterface<TitleCase> {};

TEST_P(WindowTitleTest, title_follows_the_message_language_and_the_boot_language_the_locale) {
    platform().page(hosts::app, panel_path, globals_page());
    auto& program = start_program(signin_off({}, GetParam().env));
    const auto globals = page_result("globals");
    ASSERT_TRUE(globals);
    EXPECT_EQ(globals->value["__TV_BOOT_LANG"], GetParam().boot_language);
    // The title is read from the window manager's side once the window is shown, while the boot
    // language above comes from the page.
    const auto window = wait_window(program, [](const WindowInfo& w) { return w.viewable; });
    ASSERT_TRUE(window) << display().describe(program.pid());
    EXPECT_EQ(window->title, GetParam().title);
}

// The rows set the variables against each other. LC_ALL wins over LANG for both results. LANGUAGE
// changes the title only: "fa:en" over an English LANG gives the Persian title and still "en".
// Under LC_ALL=C the title ignores LANGUAGE and is English, while the boot language passes over C
// and takes "fa" from LANG.
INSTANTIATE_TEST_SUITE_P(
    Locales, WindowTitleTest,
    testing::Values(TitleCase{"persian", {{"LANG", "fa_IR.UTF-8"}}, persian_title, "fa"},
                    TitleCase{"lc_all_first", {{"LC_ALL", "en_US.UTF-8"}, {"LANG", "fa_IR.UTF-8"}}, english_title, "en"},
                    TitleCase{"language_list_decides",
                              {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "fa:en"}}, persian_title, "en"},
                    // C is the effective locale for the title, and too short for the boot language.
                    TitleCase{"c_locale", {{"LC_ALL", "C"}, {"LANG", "fa_IR.UTF-8"}, {"LANGUAGE", "fa"}}, english_title,
                              "fa"}),
    CaseName());

}  // namespace
}  // namespace e2e
