#include "src/main/window_entry.hpp"

#include <utility>

#include "src/main/shell_main.hpp"

extern "C" void tavlo_window_main(int argc, char** argv, const char* extension_dir) {
    platform::shell::BuildOptions options;
    options.extension_dir = extension_dir;
    tavlo::shell_main(argc, argv, std::move(options));
}
