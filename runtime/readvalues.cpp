#include "runtime/readvalues.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "runtime/conversion.h"
#include "runtime/stops.h"

namespace chronofix {

namespace {

constexpr std::uint8_t carriageReturn = 13;
constexpr std::uint8_t lineFeed = 10;
constexpr std::uint8_t blankLimit = 32;  // bytes up to this one are blanks
constexpr std::size_t integerTokenLimit = 32;
constexpr std::size_t realTokenLimit = 64;
// What the next character is at the end of the data: an end mark that
// cannot be consumed.
constexpr int endOfData = -1;

// Refills the buffer through the driver when it is used up; endOfData when
// nothing came. Kept out of line, so that the common case of nextChar, a
// character still in the buffer, stays a compare and a load.
[[gnu::noinline]] int refill(TextFile& file) {
    // The old contents stay for the driver: the console's line editor
    // recalls the previous line from them.
    if (file.driver.transfer != nullptr) recordFailure(file, file.driver.transfer(file));
    if (file.limit > textBufferSize) file.limit = textBufferSize;
    if (file.position < 0 || file.position >= file.limit) return endOfData;
    return file.buffer[file.position];
}

// The next character; consumes nothing.
inline int nextChar(TextFile& file) {
    if (file.position < file.limit) return file.buffer[file.position];
    return refill(file);
}

void consume(TextFile& file) {
    ++file.position;
}

bool endsData(int c) {
    return c == endOfData || c == endMark;
}

// Passes over blanks (line ends among them) up to a token; false when the data
// ends first.
bool skipBlanks(TextFile& file) {
    for (int c = nextChar(file); !endsData(c); c = nextChar(file)) {
        if (c > blankLimit) return true;
        consume(file);
    }
    return false;
}

// A token's characters, kept in place: a real's token is longer than what a
// string holds without taking memory.
struct Token {
    std::array<char, realTokenLimit> characters;
    std::size_t length = 0;
    std::string_view text() const { return {characters.data(), length}; }
};

// The token's characters, at most `limit` of them; the rest are consumed and
// dropped. The character that ends the token stays unread.
Token takeToken(TextFile& file, std::size_t limit) {
    Token token;
    limit = std::min(limit, token.characters.size());
    for (int c = nextChar(file); c != endOfData && c > blankLimit; c = nextChar(file)) {
        if (token.length < limit) token.characters[token.length++] = static_cast<char>(c);
        consume(file);
    }
    return token;
}

// Kept for the message of a failure stop.
void noteToken(TextFile& file, const Token& token) {
    const std::size_t kept = std::min(token.length, file.lastToken.size());
    std::copy_n(token.characters.begin(), kept, file.lastToken.begin());
    file.lastTokenLength = static_cast<std::uint8_t>(kept);
    file.lastTokenCut = token.length > kept;
}

void noteNoToken(TextFile& file) {
    file.lastTokenLength = 0;
    file.lastTokenCut = false;
}

}  // namespace

std::string_view lastTokenOf(const TextFile& file) {
    return {file.lastToken.data(), file.lastTokenLength};
}

std::uint8_t readChar(TextFile& file) {
    if (!itemEntry(file, FileMode::reading)) return endMark;
    const int c = nextChar(file);
    if (c == endOfData) return endMark;
    consume(file);
    return static_cast<std::uint8_t>(c);
}

std::string readString(TextFile& file, int maxLength) {
    std::string text;
    if (!itemEntry(file, FileMode::reading)) return text;
    const std::size_t limit = static_cast<std::size_t>(std::clamp(maxLength, 0, 255));
    while (text.size() < limit) {
        const int c = nextChar(file);
        if (endsData(c) || c == carriageReturn) break;
        text += static_cast<char>(c);
        consume(file);
    }
    return text;
}

std::int32_t readInteger(TextFile& file) {
    noteNoToken(file);
    if (!itemEntry(file, FileMode::reading) || !skipBlanks(file)) return 0;
    const Token token = takeToken(file, integerTokenLimit);
    noteToken(file, token);
    const IntegerConversion number = convertInteger(token.text());
    if (number.ok) return number.value;
    recordFailure(file, failure::invalidNumber);
    return 0;
}

WideReal readReal(TextFile& file) {
    noteNoToken(file);
    if (!itemEntry(file, FileMode::reading) || !skipBlanks(file)) return 0.0L;
    const Token token = takeToken(file, realTokenLimit);
    noteToken(file, token);
    const RealConversion number = convertReal(token.text());
    if (number.ok) return number.value;
    recordFailure(file, failure::invalidNumber);
    return 0.0L;
}

void skipLine(TextFile& file) {
    if (!itemEntry(file, FileMode::reading)) return;
    for (int c = nextChar(file); !endsData(c); c = nextChar(file)) {
        consume(file);
        if (c == carriageReturn) {
            if (nextChar(file) == lineFeed) consume(file);
            break;
        }
        // Passed over as any other byte, as the game does; noted for the
        // words of a failure that follows.
        if (c == lineFeed) file.bareLineFeed = true;
    }
    endOfStatementStep(file);
}

bool atEndOfFile(TextFile& file) {
    if (!itemEntry(file, FileMode::reading)) return false;
    return endsData(nextChar(file));
}

}  // namespace chronofix
