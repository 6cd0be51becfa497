// Runs a piece of code in a child process and gives back how it ended: the
// exit code and everything it wrote to its standard output (fd 1), where the
// failure stop writes its message.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace chronofix::testing {

struct ChildOutcome {
    int exitCode = -1;  // -1 when the child did not exit normally
    int signal = 0;     // the signal that ended the child, 0 when none did
    std::string output;
    bool exited() const { return exitCode != -1; }
};

// A body that returns instead of ending the process exits with
// `codeIfBodyReturns`.
inline ChildOutcome runInChild(const std::function<void()>& body, int codeIfBodyReturns = 0) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    std::fflush(nullptr);  // or the child would write out the parent's buffers again
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeEnds[0]);
        dup2(pipeEnds[1], 1);
        close(pipeEnds[1]);
        body();
        _exit(codeIfBodyReturns);
    }
    close(pipeEnds[1]);
    ChildOutcome outcome;
    char chunk[256];
    for (ssize_t got; (got = read(pipeEnds[0], chunk, sizeof chunk)) > 0;) {
        outcome.output.append(chunk, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

}  // namespace chronofix::testing
