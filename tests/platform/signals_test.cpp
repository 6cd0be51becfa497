// Signals and the emergency clean-up, each in a child process: a break signal
// ends the run with 255 after restoring the terminal and removing the
// temporary file; a crash signal cleans up and still kills by that signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/cleanup.h"
#include "platform/posix/terminalstate.h"
#include "platform/process.h"
#include "tests/support/scratch_directory.h"

namespace chronofix::platform {
namespace {

// Registered with a length of sizeof resetString - 1, because sizeof also counts the closing zero
// byte, which is not to reach the terminal.
constexpr char resetString[] = "\x1b[0mRESET";

// Both pipes are made before a test forks, so parent and child share them: terminalPipe stands in
// for the terminal and collects what a clean-up writes, and ready carries one byte from the child
// once it can be sent a signal.
class Signals : public ::testing::Test {
  protected:
    void SetUp() override {
        temporary = dir + "/.VNT01.DAT.tmp";
        std::ofstream(temporary) << "half";
        ASSERT_EQ(::pipe(terminalPipe), 0);
        ASSERT_EQ(::pipe(ready), 0);
    }
    void TearDown() override {
        // After terminalOutput one entry is -1; closing that fails harmlessly, where the old
        // number might by then belong to another descriptor.
        for (int fd : {terminalPipe[0], terminalPipe[1], ready[0], ready[1]}) ::close(fd);
    }

    // In the child: what the console and a rewrite register, then the signals.
    void takeOverInChild() {
        // The terminal and the file are registered before the signals are taken over, so that a
        // signal handled from then on finds both to clean up.
        registerTerminal(terminalPipe[1], TerminalState{}, resetString, sizeof resetString - 1);
        registerTemporaryFile(AT_FDCWD, temporary.c_str());
        takeOverSignals();
    }
    // The negation uses the result of write, since a plain cast to void does not quiet GCC's
    // unused-result warning.
    void tellParent() { (void)!::write(ready[1], "r", 1); }
    // Blocks until the child's byte arrives. A signal sent earlier could meet the default action
    // and kill the child instead of ending it with 255.
    void waitForChild() {
        char c;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
    }
    // Reaps the child and returns the raw wait status; callers must test WIFEXITED or WIFSIGNALED
    // before taking a code or a signal from it.
    int statusOf(pid_t child) {
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        return status;
    }
    // The read sees the end of the pipe only when no process holds its write end, so the parent
    // closes its own here and calls this after its children are reaped. It serves once a test.
    std::string terminalOutput() {
        ::close(terminalPipe[1]);
        terminalPipe[1] = -1;
        std::string out;
        char buffer[64];
        ssize_t n;
        while ((n = ::read(terminalPipe[0], buffer, sizeof buffer)) > 0) out.append(buffer, n);
        return out;
    }

    chronofix::testing::ScratchDirectory scratch{"cfx-signals"};
    // Initialised from scratch, so it must stay declared after it: members are initialised in the
    // order of declaration.
    std::string dir = scratch.path().string();
    std::string temporary;
    int terminalPipe[2]{-1, -1};
    int ready[2]{-1, -1};
};

TEST_F(Signals, ABreakSignalFromOutsideEndsTheRunWith255AfterTheCleanUp) {
    for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        // The clean-up of the round before removed the file, so each round needs a new one;
        // otherwise the check that it is gone would prove nothing.
        std::ofstream(temporary) << "half";
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            takeOverInChild();
            tellParent();
            // pause returns after a handler that returns, so the loop keeps the child alive until
            // a signal ends it.
            for (;;) ::pause();
        }
        waitForChild();
        ASSERT_EQ(::kill(child, signal), 0);
        int status = statusOf(child);
        ASSERT_TRUE(WIFEXITED(status)) << strsignal(signal);
        EXPECT_EQ(WEXITSTATUS(status), 255) << strsignal(signal);
        EXPECT_FALSE(std::filesystem::exists(temporary)) << strsignal(signal);
    }
    // Four signals, four children, one pipe: exactly four resets show that each child's clean-up
    // wrote the text once.
    EXPECT_EQ(terminalOutput(), std::string(resetString) + resetString + resetString + resetString);
}

TEST_F(Signals, ACrashCleansUpAndStillDiesByItsSignal) {
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        std::ofstream(temporary) << "half";
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            takeOverInChild();
            ::raise(signal);
            ::_exit(0);  // only reached when the signal did not kill
        }
        int status = statusOf(child);
        // A child that cleaned up and then called exit would fail here; the parent must see a
        // death by the signal itself.
        ASSERT_TRUE(WIFSIGNALED(status)) << strsignal(signal);
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_FALSE(std::filesystem::exists(temporary)) << strsignal(signal);
    }
}

TEST_F(Signals, AHeldBreakWaitsForTheRelease) {
    // A second pipe for the other direction, from parent to child, as ready only carries the
    // child's word to the parent.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        takeOverInChild();
        // The hold comes before the byte to the parent, so SIGTERM cannot arrive while breaks are
        // still let through.
        holdSignals();
        tellParent();
        char c;
        if (::read(go[0], &c, 1) != 1) ::_exit(1);  // the parent has sent SIGTERM by now
        bool removedWhileHeld = !std::filesystem::exists(temporary);
        releaseSignals();
        ::_exit(removedWhileHeld ? 2 : 3);  // not reached when the release lets it in
    }
    waitForChild();
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    int status = statusOf(child);
    ::close(go[0]);
    ::close(go[1]);
    ASSERT_TRUE(WIFEXITED(status));
    // 255 comes from the break let in by releaseSignals; had that call returned, the code would be
    // 2 or 3.
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_FALSE(std::filesystem::exists(temporary));
}

// Runs in the test process without a signal. A new file under the old name survives the second
// clean-up, so it is the registration that is used up, not the name that is looked for.
TEST_F(Signals, TheCleanUpUndoesEachThingAtMostOnce) {
    registerTerminal(terminalPipe[1], TerminalState{}, resetString, sizeof resetString - 1);
    registerTemporaryFile(AT_FDCWD, temporary.c_str());
    emergencyCleanup();
    EXPECT_FALSE(std::filesystem::exists(temporary));
    std::ofstream(temporary) << "a new file under the old name";
    emergencyCleanup();
    EXPECT_TRUE(std::filesystem::exists(temporary));
    EXPECT_EQ(terminalOutput(), resetString);
}

TEST_F(Signals, AForgottenTemporaryFileIsKept) {
    int slot = registerTemporaryFile(AT_FDCWD, temporary.c_str());
    ASSERT_NE(slot, noSlot);
    forgetTemporaryFile(slot);
    emergencyCleanup();
    EXPECT_TRUE(std::filesystem::exists(temporary));
}

// The update pass holds a temporary file for every game until its renames:
// a kill removes all of them, those forgotten (renamed) excepted, each in
// the directory it was registered in.
TEST_F(Signals, ABreakSignalRemovesEveryRegisteredTemporaryFile) {
    const int games = 255;
    auto nameOf = [](int n) { return ".VNT" + std::to_string(n) + ".DAT.tmp"; };
    for (int n = 1; n <= games; ++n) std::ofstream(dir + "/" + nameOf(n)) << "half";
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int directory = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        std::vector<int> slots;
        for (int n = 1; n <= games; ++n) {
            // The string from nameOf dies with this statement, long before the signal, so the name
            // cannot be read through this pointer later.
            slots.push_back(registerTemporaryFile(directory, nameOf(n).c_str()));
            if (slots.back() == noSlot) ::_exit(1);
        }
        // Slots count from 0 and games from 1, so game 10 is slots[9]. Games 10, 20 and so on to
        // 250 are forgotten: 25 files stay and 230 go.
        for (int n = 10; n <= games; n += 10) forgetTemporaryFile(slots[n - 1]);
        takeOverSignals();
        tellParent();
        for (;;) ::pause();
    }
    waitForChild();
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    int status = statusOf(child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    for (int n = 1; n <= games; ++n)
        EXPECT_EQ(std::filesystem::exists(dir + "/" + nameOf(n)), n % 10 == 0) << nameOf(n);
}

TEST_F(Signals, NoMoreTemporaryFilesAreKeptThanTheRegistryHolds) {
    // The registry belongs to the process, so slots left by an earlier test run in it are emptied
    // before counting.
    for (int slot = 0; slot < maxTemporaryFiles; ++slot) forgetTemporaryFile(slot);
    std::vector<int> slots;
    for (int n = 0; n < maxTemporaryFiles; ++n) {
        // The same name may be registered again and again; each registration takes a slot of its
        // own.
        slots.push_back(registerTemporaryFile(AT_FDCWD, temporary.c_str()));
        ASSERT_NE(slots.back(), noSlot) << n;
    }
    EXPECT_EQ(registerTemporaryFile(AT_FDCWD, temporary.c_str()), noSlot);
    forgetTemporaryFile(slots[7]);
    // With the registry full, slot 7 is the only one free, so the next registration must get it.
    EXPECT_EQ(registerTemporaryFile(AT_FDCWD, temporary.c_str()), slots[7]);
    // With every slot forgotten the clean-up has nothing to remove, though the file's name was in
    // all of them.
    for (int slot = 0; slot < maxTemporaryFiles; ++slot) forgetTemporaryFile(slot);
    emergencyCleanup();
    EXPECT_TRUE(std::filesystem::exists(temporary));
}

// A backup not yet whole: a break removes every name put in it, and the
// directory when the run made it; the sysop's own directory stays, with what
// the run did not put there; a backup made whole (forgotten) stays as it is.
TEST_F(Signals, ABreakSignalRemovesABackupNotYetWhole) {
    struct Case {
        const char* what;
        bool made, forgotten;
    };
    for (const Case& c : {Case{"made by the run", true, false},
                          Case{"the sysop's own", false, false},
                          Case{"whole", true, true}}) {
        SCOPED_TRACE(c.what);
        const std::string backup = dir + "/kept";
        std::filesystem::create_directory(backup);
        const auto nameOf = [](int n) { return "VNT" + std::to_string(n) + ".DAT"; };
        for (int n = 0; n < maxBackupNames; ++n) std::ofstream(backup + "/" + nameOf(n)) << "kept";
        // Never registered, so it must outlast the clean-up, and the directory with it.
        if (!c.made) std::ofstream(backup + "/notes") << "the sysop's";
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int directory = ::open(backup.c_str(), O_RDONLY | O_DIRECTORY);
            // Registered in the child only; the parent's registry stays empty for the next case.
            registerBackup(directory, backup.c_str(), c.made);
            for (int n = 0; n < maxBackupNames; ++n) {
                if (!registerBackupName(nameOf(n).c_str())) ::_exit(1);
            }
            if (registerBackupName("one more")) ::_exit(2);  // no room: never made
            if (c.forgotten) forgetBackup();
            takeOverSignals();
            tellParent();
            for (;;) ::pause();
        }
        waitForChild();
        ASSERT_EQ(::kill(child, SIGTERM), 0);
        const int status = statusOf(child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 255);
        // The directory goes only when the run made it and it was not forgotten: true for the
        // first case, not for the other two.
        EXPECT_EQ(std::filesystem::exists(backup), !c.made || c.forgotten);
        for (int n = 0; n < maxBackupNames; ++n) {
            ASSERT_EQ(std::filesystem::exists(backup + "/" + nameOf(n)), c.forgotten) << n;
        }
        if (!c.made) {
            EXPECT_TRUE(std::filesystem::exists(backup + "/notes"));
        }
        std::filesystem::remove_all(backup);
    }
}

// The limit is inclusive: maxBackupName characters fit, one more is refused, and a refusal does
// not stop the next name from being taken.
TEST_F(Signals, ALongerNameThanTheBackupRegistryHoldsIsRefused) {
    registerBackup(AT_FDCWD, (dir + "/kept").c_str(), false);
    EXPECT_FALSE(registerBackupName(std::string(maxBackupName + 1, 'x').c_str()));
    EXPECT_TRUE(registerBackupName(std::string(maxBackupName, 'x').c_str()));
    forgetBackup();
}

// Uses a pseudo-terminal, because a pipe has no settings to restore.
TEST_F(Signals, TheTerminalIsGivenItsSavedSettingsBack) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios saved{};
    ASSERT_EQ(::tcgetattr(slave, &saved), 0);
    // The settings are registered before raw mode changes them, with an empty reset text so that
    // only the settings are at work.
    registerTerminal(slave, stateOf(saved), "", 0);
    termios raw = saved;
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
    emergencyCleanup();
    termios now{};
    ASSERT_EQ(::tcgetattr(slave, &now), 0);
    // cfmakeraw clears ECHO and ICANON in c_lflag and OPOST in c_oflag, so these two fields show
    // whether the saved settings came back.
    EXPECT_EQ(now.c_lflag, saved.c_lflag);
    EXPECT_EQ(now.c_oflag, saved.c_oflag);
    ::close(slave);
    ::close(master);
}

}  // namespace
}  // namespace chronofix::platform
