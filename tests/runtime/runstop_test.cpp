// The failure stop and the end of the run, each in a child process whose
// standard output is a pipe: the exact bytes written there and the exit code.
#include "runtime/runstop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "platform/cleanup.h"
#include "runtime/textfile.h"
#include "tests/support/child_outcome.h"

namespace chronofix {
namespace {

using Outcome = testing::ChildOutcome;

// Runs `body` as a run in a child with the standard files opened on its
// standard output, as the run's start-up does; the body is to end the run
// (one that returns shows as exit code 77).
Outcome inChild(const std::function<void()>& body) {
    return testing::runInChild([&body] {
        openStandardFiles();
        runToEnd([&body] {
            body();
            // No test here expects 77, so a stop that wrongly returns cannot pass for a normal end
            // with code 0.
            endRun(77);
        });
    });
}

TEST(FailureStop, WritesTheMessageAndEndsWithTheNumber) {
    struct Case {
        std::uint8_t number;
        Place place;
        const char* message;
    };
    const Case cases[] = {
        {2, {0x1A2B, 0x00FF}, "Runtime error 002 at 1A2B:00FF.\r\n"},
        {106, {0x0000, 0xBEEF}, "Runtime error 106 at 0000:BEEF.\r\n"},
        {201, {0xFFFF, 0x0001}, "Runtime error 201 at FFFF:0001.\r\n"},
        {255, {0x00C0, 0x0A0B}, "Runtime error 255 at 00C0:0A0B.\r\n"},
        {1, {0x1234, 0x5678}, "Runtime error 001 at 1234:5678.\r\n"},
    };
    for (const Case& c : cases) {
        Outcome o = inChild([&] { failureStop(c.number, c.place); });
        ASSERT_TRUE(o.exited());
        EXPECT_EQ(o.exitCode, c.number);
        EXPECT_EQ(o.output, c.message);
    }
}

// The pending text has no line end, so the expected output also shows that the message follows it
// directly, without a line break of its own.
TEST(FailureStop, PendingStandardOutputComesFirst) {
    Outcome o = inChild([] {
        writeString(standardOutput, "Latest: 3 in game 7", 0);
        failureStop(5, {0x0102, 0x0304});
    });
    EXPECT_EQ(o.exitCode, 5);
    EXPECT_EQ(o.output, "Latest: 3 in game 7Runtime error 005 at 0102:0304.\r\n");
}

TEST(FailureStop, TheNormalEndAndTheUserBreakWriteNoMessage) {
    struct Case {
        std::uint16_t code;
        int expected;
    };
    // The system keeps only the low eight bits of an exit code, so 0x1FF arrives as 0xFF = 255.
    // Ending with 255 this way stays silent, whereas a failure stop with the number 255 writes its
    // message.
    const Case cases[] = {{0, 0}, {255, 255}, {0x1FF, 255}};
    for (const Case& c : cases) {
        Outcome o = inChild([&] {
            writeString(standardOutput, "Modifications done.", 0);
            writeLineEnd(standardOutput);
            endRun(c.code);
        });
        ASSERT_TRUE(o.exited());
        EXPECT_EQ(o.exitCode, c.expected);
        EXPECT_EQ(o.output, "Modifications done.\r\n");
    }
}

// What the console's transfer does when a break is pending: it ends the run
// as a user break from inside the closing of standard output.
int breakingTransfer(TextFile& file) {
    // Done before endRun, which is relied on not to come back: the function returns an int but has
    // no return statement.
    file.position = 0;
    endRun(255);
}

// The stop starts with number 2, but closing standard output calls the transfer, which ends the
// run with 255 first. Neither the code 2 nor its message may show.
TEST(FailureStop, ABreakPendingAtTheCloseTurnsTheStopIntoAUserBreak) {
    Outcome o = inChild([] {
        // Set after inChild has opened the standard files, so this is the transfer in force when
        // the stop closes them.
        standardOutput.driver.transfer = breakingTransfer;
        failureStop(2, {0x0001, 0x0002});
    });
    ASSERT_TRUE(o.exited());
    EXPECT_EQ(o.exitCode, 255);
    EXPECT_EQ(o.output, "");
}

TEST(FailureStop, IoCheckStopsWithThePendingNumberAtItsOwnPlace) {
    // A place's offset is the source line, so this distance must be adjusted whenever lines are
    // added or removed before the call.
    const int line = __LINE__ + 4;  // the ioCheck below
    Outcome o = inChild([] {
        TextFile file;
        // Leaves a failure pending without any real file operation; the message must name the line
        // of the check, not this one.
        recordFailure(file, 3);
        ioCheck(file);
    });
    ASSERT_TRUE(o.exited());
    EXPECT_EQ(o.exitCode, 3);
    char expected[64];
    std::snprintf(expected, sizeof expected, "Runtime error 003 at %04X:%04X.\r\n",
                  segmentOf("tests/runtime/runstop_test.cpp"), line);
    EXPECT_EQ(o.output, expected);
}

TEST(FailureStop, IoCheckWithNothingPendingGoesOn) {
    Outcome o = inChild([] {
        TextFile file;
        ioCheck(file);
        // Reached only if the check returns, which is what the exit code 0 proves.
        endRun(0);
    });
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.output, "");
}

TEST(FailureStop, AFailingCallStopsWithItsOwnNumberAtItsOwnPlace) {
    struct Case {
        int call;
        int exitCode;
    };
    // Zero means the call succeeded and the run goes on; any other result becomes both the exit
    // code and the number in the message.
    const Case cases[] = {{0, 0}, {5, 5}, {160, 160}};
    for (const Case& c : cases) {
        const int line = __LINE__ + 2;  // the stopOnFailure below
        Outcome o = inChild([&] {
            stopOnFailure(c.call);
            endRun(0);
        });
        ASSERT_TRUE(o.exited());
        EXPECT_EQ(o.exitCode, c.exitCode) << c.call << " failed";
        if (c.exitCode == 0) {
            EXPECT_EQ(o.output, "");
            continue;
        }
        char expected[64];
        std::snprintf(expected, sizeof expected, "Runtime error %03d at %04X:%04X.\r\n", c.exitCode,
                      segmentOf("tests/runtime/runstop_test.cpp"), line);
        EXPECT_EQ(o.output, expected);
    }
}

TEST(FailureStop, RangeCheckStopsOutsideTheInclusiveBounds) {
    struct Case {
        std::int32_t value, low, high;
        bool stops;
    };
    // Both bounds belong to the range, and low may equal high. The full 32-bit range must never
    // stop, which a check that computes high + 1 would get wrong by overflow. -32769 cut to 16
    // bits would be 32767 and slip through, so the comparison has to use the whole value.
    const Case cases[] = {
        {1, 1, 255, false},
        {255, 1, 255, false},
        {0, 1, 255, true},
        {256, 1, 255, true},
        {-1, 0, 0, true},
        {0, 0, 0, false},
        {INT32_MIN, INT32_MIN, INT32_MAX, false},
        {-32769, -32768, 32767, true},
    };
    for (const Case& c : cases) {
        Outcome o = inChild([&] {
            rangeCheck(c.value, c.low, c.high);
            endRun(0);
        });
        EXPECT_EQ(o.exitCode, c.stops ? 201 : 0) << c.value << " in " << c.low << ".." << c.high;
        EXPECT_EQ(o.output.starts_with("Runtime error 201 at "), c.stops) << c.value;
    }
}

TEST(FailureStop, EveryCheckSiteShowsItsOwnPlace) {
    // The two calls must stay on separate lines: number and file are the same, so only the line
    // tells their messages apart.
    Outcome first = inChild([] { rangeCheck(0, 1, 2); });
    Outcome second = inChild([] { rangeCheck(0, 1, 2); });
    ASSERT_EQ(first.exitCode, 201);
    ASSERT_EQ(second.exitCode, 201);
    EXPECT_NE(first.output, second.output);
}

TEST(FailureStop, TheEndRemovesATemporaryFileLeftBehind) {
    // The process id keeps test runs going on at the same time from using each other's file.
    std::string temporary = "/tmp/cfx-runstop-" + std::to_string(::getpid());
    // The unnamed stream is destroyed at the end of this statement, so the file is written and
    // closed before the child starts.
    std::ofstream(temporary) << "half";
    Outcome o = inChild([&] {
        platform::registerTemporaryFile(AT_FDCWD, temporary.c_str());
        failureStop(101, {});
    });
    EXPECT_EQ(o.exitCode, 101);
    EXPECT_FALSE(std::filesystem::exists(temporary));
    // Cleans up when the expectation above has failed; removing a file that is already gone is no
    // error.
    std::filesystem::remove(temporary);
}

TEST(FailureStop, AfterStartRunATerminationSignalIsAUserBreak) {
    Outcome o = inChild([] {
        // Must come before the signal, whose default action would kill the child and leave no exit
        // code to look at.
        startRun();
        ::raise(SIGTERM);
    });
    ASSERT_TRUE(o.exited());
    EXPECT_EQ(o.exitCode, 255);
    EXPECT_EQ(o.output, "");
}

// Every source file of the tree gets its own segment, and tools/where.sh
// finds the file and line of a place again.
std::set<std::string> sourceFiles() {
    namespace fs = std::filesystem;
    std::set<std::string> files;
    const fs::path top = CHRONOFIX_SOURCE_DIR;
    for (const char* folder :
         {"driver", "store", "clock", "runtime", "console", "platform", "tests", "bench"}) {
        // Iterating over a folder that does not exist would throw.
        if (!fs::exists(top / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(top / folder)) {
            auto ext = entry.path().extension();
            if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h")) {
                files.insert(fs::relative(entry.path(), top).string());
            }
        }
    }
    return files;
}

TEST(Places, NoTwoSourceFilesShareASegment) {
    std::set<std::string> files = sourceFiles();
    // Guards against a wrong source directory, where an empty set would let the loop below pass
    // without checking a thing.
    ASSERT_TRUE(files.count("runtime/place.cpp"));
    std::map<std::uint16_t, std::string> seen;
    for (const std::string& file : files) {
        // emplace keeps the earlier entry when the segment is taken, so the message can name both
        // files that share it.
        auto [at, fresh] = seen.emplace(segmentOf(file), file);
        EXPECT_TRUE(fresh) << file << " and " << at->second;
        EXPECT_EQ(segmentOf(std::string(CHRONOFIX_SOURCE_DIR) + "/" + file), segmentOf(file));
    }
}

TEST(Places, ABuildFromAnotherCopyOfTheTreeNamesFilesAlike) {
    // Neither the first nor the last known folder name in a path is always the right start:
    // /home/store/src/runtime/real6.h begins at runtime, not at store, while
    // tests/runtime/textfile_test.cpp begins at tests, not at runtime.
    const std::pair<const char*, const char*> cases[] = {
        {"/elsewhere/copy/store/gamerecord.cpp", "store/gamerecord.cpp"},
        {"/elsewhere/copy/tests/runtime/textfile_test.cpp", "tests/runtime/textfile_test.cpp"},
        {"/home/store/src/runtime/real6.h", "runtime/real6.h"},
        {"/elsewhere/tests/harness/pty.cpp", "tests/harness/pty.cpp"},
    };
    for (const auto& [path, relative] : cases) {
        EXPECT_EQ(segmentOf(path), segmentOf(relative)) << path;
    }
    EXPECT_NE(segmentOf("store/gamerecord.cpp"), segmentOf("store/gamerecord.h"));
}

TEST(Places, WhereFindsTheFileAndLineOfAPlace) {
    Place place = placeOf(SourceLocation::current());
    char argument[16];
    std::snprintf(argument, sizeof argument, "%04X:%04X", place.segment, place.offset);
    std::string command = std::string(CHRONOFIX_SOURCE_DIR) + "/tools/where.sh " + argument;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    // No output at all gives an empty answer and fails the comparison. fgets keeps the line break,
    // so the expected text ends with one.
    std::string answer = std::fgets(line, sizeof line, pipe) ? line : "";
    ::pclose(pipe);
    EXPECT_EQ(answer, "tests/runtime/runstop_test.cpp:" + std::to_string(place.offset) + "\n");
}

}  // namespace
}  // namespace chronofix
