#include <filesystem>
#include <utility>

#include "src/main/program_entry.hpp"
#include "src/main/shell_main.hpp"

extern "C" void tavlo_window_main(int argc, char** argv, const char* program_folder) {
    platform::shell::BuildOptions options;
    options.extension_dir =
        (std::filesystem::path(program_folder) / TAVLO_EXTENSION_FROM_PROGRAM).lexically_normal().string();
    tavlo::shell_main(argc, argv, std::move(options));
}
