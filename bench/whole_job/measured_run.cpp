/*
 * Times a child process from outside and carries the result between processes as one line of text.
 * The parent reads the clock around fork and wait4, and wait4 also supplies CPU times and peak
 * memory. The writer and the reader must keep the same five fields in the same order.
 */
#include "bench/whole_job/measured_run.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace chronofix::bench {

namespace {

double millisecondsBetween(const timespec& from, const timespec& to) {
    // The nanosecond part may be negative: 1.9 s to 2.1 s gives 1000 - 800 = 200 ms.
    return static_cast<double>(to.tv_sec - from.tv_sec) * 1e3 +
           static_cast<double>(to.tv_nsec - from.tv_nsec) / 1e6;
}

double milliseconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

}  // namespace

RunFigures measureChild(char* const argv[]) {
    RunFigures figures;
    timespec start{};
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child = fork();
    if (child < 0) return figures;
    if (child == 0) {
        execvp(argv[0], argv);
        // Reached only when execvp failed; _exit keeps the child from flushing stdio buffers
        // copied from the parent.
        std::perror(argv[0]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // A signal can interrupt the wait, which then starts again.
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    figures.wallMs = millisecondsBetween(start, end);
    figures.userMs = milliseconds(usage.ru_utime);
    figures.systemMs = milliseconds(usage.ru_stime);
    figures.peakKb = usage.ru_maxrss;
    figures.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return figures;
}

bool writeFigures(const std::string& path, const RunFigures& figures) {
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) return false;
    std::fprintf(out, "%.6f %.6f %.6f %ld %d\n", figures.wallMs, figures.userMs, figures.systemMs,
                 figures.peakKb, figures.exitCode);
    // Buffered text may reach the file only here, so a full disk can show up at the close.
    return std::fclose(out) == 0;
}

bool readFigures(const std::string& path, RunFigures& figures) {
    std::FILE* in = std::fopen(path.c_str(), "r");
    if (in == nullptr) return false;
    int got = std::fscanf(in, "%lf %lf %lf %ld %d", &figures.wallMs, &figures.userMs,
                          &figures.systemMs, &figures.peakKb, &figures.exitCode);
    std::fclose(in);
    return got == 5;
}

}  // namespace chronofix::bench
