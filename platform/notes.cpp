// The lines kept for standard error (cleanup.h): filled outside any handler,
// taken and written by whatever ends the run, a signal handler too, with
// atomic loads and exchanges only. The same on every system; each system's
// clean-up writes them its own way (writeKeptNotes).
#include <atomic>
#include <cstddef>
#include <iterator>
#include <string>

#include "platform/cleanup.h"
#include "platform/keptnotes.h"

namespace chronofix::platform {

namespace {

// A line for standard error, whole at any length: kept in one of two
// buffers, filled outside any handler while the other is what a handler
// would write. The line is marked kept only once its buffer is whole.
struct KeptLine {
    std::atomic<bool> kept{false};
    std::atomic<const char*> bytes{nullptr};
    std::size_t length = 0;
    std::string buffers[2];
    int next = 0;

    void keep(const char* text) {
        kept.store(false);
        std::string& buffer = buffers[next];
        next = 1 - next;
        buffer.assign(text);
        buffer += '\n';
        length = buffer.size();
        bytes.store(buffer.data());
        kept.store(true);
    }
};

KeptLine opening;
KeptLine leading;
KeptLine note;
// Every leftover line so far, joined: kept whole again at each one added.
KeptLine leftovers;
std::string leftoverLines;
KeptLine closing;

static_assert(std::atomic<bool>::is_always_lock_free, "taken from signal handlers");

}  // namespace

bool anyNoteKept() {
    return opening.kept.load() || leading.kept.load() || note.kept.load() ||
           leftovers.kept.load() || closing.kept.load();
}

void writeKeptNotes(void (*write)(const char* bytes, std::size_t length)) {
    for (KeptLine* line : {&opening, &leading, &note, &leftovers, &closing}) {
        if (line->kept.exchange(false)) write(line->bytes.load(), line->length);
    }
}

// The amendment of later notes; kept outside any handler, like the notes.
struct Amendment {
    std::string from;
    std::string to;
};
Amendment amendments[2];
std::size_t amendmentCount = 0;

std::string amended(const char* text) {
    std::string line(text);
    for (std::size_t i = 0; i < amendmentCount; ++i) {
        const Amendment& a = amendments[i];
        if (line.size() >= a.from.size() &&
            line.compare(line.size() - a.from.size(), a.from.size(), a.from) == 0)
            line.replace(line.size() - a.from.size(), a.from.size(), a.to);
    }
    return line;
}

std::string amendedNote(const std::string& text) {
    return amended(text.c_str());
}

void amendLaterNotes(const char* from, const char* to) {
    if (amendmentCount < std::size(amendments)) amendments[amendmentCount++] = {from, to};
}

void keepNote(const char* text) {
    note.keep(amended(text).c_str());
}

std::string keptNote() {
    if (!note.kept.load()) return {};
    return std::string(note.bytes.load(), note.length - 1);
}

void addLeftoverNote(const char* text) {
    if (!leftoverLines.empty()) leftoverLines += '\n';
    leftoverLines += text;
    leftovers.keep(leftoverLines.c_str());
}

void keepOpeningNote(const char* text) {
    opening.keep(text);
}

void keepLeadingNote(const char* text) {
    leading.keep(text);
}

void dropLeadingNote() {
    leading.kept.store(false);
}

void keepClosingNote(const char* text) {
    closing.keep(text);
}

void dropClosingNote() {
    closing.kept.store(false);
}

std::string takeClosingNote() {
    if (!closing.kept.exchange(false)) return {};
    return std::string(closing.bytes.load(), closing.length);
}

}  // namespace chronofix::platform
