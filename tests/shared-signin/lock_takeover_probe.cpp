// Takes the device lock over from holders that died, again and again, beside other copies of
// itself, and prints "overlaps N": how often it found another holder inside the lock.
//   lock_takeover_probe DIR ROUNDS
// Every holder leaves its lock file behind, made stale, as a program that died would; so
// every acquisition is a takeover that all the other copies contend for.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shared-signin/device_lock.hpp"

namespace ss = shared_signin;

// A slow file system: removing a lock file takes 5 ms. It widens the moment between a
// waiter's stale test and its removal, where a second waiter can still meet the old file.
extern "C" int unlinkat(int dir, const char* path, int flags) {
    if (std::string_view(path).ends_with("device.lock")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return static_cast<int>(::syscall(SYS_unlinkat, dir, path, flags));
}

extern "C" int unlink(const char* path) { return unlinkat(AT_FDCWD, path, 0); }

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: lock_takeover_probe DIR ROUNDS\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    const int rounds = std::stoi(argv[2]);
    const std::string inside = dir + "/inside";
    const std::string lock_file = dir + "/device.lock";
    // Guards of the locks left behind: never released, never destroyed.
    static auto* const left_behind = new std::vector<ss::DeviceLock>();
    int overlaps = 0;
    for (int i = 0; i < rounds; ++i) {
        auto lock = ss::acquire_device_lock(dir, std::chrono::seconds(30));
        if (!lock) {
            std::puts("busy");
            return 1;
        }
        const int fd = ::open(inside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            ++overlaps;
        } else {
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ::syscall(SYS_unlinkat, AT_FDCWD, inside.c_str(), 0);
        }
        const std::time_t long_ago = std::time(nullptr) - 60;
        const timespec times[2] = {{long_ago, 0}, {long_ago, 0}};
        ::utimensat(AT_FDCWD, lock_file.c_str(), times, 0);
        left_behind->push_back(std::move(*lock));
    }
    std::printf("overlaps %d\n", overlaps);
    std::fflush(stdout);
    return 0;
}
