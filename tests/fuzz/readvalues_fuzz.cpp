// Fuzz target: the value readers on arbitrary text.
//
// The input is a short script of reads followed by the text they read, served
// by an in-memory file in blocks of a size the input chooses, one refill of
// which may fail. Every read is checked against what the reading rules make
// of the same bytes: how much it consumes, what it delivers, which failure it
// records. An integer token is converted by a small model of the integer form;
// a real must be finite, and a token of plain decimal digits must give its
// exact value. No read ever passes the end mark except readChar.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/readvalues.h"
#include "runtime/textfile.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/runtime/memory_file.h"

namespace chronofix {
namespace {

constexpr int invalidNumber = 106;
constexpr int refillFailure = 154;  // a data error on the disk
constexpr char endMarkChar = '\x1A';

enum class Op : std::uint8_t { readChar, readString, readInteger, readReal, skipLine, atEnd, take };

Op opOf(std::uint8_t code) {
    switch (code & 7) {
        case 0:
            return Op::readChar;
        case 1:
            return Op::readString;
        case 2:
            return Op::readInteger;
        case 3:
            return Op::readReal;
        case 4:
            return Op::skipLine;
        case 5:
            return Op::atEnd;
        default:
            return Op::take;
    }
}

// The maximum length of a readString: 1 to 249, 17 among them.
int lengthOf(std::uint8_t code) {
    return 1 + (code >> 3) * 8;
}

bool isBlank(char c) {
    return static_cast<std::uint8_t>(c) <= 32 && c != endMarkChar;
}
bool isTokenChar(char c) {
    return static_cast<std::uint8_t>(c) > 32;
}

// The integer form: optional sign, then "$" and at most eight significant
// hexadecimal digits, or decimal digits up to 2147483647; all of the text.
std::optional<std::int32_t> integerModel(std::string_view t) {
    std::size_t at = 0;
    bool negative = false;
    if (at < t.size() && (t[at] == '+' || t[at] == '-')) negative = t[at++] == '-';
    std::uint32_t value = 0;
    bool hex = at < t.size() && t[at] == '$';
    if (hex) ++at;
    if (at == t.size()) return std::nullopt;
    for (; at < t.size(); ++at) {
        char c = t[at];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (digit < 0) return std::nullopt;
        if (hex) {
            if (value >> 28) return std::nullopt;
            value = value << 4 | static_cast<std::uint32_t>(digit);
        } else {
            std::uint64_t next = std::uint64_t{value} * 10 + static_cast<std::uint64_t>(digit);
            if (next > 2147483647u) return std::nullopt;
            value = static_cast<std::uint32_t>(next);
        }
    }
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

// A sign and 1 to 18 decimal digits: a real token whose value is exact.
std::optional<long double> plainIntegerValue(std::string_view t) {
    std::size_t at = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    if (t.size() == at || t.size() - at > 18) return std::nullopt;
    long double v = 0;
    for (std::size_t i = at; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return std::nullopt;
        v = v * 10 + (t[i] - '0');
    }
    return t[0] == '-' ? -v : v;
}

// How many bytes of `rest` each read consumes when nothing fails.
std::size_t stringLength(std::string_view rest, int n) {
    std::size_t k = 0;
    while (k < rest.size() && k < static_cast<std::size_t>(n) && rest[k] != '\r' &&
           rest[k] != endMarkChar) {
        ++k;
    }
    return k;
}
std::size_t blanksLength(std::string_view rest) {
    std::size_t k = 0;
    while (k < rest.size() && isBlank(rest[k])) ++k;
    return k;
}
std::size_t tokenLength(std::string_view rest) {
    std::size_t k = 0;
    while (k < rest.size() && isTokenChar(rest[k])) ++k;
    return k;
}
std::size_t lineLength(std::string_view rest) {
    std::size_t k = 0;
    while (k < rest.size() && rest[k] != endMarkChar) {
        if (rest[k++] == '\r') return k < rest.size() && rest[k] == '\n' ? k + 1 : k;
    }
    return k;
}

struct Reading {
    testing::MemoryFile& memory;
    std::size_t total;
    int failingRefill;

    std::size_t consumed() const { return total - memory.rest().size(); }
};

void checkBuffer(const TextFile& f) {
    fuzz::require(f.position >= 0 && f.position <= f.limit && f.limit <= textBufferSize,
                  "0 <= position <= limit <= 128");
}

void checkNumberRead(std::string_view rest, std::size_t used, std::size_t tokenLimit, bool failed,
                     const std::function<void(std::string_view, bool)>& value) {
    const std::size_t blanks = blanksLength(rest);
    const std::size_t token = tokenLength(rest.substr(blanks));
    const std::size_t expected = token == 0 ? blanks : blanks + token;
    fuzz::require(used == expected, "a number read takes the blanks and the whole token");
    fuzz::require(!(token == 0 && failed), "no token (the end of the data) is no failure");
    if (token > 0) value(rest.substr(blanks, std::min(token, tokenLimit)), failed);
}

const char* tallyName(Op op, bool failed) {
    switch (op) {
        case Op::readChar:
            return "readChar";
        case Op::readString:
            return "readString";
        case Op::readInteger:
            return failed ? "readInteger: 106" : "readInteger: value";
        case Op::readReal:
            return failed ? "readReal: 106" : "readReal: value";
        case Op::skipLine:
            return "skipLine";
        case Op::atEnd:
            return "atEndOfFile";
        case Op::take:
            break;
    }
    return "takeFailure";
}

// One read; `before` is the text not yet consumed when it starts.
void runOp(Reading& r, Op op, std::uint8_t code) {
    TextFile& f = r.memory.file;
    const std::string before = r.memory.rest();
    const std::size_t start = r.consumed();
    const int transfersBefore = r.memory.transfers();
    const int pending = f.failure;
    std::uint8_t c = 0;
    std::string text;
    std::int32_t integer = 0;
    WideReal real = 0.0L;
    bool atEnd = false;
    switch (op) {
        case Op::readChar:
            c = readChar(f);
            break;
        case Op::readString:
            text = readString(f, lengthOf(code));
            break;
        case Op::readInteger:
            integer = readInteger(f);
            break;
        case Op::readReal:
            real = readReal(f);
            break;
        case Op::skipLine:
            skipLine(f);
            break;
        case Op::atEnd:
            atEnd = atEndOfFile(f);
            break;
        case Op::take:
            (void)takeFailure(f);
            return;
    }
    checkBuffer(f);
    fuzz::require(std::isfinite(real), "a real read is finite");
    const std::size_t used = r.consumed() - start;
    const std::string_view consumedText = std::string_view(before).substr(0, used);
    fuzz::require(used <= before.size(), "a read consumes only what is there");
    if (op != Op::readChar) {
        fuzz::require(consumedText.find(endMarkChar) == std::string::npos,
                      "only readChar passes the end mark");
    }
    if (pending != 0) {
        fuzz::require(used == 0 && f.failure == pending && c == (op == Op::readChar ? 26 : 0) &&
                          text.empty() && integer == 0 && real == 0.0L && !atEnd,
                      "a pending failure makes every read do nothing and deliver its default");
        fuzz::tally("read under a pending failure");
        return;
    }
    const bool refillFailed =
        transfersBefore < r.failingRefill && r.memory.transfers() >= r.failingRefill;
    fuzz::require(f.failure == 0 || f.failure == invalidNumber ||
                      (refillFailed && f.failure == refillFailure),
                  "a read records 106 or the failure of its refill only");
    if (refillFailed) {
        // The data ended early for this read, at the block whose refill failed.
        fuzz::tally("read cut short by a failed refill");
        return;
    }
    const bool failed = f.failure == invalidNumber;
    fuzz::require(!failed || op == Op::readInteger || op == Op::readReal,
                  "only a number read records 106");
    fuzz::tally(tallyName(op, failed));
    switch (op) {
        case Op::readChar:
            fuzz::require(before.empty() ? (used == 0 && c == 26)
                                         : (used == 1 && c == static_cast<std::uint8_t>(before[0])),
                          "readChar delivers the next byte, the end mark at the end");
            break;
        case Op::readString:
            fuzz::require(used == stringLength(before, lengthOf(code)) && text == consumedText,
                          "readString takes up to n bytes, stopping at CR and the end mark");
            break;
        case Op::readInteger:
            checkNumberRead(before, used, 32, failed, [&](std::string_view token, bool bad) {
                std::optional<std::int32_t> model = integerModel(token);
                fuzz::require(bad == !model.has_value() && integer == model.value_or(0),
                              "readInteger converts its token as the integer form says",
                              std::string(token));
            });
            break;
        case Op::readReal:
            checkNumberRead(before, used, 64, failed, [&](std::string_view token, bool bad) {
                fuzz::require(!bad || real == 0.0L, "a failed real read delivers 0");
                if (std::optional<long double> exact = plainIntegerValue(token)) {
                    fuzz::require(!bad && real == *exact, "a token of digits reads exactly",
                                  std::string(token));
                }
            });
            break;
        case Op::skipLine:
            fuzz::require(used == lineLength(before), "skipLine passes one line end and no more");
            break;
        case Op::atEnd:
            fuzz::require(used == 0 && atEnd == (before.empty() || before[0] == endMarkChar),
                          "atEndOfFile tells the end mark or the end of the data");
            break;
        case Op::take:
            break;
    }
}

}  // namespace
}  // namespace chronofix

// Input: block size, failing refill, number of reads, the read codes, then
// the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace chronofix;
    if (size < 3) return 0;
    const int blockSize = 1 + data[0] % textBufferSize;
    const int failingRefill = data[1] % 8;  // 0: no refill fails
    const std::size_t reads = std::min<std::size_t>(data[2] % 64, size - 3);
    const std::uint8_t* codes = data + 3;
    const std::string_view text(reinterpret_cast<const char*>(codes + reads), size - 3 - reads);

    testing::MemoryFile memory(text, blockSize);
    if (failingRefill != 0) memory.failTransfer(failingRefill, refillFailure);
    Reading reading{memory, text.size(), failingRefill == 0 ? -1 : failingRefill};
    for (std::size_t i = 0; i < reads; ++i) runOp(reading, opOf(codes[i]), codes[i]);
    return 0;
}
