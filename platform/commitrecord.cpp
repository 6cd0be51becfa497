/*
 * Keeps a text record in the current directory that pairs temporary files with games, each with a
 * size and a checksum. Writing builds the whole text first, then makes the file and its name
 * durable before reporting success. Reading has two steps: readCommitRecord only fetches the
 * bytes, and readCommitRecordText decides whether they form a complete record. A closing line with
 * the entry count and a checksum of everything before it lets a cut or altered text be told from a
 * whole one.
 */
#include "platform/commitrecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <sstream>

#include "platform/durability.h"
#include "platform/regular.h"
#include "platform/syscall.h"

namespace chronofix::platform {

namespace {

// The line end belongs to the match, so a first line ending in 10 is not taken for this one. The
// entries start right after it.
constexpr std::string_view firstLine = "chronofix commit record 1\n";

// Sixteen digits hold the largest value. to_chars adds no terminator, so the string is built from
// the two pointers; 255 gives "ff", without prefix or padding.
std::string hex(std::uint64_t value) {
    char digits[17];
    auto [end, ignored] = std::to_chars(digits, digits + sizeof digits, value, 16);
    return {digits, end};
}

// The whole text must be the number: "12x" stops early and is refused, as are an empty text and a
// value too large for 64 bits. `value` counts only when this returns true.
bool numberFrom(const std::string& text, int base, std::uint64_t& value) {
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value, base);
    return error == std::errc{} && stop == end && !text.empty();
}

std::uint64_t checksumOf(std::string_view text) {
    Checksum sum;
    sum.add(text.data(), text.size());
    return sum.value();
}

// Names never hold a tab or a line end: they are game names and names made
// from them.
bool entryFrom(const std::string& line, CommitEntry& entry) {
    std::istringstream fields(line);
    std::string size;
    std::string checksum;
    // The last getline takes the rest of the line, so a fifth field ends up in the checksum text,
    // where its tab makes numberFrom refuse it.
    if (!std::getline(fields, entry.temporary, '\t') || !std::getline(fields, entry.game, '\t') ||
        !std::getline(fields, size, '\t') || !std::getline(fields, checksum))
        return false;
    return !entry.temporary.empty() && !entry.game.empty() && numberFrom(size, 10, entry.size) &&
           numberFrom(checksum, 16, entry.checksum);
}

template <typename Syscall>
CallResult callOn(Call call, Syscall syscall) {
    return systemCall(call, commitRecordName, [&](Fault) { return static_cast<long>(syscall()); });
}

SystemError writeAndFlush(Handle fd, const std::string& text) {
    if (SystemError failure = writeAll(fd, text.data(), text.size(), commitRecordName))
        return failure;
    return flushData(fd, commitRecordName);
}

}  // namespace

SystemError writeCommitRecord(const std::vector<CommitEntry>& entries) {
    CallResult created = callOn(Call::create, [] {
        // With O_EXCL a record left from before makes the create fail, and the return below leaves
        // it untouched.
        return ::open(commitRecordName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    });
    if (created.failure) return created.failure;
    auto fd = static_cast<Handle>(created.value);
    SystemError failure = writeAndFlush(fd, commitRecordText(entries));
    SystemError closed = closeHandle(fd);
    if (!failure) failure = closed;
    // The directory is flushed last, once the contents are flushed and the file closed, so that
    // success means the name will last too.
    if (!failure) failure = flushDirectory(currentDirectory, ".");
    // Past the create the file is this call's own, so it may be removed; the first failure is
    // still the one returned.
    if (failure) (void)removeCommitRecord();
    return failure;
}

SystemError removeCommitRecord() {
    return callOn(Call::unlink, [] { return ::unlink(commitRecordName); }).failure;
}

SystemError readCommitRecord(bool& found, std::string& text) {
    found = false;
    text.clear();
    // Looked up first, which takes no handle: a run short of handles fails
    // where it needs one, not here.
    struct stat info {};
    CallResult looked = callOn(Call::lookup, [&] {
        return ::fstatat(AT_FDCWD, commitRecordName, &info, AT_SYMLINK_NOFOLLOW);
    });
    // Only a missing name ends here. Any other lookup failure is passed over, and the open below
    // decides.
    if (looked.failure.error == ENOENT) return {};
    CallResult opened = callOn(Call::openRead, [] {
        return ::open(commitRecordName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    });
    if (opened.failure.error == ENOENT) return {};
    if (opened.failure) return opened.failure;
    // Set before the reading, so a failed read returns with `found` true and perhaps part of the
    // text: the failure has to be checked first.
    found = true;
    auto fd = static_cast<Handle>(opened.value);
    SystemError failure = readToTheEnd(fd, [&](const std::uint8_t* bytes, std::size_t count) {
        text.append(reinterpret_cast<const char*>(bytes), count);
    });
    SystemError closed = closeHandle(fd);
    return failure ? failure : closed;
}

// Carries on from the value so far, so adding "ab" gives the same sum as adding "a" and then "b".
// The product wraps at 64 bits. Changing the order of the two steps would make records already
// written fail their check.
void Checksum::add(const void* bytes, std::size_t count) {
    const auto* b = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < count; ++i) {
        value_ ^= b[i];
        value_ *= 1099511628211ULL;
    }
}

std::string commitRecordText(const std::vector<CommitEntry>& entries) {
    std::string text(firstLine);
    for (const CommitEntry& e : entries) {
        text += e.temporary + '\t' + e.game + '\t' + std::to_string(e.size) + '\t' +
                hex(e.checksum) + '\n';
    }
    // The right side is worked out before it is appended, so the checksum covers the first line
    // and the entries but not this closing line.
    text += "end\t" + std::to_string(entries.size()) + '\t' + hex(checksumOf(text)) + '\n';
    return text;
}

bool readCommitRecordText(const std::string& text, std::vector<CommitEntry>& entries) {
    entries.clear();
    if (!text.starts_with(firstLine) || !text.ends_with('\n')) return false;
    // Starts before the final line end to find the one that precedes the closing line. In
    // "A\nend\n", 6 bytes, the search from index 4 stops at 1, so the closing line starts at 2 and
    // is "end". A text of the first line alone finds none and is refused.
    std::size_t lastStart = text.rfind('\n', text.size() - 2);
    if (lastStart == std::string::npos) return false;
    ++lastStart;
    std::string last = text.substr(lastStart, text.size() - lastStart - 1);
    std::istringstream fields(last);
    std::string word;
    std::string count;
    std::string checksum;
    std::uint64_t n = 0;
    std::uint64_t sum = 0;
    // The sum is taken over the same bytes as in commitRecordText, all that stands before the
    // closing line.
    if (!std::getline(fields, word, '\t') || word != "end" || !std::getline(fields, count, '\t') ||
        !std::getline(fields, checksum) || !numberFrom(count, 10, n) ||
        !numberFrom(checksum, 16, sum) ||
        sum != checksumOf(std::string_view(text).substr(0, lastStart)))
        return false;
    std::istringstream lines(text.substr(firstLine.size(), lastStart - firstLine.size()));
    std::vector<CommitEntry> read;
    for (std::string line; std::getline(lines, line);) {
        CommitEntry entry;
        if (!entryFrom(line, entry)) return false;
        read.push_back(entry);
    }
    if (read.size() != n) return false;
    // Handed over only after every check has passed, so a false return leaves `entries` empty,
    // never half filled.
    entries = std::move(read);
    return true;
}

}  // namespace chronofix::platform
