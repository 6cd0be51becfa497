// A program run inside a pseudo-terminal whose output is read by a real
// terminal emulator (libvterm), so tests can assert on what a person at the
// terminal would see: the characters of every cell and the cursor.
//
// Usage:
//   PtySession s({.argv = {CHRONOFIX_BINARY}, .workingDirectory = dir});
//   ASSERT_TRUE(s.waitForText("Analyzing games..."));
//   s.send("y");
//   PtyExit e = s.waitForExit();
//   EXPECT_EQ(e.code, 0);
//   EXPECT_EQ(s.row(0), "...");
//
// The session owns both ends of the pty: the child gets the slave as its
// controlling terminal and as handles 0, 1 and 2 (a test may redirect them
// with `standardInput`/`standardOutput`), the parent keeps the master and a
// handle on the slave, so the terminal settings can still be read after the
// child ended. All waits are bounded; output is only taken in while a wait,
// a pump or an exit wait runs.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace chronofix::harness {

using namespace std::chrono_literals;

struct PtyOptions {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::string workingDirectory;   // empty: the test's own
    // "NAME=value" entries added to (or replacing those of) the test's
    // environment; "NAME" alone removes the variable. TERM is xterm-256color
    // and LANG C.UTF-8 unless given here.
    std::vector<std::string> environment;
    int rows = 25;
    int columns = 80;
    // The pty reports no size at all (0 by 0), as some serial lines do; the
    // emulator still has `rows` and `columns`.
    bool reportsNoSize = false;
    // When not empty, the child's handle 0 is this file opened for reading /
    // its handle 1 this file created for writing, instead of the terminal.
    std::string standardInput;
    std::string standardOutput;
    // Bytes the emulator takes in before the child starts: the state another
    // program left the terminal in (insert mode, a scrolling region, ...).
    std::string leftByAnotherProgram;
    // No controlling terminal at all: the child runs in a new session with
    // the pty only as its handles 0, 1 and 2, so /dev/tty cannot be opened.
    bool detached = false;
};

struct PtyExit {
    bool ended = false;  // false: still running when the wait timed out
    int code = -1;       // exit code when it exited
    int signal = 0;      // the signal that killed it, 0 when it exited
};

struct PtyCursor {
    int row = 0;  // 0-based
    int column = 0;
    bool operator==(const PtyCursor&) const = default;
};

class PtySession {
  public:
    explicit PtySession(const PtyOptions& options);
    ~PtySession();  // kills a child still running
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    pid_t pid() const;

    // Sends bytes as typed at the terminal (an arrow key is "\x1b[A", the
    // Backspace key 127, Enter "\r").
    void send(std::string_view bytes);
    // Takes in output until `text` shows anywhere in screenText() (rows
    // without their trailing blanks, joined by newlines).
    bool waitForText(std::string_view text, std::chrono::milliseconds timeout = 5s);
    // Takes in output until the cursor stands at `at`.
    bool waitForCursor(PtyCursor at, std::chrono::milliseconds timeout = 5s);
    // Takes in output for `quiet` after the last byte arrived (at most `limit`).
    void settle(std::chrono::milliseconds quiet = 100ms, std::chrono::milliseconds limit = 5s);
    // Waits for the child to end and then takes in all its output.
    PtyExit waitForExit(std::chrono::milliseconds timeout = 10s);

    // The screen as libvterm shows it: a row is exactly `columns` characters
    // of UTF-8 (an empty cell is a space); rowTrimmed drops trailing spaces.
    std::string row(int r) const;
    std::string rowTrimmed(int r) const;
    std::string screenText() const;  // all rows trimmed, joined by '\n'
    PtyCursor cursor() const;
    int bells() const;                  // bells rung so far
    int scrolledLines() const;          // rows pushed off the top so far
    const std::string& output() const;  // every byte the child wrote to the terminal
    // Bytes sent to the terminal that nobody has read (a shell would get them).
    int unreadInput() const;
    // The terminal takes a new size, as a window resized by hand: the kernel
    // tells the child's process group (SIGWINCH) and the emulator follows.
    void resize(int rows, int columns);
    // Holds the terminal's output back (as a frozen link or a terminal
    // scrolled back does) or lets it go again.
    void holdOutput(bool hold);
    // Puts terminal settings in place, as a shell does when it takes the
    // terminal back while the child is stopped.
    void applySettings(const termios& settings);

    // The terminal settings before the child started, and as they are now.
    const termios& settingsBefore() const;
    termios settingsNow() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// The settings that a program must give back as it found them.
bool sameSettings(const termios& a, const termios& b);

}  // namespace chronofix::harness
