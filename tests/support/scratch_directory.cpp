/*
 * Makes uniquely named temporary directories and switches the process-wide current directory for a
 * scope.
 */
#include "tests/support/scratch_directory.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace chronofix::testing {

namespace fs = std::filesystem;

ScratchDirectory::ScratchDirectory(std::string_view prefix) {
    std::error_code error;
    fs::path top = fs::temp_directory_path(error);
    if (error) top = "/tmp";
    std::string pattern = (top / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so `pattern` then holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror(pattern.c_str());
        std::abort();  // nothing a test could check would mean anything without it
    }
    path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code error;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, error);
}

InDirectory::InDirectory(const fs::path& directory) : before_(fs::current_path()) {
    fs::current_path(directory);
}

InDirectory::~InDirectory() {
    std::error_code error;
    // Nested instances must end in reverse order to restore the first directory.
    fs::current_path(before_, error);
}

}  // namespace chronofix::testing
