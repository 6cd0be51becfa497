// The reference of the whole-job benchmark: the file work of one run of the
// utility done in the plainest way, with nothing around it (no terminal, no
// parsing, no number conversion), in the current directory.
//
// First pass, for game numbers 1 to 255: delete the record file (absent is
// fine) and read the game data file, if there is one, in 128-byte blocks.
// Second pass, for every present game: read it again in 128-byte blocks; write
// the same bytes in 128-byte blocks to a temporary file created exclusively
// beside it and given the game file's permission bits and owner; flush it to
// the disk, close it and rename it over the game file. At the end the
// directory is flushed once.
//
// Left out, as the utility's own cost: the presence probe before every read,
// the opening of a record file before its deletion, the write permission
// checks, the signal masking around the temporary file, and the dialogue.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int blockSize = 128;
constexpr int gameCount = 255;
constexpr int maximumFileSize = 64 * 1024;  // a game file is well under a kilobyte

unsigned char fileBytes[maximumFileSize];

[[noreturn]] void fail(const std::string& what) {
    std::perror(what.c_str());
    std::exit(1);
}

std::string gameName(int number, const char* extension) {
    char name[16];
    std::snprintf(name, sizeof name, "VNT%02d.%s", number, extension);
    return name;
}

// Reads the open file in 128-byte blocks up to the first short block; returns
// the byte count.
int readBlocks(int fd, const std::string& name) {
    int size = 0;
    for (;;) {
        if (size + blockSize > maximumFileSize) fail(name + ": too large");
        ssize_t got = ::read(fd, fileBytes + size, blockSize);
        if (got < 0) fail(name);
        size += static_cast<int>(got);
        if (got < blockSize) return size;
    }
}

void writeBlocks(int fd, int size, const std::string& name) {
    for (int at = 0; at < size; at += blockSize) {
        int count = size - at < blockSize ? size - at : blockSize;
        if (::write(fd, fileBytes + at, static_cast<size_t>(count)) != count) fail(name);
    }
}

void analyse(int number) {
    std::string record = gameName(number, "REC");
    if (::unlink(record.c_str()) != 0 && errno != ENOENT) fail(record);
    std::string data = gameName(number, "DAT");
    int fd = ::open(data.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    readBlocks(fd, data);
    ::close(fd);
}

void rewrite(int number, const std::string& suffix) {
    std::string data = gameName(number, "DAT");
    int fd = ::open(data.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail(data);
    int size = readBlocks(fd, data);
    ::close(fd);

    std::string temporary = "." + data + suffix;
    int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) fail(temporary);
    if (::fchmod(out, info.st_mode & 07777) != 0) fail(temporary);
    (void)!::fchown(out, info.st_uid, info.st_gid);
    writeBlocks(out, size, temporary);
    if (::fsync(out) != 0) fail(temporary);
    if (::close(out) != 0) fail(temporary);
    if (::rename(temporary.c_str(), data.c_str()) != 0) fail(data);
}

void syncDirectory() {
    int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) fail(".");
    ::close(fd);
}

}  // namespace

int main() {
    for (int number = 1; number <= gameCount; ++number) analyse(number);
    std::string suffix = ".reference-" + std::to_string(static_cast<long>(::getpid()));
    for (int number = 1; number <= gameCount; ++number) rewrite(number, suffix);
    syncDirectory();
    return 0;
}
