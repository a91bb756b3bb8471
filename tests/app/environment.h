#pragma once
// The environment for a program a test starts: this process's variables, those named in `set`
// ("NAME=value") taking the place of their own and those named in `unset` left out.

#include <string>
#include <vector>

extern char** environ;

namespace orvane::app::testing {

inline std::vector<std::string> environment_with(const std::vector<std::string>& set,
                                                 const std::vector<std::string>& unset = {}) {
    std::vector<std::string> vars = set;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        std::string name = v.substr(0, v.find('='));
        bool dropped = false;
        for (const auto& s : set) dropped = dropped || s.starts_with(name + "=");
        for (const auto& u : unset) dropped = dropped || u == name;
        if (!dropped) vars.push_back(std::move(v));
    }
    return vars;
}

}  // namespace orvane::app::testing
