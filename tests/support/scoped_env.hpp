#pragma once
// Sets or unsets one environment variable of this process and restores the old state when
// the owner ends. Only while no other thread reads the environment (setenv is not safe).
#include <optional>
#include <string>

namespace test_support {

class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);  // nullopt: unset
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv();

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace test_support
