/*
 * Forks a child that redirects its standard streams and then becomes the program, while the parent
 * waits and collects the result. Output goes through two files rather than pipes, so a program
 * that writes a lot cannot block on a full pipe. They are read only after the wait, when the
 * output is complete.
 */
#include "tests/support/detached_run.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/file_bytes.h"

namespace chronofix::testing {

DetachedOutcome runDetached(const std::string& program, const std::vector<std::string>& arguments,
                            const std::filesystem::path& directory,
                            const std::vector<std::pair<std::string, std::string>>& environment) {
    // Beside the directory, so that the run's own directory holds only games.
    const std::filesystem::path out = directory.string() + ".stdout";
    const std::filesystem::path err = directory.string() + ".stderr";
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers reach into `words`, which must not change before execv.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        // Paths used from here on resolve against the new directory, so `directory` and `program`
        // should be absolute.
        if (chdir(directory.c_str()) != 0) _exit(120);
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        dup2(open("/dev/null", O_RDONLY), 0);
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails.
        _exit(121);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    DetachedOutcome o;
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = readFile(out);
    o.err = readFile(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return o;
}

}  // namespace chronofix::testing
