// What a run left in a directory, to compare with what was there before.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace chronofix::testing {

// Every entry by name but the lock file, which a run leaves by design: a
// regular file as its bytes, a symbolic link as "-> " and its target,
// anything else as "(not a file)".
std::map<std::string, std::string> directorySnapshot(const std::filesystem::path& directory);

}  // namespace chronofix::testing
