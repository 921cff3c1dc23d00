// Each page process has its own line to the shell: after the main window's page went to a
// site of its own process and came back, its calls and events still reach it.
#include "tests/e2e/harness/e2e_test.hpp"

#include <nlohmann/json.hpp>

namespace e2e {
namespace {

using nlohmann::json;

class PageLine : public E2eTest {};

TEST_F(PageLine, a_page_in_another_process_gets_calls_and_events_through_its_own_line) {
    platform().page(hosts::foreign, "/e2e/away", script_page(R"JS(
      await e2e.report('away', true);
      history.back();
    )JS"));
    platform().page(hosts::app, "/app/timezone", script_page(R"JS(
      const seen = [];
      let arrived;
      const back = new Promise((resolve) => { arrived = resolve; });
      await __TAVLO_SHELL__.event.listen('line', (e) => { seen.push(e.payload); if (e.payload === 'back') arrived(); });
      if (!sessionStorage.getItem('went')) {
        sessionStorage.setItem('went', '1');
        await e2e.report('first', await e2e.call('plugin:window|title'));
        location.href = 'https://)JS" + std::string(hosts::foreign) + R"JS(/e2e/away';
        return;
      }
      const emitted = await e2e.call('plugin:event|emit', { event: 'line', payload: 'back' });
      await back;
      await e2e.report('back', { emitted, seen, title: await e2e.call('plugin:window|title') });
    )JS"));
    start_program();
    ASSERT_TRUE(page_result("first"));
    ASSERT_TRUE(page_result("away"));
    const auto back = page_result("back");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->value["emitted"], (json{{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(back->value["seen"], json::array({"back"}));
    EXPECT_EQ(back->value["title"]["ok"], true) << back->value;
}

}  // namespace
}  // namespace e2e
