// Runs a program as a script or a boot job would: in a session of its own
// (no terminal to open), in a given directory, with standard input from
// /dev/null, and gives back its exit code and what it wrote on standard
// output and standard error.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace chronofix::testing {

struct DetachedOutcome {
    int code = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

DetachedOutcome runDetached(
    const std::string& program, const std::vector<std::string>& arguments,
    const std::filesystem::path& directory,
    const std::vector<std::pair<std::string, std::string>>& environment = {});

}  // namespace chronofix::testing
