// The text file: a named object with a 128-byte buffer, one open mode at a
// time, a replaceable driver and the failure number its operations left
// pending for the statement's check.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace chronofix {

constexpr int textBufferSize = 128;
constexpr int maxFileNameLength = 79;

enum class FileMode : std::uint8_t { unnamed, closed, reading, writing };

struct TextFile;

// What a file does on its device: the disk's, the console's, the game
// store's. Each operation returns a failure number, 0 for success.
struct TextDriver {
    int (*open)(TextFile&) = nullptr;
    // Moves the buffer to or from the device: writes what it holds, or fills
    // it (`limit` bytes) with the next block or the next typed line.
    int (*transfer)(TextFile&) = nullptr;
    int (*flush)(TextFile&) = nullptr;  // after every write statement; may be null
    int (*close)(TextFile&) = nullptr;
    // Standard input's only: a look at the keyboard for a break, which a long
    // read of another file makes (diskRead); may be null.
    void (*poll)(TextFile&) = nullptr;
};

struct TextFile {
    std::string name;
    FileMode mode = FileMode::unnamed;
    platform::Handle handle = platform::noHandle;
    std::array<std::uint8_t, textBufferSize> buffer{};
    int position = 0;
    int limit = 0;
    TextDriver driver;
    // Set by a failing transfer while writing; a driver that replaces its file
    // whole (the game store's) must not put a file in place that lost bytes.
    bool lostOutput = false;
    // Blocks read since the file was opened, for the break poll.
    int blocksRead = 0;
    // What a driver of a layer above works for (the game store's: the update
    // the file is staged in); the driver's calls carry only the file.
    void* context = nullptr;
    // The last number token read, for the line that names what a failure
    // stop found: its first characters, and whether it was longer. Empty when
    // the data ended before a token.
    std::array<char, 24> lastToken{};
    std::uint8_t lastTokenLength = 0;
    bool lastTokenCut = false;
    // A line skipped so far ended in LF alone (no CR before it): the file's
    // line ends are not the CR LF the reader looks for, which is what a
    // failure stop in it most likely comes of.
    bool bareLineFeed = false;
    // The failure number an operation on this file left pending, 0 when none:
    // an item operation on the file is skipped while one is, until the check
    // that ends the statement stops the run with it (ioCheck, runstop.h).
    std::uint16_t failure = 0;
};

// Stores a failure number in `file`, replacing any stored before (0 stores
// nothing).
void recordFailure(TextFile& file, int number);
// The number pending in `file`, which is then clear.
std::uint16_t takeFailure(TextFile& file);

void assignName(TextFile& file, std::string_view name);
void openForReading(TextFile& file);
void openForWriting(TextFile& file);
void closeFile(TextFile& file);

// Item writes and the ends of a statement.
void writeChar(TextFile& file, std::uint8_t c, int width);
void writeString(TextFile& file, std::string_view s, int width);
void writeLineEnd(TextFile& file);
void endStatement(TextFile& file);

// The test every item read and write makes before it touches the file (used
// by readvalues.h): true when the item may go on; otherwise it has recorded
// 104 (not open for reading) or 105 (not open for writing) in the file, or
// the file had a failure pending already.
// Inline, with the refusal out of line: every item of a game passes here.
bool refuseItem(TextFile& file, FileMode direction);
inline bool itemEntry(TextFile& file, FileMode direction) {
    if (file.failure == 0 && file.mode == direction) [[likely]]
        return true;
    return refuseItem(file, direction);
}
// What ends every write statement: the driver's flush when there is one and
// the file has no failure pending, so the console shows each statement at once.
void flushStatement(TextFile& file);
inline void endOfStatementStep(TextFile& file) {
    if (file.driver.flush != nullptr) flushStatement(file);
}

// A long read must not keep a break waiting: the disk driver calls standard
// input's poll (the console's acts on a Ctrl-C) before every
// blocksBetweenBreakPolls-th block it reads from one file. Counting blocks
// rather than time keeps it the same on every run.
inline constexpr int blocksBetweenBreakPolls = 256;

// The disk driver's pieces, for drivers that build on it.
int diskOpen(TextFile& file);
int diskRead(TextFile& file);
// The next block from `offset` of the file, not from the handle's position:
// for a file read again from its start through a handle kept open.
int diskReadAt(TextFile& file, std::uint64_t offset);
int diskWrite(TextFile& file);
int diskClose(TextFile& file);

// The standard input and output of the run, the process's own files as
// std::cout is: every layer writes there, and the end of the run still
// closes them after the code that opened them has unwound.
extern TextFile standardInput;
extern TextFile standardOutput;
// The run's own start-up: both get empty names and are opened on the process's
// standard handles.
void openStandardFiles();

}  // namespace chronofix
