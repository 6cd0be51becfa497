/*
 * Checks how a game file becomes a GameRecord and goes back to disk, what the reader accepts in
 * other forms, and how it fails. Inputs are made from canonicalLines by changing, cutting or
 * adding lines, then joined with CR LF unless a case asks for another line end. Good files go
 * through roundTrip or readGameAsRun in the test's own process. Files that must end the run are
 * read in a child process, and the test then looks at the exit code, the message and the untouched
 * file. The table cases reuse game 7, so put replaces the file before each one.
 */
#include "store/gamerecord.h"
#include "tests/store/game_io.h"

#include <functional>

#include <cerrno>
#include <cstdio>
#include "platform/seam.h"
#include "runtime/runstop.h"
#include "store/gamefiles.h"
#include "store_fixture.h"

namespace chronofix::storetest {
namespace {

using Lines = std::vector<std::string>;

class GameRecordFile : public GameDirectory {
  protected:
    // Reads game 7 from `bytes` and writes it back; the bytes now on disk.
    std::string roundTrip(const std::string& bytes) {
        put("VNT07.DAT", bytes);
        writeGameAsRun(7, readGameAsRun(7));
        return contents("VNT07.DAT");
    }
};

TEST_F(GameRecordFile, CanonicalFileComesBackByteForByte) {
    std::string canonical = joined(canonicalLines());
    EXPECT_EQ(roundTrip(canonical), canonical);
    // The rewrite leaves no second file behind, such as a temporary or a backup.
    EXPECT_EQ(names(), Lines{"VNT07.DAT"});
}

TEST_F(GameRecordFile, ReadsEveryFieldFromItsLine) {
    put("VNT07.DAT", joined(canonicalLines()));
    const GameRecord g = readGameAsRun(7);
    EXPECT_EQ(g.headerValue, 5);
    EXPECT_FALSE(g.flagTenThousand);
    EXPECT_FALSE(g.flagHundred);
    EXPECT_EQ(real6ToWide(g.gameDaynum), 3817.75L);
    // Players count from 1, so entry 0 is only there to fill the place. Entry 1 is not compared in
    // the loop either: player 1 has a long decimal fraction with no exact binary form and is
    // checked with a tolerance below. The others are halves or whole numbers, which binary holds
    // exactly, so they can be compared for equality.
    const long double playerDaynums[] = {0, 0, 2400.5L, 0.5L, 0, -12.5L, 99999};
    for (int p = 2; p <= 6; ++p) EXPECT_EQ(real6ToWide(g.playerDaynum[p]), playerDaynums[p]) << p;
    EXPECT_NEAR(static_cast<double>(real6ToWide(g.playerDaynum[1])), 3287.12345678732, 1e-8);
    EXPECT_EQ(g.playerName[2], "Bob the Builder");
    EXPECT_EQ(g.playerName[4], "");
    EXPECT_TRUE(g.playerFlag[1]);
    EXPECT_FALSE(g.playerFlag[2]);
    EXPECT_EQ(g.playerCounter[2][1], 32767);
    EXPECT_EQ(g.playerCounter[2][2], -32768);
    EXPECT_EQ(g.playerCounter[6][3], -3);
    EXPECT_EQ(g.gameByte, 255);
    EXPECT_EQ(g.territoryValue[1], -13);
    EXPECT_EQ(g.territoryOwner[1], 2);
    EXPECT_EQ(g.territoryValue[42], 104);
    EXPECT_EQ(g.territoryOwner[42], 1);
    EXPECT_EQ(g.closingText[2], "The End");
    EXPECT_EQ(g.trailingValue, -7);
}

TEST_F(GameRecordFile, WritesChangedDaynumsOnTheirLines) {
    put("VNT07.DAT", joined(canonicalLines()));
    GameRecord game = readGameAsRun(7);
    game.gameDaynum = wideToReal6(5478.5L);
    game.playerDaynum[6] = wideToReal6(1.0L);
    writeGameAsRun(7, game);
    // Starting from the canonical lines and replacing two also proves that the other 125 are
    // written unchanged.
    Lines expected = canonicalLines();
    expected[gameDaynumLine - 1] = " 5.47850000000000E+0003";
    expected[playerDaynumLine(6) - 1] = " 1.00000000000000E+0000";
    EXPECT_EQ(contents("VNT07.DAT"), joined(expected));
}

// One non-canonical form: the file as it stands, and what the writer makes of it.
struct FormCase {
    const char* what;
    std::function<std::string()> input;
    // Lines rather than bytes: the test joins them with the canonical line end, whatever line end
    // the input had.
    std::function<Lines()> expected;
};

Lines canonicalWith(std::initializer_list<std::pair<int, const char*>> changes) {
    Lines lines = canonicalLines();
    // Changes are given by line number, from 1 up; the index is not checked, so a number outside
    // the file must not be passed.
    for (const auto& [line, text] : changes) lines[line - 1] = text;
    return lines;
}

std::string inputWith(std::initializer_list<std::pair<int, const char*>> changes) {
    return joined(canonicalWith(changes));
}

// The canonical game cut after `count` lines, then `tail` appended.
std::string cutAfter(std::size_t count, Lines extra = {}, const char* header = "5") {
    Lines lines = firstLines(canonicalLines(), count);
    // The header is replaced in place, so count must be at least 1. The default "5" is the
    // canonical header, with no flag in it.
    lines[0] = header;
    lines.insert(lines.end(), extra.begin(), extra.end());
    return joined(lines);
}

Lines canonicalEnding(Lines closing, const char* trailing, const char* header = "5") {
    Lines lines = firstLines(canonicalLines(), firstClosingLine - 1);
    lines[0] = header;
    lines.insert(lines.end(), closing.begin(), closing.end());
    lines.push_back(trailing);
    return lines;
}

TEST_F(GameRecordFile, NonCanonicalFormsComeBackCanonical) {
    const FormCase cases[] = {
        {"header 10105 keeps both flags",
         [] {
             return inputWith({{1, "10105"}});
         },
         [] {
             return canonicalWith({{1, "10105"}});
         }},
        {"header 1007: the file's own line 127 wins",
         [] {
             // The 1000 in a header only chooses the trailing value of a file that has none. This
             // file has its own, -7, which stays, and the header is written as 1007 - 1000 = 7.
             return inputWith({{1, "1007"}});
         },
         [] {
             return canonicalWith({{1, "7"}});
         }},
        {"header 1007 without line 127 gives 99",
         [] { return cutAfter(closingTextLine(3), {}, "1007"); },
         [] {
             return canonicalEnding({"NONE", "The End", "X"}, "99", "7");
         }},
        {"header 11150 loses its 1000",
         [] {
             return inputWith({{1, "11150"}});
         },
         [] {
             // 11150 gives up 10000, 1000 and 100 and leaves 50. The writer adds back the 10000
             // and the 100 but not the 1000: 10150.
             return canonicalWith({{1, "10150"}});
         }},
        {"a 20-character name is cut to 17",
         [] {
             return inputWith({{playerNameLine(1), "ABCDEFGHIJKLMNOPQRST"}});
         },
         [] {
             return canonicalWith({{playerNameLine(1), "ABCDEFGHIJKLMNOPQ"}});
         }},
        {"flag t is false",
         [] {
             return inputWith({{playerFlagLine(1), "t"}});
         },
         [] {
             // Only a capital T is true; another first character gives F and is not an error.
             return canonicalWith({{playerFlagLine(1), "F"}});
         }},
        {"only the first character of a flag counts",
         [] {
             return inputWith({{playerFlagLine(2), "True"}, {playerFlagLine(1), " T"}});
         },
         [] {
             // "True" begins with T and counts as true, while " T" begins with a blank and counts
             // as false: blanks are not skipped on a flag line as they are before a number.
             return canonicalWith({{playerFlagLine(2), "T"}, {playerFlagLine(1), "F"}});
         }},
        {"a daynum in another form",
         [] {
             return inputWith({{gameDaynumLine, "2400.5"}});
         },
         [] {
             return canonicalWith({{gameDaynumLine, " 2.40050000000000E+0003"}});
         }},
        {"numbers with blanks and signs",
         [] {
             // Blanks and tabs around an integer, a plus sign and hexadecimal after "$" are
             // accepted: $FF is the canonical 255. The values are the canonical ones, so the plain
             // canonical file must come back.
             return inputWith({{playerCounterLine(1, 1), "  +3  "},
                               {gameByteLine, "$FF"},
                               {territoryValueLine(1), "\t-13"}});
         },
         [] { return canonicalLines(); }},
        {"file ends after line 123", [] { return cutAfter(lastRequiredLine); },
         [] {
             return canonicalEnding({"NONE", "NONE", "NONE"}, "1");
         }},
        {"file ends after line 123, header 1005",
         [] { return cutAfter(lastRequiredLine, {}, "1005"); },
         [] {
             return canonicalEnding({"NONE", "NONE", "NONE"}, "99", "5");
         }},
        {"file ends after line 124", [] { return cutAfter(firstClosingLine); },
         [] {
             return canonicalEnding({"NONE", "", ""}, "1");
         }},
        {"file ends after line 125", [] { return cutAfter(closingTextLine(2)); },
         [] {
             return canonicalEnding({"NONE", "The End", ""}, "1");
         }},
        {"123 lines and an empty line", [] { return cutAfter(lastRequiredLine, {""}); },
         [] {
             // One empty line is enough to count as a closing text, so all three come back empty.
             // The trailing value is still absent and gets 1.
             return canonicalEnding({"", "", ""}, "1");
         }},
        {"126 lines and an empty line", [] { return cutAfter(closingTextLine(3), {""}); },
         [] {
             // Here the empty line stands where the trailing value belongs. The line is present,
             // so the default of 1 does not apply, and a number read from nothing is 0.
             return canonicalEnding({"NONE", "The End", "X"}, "0");
         }},
        {"lines after 127 are dropped",
         [] {
             return cutAfter(trailingLine, {"more", "lines"});
         },
         [] { return canonicalLines(); }},
        {"the last line without its line end",
         [] {
             std::string bytes = joined(canonicalLines());
             return bytes.substr(0, bytes.size() - 2);
         },
         [] { return canonicalLines(); }},
        {"an end mark after the data", [] { return joined(canonicalLines()) + "\x1A"; },
         [] { return canonicalLines(); }},
        {"lines ended by CR alone", [] { return joined(canonicalLines(), "\r"); },
         [] { return canonicalLines(); }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roundTrip(c.input()), joined(c.expected())) << c.what;
        EXPECT_EQ(names(), Lines{"VNT07.DAT"}) << c.what;
    }
}

// The reader takes off 10000, then 1000, then 100, each at most once and only if the value is
// large enough. So 65535 goes to 55535, 54535 and 54435, and what is left may still be far above
// 10000.
TEST_F(GameRecordFile, HeaderFlagsAreTakenOffInOrder) {
    struct Case {
        const char* line;
        std::uint16_t headerValue;
        bool tenThousand, hundred;
        std::int16_t trailing;
    };
    const Case cases[] = {
        {"10105", 5, true, true, 1},   {"1007", 7, false, false, 99},
        {"11150", 50, true, true, 99}, {"99", 99, false, false, 1},
        {"0", 0, false, false, 1},     {"65535", 54435, true, true, 99},
    };
    for (const auto& c : cases) {
        put("VNT07.DAT", cutAfter(lastRequiredLine, {}, c.line));
        const GameRecord game = readGameAsRun(7);
        EXPECT_EQ(game.headerValue, c.headerValue) << c.line;
        EXPECT_EQ(game.flagTenThousand, c.tenThousand) << c.line;
        EXPECT_EQ(game.flagHundred, c.hundred) << c.line;
        EXPECT_EQ(game.trailingValue, c.trailing) << c.line;
    }
}

// A malformed file ends the run with its failure and is left as it was.
struct BadCase {
    const char* what;
    std::function<std::string()> input;
    int failure;
};

// The cases pin which failure comes out: 201 for a value out of range or a file that ends too
// soon, 106 for text that is no number, 205 for a daynum too large to hold. LF alone does not end
// a line, so such a file also gives 201, although CR alone is accepted.
TEST_F(GameRecordFile, MalformedFileEndsTheRunAndChangesNothing) {
    constexpr int owner1 = territoryOwnerLine(1);
    const BadCase cases[] = {
        {"lines ended by LF alone", [] { return joined(canonicalLines(), "\n"); }, 201},
        {"an empty line 1: the header is read from the daynum's line",
         [] {
             return inputWith({{1, ""}});
         },
         106},
        {"an empty counter line: the next player's name is read as a counter",
         [] {
             return inputWith({{playerCounterLine(1, 1), ""}});
         },
         106},
        {"an empty line put in before a number is passed over, one more in a text shifts "
         "the rest",
         [] {
             Lines lines = canonicalLines();
             // A text line does accept an empty line, so player 1's name becomes empty, the real
             // name is taken as the flag, and the flag's letter is then read as a daynum, which
             // fails.
             lines.insert(lines.begin() + playerNameLine(1) - 1, "");
             return joined(lines);
         },
         106},
        {"file ends before line 123", [] { return cutAfter(lastRequiredLine - 1); }, 201},
        {"file ends after line 2", [] { return cutAfter(2); }, 201},
        {"an empty file", [] { return std::string(); }, 201},
        {"owner 0",
         [=] {
             return inputWith({{owner1, "0"}});
         },
         201},
        {"owner 7",
         [=] {
             return inputWith({{owner1, "7"}});
         },
         201},
        {"an owner that is no number: the range check comes first",
         [=] {
             // Compare the counter "1.5" below, which gives 106: on an owner line, text that is no
             // number fails the range check from 1 to 6 first.
             return inputWith({{owner1, "x"}});
         },
         201},
        {"counter 40000",
         [] {
             return inputWith({{playerCounterLine(3, 2), "40000"}});
         },
         201},
        {"counter -32769",
         [] {
             return inputWith({{playerCounterLine(3, 2), "-32769"}});
         },
         201},
        {"a counter that is no number",
         [] {
             return inputWith({{playerCounterLine(3, 2), "1.5"}});
         },
         106},
        {"header -1",
         [] {
             return inputWith({{1, "-1"}});
         },
         201},
        {"header 65536",
         [] {
             return inputWith({{1, "65536"}});
         },
         201},
        {"game byte 256",
         [] {
             return inputWith({{gameByteLine, "256"}});
         },
         201},
        {"territory value 32768",
         [] {
             return inputWith({{territoryValueLine(1), "32768"}});
         },
         201},
        {"trailing value 40000",
         [] {
             // The trailing value may be left out, but one that is there must fit its range.
             return inputWith({{trailingLine, "40000"}});
         },
         201},
        {"a daynum of 1E39",
         [] {
             // Well formed as a number, unlike the next case, but beyond what a daynum can hold,
             // hence a failure of its own.
             return inputWith({{gameDaynumLine, "1E39"}});
         },
         205},
        {"a daynum that is no number",
         [] {
             return inputWith({{playerDaynumLine(2), "T"}});
         },
         106},
    };
    for (const auto& c : cases) {
        std::string bytes = c.input();
        put("VNT07.DAT", bytes);
        // The failure ends the process that reads, so the read runs in a child and the test
        // carries on with the file it left.
        ChildRun run = runInChild([] { (void)readGameAsRun(7); });
        EXPECT_EQ(run.exitCode, c.failure) << c.what;
        EXPECT_THAT(run.output, failureMessage(c.failure)) << c.what;
        EXPECT_EQ(contents("VNT07.DAT"), bytes) << c.what;
        EXPECT_EQ(names(), Lines{"VNT07.DAT"}) << c.what;
    }
}

// A read fault just where a text line begins is reported at that line's own
// check: a player's name and a closing text are two places, both the
// reader's.
TEST_F(GameRecordFile, EachTextLineReportsAReadFaultAtItsOwnPlace) {
    // Makes the read call that would fetch the start of the given line fail, and returns the
    // child's result. The line must come after the game daynum, because the padding goes in there
    // and moves only what follows.
    auto faultAt = [](int line) {
        std::vector<std::string> lines = canonicalLines();
        // Blanks before the game daynum move line `line` to the start of a block.
        std::size_t before = 0;
        // Counts the bytes of the lines in front, each with 2 more for its CR and LF.
        for (int n = 1; n < line; ++n) before += lines[static_cast<std::size_t>(n - 1)].size() + 2;
        // With a buffer of 100 bytes, say, and 230 bytes in front, the pad is 70 and the line
        // begins at byte 300. The outer remainder gives 0 rather than a whole buffer when the line
        // already begins a block.
        const std::size_t pad = (textBufferSize - before % textBufferSize) % textBufferSize;
        lines[gameDaynumLine - 1].insert(0, pad, ' ');
        put("VNT07.DAT", joined(lines));
        // The blocks in front are read first, so the next read is the one to fail: 300 / 100 + 1 =
        // 4 in the same example. This relies on each read call fetching one full buffer.
        const std::size_t failingRead = (before + pad) / textBufferSize + 1;
        return runInChild([failingRead] {
            std::size_t reads = 0;
            platform::setFaultHook([&](platform::Call call, const char*) {
                // Calls of other kinds do not raise the count, because the second test runs only
                // for a read. Reads before and after the chosen one go through.
                if (call != platform::Call::read || ++reads != failingRead)
                    return platform::Fault{};
                return platform::Fault::fail(EIO);
            });
            (void)readGameAsRun(7);
        });
    };
    const ChildRun name = faultAt(playerNameLine(3));
    const ChildRun closing = faultAt(closingTextLine(2));
    EXPECT_EQ(name.exitCode, 161);
    EXPECT_EQ(closing.exitCode, 161);
    EXPECT_THAT(name.output, failureMessage(161));
    // Both runs end with the same failure, so the difference must lie in the place that the
    // message reports.
    EXPECT_NE(name.output, closing.output);
    char segment[8];
    // Four hexadecimal digits, the colon and the closing zero take 6 of the 8 bytes. Both messages
    // must show this segment after " at ", which ties the two places to the reader's source.
    std::snprintf(segment, sizeof segment, "%04X:", segmentOf("store/readgame.cpp"));
    for (const ChildRun* run : {&name, &closing}) {
        EXPECT_NE(run->output.find(std::string(" at ") + segment), std::string::npos)
            << run->output;
    }
}

}  // namespace
}  // namespace chronofix::storetest
