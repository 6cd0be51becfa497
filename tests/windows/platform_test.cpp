// The Windows layer against Windows itself (under Wine in CI): Windows
// errors give the failure numbers Linux gives for the same condition, the
// devices' reserved names are never opened, files are found, read and
// listed by their UTF-8 names, and the clock follows TZ.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/directory.h"
#include "platform/files.h"
#include "platform/primitives.h"
#include "platform/regular.h"
#include "platform/systemclock.h"
#include "platform/windows/native.h"

namespace chronofix::platform {
namespace {

namespace fs = std::filesystem;

TEST(WindowsErrors, GiveTheFailureNumbersOfTheSameConditionOnLinux) {
    struct Case {
        DWORD error;
        Call call;
        int number;
    };
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, Call::openRead, 2},
        {ERROR_PATH_NOT_FOUND, Call::openRead, 3},
        {ERROR_FILE_NOT_FOUND, Call::create, 3},
        {ERROR_INVALID_NAME, Call::openRead, 3},
        {ERROR_FILENAME_EXCED_RANGE, Call::lookup, 3},
        {ERROR_TOO_MANY_OPEN_FILES, Call::openRead, 4},
        {ERROR_ACCESS_DENIED, Call::openRead, 5},
        {ERROR_SHARING_VIOLATION, Call::rename, 5},
        {ERROR_LOCK_VIOLATION, Call::read, 5},
        {ERROR_WRITE_PROTECT, Call::create, 5},
        {ERROR_INVALID_HANDLE, Call::read, 6},
        {ERROR_DISK_FULL, Call::write, 101},
        {ERROR_HANDLE_DISK_FULL, Call::fsync, 101},
        {ERROR_DISK_FULL, Call::create, 5},
        {ERROR_NOT_READY, Call::openRead, 152},
        {ERROR_CRC, Call::read, 161},
        {ERROR_WRITE_FAULT, Call::write, 160},
        {ERROR_GEN_FAILURE, Call::lookup, 162},
        {ERROR_FILE_EXISTS, Call::create, 162},
        {ERROR_INVALID_PARAMETER, Call::read, 162},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failureNumberOf(failureOf(c.error, c.call)), c.number)
            << "Windows error " << c.error << " on " << callName(c.call);
    }
}

TEST(ReservedDeviceNames, AreKnownWithAnyExtensionCaseOrDirectory) {
    for (const char* name :
         {"CON", "con", "PRN", "AUX", "NUL", "nul.txt", "COM1", "com9.dat", "LPT1", "Lpt5.DAT",
          "CON .DAT", "AUX.", "games/NUL", "games\\com3.rec", "CONIN$", "conout$", "COM\xc2\xb9"}) {
        EXPECT_TRUE(isReservedDeviceName(name)) << name;
    }
    for (const char* name : {"VNT01.DAT", "CONSOLE", "COM0", "COM10", "LPT", "NULL.DAT", "XCON",
                             "CON1", "AUXX.DAT", "COM\xc2\xb4", ""}) {
        EXPECT_FALSE(isReservedDeviceName(name)) << name;
    }
}

class WindowsFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        directory = fs::temp_directory_path() / (std::string("chronofix-") + test->name());
        fs::remove_all(directory);
        fs::create_directories(directory);
        before = fs::current_path();
        fs::current_path(directory);
    }
    void TearDown() override {
        fs::current_path(before);
        fs::remove_all(directory);
    }
    static void write(const fs::path& name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    fs::path directory;
    fs::path before;
};

TEST_F(WindowsFiles, AGameIsFoundOpenedAndReadByItsName) {
    write("VNT01.DAT", "0123456789");
    FoundFile found;
    ASSERT_FALSE(openRegular("VNT01.DAT", found));
    EXPECT_EQ(found.openedSize, 10);
    EXPECT_EQ(found.links, 1u);
    EXPECT_NE(found.identity, FileIdentity{});
    std::uint8_t block[16];
    int got = 0;
    ASSERT_FALSE(readBlock(found.file, block, 4, got));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), static_cast<std::size_t>(got)), "0123");
    // From an offset, whatever the handle's own place; past the end, nothing.
    ASSERT_FALSE(readBlockAt(found.file, block, sizeof block, 7, found.name, got));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), static_cast<std::size_t>(got)), "789");
    ASSERT_FALSE(readBlockAt(found.file, block, sizeof block, 10, found.name, got));
    EXPECT_EQ(got, 0);
    // The same file found again by its name is the one opened.
    FoundFile again;
    ASSERT_FALSE(openFound(found, again));
    EXPECT_EQ(again.identity, found.identity);
    EXPECT_FALSE(askAccess(found));
    EXPECT_FALSE(found.unwritable);
}

// Another file put under the name since the scan found it is not the game
// read: refused, never read in its place.
TEST_F(WindowsFiles, AFileReplacedSinceItWasFoundIsNotTaken) {
    write("VNT01.DAT", "old");
    FoundFile found;
    ASSERT_FALSE(findRegular("VNT01.DAT", found));
    write("VNT01.NEW", "new");
    fs::rename("VNT01.NEW", "VNT01.DAT");
    FoundFile opened;
    SystemError failure = openFound(found, opened);
    EXPECT_EQ(failure.refusal, Refusal::replaced);
    EXPECT_EQ(opened.file, noHandle);
    fs::remove("VNT01.DAT");
    EXPECT_EQ(failureNumberOf(openFound(found, opened)), 2);
}

TEST_F(WindowsFiles, WhatIsNoRegularFileIsRefusedBeforeAnyOpen) {
    fs::create_directory("VNT02.DAT");
    Handle handle = noHandle;
    SystemError failure = openExisting("VNT02.DAT", handle);
    EXPECT_EQ(failure.refusal, Refusal::notRegular);
    EXPECT_EQ(failureNumberOf(failure), 5);
    // A device's name would open the device (NUL, the console): refused.
    for (const char* device : {"NUL", "con.dat", "COM1.DAT"}) {
        failure = openExisting(device, handle);
        EXPECT_EQ(failure.refusal, Refusal::notRegular) << device;
        EXPECT_EQ(handle, noHandle) << device;
    }
    failure = openExisting("VNT03.DAT", handle);
    EXPECT_EQ(failureNumberOf(failure), 2);
    failure = openExisting("missing/VNT03.DAT", handle);
    EXPECT_EQ(failureNumberOf(failure), 3);
}

TEST_F(WindowsFiles, TheListingGivesEveryNameInUtf8AndAMissingDirectoryAsPathNotFound) {
    const std::string spiel =
        "Spiel\xe2\x88\x92"
        "1.DAT";  // U+2212, the minus sign
    // A path of UTF-8 text (u8path is deprecated in C++20).
    write(fs::path(std::u8string(spiel.begin(), spiel.end())), "x");
    write("vnt01.dat", "y");
    std::vector<std::string> names;
    ASSERT_FALSE(listDirectory(".", names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{spiel, "vnt01.dat"}));
    // The name as listed opens the file; names are not told apart by case.
    FoundFile found;
    EXPECT_FALSE(openRegular(spiel, found));
    FoundFile upper;
    EXPECT_FALSE(findRegular("VNT01.DAT", upper));
    // Bytes that are no UTF-8 name no file.
    Handle handle = noHandle;
    EXPECT_EQ(failureNumberOf(openExisting("VNT\xff.DAT", handle)), 2);
    SystemError failure = listDirectory("missing", names);
    EXPECT_EQ(failureNumberOf(failure), 3);
    EXPECT_TRUE(names.empty());
}

TEST_F(WindowsFiles, EveryCallPassesTheSeam) {
    write("VNT01.DAT", "0123456789");
    setFaultHook([](Call call, const char*) {
        return call == Call::openRead ? Fault::fail(EACCES) : Fault::none();
    });
    FoundFile found;
    SystemError failure = openRegular("VNT01.DAT", found);
    setFaultHook({});
    EXPECT_EQ(failure.error, EACCES);
    EXPECT_EQ(failure.call, Call::openRead);
    resetCallCounts();
    std::vector<std::string> names;
    ASSERT_FALSE(listDirectory(".", names));
    // The open with the first entry, the two others ("." and ".." are
    // entries too), the end of the listing, the close.
    EXPECT_EQ(callCounts()[Call::listDirectory], 5u);
}

TEST(WindowsClock, AClockThatCannotBeReadGivesTheDefaultReading) {
    setFaultHook([](Call call, const char*) {
        return call == Call::clock ? Fault::fail(EIO) : Fault::none();
    });
    const ClockReading reading = readSystemClock();
    setFaultHook({});
    EXPECT_EQ(reading.year, 1985);
    EXPECT_EQ(reading.month, 1);
    EXPECT_EQ(reading.day, 1);
    EXPECT_EQ(reading.hour, 0);
}

// The C library reads TZ as Windows documents it: the hours west of UTC.
TEST(WindowsClock, FollowsTz) {
    auto minutesOfDay = [] {
        const ClockReading r = readSystemClock();
        return r.hour * 60 + r.minute;
    };
    ASSERT_EQ(::_putenv_s("TZ", "UTC0"), 0);
    const int utc = minutesOfDay();
    ASSERT_EQ(::_putenv_s("TZ", "XYZ5"), 0);
    const int west = minutesOfDay();
    ASSERT_EQ(::_putenv_s("TZ", ""), 0);
    // Five hours behind, give or take the minute that may pass between.
    const int behind = ((utc - west) % 1440 + 1440) % 1440;
    EXPECT_GE(behind, 299);
    EXPECT_LE(behind, 301);
}

}  // namespace
}  // namespace chronofix::platform
