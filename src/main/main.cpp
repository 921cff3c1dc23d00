// The program's entry: finds its web process extension beside its own file and starts.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/os/child_process.hpp"
#include "src/main/shell_main.hpp"

int main(int argc, char** argv) {
    const auto own = platform::os::own_executable_path();
    if (!own) {
        std::fprintf(stderr, "error while running tavlo desktop shell: %s\n", own.error().c_str());
        return 1;
    }
    platform::shell::BuildOptions options;
    options.extension_dir = (std::filesystem::path(*own).parent_path() / ".." / "lib" / "tavlo-timezone")
                                .lexically_normal()
                                .string();
    tavlo::shell_main(argc, argv, std::move(options));
}
