// Text files on the disk: the bytes that reach the file and when, the state
// failures 102 to 105, a file's pending failure and what replaces it, and the
// failures of the system calls injected through the seam.
#include "runtime/textfile.h"
#include "tests/support/scratch_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/seam.h"
#include "runtime/numbertext.h"

namespace chronofix {
namespace {

using platform::Call;
using platform::Fault;

// Drives one TextFile through assign, open, write or transfer, and close, then compares the bytes
// on disk, the pending failure number and the count of system calls with fixed values. Text
// gathers in the file's buffer and goes out in blocks of 128 bytes, so a test can tell what is
// still held from what was written. A failure stays pending until takeFailure returns and clears
// it or a later one replaces it, so the order of checks matters. The fault hook and the call
// counts are shared between tests, and the fixture resets both.
class TextFiles : public ::testing::Test {
  protected:
    void SetUp() override { platform::resetCallCounts(); }
    void TearDown() override {
        // The hook goes first, so that the close below reaches the system and not an injected
        // fault. The mode is tested because closing a file that is not open records failure 103.
        platform::setFaultHook({});
        if (file.mode == FileMode::reading || file.mode == FileMode::writing) closeFile(file);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    void makeFile(const std::string& name, const std::string& content) const {
        std::ofstream(path(name), std::ios::binary) << content;
    }
    std::string onDisk(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Leaves the file open for writing, empty and with no failure pending. The ASSERT returns from
    // this helper alone, so after a failed open the calling test runs on, already marked as
    // failed.
    void openNew(const std::string& name) {
        assignName(file, path(name));
        openForWriting(file);
        ASSERT_EQ(takeFailure(file), 0);
    }
    // Makes one kind of system call fail and lets the others through. The hook copies both
    // arguments because it runs after this function has returned, and it stays in place until
    // another hook replaces it.
    void failCall(Call which, Fault fault) {
        platform::setFaultHook(
            [=](Call call, const char*) { return call == which ? fault : Fault::none(); });
    }
    std::uint64_t writes() const { return platform::callCounts()[Call::write]; }

    // Declared before dir and file, because members are built in this order and destroyed in
    // reverse: dir takes its path from here, and the directory outlives the other two.
    testing::ScratchDirectory scratch{"cfx-text"};
    std::string dir = scratch.path().string();
    TextFile file;
};

TEST_F(TextFiles, AnIntegerAndACharacterOnTwoLines) {
    openNew("lines");
    writeInteger(file, 5, 0);
    writeLineEnd(file);
    writeChar(file, 'T', 0);
    writeLineEnd(file);
    closeFile(file);
    EXPECT_EQ(takeFailure(file), 0);
    EXPECT_EQ(onDisk("lines"), "5\r\nT\r\n");
}

TEST_F(TextFiles, ItemsArePaddedToTheirWidthAndNeverCut) {
    struct Case {
        bool isChar;
        std::string text;
        int width;
        std::string expected;
    };
    // The width is a minimum: "T" at 3 gets two spaces in front, while "ABCD" at 2 stays whole. A
    // width of zero or below pads nothing, and an empty string at 3 still gives three spaces.
    const Case cases[] = {
        {true, "T", 0, "T"},        {true, "T", 1, "T"},          {true, "T", 3, "  T"},
        {true, "T", -4, "T"},       {false, "ABCD", 6, "  ABCD"}, {false, "ABCD", 2, "ABCD"},
        {false, "ABCD", 0, "ABCD"}, {false, "ABCD", 4, "ABCD"},   {false, "", 3, "   "},
        {false, "", 0, ""},
    };
    for (const Case& c : cases) {
        // Opening the same name again truncates it, so no case sees the bytes of the one before.
        openNew("item");
        if (c.isChar) {
            writeChar(file, static_cast<std::uint8_t>(c.text[0]), c.width);
        } else {
            writeString(file, c.text, c.width);
        }
        closeFile(file);
        EXPECT_EQ(takeFailure(file), 0);
        EXPECT_EQ(onDisk("item"), c.expected) << "'" << c.text << "' width " << c.width;
    }
}

TEST_F(TextFiles, ADiskFileGetsWholeBlocksAndTheRestAtClose) {
    openNew("blocks");
    writeString(file, std::string(130, 'x'), 0);
    writeLineEnd(file);
    // The 130 characters and CR LF make 132 bytes. The first 128 filled the buffer and went out,
    // and the last 4 wait for the close, even though a line has ended.
    EXPECT_EQ(onDisk("blocks"), std::string(128, 'x'));
    EXPECT_EQ(writes(), 1u);
    closeFile(file);
    EXPECT_EQ(onDisk("blocks"), std::string(130, 'x') + "\r\n");
    EXPECT_EQ(writes(), 2u);
}

TEST_F(TextFiles, OneWriteCallPerBlockWhateverTheStatements) {
    struct Case {
        int lines;
        int lineLength;  // without its CR LF
        std::uint64_t calls;
    };
    // The bytes decide the count: 298 + 2 = 300 gives 128, 128 and 44, so 3 calls, and 30 lines of
    // 10 give the same. A line of 126 fills one block exactly, and the close adds no empty write
    // after it. With nothing written there is no call at all.
    const Case cases[] = {{1, 298, 3}, {30, 8, 3}, {1, 126, 1}, {2, 126, 2}, {0, 0, 0}};
    for (const Case& c : cases) {
        openNew("calls");
        platform::resetCallCounts();
        for (int i = 0; i < c.lines; ++i) {
            writeString(file, std::string(static_cast<std::size_t>(c.lineLength), 'a'), 0);
            writeLineEnd(file);
        }
        closeFile(file);
        EXPECT_EQ(writes(), c.calls) << c.lines << " lines of " << c.lineLength;
        EXPECT_EQ(onDisk("calls").size(), static_cast<std::size_t>(c.lines * (c.lineLength + 2)));
    }
}

TEST_F(TextFiles, ReadingTakesBlocksOf128) {
    makeFile("source", std::string(300, 'r'));
    assignName(file, path("source"));
    openForReading(file);
    ASSERT_EQ(takeFailure(file), 0);
    // The 300 bytes come as two full blocks and a rest of 44; the final 0 is the end of the data,
    // which takes a fourth read call to find.
    const int limits[] = {128, 128, 44, 0};
    for (int expected : limits) {
        // Marks the buffer as used up, the state in which a reader would ask for the next block.
        file.position = file.limit;
        EXPECT_EQ(file.driver.transfer(file), 0);
        EXPECT_EQ(file.limit, expected);
        EXPECT_EQ(file.position, 0);
    }
    EXPECT_EQ(platform::callCounts()[Call::read], 4u);
}

// The break poll is standard input's (the console's, in a run): a long read
// of any other file looks at it once every blocksBetweenBreakPolls blocks,
// counted from the file's opening.
int pollsSeen = 0;
void countPoll(TextFile&) {
    ++pollsSeen;
}

TEST_F(TextFiles, ALongReadPollsStandardInputEveryFewBlocks) {
    const TextDriver saved = standardInput.driver;
    standardInput.driver.poll = countPoll;
    pollsSeen = 0;
    // Long enough for two polls and ten blocks more. Those ten show whether the count restarts:
    // carried into the second opening, they would bring its polls ten blocks early.
    makeFile("long", std::string(textBufferSize * (2 * blocksBetweenBreakPolls + 10), 'r'));
    for (int opening = 0; opening < 2; ++opening) {
        assignName(file, path("long"));
        openForReading(file);
        ASSERT_EQ(takeFailure(file), 0);
        for (int block = 1; block <= 2 * blocksBetweenBreakPolls + 10; ++block) {
            file.position = file.limit;
            ASSERT_EQ(file.driver.transfer(file), 0);
            // Integer division gives the polls due so far in this opening, and each earlier
            // opening has added two.
            EXPECT_EQ(pollsSeen, opening * 2 + block / blocksBetweenBreakPolls) << block;
        }
        closeFile(file);
    }
    // standardInput outlives this test, so its own driver has to be put back for those that
    // follow.
    standardInput.driver = saved;
}

TEST_F(TextFiles, OpeningForWritingTruncatesAtOnce) {
    makeFile("old", "previous content\r\n");
    openNew("old");
    // Checked while the file is still open and nothing has been written, so the old content went
    // at the opening and not at the close.
    EXPECT_EQ(onDisk("old"), "");
}

TEST_F(TextFiles, APolledOpenOfAMissingFile) {
    assignName(file, path("missing"));
    openForReading(file);
    // A missing file gives 2 and a missing directory on the way to it gives 3. The second take
    // returns 0 because the first one cleared the number.
    EXPECT_EQ(takeFailure(file), 2);
    EXPECT_EQ(takeFailure(file), 0);
    EXPECT_EQ(file.mode, FileMode::closed);
    assignName(file, path("nodir/missing"));
    openForReading(file);
    EXPECT_EQ(takeFailure(file), 3);
}

TEST_F(TextFiles, APendingFailureSurvivesASuccessfulOpen) {
    makeFile("present", "x");
    assignName(file, path("missing"));
    openForReading(file);
    assignName(file, path("present"));
    openForReading(file);
    EXPECT_EQ(file.mode, FileMode::reading);
    // The second open does its work although 2 is still pending, and its success does not clear
    // that number. A caller who checks only now sees the failure of the earlier open.
    EXPECT_EQ(file.failure, 2);
}

TEST_F(TextFiles, UsesInTheWrongStateStoreTheirNumbers) {
    makeFile("present", "x");
    struct Case {
        const char* what;
        FileMode start;
        void (*use)(TextFile&);
        int number;
        FileMode after;
    };
    // Opening needs a name (102), closing needs an open file (103), reading needs reading mode
    // (104) and writing needs writing mode (105). In each case the misuse leaves the mode as it
    // was.
    const Case cases[] = {
        {"open unnamed", FileMode::unnamed, openForReading, 102, FileMode::unnamed},
        {"create unnamed", FileMode::unnamed, openForWriting, 102, FileMode::unnamed},
        {"close unnamed", FileMode::unnamed, closeFile, 103, FileMode::unnamed},
        {"close closed", FileMode::closed, closeFile, 103, FileMode::closed},
        {"write to closed", FileMode::closed, [](TextFile& f) { writeChar(f, 'a', 0); }, 105,
         FileMode::closed},
        {"write to reading", FileMode::reading, [](TextFile& f) { writeString(f, "a", 0); }, 105,
         FileMode::reading},
        {"line end to reading", FileMode::reading, writeLineEnd, 105, FileMode::reading},
        {"read from writing", FileMode::writing,
         [](TextFile& f) { itemEntry(f, FileMode::reading); }, 104, FileMode::writing},
        {"read from closed", FileMode::closed, [](TextFile& f) { itemEntry(f, FileMode::reading); },
         104, FileMode::closed},
    };
    for (const Case& c : cases) {
        // Starts from a file with no name; the steps below then lead it to the wanted state by
        // real calls. The previous case has closed its file by now, so no open handle is
        // overwritten.
        file = TextFile{};
        if (c.start != FileMode::unnamed) assignName(file, path("present"));
        if (c.start == FileMode::reading) openForReading(file);
        if (c.start == FileMode::writing) openForWriting(file);
        ASSERT_EQ(takeFailure(file), 0) << c.what;
        c.use(file);
        EXPECT_EQ(takeFailure(file), c.number) << c.what;
        EXPECT_EQ(file.mode, c.after) << c.what;
        if (c.after == FileMode::reading || c.after == FileMode::writing) closeFile(file);
    }
}

TEST_F(TextFiles, WhileAFailureIsPendingWritesDoNothing) {
    openNew("quiet");
    recordFailure(file, 106);
    // 200 characters would overfill the buffer and force a write, so both the position of 0 and
    // the empty file show that the item was dropped whole.
    writeString(file, std::string(200, 'q'), 0);
    writeChar(file, 'c', 5);
    writeLineEnd(file);
    EXPECT_EQ(file.position, 0);
    // Closing is not held back by the pending failure: it runs, and its success leaves 106 in
    // place.
    closeFile(file);
    EXPECT_EQ(onDisk("quiet"), "");
    EXPECT_EQ(file.failure, 106);
}

TEST_F(TextFiles, ALaterOpenOrCloseFailureReplacesThePendingOne) {
    makeFile("present", "x");
    recordFailure(file, 105);
    assignName(file, path("present"));
    openForReading(file);
    EXPECT_EQ(file.failure, 105) << "a successful open replaces nothing";
    closeFile(file);
    EXPECT_EQ(file.failure, 105) << "nor a successful close";
    assignName(file, path("missing"));
    openForReading(file);
    EXPECT_EQ(file.failure, 2);
    // The failed open left the file closed, so this close is itself a misuse and its 103 takes the
    // place of 2.
    closeFile(file);
    EXPECT_EQ(file.failure, 103);
}

TEST_F(TextFiles, AFailedTransferStoresItsNumberAndTheItemGoesOn) {
    struct Case {
        const char* what;
        Fault fault;
        int number;
    };
    // On a disk file, a write that takes only part of the block counts as a full disk, 101, just
    // like ENOSPC. EIO has its own number, 160.
    const Case cases[] = {
        {"full disk", Fault::fail(ENOSPC), 101},
        {"short write", Fault::partialWrite(), 101},
        {"write fault", Fault::fail(EIO), 160},
    };
    for (const Case& c : cases) {
        openNew("fail");
        EXPECT_FALSE(file.lostOutput) << "a new opening has lost nothing yet";
        failCall(Call::write, c.fault);
        writeString(file, std::string(130, 'f'), 0);
        EXPECT_EQ(file.failure, c.number) << c.what;
        // The first 128 characters fill the buffer and their transfer fails, but the buffer is
        // emptied all the same, and the remaining 130 - 128 = 2 are stored. A pending failure
        // stops the next item, not the one under way.
        EXPECT_EQ(file.position, 2) << c.what << ": the rest of the item is stored";
        EXPECT_TRUE(file.lostOutput) << c.what;
        writeChar(file, 'g', 0);
        EXPECT_EQ(file.position, 2) << c.what << ": the next item does nothing";
        platform::setFaultHook({});
        closeFile(file);
        EXPECT_EQ(file.mode, FileMode::closed);
        // The close runs without a fault and still does not hide the earlier loss, which a caller
        // can learn of after closing.
        EXPECT_EQ(takeFailure(file), c.number) << c.what;
    }
}

TEST_F(TextFiles, AFailingCloseReplacesAFailingWriteAndStillCloses) {
    openNew("both");
    // Three characters stay in the buffer, so both the write and the close call happen inside
    // closeFile: 101 is recorded first, then replaced by 160.
    writeString(file, "abc", 0);
    platform::setFaultHook([](Call call, const char*) {
        if (call == Call::write) return Fault::fail(ENOSPC);
        if (call == Call::close) return Fault::fail(EIO);
        return Fault::none();
    });
    platform::Handle handle = file.handle;
    closeFile(file);
    platform::setFaultHook({});
    EXPECT_EQ(takeFailure(file), 160);
    EXPECT_EQ(file.mode, FileMode::closed);
    ::close(handle);  // the injected fault kept the real handle open
}

TEST_F(TextFiles, AFailedReadLooksLikeTheEndOfTheData) {
    makeFile("bad", "data");
    assignName(file, path("bad"));
    openForReading(file);
    failCall(Call::read, Fault::fail(EIO));
    // Leftover values that a failed read must overwrite; otherwise a reader would take old buffer
    // bytes for fresh data.
    file.limit = 7;
    file.position = 3;
    EXPECT_EQ(file.driver.transfer(file), 161);
    EXPECT_EQ(file.limit, 0);
    EXPECT_EQ(file.position, 0);
}

TEST_F(TextFiles, AFailedOpenLeavesTheFileClosed) {
    makeFile("present", "x");
    // The fault strikes the create call itself, so nothing is truncated and the old content
    // survives.
    failCall(Call::create, Fault::fail(EROFS));
    assignName(file, path("present"));
    openForWriting(file);
    EXPECT_EQ(takeFailure(file), 5);
    EXPECT_EQ(file.mode, FileMode::closed);
    EXPECT_EQ(onDisk("present"), "x");
}

TEST_F(TextFiles, OpeningAnOpenFileFirstClosesItWritingOutItsBuffer) {
    openNew("again");
    writeString(file, "kept", 0);
    openForReading(file);
    EXPECT_EQ(takeFailure(file), 0);
    EXPECT_EQ(file.mode, FileMode::reading);
    // Reads back through the same variable what the implied close wrote, which shows that the
    // output reached the disk before the buffer was used for reading.
    EXPECT_EQ(file.driver.transfer(file), 0);
    EXPECT_EQ(std::string(file.buffer.begin(), file.buffer.begin() + file.limit), "kept");
}

TEST_F(TextFiles, ACharacterDeviceGetsItsOutputAtTheEndOfEachStatement) {
    assignName(file, "/dev/null");
    openForWriting(file);
    ASSERT_EQ(takeFailure(file), 0);
    writeString(file, "prompt: ", 0);
    EXPECT_EQ(writes(), 0u) << "an item alone passes nothing on";
    endStatement(file);
    EXPECT_EQ(writes(), 1u);
    writeString(file, "line", 0);
    writeLineEnd(file);
    // The line end passes the text on by itself, without a call to endStatement.
    EXPECT_EQ(writes(), 2u);
    writeString(file, "cut short", 0);
    recordFailure(file, 2);  // as if the statement's own item had failed
    writeLineEnd(file);
    endStatement(file);
    EXPECT_EQ(writes(), 2u) << "no flush while a failure is pending";
    (void)takeFailure(file);
    // The same short write that gives 101 on a disk file is accepted here.
    failCall(Call::write, Fault::partialWrite());
    writeString(file, "cut", 0);
    endStatement(file);
    EXPECT_EQ(file.failure, 0) << "a short write to a device is no failure";
}

TEST_F(TextFiles, AssignedNamesAreCutTo79Characters) {
    assignName(file, std::string(100, 'n'));
    EXPECT_EQ(file.name, std::string(79, 'n'));
    EXPECT_EQ(file.mode, FileMode::closed);
}

TEST_F(TextFiles, TheStandardFilesUseTheProcessHandlesAndKeepThem) {
    openStandardFiles();
    EXPECT_EQ(takeFailure(standardInput), 0);
    EXPECT_EQ(takeFailure(standardOutput), 0);
    EXPECT_EQ(standardInput.name, "");
    EXPECT_EQ(standardInput.mode, FileMode::reading);
    EXPECT_EQ(standardInput.handle, platform::standardInputHandle);
    EXPECT_EQ(standardOutput.mode, FileMode::writing);
    EXPECT_EQ(standardOutput.handle, platform::standardOutputHandle);
    closeFile(standardInput);
    closeFile(standardOutput);
    EXPECT_EQ(takeFailure(standardInput), 0);
    EXPECT_EQ(takeFailure(standardOutput), 0);
    // Closing the standard files makes no close call, and fcntl, which returns -1 for a closed
    // descriptor, confirms that 0 and 1 are still open for the rest of the process.
    EXPECT_EQ(platform::callCounts()[Call::close], 0u);
    EXPECT_NE(::fcntl(0, F_GETFD), -1);
    EXPECT_NE(::fcntl(1, F_GETFD), -1);
}

}  // namespace
}  // namespace chronofix
