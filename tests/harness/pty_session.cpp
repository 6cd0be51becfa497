// The pty is made with openpty and the child started with fork: the parent
// keeps the slave open too, so reading the master never fails with EIO when
// the child ends and no output is lost, and tcgetattr still works afterwards.
#include "tests/harness/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

// Runs a program on a pseudo-terminal and feeds every byte it writes to a libvterm emulator, whose
// cells and cursor the queries then read. The constructor prepares the pty, the emulator and the
// argument arrays before it forks, so the child finds all of them in place. Nothing is read in the
// background: readSome is the one place where bytes leave the master, reached through pumpUntil
// and settle. The screen, the cursor, the counters and the kept output are therefore as old as the
// last wait.
extern char** environ;

namespace chronofix::harness {

namespace {

using Clock = std::chrono::steady_clock;

// An entry without '=' gives its whole text, because substr accepts npos as the length.
std::string variableName(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// The test's environment with the defaults and the options' entries applied.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    // Entries of the same name go first, so the last one applied wins: "TERM=dumb" in the options
    // replaces the default. A bare name only removes.
    auto apply = [&env](const std::string& entry) {
        std::string name = variableName(entry);
        std::erase_if(env, [&name](const std::string& e) { return variableName(e) == name; });
        if (entry.find('=') != std::string::npos) env.push_back(entry);
    };
    apply("TERM=xterm-256color");
    apply("LANG=C.UTF-8");
    // LC_ALL and LC_CTYPE take precedence over LANG, so values inherited from the test's
    // environment would defeat the UTF-8 default.
    apply("LC_ALL");
    apply("LC_CTYPE");
    for (const auto& entry : extra) apply(entry);
    return env;
}

// The result points into `strings`, which must outlive it and stay unchanged. execve needs the
// closing null.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// The lead byte tells the length and each further byte carries six bits: U+20AC takes the
// three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void startChild(const PtyOptions& o, int slave, char** argv, char** envp) {
    // setsid drops the old controlling terminal and nothing here takes a new one, whereas
    // login_tty makes the slave the controlling terminal. A slave numbered 0 to 2 must stay open,
    // since it is itself one of the standard handles.
    if (o.detached) {
        setsid();
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (slave > 2) close(slave);
    } else if (login_tty(slave) != 0) {
        // Exit code 126 means that the preparation failed, 127 that execve did. _exit skips the
        // exit handlers and stdio buffers copied from the parent.
        _exit(126);
    }
    // The directory changes before the files are opened, so relative redirection paths and a
    // relative argv[0] count from it.
    if (!o.workingDirectory.empty() && chdir(o.workingDirectory.c_str()) != 0) _exit(126);
    if (!o.standardInput.empty()) {
        int fd = open(o.standardInput.c_str(), O_RDONLY);
        if (fd < 0 || dup2(fd, 0) < 0) _exit(126);
    }
    if (!o.standardOutput.empty()) {
        int fd = open(o.standardOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0) _exit(126);
    }
    // A test runner may have set signals to be ignored; the child starts clean.
    for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
    // The signal mask survives execve, so a signal blocked in the test runner would stay blocked
    // in the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv, envp);
    _exit(127);
}

}  // namespace

struct PtySession::Impl {
    int master = -1;
    int slave = -1;
    pid_t child = -1;
    // Once the child is collected its pid may be given to another process, so it must not be
    // waited for or killed again.
    bool reaped = false;
    PtyExit exit;
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    int rows = 0;
    int columns = 0;
    int bells = 0;
    int scrolled = 0;
    std::string output;
    termios before{};

    // Reads what is there within `wait`; false when nothing came.
    bool readSome(std::chrono::milliseconds wait) {
        pollfd p{master, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(wait.count()));
        if (ready <= 0 || (p.revents & POLLIN) == 0) return false;
        char buf[4096];
        ssize_t got = read(master, buf, sizeof buf);
        if (got <= 0) return false;
        output.append(buf, static_cast<std::size_t>(got));
        vterm_input_write(vt, buf, static_cast<std::size_t>(got));
        return true;
    }

    // The condition is tested before the clock, so one that already holds succeeds without
    // reading, even with a timeout of 0. The 20 ms slices let a condition that brings no output,
    // such as the child's end, be noticed soon.
    template <typename Done>
    bool pumpUntil(Done done, std::chrono::milliseconds timeout) {
        auto end = Clock::now() + timeout;
        while (!done()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0) return false;
            readSome(std::min(left, std::chrono::milliseconds(20)));
        }
        return true;
    }

    // With WNOHANG a running child makes waitpid return 0 and nothing changes; with 0 the call
    // blocks until the child ends.
    void reap(int options) {
        if (reaped || child < 0) return;
        int status = 0;
        pid_t r = waitpid(child, &status, options);
        if (r != child) return;
        reaped = true;
        exit.ended = true;
        if (WIFEXITED(status)) exit.code = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) exit.signal = WTERMSIG(status);
    }

    static int onBell(void* user) {
        ++static_cast<Impl*>(user)->bells;
        return 1;
    }
    static int onPushLine(int, const VTermScreenCell*, void* user) {
        ++static_cast<Impl*>(user)->scrolled;
        return 1;
    }
    // The terminal's own replies (none are asked for) go back to the program.
    static void onOutput(const char* s, size_t len, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (write(self->master, s, len) < 0) return;
    }
};

PtySession::PtySession(const PtyOptions& options) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.rows = options.rows;
    m.columns = options.columns;
    winsize size{};
    if (!options.reportsNoSize) {
        size.ws_row = static_cast<unsigned short>(options.rows);
        size.ws_col = static_cast<unsigned short>(options.columns);
    }
    if (openpty(&m.master, &m.slave, nullptr, nullptr, &size) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    // The child keeps the terminal through the copies on handles 0 to 2, which dup2 makes without
    // this flag. The originals close at execve, so the program never holds the master.
    fcntl(m.master, F_SETFD, FD_CLOEXEC);
    fcntl(m.slave, F_SETFD, FD_CLOEXEC);
    tcgetattr(m.slave, &m.before);

    m.vt = vterm_new(options.rows, options.columns);
    vterm_set_utf8(m.vt, 1);
    vterm_output_set_callback(m.vt, &Impl::onOutput, &m);
    m.screen = vterm_obtain_screen(m.vt);
    // Set by name on a value-initialised struct: libvterm 0.3 (Debian 13)
    // has a member more (sb_clear) than 0.1 (Debian 12), and every callback
    // but these two stays null in either.
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks set{};
        set.bell = &Impl::onBell;
        set.sb_pushline = &Impl::onPushLine;
        return set;
    }();
    // libvterm keeps the pointer to the callbacks, not a copy, hence the static. The Impl lives on
    // the heap, so its address stays valid as user data.
    vterm_screen_set_callbacks(m.screen, &callbacks, &m);
    // The reset comes before the leftover bytes are fed in, as it would wipe the state they set
    // up.
    vterm_screen_reset(m.screen, 1);
    if (!options.leftByAnotherProgram.empty()) {
        vterm_input_write(m.vt, options.leftByAnotherProgram.data(),
                          options.leftByAnotherProgram.size());
    }

    // All allocation happens before the fork, because startChild may not allocate. The strings
    // must live as long as the pointer arrays made from them.
    std::vector<std::string> args = options.argv;
    std::vector<std::string> env = childEnvironment(options.environment);
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);
    m.child = fork();
    if (m.child < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (m.child == 0) startChild(options, m.slave, argv.data(), envp.data());
}

// SIGKILL cannot be caught or ignored, so the blocking reap that follows gets its child and leaves
// no zombie.
PtySession::~PtySession() {
    Impl& m = *impl_;
    if (!m.reaped && m.child > 0) {
        kill(m.child, SIGKILL);
        m.reap(0);
    }
    if (m.vt != nullptr) vterm_free(m.vt);
    if (m.master >= 0) close(m.master);
    if (m.slave >= 0) close(m.slave);
}

pid_t PtySession::pid() const {
    return impl_->child;
}

// A write may take only part of the bytes, so the loop goes on with the remainder.
void PtySession::send(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t put = write(impl_->master, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) throw std::runtime_error("write to the pty failed");
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}

// Text that wraps onto a second row matches only with a '\n' at the break, and text ending in a
// space only when something follows it on its row.
bool PtySession::waitForText(std::string_view text, std::chrono::milliseconds timeout) {
    return impl_->pumpUntil([&] { return screenText().find(text) != std::string::npos; }, timeout);
}

bool PtySession::waitForCursor(PtyCursor at, std::chrono::milliseconds timeout) {
    return impl_->pumpUntil([&] { return cursor() == at; }, timeout);
}

// Each arrival starts the quiet period afresh. The limit is tested between reads, so with the
// defaults the call can last up to about 5.1 s.
void PtySession::settle(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end && impl_->readSome(quiet)) {
    }
}

PtyExit PtySession::waitForExit(std::chrono::milliseconds timeout) {
    Impl& m = *impl_;
    m.pumpUntil(
        [&m] {
            m.reap(WNOHANG);
            return m.reaped;
        },
        timeout);
    // Output written just before the end may still wait in the pty, so it is taken in before the
    // caller looks at the screen. After a timeout `ended` is false and the caller may wait again.
    if (m.reaped) settle(50ms);
    return m.exit;
}

std::string PtySession::row(int r) const {
    std::string out;
    for (int c = 0; c < impl_->columns; ++c) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(impl_->screen, VTermPos{r, c}, &cell);
        if (cell.width == 0 && c > 0) continue;  // the right half of a wide glyph
        if (cell.chars[0] == 0) {
            out += ' ';
            continue;
        }
        // A cell can hold a base character followed by combining marks, so one column may give
        // several code points.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
            appendUtf8(out, cell.chars[i]);
    }
    return out;
}

std::string PtySession::rowTrimmed(int r) const {
    std::string s = row(r);
    // For a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, which erases the
    // whole string.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

std::string PtySession::screenText() const {
    std::string out;
    for (int r = 0; r < impl_->rows; ++r) {
        if (r > 0) out += '\n';
        out += rowTrimmed(r);
    }
    return out;
}

PtyCursor PtySession::cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
    return {pos.row, pos.col};
}

int PtySession::bells() const {
    return impl_->bells;
}
int PtySession::scrolledLines() const {
    return impl_->scrolled;
}
const std::string& PtySession::output() const {
    return impl_->output;
}
// While the terminal is in line mode, Linux counts only finished lines here. A failed query gives
// -1.
int PtySession::unreadInput() const {
    int count = 0;
    if (ioctl(impl_->slave, FIONREAD, &count) != 0) return -1;
    return count;
}

// The emulator changes size before the kernel signals the child, so the redraw is read at the new
// size. Output still waiting from before is read at the new size too; settle first if that
// matters.
void PtySession::resize(int rows, int columns) {
    impl_->rows = rows;
    impl_->columns = columns;
    vterm_set_size(impl_->vt, rows, columns);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(impl_->master, TIOCSWINSZ, &size);
}

void PtySession::holdOutput(bool hold) {
    tcflow(impl_->slave, hold ? TCOOFF : TCOON);
}

void PtySession::applySettings(const termios& settings) {
    // TCSANOW does not wait for pending output, which might never drain while holdOutput holds it
    // back.
    tcsetattr(impl_->slave, TCSANOW, &settings);
}

const termios& PtySession::settingsBefore() const {
    return impl_->before;
}

termios PtySession::settingsNow() const {
    termios now{};
    tcgetattr(impl_->master, &now);
    return now;
}

// Fields are compared one by one, so c_line and any padding in the struct play no part.
bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace chronofix::harness
