// The program's entry, a small front on the C and C++ runtimes alone. It loads one of the
// program's two private libraries from its fixed place beside this file and hands it the
// process: the switch run's when a sign-in switch is given, so that a switch never maps the
// window libraries, else the window program's.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/child_process.hpp"
#include "src/main/program_entry.hpp"
#include "src/signin/switch_match.hpp"

namespace {

[[noreturn]] void fail(std::string_view text) {
    std::fprintf(stderr, "error while running tavlo desktop shell: %.*s\n", static_cast<int>(text.size()),
                 text.data());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    const bool signin_switch =
        tavlo::find_signin_switch(std::vector<std::string>(argv, argv + argc)) != tavlo::SigninSwitch::None;

    const auto own = platform::os::own_executable_path();
    if (!own) fail(own.error());
    const std::string folder = std::filesystem::path(*own).parent_path().string();
    // An absolute path from the program's own file: the loader searches no folder that the
    // environment or the working directory could name. Lazy and global, as when the program
    // linked these libraries itself: modules that the toolkit loads later find its symbols.
    const std::string library_path =
        (std::filesystem::path(folder) / (signin_switch ? TAVLO_SWITCHES_FROM_PROGRAM : TAVLO_WINDOW_FROM_PROGRAM))
            .lexically_normal()
            .string();
    void* library = ::dlopen(library_path.c_str(), RTLD_LAZY | RTLD_GLOBAL);
    if (!library) fail(::dlerror());
    auto* entry = reinterpret_cast<tavlo::ProgramEntry*>(
        ::dlsym(library, signin_switch ? tavlo::switches_entry_name : tavlo::window_entry_name));
    if (!entry) fail(::dlerror());
    entry(argc, argv, folder.c_str());
    return 1;  // not reached: the entries end the process
}
