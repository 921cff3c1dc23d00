// The page script's scope guard in the real program: the main window that lands on the
// platform's launcher entry page goes back to its panel, a bounded number of times.
#include "tests/e2e/harness/e2e_test.hpp"

namespace e2e {
namespace {

class PanelScope : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        env["TAVLO_SHARED_SIGNIN"] = "0";
    }

    // Lets the page that waits in `stayed()` go on; answers the address it reported.
    nlohmann::json released_page() {
        platform().page(hosts::app, "/go", "go");
        const auto stayed = platform().wait_result("stayed");
        EXPECT_TRUE(stayed) << "no page stayed";
        return stayed ? stayed->value : nlohmann::json();
    }
};

// Counts the panel's loads in local storage (it survives the navigations of the test), and
// lets a page wait for the test (/go) before it reports that it is still there.
constexpr std::string_view helpers = R"JS(
  function visit(name) {
    const n = Number(localStorage.getItem(name) || 0) + 1;
    localStorage.setItem(name, n);
    return n;
  }
  const panelVisits = () => Number(localStorage.getItem('panel') || 0);
  async function stayed() {
    while (!(await fetch('/go')).ok) await new Promise((r) => setTimeout(r, 50));
    await e2e.report('stayed', location.pathname + location.search);
  }
)JS";

std::string page(std::string_view script) { return script_page(std::string(helpers) + std::string(script)); }

TEST_F(PanelScope, launcher_page_sends_the_window_back_three_times_within_fifteen_seconds) {
    // The panel always goes to a launcher entry page; the guard brings it back until its
    // fourth bounce in a row, which it refuses.
    platform().page(hosts::app, "/app/timezone", page(R"JS(
      const n = visit('panel');
      await e2e.report('panel', n);
      location.href = ['/', '/home', '/index.htm', '/index.html'][n - 1];
    )JS"));
    const std::string launcher = page(R"JS(
      const record = JSON.parse(sessionStorage.getItem('tavlo.scope.bounce'));
      if (panelVisits() === 4) {
        await e2e.report('launcher', record.n);
        await stayed();
      }
    )JS");
    for (const auto* path : {"/", "/home", "/index.htm", "/index.html"}) platform().page(hosts::app, path, launcher);
    start_program();
    const auto last = platform().wait_result("launcher");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->value, 3);
    EXPECT_EQ(released_page(), "/index.html");
    EXPECT_EQ(platform().results("panel").size(), 4u);
    for (const auto* path : {"/", "/home", "/index.htm", "/index.html"}) EXPECT_EQ(platform().requests_to(path).size(), 1u) << path;
}

TEST_F(PanelScope, sign_in_pages_stay_and_a_panel_reached_from_the_launcher_goes_back) {
    platform().page(hosts::app, "/app/timezone", page(R"JS(
      const n = visit('panel');
      await e2e.report('panel', n);
      location.href = n === 1 ? '/?login=1' : '/app/other';
    )JS"));
    // Not sent back: a sign-in key is in the query. From here, another panel's page is.
    platform().page(hosts::app, "/", page(R"JS(
      await e2e.report('signin', location.search);
      location.href = '/app/other';
    )JS"));
    platform().page(hosts::app, "/app/other", page(R"JS(
      if (panelVisits() === 2) await stayed();
    )JS"));
    start_program();
    const auto signin = platform().wait_result("signin");
    ASSERT_TRUE(signin);
    EXPECT_EQ(signin->value, "?login=1");
    // The second time the page comes from inside the own panel and stays.
    EXPECT_EQ(released_page(), "/app/other");
    EXPECT_EQ(platform().results("panel").size(), 2u);
    EXPECT_EQ(platform().requests_to("/app/other").size(), 2u);
}

TEST_F(PanelScope, without_session_storage_the_bounces_stay_bounded_when_the_counter_is_dropped) {
    // A bounce record that is not JSON makes the guard count without session storage; the
    // panel's way to the launcher page drops the address counter each time.
    platform().page(hosts::app, "/app/timezone", page(R"JS(
      visit('panel');
      sessionStorage.setItem('tavlo.scope.bounce', '{not json');
      await e2e.report('panel', new URL(location.href).searchParams.get('tvb'));
      location.href = '/';
    )JS"));
    platform().page(hosts::app, "/", page(R"JS(
      if (panelVisits() === 3) await stayed();
    )JS"));
    start_program();
    EXPECT_EQ(released_page(), "/");
    std::vector<nlohmann::json> counters;
    for (const auto& r : platform().results("panel")) counters.push_back(r.value);
    EXPECT_EQ(counters, (std::vector<nlohmann::json>{nullptr, "1", "2"}));
}

}  // namespace
}  // namespace e2e
