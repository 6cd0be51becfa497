/*
 * Replaces a set of files in the current directory through seam calls, and repairs a given
 * directory after a crash. writeAllOrNothing stages the new bytes under temporary names, and the
 * commit record ties each of these to its final name. That record links the two halves:
 * writeRecord writes it and recoverFromRecord reads it back through renamesListed, so both must
 * agree on its text. The order of the flushes decides what a crash can leave.
 */
#include "tests/campaign/crash_model_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <stdexcept>

#include "platform/files.h"
#include "platform/seam.h"
#include "tests/campaign/crash_explorer.h"
#include "tests/support/file_bytes.h"

namespace chronofix::crash {

namespace fs = std::filesystem;
using platform::Call;

namespace {

constexpr const char* recordEnd = "end\n";

// One call through the seam; the model has no failure to report, so any
// failure ends the test that drove it.
template <typename Syscall>
long step(Call call, const std::string& path, Syscall syscall) {
    platform::CallResult r = platform::systemCall(
        call, path.c_str(), [&](platform::Fault) { return static_cast<long>(syscall()); });
    if (r.failure)
        throw std::runtime_error(std::string(platform::callName(call)) + " " + path + ": " +
                                 std::strerror(r.failure.error));
    return r.value;
}

int createFile(const std::string& name) {
    return static_cast<int>(step(Call::create, name, [&] {
        return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    }));
}

void writeBytes(int fd, const std::string& name, const std::string& bytes) {
    if (platform::writeAll(fd, bytes.data(), bytes.size(), name.c_str()))
        throw std::runtime_error("write " + name);
}

void flushFile(int fd, const std::string& name) {
    step(Call::fsync, name, [&] { return ::fsync(fd); });
}

void closeFile(int fd) {
    step(Call::close, "", [&] { return ::close(fd); });
}

void flushDirectory() {
    step(Call::syncDirectory, ".", [] {
        int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return -1;
        int result = ::fsync(fd);
        ::close(fd);
        return result;
    });
}

void renameFile(const std::string& from, const std::string& to) {
    step(Call::rename, from, [&] { return ::rename(from.c_str(), to.c_str()); });
}

void removeFile(const std::string& name) {
    step(Call::unlink, name, [&] { return ::unlink(name.c_str()); });
}

// For A.DAT the text is ".A.DAT.chronofix-model A.DAT", a newline, then the end line. Names must
// hold no whitespace, since the reader splits on it. The flush here covers the bytes only; the
// record's own name waits for the caller's directory flush.
void writeRecord(const std::vector<NewFile>& files) {
    std::string text;
    for (const NewFile& f : files) text += modelTemporaryName(f.name) + " " + f.name + "\n";
    text += recordEnd;
    int fd = createFile(commitRecordName);
    writeBytes(fd, commitRecordName, text);
    flushFile(fd, commitRecordName);
    closeFile(fd);
}

struct Rename {
    std::string from;
    std::string to;
};

// The renames a whole record lists; none when the record is cut short.
std::vector<Rename> renamesListed(const std::string& text) {
    std::vector<Rename> renames;
    // A record without its end line was never fully flushed, so no rename had begun and the old
    // files still stand.
    if (!text.ends_with(recordEnd)) return renames;
    std::istringstream lines(text.substr(0, text.size() - std::strlen(recordEnd)));
    for (Rename r; lines >> r.from >> r.to;) renames.push_back(r);
    return renames;
}

// From ".A.DAT.chronofix-model" the search stops at 6, and the 5 characters from 1 give "A.DAT".
std::string nameBehind(const std::string& temporary) {
    std::size_t end = temporary.find(".chronofix-", 1);
    return temporary.substr(1, end - 1);
}

}  // namespace

std::string modelTemporaryName(const std::string& name) {
    return "." + name + ".chronofix-model";
}

void writeAllOrNothing(const std::vector<NewFile>& files, const PlantedFaults& faults) {
    std::vector<int> handles;
    for (const NewFile& f : files) {
        handles.push_back(createFile(modelTemporaryName(f.name)));
        writeBytes(handles.back(), modelTemporaryName(f.name), f.bytes);
    }
    if (!faults.renameBeforeFlush) {
        for (std::size_t i = 0; i < files.size(); ++i)
            flushFile(handles[i], modelTemporaryName(files[i].name));
    }
    if (!faults.recordBeforeNamesDurable) flushDirectory();
    if (!faults.noCommitRecord) writeRecord(files);
    // The record's name must be durable before the first rename, or a crash could keep some
    // renames with nothing to finish the rest.
    flushDirectory();
    for (const NewFile& f : files) renameFile(modelTemporaryName(f.name), f.name);
    // Were the record removed before this flush, a crash could lose a rename and its record
    // together.
    flushDirectory();
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The descriptor still refers to the same file after its rename, so this late flush
        // reaches the right data.
        if (faults.renameBeforeFlush) flushFile(handles[i], files[i].name);
        closeFile(handles[i]);
    }
    if (!faults.noCommitRecord) {
        removeFile(commitRecordName);
        flushDirectory();
    }
}

void recoverFromRecord(const fs::path& directory) {
    fs::path record = directory / commitRecordName;
    if (fs::exists(record)) {
        for (const Rename& r : renamesListed(testing::readFile(record))) {
            // A temporary that is gone was renamed before the crash, so skipping it lets recovery
            // resume partway.
            if (fs::exists(directory / r.from)) fs::rename(directory / r.from, directory / r.to);
        }
        fs::remove(record);
    }
    removeReplacementTemporaries(directory);
}

void trustEveryTemporary(const fs::path& directory) {
    // Names are gathered first because renaming entries during the iteration could change what it
    // visits.
    std::vector<std::string> temporaries;
    for (const auto& entry : fs::directory_iterator(directory)) {
        std::string name = entry.path().filename().string();
        if (isReplacementTemporary(name)) temporaries.push_back(name);
    }
    for (const std::string& name : temporaries)
        fs::rename(directory / name, directory / nameBehind(name));
    fs::remove(directory / commitRecordName);
}

}  // namespace chronofix::crash
