// Fuzz target: arbitrary bytes as a game data file.
//
// A file that reads must write back the 127 canonical lines, which read back
// to the same GameRecord and write back byte for byte the same: one rewrite
// reaches the fixed point. A file that does not read must end the run with a
// failure the reader may give on a sound disk (106, 201 or 205), with the
// failure message for that number and a place in the reader.
//
// One record the layout cannot carry: line 1 holds the header value and the
// flags 100 and 10000, and the reader takes 1000 off for the trailing value
// whenever more than 999 is left. A header value that comes back from the
// flags as 900 or more (a line 1 of 2000 to 9999, or 12000 and above) is
// written as a line 1 that reads 1000 lower. For those files the property is
// that only the header value moves, and by the decoding of line 1 alone.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "runtime/real6.h"
#include "runtime/runstop.h"
#include "runtime/textfile.h"
#include "store/gamefiles.h"
#include "store/gamelayout.h"
#include "store/gamerecord.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/store/game_io.h"

namespace chronofix {
namespace {

constexpr std::int16_t game = 1;

struct Outcome {
    bool ended = false;
    int exitCode = 0;
    std::string message;
};

// Runs `step` and, when it ends the run, puts back what the end left behind:
// the files it left open, the standard files it closed and what their close
// left pending.
template <typename Step>
Outcome attempt(Step step) {
    Outcome outcome;
    try {
        step();
    } catch (const RunEnd& end) {
        outcome.ended = true;
        outcome.exitCode = finishRun(end);
        outcome.message = fuzz::takeStandardOutput();
        fuzz::closeNewFiles();
        openStandardFiles();
        (void)takeFailure(standardInput);
        (void)takeFailure(standardOutput);
    }
    return outcome;
}

std::string hex4(std::uint16_t v) {
    char text[5];
    std::snprintf(text, sizeof text, "%04X", v);
    return text;
}

// "Runtime error NNN at SSSS:OOOO." CR LF, the segment that of the reader.
void requireReaderFailure(const Outcome& outcome) {
    const int n = outcome.exitCode;
    fuzz::require(n == 106 || n == 201 || n == 205, "a failing read ends with 106, 201 or 205",
                  outcome.message);
    char number[4];
    std::snprintf(number, sizeof number, "%03d", n);
    const std::string head = std::string("Runtime error ") + number + " at " +
                             hex4(segmentOf("store/readgame.cpp")) + ":";
    const std::string& m = outcome.message;
    fuzz::require(m.size() == head.size() + 7 && m.compare(0, head.size(), head) == 0 &&
                      m.compare(m.size() - 3, 3, ".\r\n") == 0,
                  "the failure message names the number and a place in the reader", m);
    fuzz::tally(n == 106 ? "read failed: 106" : n == 201 ? "read failed: 201" : "read failed: 205");
}

struct Header {
    std::uint16_t value;
    bool hundred;
    bool tenThousand;
    friend bool operator==(const Header&, const Header&) = default;
};

Header headerOf(const GameRecord& r) {
    return {r.headerValue, r.flagHundred, r.flagTenThousand};
}

// Line 1 as the reader decodes it (the trailing value it implies is always
// replaced by line 127 of a rewritten file).
Header decodeLineOne(std::uint16_t v) {
    Header h{};
    h.tenThousand = v > 9999;
    if (h.tenThousand) v = static_cast<std::uint16_t>(v - 10000);
    if (v > 999) v = static_cast<std::uint16_t>(v - 1000);
    h.hundred = v > 99;
    if (h.hundred) v = static_cast<std::uint16_t>(v - 100);
    h.value = v;
    return h;
}

std::uint16_t lineOneOf(const Header& h) {
    return static_cast<std::uint16_t>(h.value + (h.hundred ? 100 : 0) +
                                      (h.tenThousand ? 10000 : 0));
}

void requireTextField(const std::string& text) {
    fuzz::require(text.size() <= GameRecord::textLength, "a text field holds at most 17 characters",
                  text);
    fuzz::require(text.find('\r') == std::string::npos && text.find('\x1A') == std::string::npos,
                  "a text field holds no CR and no end mark", text);
}

void requireSoundRecord(const GameRecord& r) {
    for (int p = 1; p <= GameRecord::players; ++p) requireTextField(r.playerName[p]);
    for (int i = 1; i <= GameRecord::closingTexts; ++i) requireTextField(r.closingText[i]);
    for (int t = 1; t <= GameRecord::territories; ++t) {
        fuzz::require(r.territoryOwner[t] >= 1 && r.territoryOwner[t] <= 6,
                      "a territory owner is a player 1 to 6");
    }
}

// 127 lines, each ended by CR LF, and no other CR.
void requireCanonicalLines(const std::string& bytes) {
    int lines = 0;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (bytes[at] != '\r') continue;
        fuzz::require(at + 1 < bytes.size() && bytes[at + 1] == '\n', "every CR is followed by LF");
        ++lines;
    }
    fuzz::require(lines == gameLineCount && bytes.size() >= 2 &&
                      bytes.compare(bytes.size() - 2, 2, "\r\n") == 0,
                  "a written game is 127 lines ended by CR LF", bytes);
}

std::string afterLineOne(const std::string& bytes) {
    return bytes.substr(bytes.find('\r'));
}

// Writes `record`, which must succeed on the scratch disk and leave nothing
// but the game file behind.
std::string rewrite(const GameRecord& record) {
    const Outcome written = attempt([&] { writeGameAsRun(game, record); });
    fuzz::require(!written.ended, "writing a game that was read does not fail", written.message);
    fuzz::require(fuzz::directoryListing() == gameDataFileName(game) + " ",
                  "a rewrite leaves no other file", fuzz::directoryListing());
    return fuzz::fileBytes(gameDataFileName(game));
}

void checkRoundTrip(const GameRecord& first) {
    requireSoundRecord(first);
    const std::string once = rewrite(first);
    requireCanonicalLines(once);

    GameRecord second;
    const Outcome reread = attempt([&] { second = readGameAsRun(game); });
    fuzz::require(!reread.ended, "a written game reads back", reread.message);
    const std::string twice = rewrite(second);

    const Header written = decodeLineOne(lineOneOf(headerOf(first)));
    if (written == headerOf(first)) {
        fuzz::require(second == first, "a written game reads back to the same record");
        fuzz::require(twice == once, "a second rewrite writes the same bytes", twice);
        fuzz::tally("read, rewritten: fixed point");
        return;
    }
    GameRecord expected = first;
    expected.headerValue = written.value;
    expected.flagHundred = written.hundred;
    expected.flagTenThousand = written.tenThousand;
    fuzz::require(second == expected, "only the header of a record line 1 cannot carry moves");
    fuzz::require(afterLineOne(twice) == afterLineOne(once),
                  "a second rewrite changes line 1 at most", twice);
    fuzz::tally("read, rewritten: header value the layout cannot carry");
}

}  // namespace
}  // namespace chronofix

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    using namespace chronofix;
    fuzz::makeScratchDirectory();
    fuzz::captureStandardOutput();
    startWideReal();
    openStandardFiles();
    fuzz::rememberOpenFiles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace chronofix;
    const fuzz::InScratchDirectory inScratch;
    fuzz::writeFileBytes(gameDataFileName(game),
                         std::string_view(reinterpret_cast<const char*>(data), size));
    GameRecord record;
    const Outcome read = attempt([&] { record = readGameAsRun(game); });
    if (read.ended) {
        requireReaderFailure(read);
    } else {
        checkRoundTrip(record);
    }
    return 0;
}
