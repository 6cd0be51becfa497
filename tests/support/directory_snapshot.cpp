/*
 * Maps the name of each entry in one directory, without descending into subdirectories, to a text
 * standing for its content.
 */
#include "tests/support/directory_snapshot.h"

#include "platform/directory.h"
#include "tests/support/file_bytes.h"

namespace chronofix::testing {

namespace fs = std::filesystem;

std::map<std::string, std::string> directorySnapshot(const fs::path& directory) {
    std::map<std::string, std::string> entries;
    for (const auto& e : fs::directory_iterator(directory)) {
        if (e.path().filename() == platform::lockFileName) continue;
        // Links are tested first, since is_regular_file follows them and would record the target's
        // bytes instead.
        entries[e.path().filename()] = e.is_symlink() ? "-> " + fs::read_symlink(e.path()).string()
                                       : e.is_regular_file() ? readFile(e.path())
                                                             : "(not a file)";
    }
    return entries;
}

}  // namespace chronofix::testing
