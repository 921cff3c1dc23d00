#include "platform/shell/data_folder.hpp"

#include <glib.h>

#include <cstdlib>

namespace platform::shell {

std::string data_folder_for(std::string_view identifier) {
    std::string home;
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home && data_home[0] == '/') {
        home = data_home;
    } else {
        const char* user_home = std::getenv("HOME");
        home = (user_home && user_home[0] != '\0') ? user_home : g_get_home_dir();
        home += "/.local/share";
    }
    if (home.back() != '/') home += '/';
    home += identifier;
    return home;
}

}  // namespace platform::shell
