#include "store/gamesource.h"

#include <cerrno>
#include <string>
#include <utility>

#include "platform/directory.h"
#include "runtime/runstop.h"
#include "runtime/stops.h"
#include "runtime/textfile.h"
#include "store/refusals.h"

namespace chronofix {

// The reader's driver.

namespace {

// The handle is the source's: closing the text file leaves it open.
int leaveOpen(TextFile& file) {
    file.handle = platform::noHandle;
    return 0;
}

platform::FoundFile& gameOf(TextFile& file) {
    return *static_cast<platform::FoundFile*>(file.context);
}

// From where the tally stands: a game kept open since the analysis pass is
// read again from its start through the same handle.
int tallyingRead(TextFile& file) {
    const int result = diskReadAt(file, gameOf(file).read.size);
    if (result == 0)
        gameOf(file).noteRead(file.buffer.data(), static_cast<std::size_t>(file.limit));
    return result;
}

int sourceOpen(TextFile& file) {
    file.driver.transfer = tallyingRead;
    file.driver.flush = nullptr;
    file.driver.close = leaveOpen;
    return 0;
}

}  // namespace

void readFrom(TextFile& file, platform::FoundFile& game) {
    assignName(file, game.name);
    file.handle = game.file;
    file.context = &game;
    file.driver.open = sourceOpen;
    openForReading(file);
}

// The writer's driver.

namespace {

transaction::Update& updateOf(TextFile& file) {
    return *static_cast<transaction::Update*>(file.context);
}

int failureOf(const platform::SystemError& failure, const TextFile& file) {
    if (!failure) return 0;
    return noteRefusal(failure, file.name);
}

// The bytes go to the journal's checksum as they go to the disk.
int replacingWrite(TextFile& file) {
    updateOf(file).noteWritten(file.handle, file.buffer.data(),
                               static_cast<std::size_t>(file.position));
    return diskWrite(file);
}

// The failure that lost bytes is already recorded; the original stays.
int stagingClose(TextFile& file) {
    platform::Handle handle = file.handle;
    file.handle = platform::noHandle;
    if (file.lostOutput) {
        updateOf(file).abandon(handle);
        return 0;
    }
    return failureOf(updateOf(file).finish(handle), file);
}

// The staging has begun: a disk file, whole blocks as the buffer fills, the
// rest at the close.
int stagingOpen(TextFile& file) {
    file.driver.transfer = replacingWrite;
    file.driver.flush = nullptr;
    file.driver.close = stagingClose;
    return 0;
}

// The staging could not begin: the open fails with what it recorded.
int refusedOpen(TextFile& file) {
    return takeFailure(file);
}

}  // namespace

// The staging begins here, where the source is at hand (the driver's calls
// carry only the file).
void assignReplacing(TextFile& file, std::string_view name, platform::FoundFile& game,
                     transaction::Update& update) {
    assignName(file, name);
    file.context = &update;
    platform::SystemError failure = update.stage(game, file.handle);
    // The lock of the directory a link leads to: said here, where the failure
    // is known, not only as the file's number.
    if (failure.call == platform::Call::lock) {
        explainFailure([&] { stopOnFailure(failure); },
                       [&](const RunEnd&) {
                           return stderrLine::linkedDirectoryNotLocked(
                               name, platform::directoryErrorText(failure.error),
                               failure.error == platform::oddLockFile,
                               failure.error == EWOULDBLOCK);
                       });
    }
    recordFailure(file, failureOf(failure, file));
    file.driver.open = failure ? refusedOpen : stagingOpen;
}

}  // namespace chronofix
