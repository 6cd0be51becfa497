#include "store/source_driver.h"

namespace chronofix {

namespace {

// The handle is the source's: closing the text file leaves it open.
int leaveOpen(TextFile& file) {
    file.handle = platform::noHandle;
    return 0;
}

int sourceOpen(TextFile& file) {
    file.driver.transfer = diskRead;
    file.driver.flush = nullptr;
    file.driver.close = leaveOpen;
    return 0;
}

}  // namespace

void readFrom(TextFile& file, const GameSource& source) {
    assignName(file, source.found().name);
    file.handle = source.found().file;
    file.driver.open = sourceOpen;
    openForReading(file);
}

}  // namespace chronofix
