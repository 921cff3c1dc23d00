// A second program for the sign-in tests; prints one word per outcome on standard output.
//   hold DIR            take the device lock, print "held", keep it until standard input ends
//   count DIR N         N times under the lock: add one to the number in DIR/counter
//   read SERVICE ACCOUNT     "record USER_ID", "none" or "failure"
//   delete SERVICE ACCOUNT   "deleted" or "failure"
//   sign-out DIR        sign_out_everywhere: "present", "absent" or the status word
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "shared-signin/device_lock.hpp"
#include "shared-signin/signin_context.hpp"
#include "shared-signin/sign_out.hpp"
#include "shared-signin/vault.hpp"

namespace ss = shared_signin;

namespace {

int hold(const std::string& dir) {
    auto lock = ss::acquire_device_lock(dir, std::chrono::seconds(10));
    if (!lock) return 1;
    std::cout << "held" << std::endl;
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
    return 0;
}

int count(const std::string& dir, int times) {
    for (int i = 0; i < times; ++i) {
        auto lock = ss::acquire_device_lock(dir, std::chrono::seconds(30));
        if (!lock) return 1;
        long value = 0;
        std::ifstream(dir + "/counter") >> value;
        // A pause inside the lock widens the window in which a second holder would clash.
        usleep(2000);
        std::ofstream(dir + "/counter", std::ios::trunc) << value + 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "hold" && argc == 3) return hold(argv[2]);
    if (command == "count" && argc == 4) return count(argv[2], std::stoi(argv[3]));
    if (command == "read" && argc == 4) {
        auto record = ss::read_shared_record({argv[2], argv[3]});
        std::cout << (!record ? "failure" : *record ? "record " + (*record)->user_id : "none") << std::endl;
        return 0;
    }
    if (command == "delete" && argc == 4) {
        std::cout << (ss::vault_delete({argv[2], argv[3]}) ? "deleted" : "failure") << std::endl;
        return 0;
    }
    if (command == "sign-out" && argc == 3) {
        auto result = ss::sign_out_everywhere(ss::make_signin_context(argv[2]));
        std::cout << (!result ? result.error().word() : *result ? "present" : "absent") << std::endl;
        return 0;
    }
    std::cerr << "usage: signin_probe hold|count|read|delete|sign-out ..." << std::endl;
    return 2;
}
