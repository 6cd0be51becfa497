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
    bool quiet = false;
};

PendingLine& pending() {
    static PendingLine line;
    return line;
}

// The pending line, ended by LF, out whole (a pipe may take it in pieces).
int endLine(TextFile& file) {
    PendingLine& line = pending();
    if (line.quiet) {
        line.text.clear();
        return 0;
    }
    line.text += '\n';
    platform::SystemError failure =
        platform::writeAll(file.handle, line.text.data(), line.text.size(), nullptr);
    line.text.clear();
    return platform::failureNumberOf(failure);
}

int take(TextFile& file, std::uint8_t c) {
    PendingLine& line = pending();
    if (line.carriageReturn) {
        line.carriageReturn = false;
        if (c == controlbytes::lineFeed) return endLine(file);
        line.text.clear();  // the line is written again from its start
    }
    if (c == controlbytes::carriageReturn) {
        line.carriageReturn = true;
    } else if (c == controlbytes::lineFeed) {
        return endLine(file);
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
    return line.text.empty() ? 0 : endLine(file);
}

int plainOpen(TextFile& file) {
    file.driver.transfer = plainTransfer;
    file.driver.flush = plainTransfer;
    file.driver.close = plainClose;
    return 0;
}

}  // namespace

void showPlainLines() {
    pending().quiet = false;
}

void bindToPlainLines(TextFile& file, bool quiet) {
    platform::Handle handle = file.handle;
    pending() = PendingLine{};
    pending().quiet = quiet;
    file.mode = FileMode::closed;
    file.position = 0;
    file.limit = 0;
    file.driver = TextDriver{plainOpen, nullptr, nullptr, nullptr, nullptr};
    openForWriting(file);
    file.handle = handle;
}

}  // namespace chronofix
