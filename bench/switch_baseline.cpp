// The floor for the program's sign-in switches: the same steps of the start-up (the
// configuration record, then the switch hook) in an executable that links no window
// library. Time whole runs of the program and of this beside each other, e.g. with
// /usr/bin/time -v, each given the same switch and environment; exits 99 without a switch.
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "src/signin/switches.hpp"

int main(int argc, char** argv) {
    (void)tavlo::config::make_app_config(tavlo::config::embedded_assets());
    tavlo::handle_signin_switches(std::vector<std::string>(argv, argv + argc));
    return 99;
}
