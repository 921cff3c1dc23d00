// The program's entry, a small front that links no toolkit: it answers the sign-in switches
// itself, so a switch run never maps the window libraries, and for any other start loads the
// window program from its fixed place beside this file and hands it the process.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.hpp"
#include "platform/os/child_process.hpp"
#include "src/main/window_entry.hpp"
#include "src/signin/switches.hpp"

namespace {

[[noreturn]] void fail(std::string_view text) {
    std::fprintf(stderr, "error while running tavlo desktop shell: %.*s\n", static_cast<int>(text.size()),
                 text.data());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    if (tavlo::find_signin_switch(args) != tavlo::SigninSwitch::None) {
        // The start-up's order holds in a switch run too: the record first, then the switch.
        (void)tavlo::config::make_app_config(tavlo::config::embedded_assets());
        tavlo::handle_signin_switches(args);  // ends the process
    }

    const auto own = platform::os::own_executable_path();
    if (!own) fail(own.error());
    const std::filesystem::path folder = std::filesystem::path(*own).parent_path();
    // An absolute path from the program's own file: the loader searches no folder that the
    // environment or the working directory could name. Lazy and global, as when the program
    // linked the toolkit itself: modules that the toolkit loads later find its symbols.
    const std::string window = (folder / TAVLO_WINDOW_FROM_PROGRAM).lexically_normal().string();
    void* library = ::dlopen(window.c_str(), RTLD_LAZY | RTLD_GLOBAL);
    if (!library) fail(::dlerror());
    auto* entry = reinterpret_cast<tavlo::WindowEntry*>(::dlsym(library, tavlo::window_entry_name));
    if (!entry) fail(::dlerror());
    const std::string extension_dir = (folder / TAVLO_EXTENSION_FROM_PROGRAM).lexically_normal().string();
    entry(argc, argv, extension_dir.c_str());
    return 1;  // not reached: the window program ends the process
}
