// What the fuzz targets share: the process's standard output caught in a
// pipe (where a failure message lands), a scratch directory as the current
// directory, and a property check that makes libFuzzer keep the input that
// broke it.
#pragma once

#include <string>
#include <string_view>

namespace chronofix::fuzz {

// Puts a pipe behind file descriptor 1; takeStandardOutput returns what was
// written there since the last call.
void captureStandardOutput();
std::string takeStandardOutput();

// Creates a directory of its own under $TMPDIR (or /tmp), removed when the
// process exits. While an InScratchDirectory lives, that directory is the
// current one; libFuzzer's own files (inputs, corpus, crash reports) keep the
// directory the target was started in.
void makeScratchDirectory();
class InScratchDirectory {
  public:
    InScratchDirectory();
    ~InScratchDirectory();
    InScratchDirectory(const InScratchDirectory&) = delete;
    InScratchDirectory& operator=(const InScratchDirectory&) = delete;
};
// The names in the current directory, sorted.
std::string directoryListing();

// Notes the file descriptors open now; closeNewFiles closes every other one.
// A run that ended leaves its open files to the process's end, which in a
// fuzz target does not come.
void rememberOpenFiles();
void closeNewFiles();

// A property of the target: when `holds` is false, prints `what` (and
// `detail`) and aborts, so that libFuzzer reports the input as a crash.
void require(bool holds, std::string_view what, std::string_view detail = {});

// Counts one outcome of an input by its name. The counts are printed on
// standard error as "tally: NAME COUNT" lines when the process exits, so a run
// shows how often each property was put to the test.
void tally(const char* outcome);

// The bytes of a file ("" when it cannot be read), and a file made of bytes.
std::string fileBytes(const std::string& name);
void writeFileBytes(const std::string& name, std::string_view bytes);

}  // namespace chronofix::fuzz
