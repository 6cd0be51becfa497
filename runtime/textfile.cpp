// Text files: naming, opening and closing, the entry test and the
// end-of-statement step of every statement, character output through the
// 128-byte buffer, the disk driver, and the failure number each file keeps.
#include "runtime/textfile.h"

#include "platform/files.h"
#include "runtime/stops.h"

namespace chronofix {

TextFile standardInput;
TextFile standardOutput;

namespace {

// Failure numbers of the text files themselves.

// Calls one driver operation; a driver that has none succeeds.
int callDriver(int (*operation)(TextFile&), TextFile& file) {
    return operation ? operation(file) : 0;
}

// Passes the buffer on. A file being written that fails here has lost bytes,
// which a driver replacing its file whole must know.
void transferOut(TextFile& file) {
    int result = callDriver(file.driver.transfer, file);
    if (result != 0) file.lostOutput = true;
    recordFailure(file, result);
    // A driver that left the buffer full would make the next store overrun it.
    if (file.position >= textBufferSize) file.position = 0;
}

void putChar(TextFile& file, std::uint8_t c) {
    file.buffer[static_cast<std::size_t>(file.position)] = c;
    if (++file.position >= textBufferSize) transferOut(file);
}

void putBlanks(TextFile& file, int count) {
    for (int i = 0; i < count; ++i) putChar(file, ' ');
}

// Writes the first `position` bytes; `shortIsFailure` tells a disk file (a
// short write means a full disk) from a character device.
int writeOut(TextFile& file, bool shortIsFailure) {
    int count = file.position;
    file.position = 0;
    int written = 0;
    int result = platform::failureNumberOf(
        platform::writeBlock(file.handle, file.buffer.data(), count, written));
    if (result != 0) return result;
    return shortIsFailure && written < count ? failure::diskFull : 0;
}

int deviceWrite(TextFile& file) {
    return writeOut(file, false);
}

void openIn(TextFile& file, FileMode direction) {
    if (file.mode == FileMode::reading || file.mode == FileMode::writing) {
        closeFile(file);
    } else if (file.mode == FileMode::unnamed) {
        recordFailure(file, failure::notAssigned);
        return;
    }
    file.mode = direction;
    file.position = 0;
    file.limit = 0;
    file.lostOutput = false;
    file.blocksRead = 0;
    file.bareLineFeed = false;
    int result = file.driver.open ? file.driver.open(file) : failure::notAssigned;
    if (result != 0) {
        recordFailure(file, result);
        file.mode = FileMode::closed;
    }
}

int diskOpenForReading(TextFile& file) {
    if (file.name.empty()) {
        file.handle = platform::standardInputHandle;
    } else if (int result =
                   platform::failureNumberOf(platform::openExisting(file.name, file.handle));
               result != 0) {
        return result;
    }
    file.driver.transfer = diskRead;
    file.driver.flush = nullptr;
    file.driver.close = diskClose;
    return 0;
}

int diskOpenForWriting(TextFile& file) {
    if (file.name.empty()) {
        file.handle = platform::standardOutputHandle;
    } else if (int result =
                   platform::failureNumberOf(platform::createOrTruncate(file.name, file.handle));
               result != 0) {
        return result;
    }
    // A character device gets its output at the end of every statement.
    bool device = platform::isCharacterDevice(file.handle);
    file.driver.transfer = device ? deviceWrite : diskWrite;
    file.driver.flush = device ? deviceWrite : nullptr;
    file.driver.close = diskClose;
    return 0;
}

}  // namespace

void recordFailure(TextFile& file, int number) {
    if (number != 0) file.failure = static_cast<std::uint16_t>(number);
}

std::uint16_t takeFailure(TextFile& file) {
    std::uint16_t number = file.failure;
    file.failure = 0;
    return number;
}

void assignName(TextFile& file, std::string_view name) {
    file.name = std::string(name.substr(0, maxFileNameLength));
    file.mode = FileMode::closed;
    file.position = 0;
    file.limit = 0;
    file.driver = TextDriver{diskOpen, nullptr, nullptr, nullptr, nullptr};
}

void openForReading(TextFile& file) {
    openIn(file, FileMode::reading);
}

void openForWriting(TextFile& file) {
    openIn(file, FileMode::writing);
}

void closeFile(TextFile& file) {
    if (file.mode == FileMode::writing) {
        transferOut(file);
    } else if (file.mode != FileMode::reading) {
        recordFailure(file, failure::notOpen);
        return;
    }
    recordFailure(file, callDriver(file.driver.close, file));
    file.mode = FileMode::closed;
}

bool refuseItem(TextFile& file, FileMode direction) {
    if (file.failure != 0) return false;
    if (file.mode != direction) {
        recordFailure(file, direction == FileMode::writing ? failure::notOpenForWriting
                                                           : failure::notOpenForReading);
        return false;
    }
    return true;
}

void flushStatement(TextFile& file) {
    // A file that is not open has nothing to flush (its driver may still name
    // the flush of an earlier opening, on a handle that is gone).
    bool open = file.mode == FileMode::reading || file.mode == FileMode::writing;
    if (!open || file.driver.flush == nullptr || file.failure != 0) return;
    int result = file.driver.flush(file);
    if (result != 0 && file.mode == FileMode::writing) file.lostOutput = true;
    recordFailure(file, result);
}

void writeChar(TextFile& file, std::uint8_t c, int width) {
    if (!itemEntry(file, FileMode::writing)) return;
    putBlanks(file, width - 1);
    putChar(file, c);
}

void writeString(TextFile& file, std::string_view s, int width) {
    if (!itemEntry(file, FileMode::writing)) return;
    putBlanks(file, width - static_cast<int>(s.size()));
    for (char c : s) putChar(file, static_cast<std::uint8_t>(c));
}

void writeLineEnd(TextFile& file) {
    if (itemEntry(file, FileMode::writing)) {
        putChar(file, 13);
        putChar(file, 10);
    }
    endOfStatementStep(file);
}

void endStatement(TextFile& file) {
    endOfStatementStep(file);
}

int diskOpen(TextFile& file) {
    if (file.mode == FileMode::reading) return diskOpenForReading(file);
    return diskOpenForWriting(file);
}

namespace {

void pollEveryFewBlocks(TextFile& file) {
    if (++file.blocksRead % blocksBetweenBreakPolls == 0 && standardInput.driver.poll != nullptr) {
        standardInput.driver.poll(standardInput);
    }
}

int tookBlock(TextFile& file, const platform::SystemError& failure, int got) {
    const int result = platform::failureNumberOf(failure);
    file.position = 0;
    file.limit = result == 0 ? got : 0;
    return result;
}

}  // namespace

int diskRead(TextFile& file) {
    pollEveryFewBlocks(file);
    int got = 0;
    const platform::SystemError failure =
        platform::readBlock(file.handle, file.buffer.data(), textBufferSize, got);
    return tookBlock(file, failure, got);
}

int diskReadAt(TextFile& file, std::uint64_t offset) {
    pollEveryFewBlocks(file);
    int got = 0;
    const platform::SystemError failure = platform::readBlockAt(
        file.handle, file.buffer.data(), textBufferSize, offset, file.name, got);
    return tookBlock(file, failure, got);
}

int diskWrite(TextFile& file) {
    return writeOut(file, true);
}

int diskClose(TextFile& file) {
    // The standard handles belong to the process, not to the file: a file with
    // an empty name took one of them, and 0 to 2 are never closed. Handles 3
    // and 4 are ordinary files here, so a file that opened one closes it.
    if (file.name.empty() || (file.handle >= 0 && file.handle <= 2)) return 0;
    int result = platform::failureNumberOf(platform::closeHandle(file.handle));
    file.handle = platform::noHandle;
    return result;
}

void openStandardFiles() {
    assignName(standardInput, "");
    openForReading(standardInput);
    assignName(standardOutput, "");
    openForWriting(standardOutput);
}

}  // namespace chronofix
