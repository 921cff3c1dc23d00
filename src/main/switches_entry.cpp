#include <cstdlib>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "src/main/program_entry.hpp"
#include "src/signin/switches.hpp"

extern "C" void tavlo_switches_main(int argc, char** argv, const char* /*program_folder*/) {
    // The start-up's order holds in a switch run too: the record first, then the switch.
    (void)tavlo::config::make_app_config(tavlo::config::embedded_assets());
    tavlo::handle_signin_switches(std::vector<std::string>(argv, argv + argc));
    std::_Exit(1);  // not reached: the front calls this only when a switch is given
}
