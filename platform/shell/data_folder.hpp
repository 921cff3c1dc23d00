#pragma once
// Where the web views keep cookies and site storage.
#include <string>
#include <string_view>

namespace platform::shell {

// The data home ("XDG_DATA_HOME" when set, not empty and absolute, else the home directory
// joined with ".local/share") joined with the identifier. Reads the environment.
[[nodiscard]] std::string data_folder_for(std::string_view identifier);

}  // namespace platform::shell
