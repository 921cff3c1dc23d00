#pragma once
// Runs the program's own configuration behind the real window shell for one test process,
// with a test page as its only own-scheme page and the test's command "finish" admitted like
// the program's commands. The shell ends the process when its loop ends.
#include "platform/shell/app_builder.hpp"

namespace main_test {

[[noreturn]] void run_shell(const char* page_html, platform::shell::CommandHandler handler,
                            platform::shell::SetupStep setup);

}  // namespace main_test
