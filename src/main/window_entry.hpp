#pragma once
// The window program's entry, the one symbol its shared library exports. The program's front
// (main.cpp) loads the library and calls it when no sign-in switch is given. Main thread.

// Never returns (see shell_main). `extension_dir` is the web process extension's folder.
extern "C" [[noreturn]] __attribute__((visibility("default"))) void tavlo_window_main(int argc, char** argv,
                                                                                      const char* extension_dir);

namespace tavlo {
inline constexpr char window_entry_name[] = "tavlo_window_main";
using WindowEntry = void(int argc, char** argv, const char* extension_dir);
}  // namespace tavlo
