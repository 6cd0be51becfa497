/*
 * Holds the process-wide state that lets many inputs run in one process: a pipe behind descriptor
 * 1, handles of the scratch and starting directories, and a set of the descriptors open at
 * startup. The setup functions fill it once, and the helpers used per input rely on it.
 * rememberOpenFiles has to come after the other setup, because closeNewFiles closes whatever the
 * set lacks, the pipe and directory handles included.
 */
#include "tests/fuzz/fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "platform/process.h"

namespace chronofix::fuzz {

namespace {

int outputPipe = -1;
std::set<int> filesAtStart;
std::string scratchDirectory;
int scratchHandle = -1;
int startHandle = -1;

void removeScratchDirectory() {
    if (scratchDirectory.empty()) return;
    std::error_code ignored;
    // With the error_code overload a failed removal is ignored instead of throwing out of an exit
    // handler.
    std::filesystem::remove_all(scratchDirectory, ignored);
}

std::set<int> openFiles() {
    std::set<int> files;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return files;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        int fd = std::atoi(entry->d_name);
        // The listing's own descriptor is closed below; if it were kept in the set, a later file
        // given the same number would escape closeNewFiles.
        if (fd != ::dirfd(dir)) files.insert(fd);
    }
    ::closedir(dir);
    return files;
}

void setNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Never destroyed: it is printed by an exit handler.
std::map<std::string, std::uint64_t>& tallies() {
    static auto* counts = new std::map<std::string, std::uint64_t>;
    return *counts;
}

void printTallies() {
    for (const auto& [outcome, count] : tallies()) {
        std::fprintf(stderr, "tally: %s %llu\n", outcome.c_str(),
                     static_cast<unsigned long long>(count));
    }
}

}  // namespace

void tally(const char* outcome) {
    // The static initializer registers the exit handler on the first call only; later calls just
    // count.
    static const bool printed = std::atexit(printTallies) == 0;
    (void)printed;
    ++tallies()[outcome];
}

void captureStandardOutput() {
    int ends[2];
    require(::pipe(ends) == 0, "a pipe for standard output");
    // This process keeps the write end open as descriptor 1, so a blocking read of the drained
    // pipe would wait forever.
    setNonBlocking(ends[0]);
    // A message that does not fit is cut rather than stopping the target.
    setNonBlocking(ends[1]);
    // The duplicate shares its status flags with ends[1], so descriptor 1 is non-blocking too.
    require(::dup2(ends[1], 1) == 1, "the pipe on standard output");
    ::close(ends[1]);
    outputPipe = ends[0];
}

std::string takeStandardOutput() {
    std::string text;
    char chunk[256];
    for (;;) {
        ssize_t n = ::read(outputPipe, chunk, sizeof chunk);
        if (n > 0) {
            text.append(chunk, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return text;
        }
    }
}

void makeScratchDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/chronofix-fuzz-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    require(::mkdtemp(name.data()) != nullptr, "a scratch directory", pattern);
    scratchDirectory = name.data();
    std::atexit(removeScratchDirectory);
    scratchHandle = ::open(scratchDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Must be opened before the first InScratchDirectory, whose destructor returns here.
    startHandle = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    require(scratchHandle >= 0 && startHandle >= 0, "handles of the directories");
}

InScratchDirectory::InScratchDirectory() {
    require(::fchdir(scratchHandle) == 0, "entering the scratch directory");
}

InScratchDirectory::~InScratchDirectory() {
    require(::fchdir(startHandle) == 0, "leaving the scratch directory");
}

std::string directoryListing() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::string listing;
    // Every name gets a trailing space: files b and a give "a b ", an empty directory gives "".
    for (const auto& name : names) listing += name + " ";
    return listing;
}

void rememberOpenFiles() {
    filesAtStart = openFiles();
}

void closeNewFiles() {
    for (int fd : openFiles()) {
        if (filesAtStart.count(fd) == 0) ::close(fd);
    }
}

void require(bool holds, std::string_view what, std::string_view detail) {
    if (holds) return;
    // The explicit length is needed because a string_view need not be null-terminated.
    std::fprintf(stderr, "property violated: %.*s\n", static_cast<int>(what.size()), what.data());
    if (!detail.empty()) {
        std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
    }
    // abort skips the exit handlers, so no tallies are printed and the scratch directory stays.
    std::abort();
}

std::string fileBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string& name, std::string_view bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check below also catches a late write error, as well as a
    // failed open.
    out.close();
    require(out.good(), "writing the input file", name);
}

}  // namespace chronofix::fuzz
