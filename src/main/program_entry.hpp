#pragma once
// The entries of the program's two private libraries, each the one symbol its library
// exports. The program's front (main.cpp) loads the switch run's library when a sign-in
// switch is given, else the window program's, and calls its entry. Main thread.

namespace tavlo {
using ProgramEntry = void(int argc, char** argv, const char* program_folder);
inline constexpr char switches_entry_name[] = "tavlo_switches_main";
inline constexpr char window_entry_name[] = "tavlo_window_main";
}  // namespace tavlo

// Neither returns; `program_folder` is the folder of the program's own file.
// Configuration record, then the switch hook, which answers and ends the process.
extern "C" [[noreturn]] __attribute__((visibility("default"))) void tavlo_switches_main(
    int argc, char** argv, const char* program_folder);
// The whole start-up (shell_main), with the web process extension from its place beside the
// program.
extern "C" [[noreturn]] __attribute__((visibility("default"))) void tavlo_window_main(
    int argc, char** argv, const char* program_folder);
