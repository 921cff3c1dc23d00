// The shell's own update in the real program: the panel page streams a package in chunks and
// asks to install it; the opener's stub records the package's path as its one argument, and
// the program then ends by itself with status 0.
#include "tests/e2e/harness/e2e_test.hpp"

namespace e2e {
namespace {

class SelfUpdate : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        env["TAVLO_SHARED_SIGNIN"] = "0";
    }
};

TEST_F(SelfUpdate, streamed_package_is_opened_and_the_program_exits_with_status_0) {
    platform().page(hosts::app, "/app/timezone", script_page(R"JS(
      const size = 5000;
      const bytes = new Uint8Array(size);
      for (let i = 0; i < size; ++i) bytes[i] = (i * 13) % 256;
      const b64 = (part) => btoa(String.fromCharCode.apply(null, part));
      const answers = {};
      answers.early = await e2e.call('tavlo_update_install', {});
      answers.begin = await e2e.call('tavlo_update_begin', { filename: 'tavlo_2.0_amd64.deb', total: size });
      answers.short = await e2e.call('tavlo_update_chunk', { data: b64(bytes.subarray(0, 3000)) });
      answers.mismatch = await e2e.call('tavlo_update_install', {});
      answers.rest = await e2e.call('tavlo_update_chunk', { data: b64(bytes.subarray(3000, size)) });
      answers.install = await e2e.call('tavlo_update_install', {});
      await e2e.report('install', answers);
    )JS"));
    auto& program = start_program();
    const auto result = platform().wait_result("install");
    ASSERT_TRUE(result);
    const std::string path = tmp_dir + "/tavlo-update/tavlo_2.0_amd64.deb";
    EXPECT_EQ(result->value["early"]["error"], "no download in progress");
    EXPECT_EQ(result->value["begin"], nlohmann::json({{"ok", true}, {"value", path}}));
    EXPECT_EQ(result->value["short"]["value"], 3000);
    EXPECT_EQ(result->value["mismatch"]["error"], "size mismatch");
    EXPECT_EQ(result->value["rest"]["value"], 5000);
    EXPECT_EQ(result->value["install"], nlohmann::json({{"ok", true}, {"value", path}}));
    EXPECT_EQ(program.wait_exit(), std::optional<int>(0));
    const auto calls = stub_calls();
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].tool, "xdg-open");
    EXPECT_EQ(calls[0].args, std::vector<std::string>{path});
}

}  // namespace
}  // namespace e2e
