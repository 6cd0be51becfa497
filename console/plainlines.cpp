#include "console/plainlines.h"

#include "console/controlbytes.h"
#include "platform/files.h"

namespace chronofix {

namespace {

// The line being written and a carriage return not yet known to end it. Kept
// here because a text driver's calls carry only the file; there is one
// standard output.
struct PendingLine {
    std::string text;
    bool carriageReturn = false;
};

PendingLine& pending() {
    static PendingLine line;
    return line;
}

int writeLine(TextFile& file, const std::string& line) {
    int written = 0;
    auto result =
        platform::writeBlock(file.handle, reinterpret_cast<const std::uint8_t*>(line.data()),
                             static_cast<int>(line.size()), written);
    return platform::failureNumberOf(result);
}

int take(TextFile& file, std::uint8_t c) {
    PendingLine& line = pending();
    if (line.carriageReturn) {
        line.carriageReturn = false;
        if (c == controlbytes::lineFeed) {
            std::string done = line.text + "\n";
            line.text.clear();
            return writeLine(file, done);
        }
        line.text.clear();  // the line is written again from its start
    }
    if (c == controlbytes::carriageReturn) {
        line.carriageReturn = true;
    } else if (c == controlbytes::lineFeed) {
        std::string done = line.text + "\n";
        line.text.clear();
        return writeLine(file, done);
    } else {
        line.text += static_cast<char>(c);
    }
    return 0;
}

int plainTransfer(TextFile& file) {
    int count = file.position;
    file.position = 0;
    int result = 0;
    for (int i = 0; i < count && result == 0; ++i) result = take(file, file.buffer[i]);
    return result;
}

// A line left open at the end (a question the run ended at) still ends in LF,
// so that what follows it, a failure message, starts a line of its own.
int plainClose(TextFile& file) {
    PendingLine& line = pending();
    line.carriageReturn = false;
    if (line.text.empty()) return 0;
    std::string done = line.text + "\n";
    line.text.clear();
    return writeLine(file, done);
}

int plainOpen(TextFile& file) {
    file.driver.transfer = plainTransfer;
    file.driver.flush = plainTransfer;
    file.driver.close = plainClose;
    return 0;
}

}  // namespace

void bindToPlainLines(TextFile& file) {
    platform::Handle handle = file.handle;
    pending() = PendingLine{};
    file.mode = FileMode::closed;
    file.position = 0;
    file.limit = 0;
    file.driver = TextDriver{plainOpen, nullptr, nullptr, nullptr};
    openForWriting(file);
    file.handle = handle;
}

}  // namespace chronofix
