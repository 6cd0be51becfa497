#include "runtime/readvalues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/numbertext.h"
#include "runtime/real6.h"
#include "tests/runtime/memory_file.h"

namespace chronofix {
namespace {

using testing::MemoryFile;

// Every reader case runs with these block sizes, so that tokens, line ends
// and end marks fall across block boundaries at every place.
const int blockSizes[] = {1, 2, 3, 7, textBufferSize};

class Reading : public ::testing::TestWithParam<int> {
  protected:
    int block() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Blocks, Reading, ::testing::ValuesIn(blockSizes));

struct IntegerCase {
    const char* data;
    std::int32_t value;
    int failure;
    const char* restAfterRead;
};

TEST_P(Reading, Integers) {
    const IntegerCase cases[] = {
        {"  42  \r\n", 42, 0, "  \r\n"},
        {"+7\r\n", 7, 0, "\r\n"},
        {"-0\r\n", 0, 0, "\r\n"},
        {"007\r\n", 7, 0, "\r\n"},
        {"$1F\r\n", 31, 0, "\r\n"},
        {"$1f\r\n", 31, 0, "\r\n"},
        {"-$10\r\n", -16, 0, "\r\n"},
        {"2147483647\r\n", 2147483647, 0, "\r\n"},
        {"\t\x01\x1F 5\r\n", 5, 0, "\r\n"},    // every byte up to 32 but 26 is a blank
        {"\r\n\r\n 9 8\r\n", 9, 0, " 8\r\n"},  // line ends are blanks too
        {"12\n34\n", 12, 0, "\n34\n"},         // LF alone is a blank
        {"5\0327", 5, 0, "\0327"},             // the end mark ends the token
        {"7", 7, 0, ""},
        // At most 32 characters reach the conversion; the rest are dropped.
        {"000000000000000000000000000000001234\r\n", 0, 0, "\r\n"},
        {"0000000000000000000000000000001234\r\n", 12, 0, "\r\n"},
        // A bad token stays consumed and delivers 0.
        {"2147483648\r\n", 0, 106, "\r\n"},
        {"-2147483648\r\n", 0, 106, "\r\n"},
        {"$100000000\r\n", 0, 106, "\r\n"},
        {"12abc def\r\n", 0, 106, " def\r\n"},
        {"1.5\r\n", 0, 106, "\r\n"},
        {"1E3\r\n", 0, 106, "\r\n"},
        {"0x1F\r\n", 0, 106, "\r\n"},
        {"-\r\n", 0, 106, "\r\n"},
        {"$\r\n", 0, 106, "\r\n"},
        {"12\xFF\r\n", 0, 106, "\r\n"},  // bytes above 127 belong to the token
        {"0000000000000000000000000000000x1\r\n", 0, 106, "\r\n"},
        // No token before the end: 0 and no failure.
        {"", 0, 0, ""},
        {"   \r\n  ", 0, 0, ""},
        {" \032 5", 0, 0, "\032 5"},
    };
    for (const IntegerCase& c : cases) {
        MemoryFile m(c.data, block());
        EXPECT_EQ(readInteger(m.file), c.value) << c.data;
        EXPECT_EQ(takeFailure(m.file), c.failure) << c.data;
        EXPECT_EQ(m.rest(), c.restAfterRead) << c.data;
    }
}

struct RealCase {
    const char* data;
    WideReal value;
    int failure;
};

TEST_P(Reading, Reals) {
    const RealCase cases[] = {
        {"2400.5\r\n", 2400.5L, 0},
        {" 2.40050000000000E+0003\r\n", 2400.5L, 0},
        {".5", 0.5L, 0},
        {"5.", 5.0L, 0},
        {".", 0.0L, 0},
        {"-1.25E+2", -125.0L, 0},
        {"1e-3", 1.0L / 1000.0L, 0},
        {"1E$A", 1e10L, 0},
        {"\r\n\r\n  -7 x", -7.0L, 0},
        // 64 characters reach the conversion: the "x" in place 65 is dropped.
        {"1.00000000000000000000000000000000000000000000000000000000000000x", 1.0L, 0},
        {"1.0000000000000000000000000000000000000000000000000000000000000x", 0.0L, 106},
        {"1,5", 0.0L, 106},
        {"1E", 0.0L, 106},
        {"1E+", 0.0L, 106},
        {"1E5000", 0.0L, 106},
        {"1.5.2", 0.0L, 106},
        {"1E5x", 0.0L, 106},
        {"E5", 0.0L, 106},
        {"1E4933", 0.0L, 106},  // overflows WideReal
        {"", 0.0L, 0},
        {" \r\n\0325", 0.0L, 0},
    };
    for (const RealCase& c : cases) {
        MemoryFile m(c.data, block());
        EXPECT_EQ(readReal(m.file), c.value) << c.data;
        EXPECT_EQ(takeFailure(m.file), c.failure) << c.data;
    }
}

TEST_P(Reading, StringsStopAtTheLineEndOrTheirLength) {
    struct Case {
        const char* data;
        int maxLength;
        const char* text;
        const char* restAfterRead;
    };
    const Case cases[] = {
        {"ABCDEFGHIJKLMNOPQRST\r\nX", 17, "ABCDEFGHIJKLMNOPQ", "RST\r\nX"},
        {"\r\nX", 17, "", "\r\nX"},
        {"AB\nCD\rEF", 255, "AB\nCD", "\rEF"},  // LF alone is an ordinary character
        {" A B \r\n", 255, " A B ", "\r\n"},
        {"AB\032CD", 255, "AB", "\032CD"},
        {"ABC", 1, "A", "BC"},
        {"ABC", 255, "ABC", ""},
        {"", 17, "", ""},
    };
    for (const Case& c : cases) {
        MemoryFile m(c.data, block());
        EXPECT_EQ(readString(m.file, c.maxLength), c.text) << c.data;
        EXPECT_EQ(m.rest(), c.restAfterRead) << c.data;
        EXPECT_EQ(takeFailure(m.file), 0);
    }
}

TEST_P(Reading, CharactersAreDeliveredWhateverTheyAre) {
    MemoryFile m(std::string("\r\nA\032\n", 5), block());
    EXPECT_EQ(readChar(m.file), 13);
    EXPECT_EQ(readChar(m.file), 10);
    EXPECT_EQ(readChar(m.file), 'A');
    EXPECT_EQ(readChar(m.file), endMark);  // an end mark in the data moves on
    EXPECT_EQ(readChar(m.file), 10);
    EXPECT_EQ(readChar(m.file), endMark);  // the end of the data does not
    EXPECT_EQ(readChar(m.file), endMark);
    EXPECT_EQ(takeFailure(m.file), 0);
}

TEST_P(Reading, SkipLineEndsAtCarriageReturnWithAnOptionalLineFeed) {
    struct Case {
        const char* data;
        const char* restAfterSkip;
    };
    const Case cases[] = {
        {"  \r\nNEXT", "NEXT"},
        {"abc\rNEXT", "NEXT"},          // CR alone ends the line
        {"abc\r\n\nNEXT", "\nNEXT"},    // only one LF belongs to the line end
        {"abc\nNEXT\r\nLAST", "LAST"},  // LF alone does not end it
        {"12\n34\n", ""},
        {"ab\032\r\nNEXT", "\032\r\nNEXT"},
        {"\r", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        MemoryFile m(c.data, block());
        skipLine(m.file);
        EXPECT_EQ(m.rest(), c.restAfterSkip) << c.data;
        EXPECT_EQ(takeFailure(m.file), 0);
    }
}

TEST_P(Reading, EndOfFile) {
    struct Case {
        const char* data;
        bool atEnd;
    };
    const Case cases[] = {
        {"", true},         {"\032", true},
        {"\032more", true}, {"\r\n", false},  // an empty line is not the end
        {"   ", false},     {"x", false},
    };
    for (const Case& c : cases) {
        MemoryFile m(c.data, block());
        EXPECT_EQ(atEndOfFile(m.file), c.atEnd) << c.data;
        EXPECT_EQ(m.rest(), c.data);
        EXPECT_EQ(takeFailure(m.file), 0);
    }
}

// A file read one value a line, as the game store reads it.
TEST_P(Reading, LineByLine) {
    MemoryFile m("5\r\n\r\n6\r\n7 rest\r\nT\r\n  2400.5\r\n\r\n", block());
    EXPECT_EQ(readInteger(m.file), 5);
    skipLine(m.file);
    // An empty line where a value is expected: the value comes from the next
    // line, and every later value one line further down.
    EXPECT_EQ(readInteger(m.file), 6);
    skipLine(m.file);
    EXPECT_EQ(readInteger(m.file), 7);
    skipLine(m.file);
    EXPECT_EQ(readChar(m.file), 'T');
    skipLine(m.file);
    EXPECT_EQ(readReal(m.file), 2400.5L);
    skipLine(m.file);
    // The trailing empty line is not the end yet.
    EXPECT_FALSE(atEndOfFile(m.file));
    skipLine(m.file);
    EXPECT_TRUE(atEndOfFile(m.file));
    EXPECT_EQ(takeFailure(m.file), 0);
}

TEST_P(Reading, ReadCharOnAnEmptyLineTakesTheNextLineWithIt) {
    MemoryFile m("\r\nAB\r\nC", block());
    EXPECT_EQ(readChar(m.file), 13);
    skipLine(m.file);
    EXPECT_EQ(m.rest(), "C");
}

TEST_P(Reading, LinesEndedByLineFeedAloneReadOneValueThenDefaults) {
    MemoryFile m("12\n34\n", block());
    EXPECT_EQ(readInteger(m.file), 12);
    skipLine(m.file);
    EXPECT_EQ(readInteger(m.file), 0);
    EXPECT_TRUE(atEndOfFile(m.file));
    EXPECT_EQ(takeFailure(m.file), 0);
}

TEST_P(Reading, NothingPassesAnEndMarkButReadChar) {
    MemoryFile m("5\0327\r\n", block());
    EXPECT_FALSE(atEndOfFile(m.file));
    EXPECT_EQ(readInteger(m.file), 5);
    EXPECT_TRUE(atEndOfFile(m.file));
    EXPECT_EQ(readString(m.file, 255), "");
    EXPECT_EQ(readInteger(m.file), 0);
    EXPECT_EQ(readReal(m.file), 0.0L);
    skipLine(m.file);
    EXPECT_EQ(m.rest(), "\0327\r\n");
    EXPECT_EQ(readChar(m.file), endMark);
    EXPECT_EQ(readInteger(m.file), 7);
    EXPECT_EQ(takeFailure(m.file), 0);
}

TEST_P(Reading, ABadTokenTurnsTheRestOfTheStatementIntoNothing) {
    MemoryFile m("1x5 tail\r\nNEXT", block());
    EXPECT_EQ(readInteger(m.file), 0);
    skipLine(m.file);
    EXPECT_EQ(m.rest(), " tail\r\nNEXT");
    EXPECT_EQ(takeFailure(m.file), 106);
}

TEST_P(Reading, AFailedRefillEndsTheDataAndStaysPending) {
    MemoryFile m("12\r\n", block());
    m.failTransfer(2, 161);
    const std::int32_t value = readInteger(m.file);
    // The first block holds "1" or more; what came before the failure is read.
    EXPECT_EQ(value, block() == 1 ? 1 : 12);
    EXPECT_EQ(takeFailure(m.file), block() >= 3 ? 0 : 161);
}

TEST(ReadingFromTheConsole, BlankLinesAreWaitedThrough) {
    // One typed line per refill, as the line editor serves them.
    MemoryFile m(std::vector<std::string>{"\r\n", "    \r\n", "  12.5 xyz\r\n", "later\r\n"});
    EXPECT_EQ(readReal(m.file), 12.5L);
    EXPECT_EQ(m.transfers(), 3);
    skipLine(m.file);
    EXPECT_EQ(m.transfers(), 3);
    EXPECT_EQ(m.rest(), "later\r\n");
    EXPECT_EQ(takeFailure(m.file), 0);
}

TEST(ReadingEntry, ItemsMeetingAPendingFailureOrTheWrongModeDoNothing) {
    struct Case {
        FileMode mode;
        int pending;
        int failure;
    };
    const Case cases[] = {
        {FileMode::reading, 2, 2},
        {FileMode::writing, 0, 104},
        {FileMode::closed, 0, 104},
        {FileMode::writing, 5, 5},
    };
    for (const Case& c : cases) {
        MemoryFile m("42\r\nX\r\n");
        m.file.mode = c.mode;
        recordFailure(m.file, c.pending);
        EXPECT_EQ(readInteger(m.file), 0);
        EXPECT_EQ(readReal(m.file), 0.0L);
        EXPECT_EQ(readChar(m.file), endMark);
        EXPECT_EQ(readString(m.file, 255), "");
        EXPECT_FALSE(atEndOfFile(m.file));
        skipLine(m.file);
        EXPECT_EQ(m.rest(), "42\r\nX\r\n");
        EXPECT_EQ(m.transfers(), 0);
        EXPECT_EQ(takeFailure(m.file), c.failure);
    }
}

// What the game store writes in the file form it reads back as the same Real6.
TEST(ReadingTheFileForm, GivesBackEveryRealSixExactly) {
    std::uint64_t state = 0x2545F4914F6CDD1Du;
    for (int i = 0; i < 5000; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        Real6 r;
        for (int b = 0; b < 6; ++b) r.bytes[b] = static_cast<std::uint8_t>(state >> (8 * b + 16));
        if (r.bytes[0] == 0) r = Real6{};
        testing::MemorySink sink;
        writeReal(sink.file, real6ToWide(r), fileFormWidth, -1);
        writeLineEnd(sink.file);
        MemoryFile m(sink.text());
        const WideReal back = readReal(m.file);
        ASSERT_EQ(takeFailure(m.file), 0) << sink.text();
        ASSERT_EQ(wideToReal6(back), r) << sink.text();
    }
}

// Any bytes at all give values or 106, and every read ends.
TEST(ReadingAnyBytes, NeverFailsOtherwise) {
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    auto next = [&state] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<std::uint32_t>(state >> 33);
    };
    const std::string alphabet = "0123456789+-.Ee$aFx \t\r\n\032\xFF";
    for (int round = 0; round < 300; ++round) {
        std::string data;
        const int length = static_cast<int>(next() % 300);
        for (int i = 0; i < length; ++i) {
            data += next() % 4 == 0 ? static_cast<char>(next() % 256)
                                    : alphabet[next() % alphabet.size()];
        }
        MemoryFile m(data, 1 + static_cast<int>(next() % 128));
        for (int step = 0; step < 400 && !m.rest().empty(); ++step) {
            switch (next() % 6) {
                case 0:
                    readInteger(m.file);
                    break;
                case 1:
                    readReal(m.file);
                    break;
                case 2:
                    readString(m.file, 1 + static_cast<int>(next() % 255));
                    break;
                case 3:
                    readChar(m.file);
                    break;
                case 4:
                    skipLine(m.file);
                    break;
                default:
                    atEndOfFile(m.file);
                    break;
            }
            const int failure = takeFailure(m.file);
            ASSERT_TRUE(failure == 0 || failure == 106) << failure;
        }
    }
}

}  // namespace
}  // namespace chronofix
