// Preloaded after the name wrapper into the program's processes. The wrapper reloads its
// hosts cache through the process-wide, unlocked hsearch table, so two resolver threads
// making the first lookups at once can free it twice. One lookup on the main thread at
// load, before any resolver thread exists, loads the cache once; later lookups find it
// unchanged. Only the engine's helper processes, which resolve on threads, need it.
#include <netdb.h>

#include <cstdio>
#include <cstring>

namespace {

[[gnu::constructor]] void warm_up_resolver() {
    char name[32] = {};
    if (std::FILE* comm = std::fopen("/proc/self/comm", "r")) {
        if (std::fgets(name, sizeof name, comm) == nullptr) name[0] = '\0';
        std::fclose(comm);
    }
    if (std::strncmp(name, "WebKit", 6) != 0) return;
    addrinfo* found = nullptr;
    if (getaddrinfo(TAVLO_E2E_APP_HOST, nullptr, nullptr, &found) == 0) freeaddrinfo(found);
}

}  // namespace
