// Whole files as bytes, for setting up game directories and looking at what a
// run left in them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace chronofix::testing {

// The bytes of a file; "" when it cannot be read.
std::string readFile(const std::filesystem::path& path);
// Creates or empties the file and writes `bytes`; false when that failed.
bool writeFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace chronofix::testing
