// Disk file services through the fault seam: the errno, call and failure
// number of real and injected errors, the retry rule for interrupted calls,
// short writes, and the read-only rule for deleting.
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/directory.h"
#include "platform/primitives.h"
#include "platform/regular.h"
#include "platform/seam.h"
#include "tests/support/delete_path.h"
#include "tests/support/scratch_directory.h"

namespace chronofix::platform {
namespace {

int numberOf(const SystemError& failure) {
    return failureNumberOf(failure);
}

class Files : public ::testing::Test {
  protected:
    void SetUp() override { resetCallCounts(); }
    void TearDown() override { setFaultHook({}); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    void makeFile(const std::string& name, const std::string& content) const {
        std::ofstream(path(name), std::ios::binary) << content;
    }
    std::string contentOf(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    chronofix::testing::ScratchDirectory scratch{"cfx-files"};
    std::string dir = scratch.path().string();
};

TEST_F(Files, NamesThatAreNotThereGiveFileOrPathNotFound) {
    makeFile("plain", "x");
    struct Case {
        const char* name;
        int open;
        int remove;
    };
    const Case cases[] = {
        {"missing", 2, 2},
        {"nodir/missing", 3, 3},
        {"plain/below", 3, 3},  // a file where a directory should be
    };
    for (const Case& c : cases) {
        Handle h = noHandle;
        EXPECT_EQ(numberOf(openExisting(path(c.name), h)), c.open) << c.name;
        EXPECT_EQ(h, noHandle) << c.name;
        Freeing freeing{handleCeiling()};
        EXPECT_EQ(numberOf(chronofix::testing::deletePath(path(c.name), freeing)), c.remove)
            << c.name;
    }
    Handle h = noHandle;
    EXPECT_EQ(numberOf(createOrTruncate(path("nodir/new"), h)), 3);
    EXPECT_EQ(numberOf(openExisting(dir, h)), 5);  // a directory is no file to read
    EXPECT_EQ(h, noHandle);
}

// Telling a missing file from a missing directory takes one status call of
// the directory, made when the look-up of the name fails and seen by the
// seam; a name without a directory needs none, and a directory that cannot be
// opened on the way tells it by itself.
TEST_F(Files, AMissingFileIsToldFromAMissingDirectoryByAtMostOneStatusCall) {
    struct Case {
        std::string name;
        bool directoryMissing;
        Call failed;
        std::uint64_t statusCalls;
    };
    const Case cases[] = {
        {path("missing"), false, Call::lookup, 1},
        {path("nodir/missing"), true, Call::openDirectory, 0},
        {"cfx-no-such-file-here", false, Call::lookup, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> statusPaths;
        setFaultHook([&](Call call, const char* about) {
            if (call == Call::status) statusPaths.push_back(about != nullptr ? about : "");
            return Fault::none();
        });
        Handle h = noHandle;
        SystemError failure = openExisting(c.name, h);
        EXPECT_EQ(failure.error, ENOENT) << c.name;
        EXPECT_EQ(failure.call, c.failed) << c.name;
        EXPECT_EQ(failure.directoryMissing, c.directoryMissing) << c.name;
        ASSERT_EQ(statusPaths.size(), c.statusCalls) << c.name;
        if (c.statusCalls == 1) {
            EXPECT_EQ(statusPaths[0], splitPath(c.name).directory) << c.name;
        }
        // The number comes from the failure alone: asking twice makes no call.
        EXPECT_EQ(numberOf(failure), numberOf(failure));
        EXPECT_EQ(statusPaths.size(), c.statusCalls) << c.name;
    }
}

// A named pipe with no writer would hold an open for reading for ever; the
// alarm ends a child that waits.
// A found file owns the file's handle and the directory's (a name with a
// slash opens its directory): they go with it, a move hands them on, and a
// move into a found file lets go of what it held.
TEST_F(Files, AFoundFileClosesItsHandlesWhenItGoes) {
    makeFile("A.DAT", "a");
    makeFile("B.DAT", "b");
    auto isOpen = [](Handle h) { return h >= 0 && ::fcntl(h, F_GETFD) != -1; };
    Handle file = noHandle;
    Handle directory = noHandle;
    {
        FoundFile found;
        ASSERT_FALSE(openRegular(path("A.DAT"), found));
        file = found.file;
        directory = found.directory;
        ASSERT_TRUE(isOpen(file));
        ASSERT_TRUE(isOpen(directory));
        FoundFile moved = std::move(found);
        EXPECT_EQ(found.file, noHandle);
        EXPECT_EQ(found.directory, currentDirectory);
        EXPECT_EQ(moved.file, file);
        EXPECT_TRUE(isOpen(file));
        FoundFile other;
        ASSERT_FALSE(openRegular(path("B.DAT"), other));
        const Handle otherFile = other.file;
        other = std::move(moved);
        EXPECT_FALSE(isOpen(otherFile)) << "the file it held was let go of";
        EXPECT_EQ(other.file, file);
        EXPECT_TRUE(isOpen(file));
    }
    EXPECT_FALSE(isOpen(file));
    EXPECT_FALSE(isOpen(directory));
    // release closes at once and reports the file's close.
    FoundFile found;
    ASSERT_FALSE(openRegular(path("A.DAT"), found));
    file = found.file;
    directory = found.directory;
    setFaultHook([](Call call, const char*) {
        return call == Call::close ? Fault::fail(EIO) : Fault::none();
    });
    SystemError closing = found.release();
    setFaultHook({});
    EXPECT_EQ(closing.error, EIO);
    EXPECT_EQ(closing.call, Call::close);
    EXPECT_EQ(found.file, noHandle);
    EXPECT_EQ(found.directory, currentDirectory);
    EXPECT_FALSE(found.release()) << "nothing left to close";
    // The injected failure made no close: the test gives the handles back.
    ::close(file);
    ::close(directory);
}

TEST_F(Files, NamedPipeIsRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0644), 0);
    EXPECT_EXIT(
        {
            ::alarm(5);
            Handle h = noHandle;
            int number = numberOf(openExisting(path("pipe"), h));
            ::_exit(number == 5 && h == noHandle ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A device under a file's name is no file: it is refused before it is
// opened, so /dev/zero cannot hold a read for ever, nor /dev/tty take keys.
TEST_F(Files, ADeviceIsRefusedBeforeAnyOpen) {
    for (const char* device : {"/dev/zero", "/dev/null", "/dev/tty"}) {
        if (::access(device, F_OK) != 0) continue;
        resetCallCounts();
        Handle h = noHandle;
        SystemError failure = openExisting(device, h);
        EXPECT_EQ(numberOf(failure), 5) << device;
        EXPECT_EQ(failure.refusal, Refusal::notRegular) << device;
        EXPECT_EQ(h, noHandle) << device;
        EXPECT_EQ(callCounts()[Call::openRead], 0u) << device;
    }
}

TEST_F(Files, InjectedErrorsFailTheCallWithoutMakingIt) {
    makeFile("old", "keep");
    struct Case {
        Call call;
        int err;
        int number;
    };
    const Case cases[] = {
        {Call::create, EACCES, 5},   {Call::unlink, EPERM, 5}, {Call::access, EROFS, 5},
        {Call::write, ENOSPC, 101},  {Call::read, EIO, 161},   {Call::write, EIO, 160},
        {Call::openRead, EMFILE, 4}, {Call::close, EIO, 160},
    };
    for (const Case& c : cases) {
        setFaultHook([&](Call call, const char*) {
            return call == c.call ? Fault::fail(c.err) : Fault::none();
        });
        Handle h = noHandle;
        SystemError failure;
        switch (c.call) {
            case Call::create:
                failure = createOrTruncate(path("old"), h);
                break;
            case Call::unlink:
            case Call::access: {
                Freeing freeing{handleCeiling()};
                failure = chronofix::testing::deletePath(path("old"), freeing);
                break;
            }
            case Call::openRead:
                failure = openExisting(path("old"), h);
                break;
            case Call::read: {
                ASSERT_FALSE(openExisting(path("old"), h));
                std::uint8_t buffer[8];
                int got = -1;
                failure = readBlock(h, buffer, 8, got);
                EXPECT_EQ(got, 0);
                break;
            }
            case Call::write: {
                ASSERT_EQ(::truncate(path("old").c_str(), 0), 0);
                h = ::open(path("old").c_str(), O_WRONLY);
                int written = -1;
                failure = writeBlock(h, reinterpret_cast<const std::uint8_t*>("abc"), 3, written);
                EXPECT_EQ(written, 0);
                EXPECT_EQ(contentOf("old"), "");
                makeFile("old", "keep");
                break;
            }
            case Call::close: {
                h = ::open(path("old").c_str(), O_RDONLY);
                failure = closeHandle(h);
                EXPECT_NE(::fcntl(h, F_GETFD), -1) << "the handle was closed after all";
                break;
            }
            default:
                break;
        }
        EXPECT_EQ(failure.error, c.err) << callName(c.call);
        EXPECT_EQ(failure.call, c.call) << callName(c.call);
        EXPECT_EQ(numberOf(failure), c.number) << callName(c.call);
        EXPECT_EQ(contentOf("old"), "keep") << callName(c.call);
        setFaultHook({});
        if (h != noHandle) ::close(h);
    }
}

TEST_F(Files, InterruptedOpenReadAndWriteAreMadeAgainButCloseIsNot) {
    makeFile("data", "0123456789");
    std::map<Call, int> interrupted;
    setFaultHook([&](Call call, const char*) {
        // Every call is interrupted once, the first time it comes.
        return interrupted[call]++ == 0 ? Fault::fail(EINTR) : Fault::none();
    });
    Handle in = noHandle;
    ASSERT_FALSE(openExisting(path("data"), in));
    std::uint8_t buffer[16];
    int got = 0;
    ASSERT_FALSE(readBlock(in, buffer, 16, got));
    EXPECT_EQ(got, 10);
    Handle out = noHandle;
    ASSERT_FALSE(createOrTruncate(path("copy"), out));
    int written = 0;
    ASSERT_FALSE(writeBlock(out, buffer, got, written));
    EXPECT_EQ(written, 10);
    // The open's look-up closed the directory it opened on the way; the next
    // close is interrupted afresh.
    const std::uint64_t closesBefore = callCounts()[Call::close];
    interrupted.erase(Call::close);
    EXPECT_FALSE(closeHandle(out));  // not made, and not asked again
    EXPECT_EQ(callCounts()[Call::close], closesBefore + 1);
    for (Call c : {Call::openRead, Call::read, Call::create, Call::write}) {
        EXPECT_EQ(callCounts()[c], 2u) << callName(c);
    }
    setFaultHook({});
    EXPECT_FALSE(closeHandle(out));
    EXPECT_FALSE(closeHandle(in));
    EXPECT_EQ(contentOf("copy"), "0123456789");
}

TEST_F(Files, AShortWriteWritesHalfAndTellsHowMuch) {
    setFaultHook([](Call call, const char*) {
        return call == Call::write ? Fault::partialWrite() : Fault::none();
    });
    Handle h = noHandle;
    ASSERT_FALSE(createOrTruncate(path("half"), h));
    int written = -1;
    EXPECT_FALSE(writeBlock(h, reinterpret_cast<const std::uint8_t*>("abcdefghij"), 10, written));
    EXPECT_EQ(written, 5);
    (void)closeHandle(h);
    EXPECT_EQ(contentOf("half"), "abcde");
}

TEST_F(Files, WritingNothingMakesNoCall) {
    Handle h = noHandle;
    ASSERT_FALSE(createOrTruncate(path("empty"), h));
    int written = -1;
    EXPECT_FALSE(writeBlock(h, nullptr, 0, written));
    EXPECT_EQ(written, 0);
    EXPECT_EQ(callCounts()[Call::write], 0u);
    (void)closeHandle(h);
}

TEST_F(Files, CreateTruncatesAnExistingFile) {
    makeFile("old", "previous content");
    Handle h = noHandle;
    ASSERT_FALSE(createOrTruncate(path("old"), h));
    EXPECT_EQ(contentOf("old"), "");
    (void)closeHandle(h);
}

TEST_F(Files, TellsACharacterDeviceFromADiskFile) {
    makeFile("disk", "");
    Handle disk = ::open(path("disk").c_str(), O_RDONLY);
    Handle device = ::open("/dev/null", O_WRONLY);
    EXPECT_FALSE(isCharacterDevice(disk));
    EXPECT_TRUE(isCharacterDevice(device));
    EXPECT_FALSE(isCharacterDevice(noHandle));
    ::close(disk);
    ::close(device);
}

// A read-only file can be opened for reading, but neither created over nor
// deleted, although its directory would let anyone unlink it. Root may write
// every file, so the child gives up root first.
TEST_F(Files, AReadOnlyFileIsReadButNotRewrittenOrDeleted) {
    makeFile("locked", "data");
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(path("locked").c_str(), 0444), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
        Handle h = noHandle;
        int read = numberOf(openExisting(path("locked"), h));
        int create = numberOf(createOrTruncate(path("locked"), h));
        Freeing freeing{handleCeiling()};
        int remove = numberOf(chronofix::testing::deletePath(path("locked"), freeing));
        ::_exit(read * 100 + create * 10 + remove);  // 0, 5, 5 -> 55
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 55);
    EXPECT_EQ(contentOf("locked"), "data");
}

// A rename that may only create its name: with anything under the name, a
// link above all, nothing moves and nothing is followed. A file system that
// cannot do it in one call (EINVAL) gets a look right before the rename.
TEST_F(Files, ARenameIfAbsentNeverReplacesAnything) {
    for (bool inOneCall : {true, false}) {
        SCOPED_TRACE(inOneCall ? "in one call" : "looked at first");
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        // Armed before each rename below: its first call is refused as by a
        // file system without the flag.
        bool armed = false;
        int refused = 0;
        setFaultHook([&](Call call, const char*) {
            if (call != Call::rename || !armed) return Fault::none();
            armed = false;
            ++refused;
            return Fault::fail(EINVAL);
        });
        makeFile("new", "staged");
        makeFile("victim", "someone's");
        std::filesystem::create_symlink(path("victim"), path("planted"));
        const Handle here = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(here, 0);
        auto renamed = [&](const char* to) {
            armed = !inOneCall;
            return renameIfAbsentAt(here, "new", to);
        };
        EXPECT_EQ(renamed("planted").error, EEXIST);
        EXPECT_EQ(renamed("victim").error, EEXIST);
        EXPECT_TRUE(std::filesystem::is_symlink(path("planted")));
        EXPECT_EQ(contentOf("victim"), "someone's");
        EXPECT_EQ(contentOf("new"), "staged");

        EXPECT_FALSE(renamed("absent"));
        EXPECT_EQ(contentOf("absent"), "staged");
        EXPECT_FALSE(std::filesystem::exists(path("new")));
        EXPECT_EQ(refused, inOneCall ? 0 : 3);
        ::close(here);
        setFaultHook({});
    }
}

}  // namespace
}  // namespace chronofix::platform
