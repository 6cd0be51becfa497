#include "platform/durability.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "platform/regular.h"
#include "platform/seam.h"

namespace chronofix::platform {

namespace {

// What a file system says when it has no such flush at all.
bool cannotFlush(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ESPIPE;
}

// The barrier starts the writebacks one after the other on this thread and
// flushes them on the workers a batch at a time while the next ones start:
// started beside the creates of the update pass instead, the writebacks
// slowed the pass more than the barrier gained (doc/benchmarks.md).
constexpr std::size_t flushBatch = Workers::standardThreads;

}  // namespace

SystemError startWriteback(Handle file, const std::string& path) {
    SystemError failure = callOn(Call::syncRange, path, [&] {
                              return ::sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE);
                          }).failure;
    return cannotFlush(failure.error) ? SystemError{} : failure;
}

SystemError flushData(Handle file, const std::string& path) {
    return callOn(Call::fdatasync, path, [&] { return ::fdatasync(file); }).failure;
}

namespace {

// As systemCall does: an interruption is a call made again, seam and all.
Fault announceFlush(const FileToFlush& file) {
    Fault fault = beforeCall(Call::fsync, file.path.c_str());
    while (fault.error == EINTR) fault = beforeCall(Call::fsync, file.path.c_str());
    return fault;
}

std::function<void()> flushJob(Handle file, SystemError& failure) {
    return [file, &failure] {
        int result = 0;
        do {
            result = ::fsync(file);
        } while (result < 0 && errno == EINTR);
        if (result < 0) failure = {errno != 0 ? errno : EIO, Call::fsync};
    };
}

}  // namespace

SystemError flushEveryFile(const std::vector<FileToFlush>& files, Workers& workers,
                           std::size_t& failedAt) {
    std::vector<SystemError> outcome(files.size());
    std::vector<std::function<void()>> batch;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Started only for flushes that wait on a disk: alone, each flush
        // starts its own writeback.
        if (workers.mayUseThreads()) outcome[i] = startWriteback(files[i].file, files[i].path);
        if (outcome[i]) break;
        if (Fault fault = announceFlush(files[i]); fault.error != 0) {
            outcome[i] = {fault.error, Call::fsync};
            break;
        }
        batch.push_back(flushJob(files[i].file, outcome[i]));
        if (batch.size() < flushBatch) continue;
        workers.postAll(std::move(batch));
        batch.clear();
    }
    workers.postAll(std::move(batch));
    workers.wait();
    for (failedAt = 0; failedAt < files.size(); ++failedAt) {
        if (outcome[failedAt]) return outcome[failedAt];
    }
    return {};
}

SystemError flushDirectory(Handle directory, const std::string& path) {
    SystemError failure = callOn(Call::syncDirectory, path, [&] {
                              int fd = directory == currentDirectory
                                           ? ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                           : directory;
                              if (fd < 0) return -1;
                              int result = ::fsync(fd);
                              int err = errno;
                              if (fd != directory) ::close(fd);
                              errno = err;
                              return result;
                          }).failure;
    return cannotFlush(failure.error) ? SystemError{} : failure;
}

}  // namespace chronofix::platform
