// The command line: the parser's tables, and the real binary's answers to
// --help, --version, -C and every usage error, run without a terminal.
#include "driver/options.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/directory.h"
#include "platform/seam.h"
#include "runtime/textfile.h"
#include "tests/driver/game_fixture.h"
#include "tests/harness/pty_session.h"
#include "tests/support/detached_run.h"
#include "tests/support/directory_snapshot.h"
#include "tests/support/scratch_directory.h"

namespace chronofix::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// --add values: what the dialogue's number reader accepts is a number of days;
// a failure of the reader, no number at all, or anything but blanks after it
// is refused.
TEST(DaysToAdd, ValuesAreReadAsTheTypedAnswerIs) {
    // `days` is compared only in accepted rows, so the 0 in a refused row is a filler and says
    // nothing about what the reader yields.
    struct Case {
        std::string text;
        bool accepted;
        WideReal days;
    };
    // Blanks around the number are dropped, so " 3" and "3 " both give 3, while anything else left
    // over refuses the whole value: "3 4" is not read as 3, nor "1,5" as 1.
    const Case cases[] = {
        {"3", true, 3.0L},
        {"3.5", true, 3.5L},
        {"-2", true, -2.0L},
        {"+4", true, 4.0L},
        {"1e2", true, 100.0L},
        {"1.5E1", true, 15.0L},
        {".5", true, 0.5L},
        {"0", true, 0.0L},
        {"1E$A", true, 1e10L},  // the reader's hexadecimal exponent
        {" 3", true, 3.0L},
        {"3 ", true, 3.0L},
        {"\t3\r\n", true, 3.0L},
        {"", false, 0},
        {"   ", false, 0},
        {"3x", false, 0},
        {"x", false, 0},
        {"3 days", false,
         0},  // the dialogue drops the rest of the line; a script's typo is refused
        {"3 4", false, 0},
        {"1,5", false, 0},
        {"1E", false, 0},
        {"1E4933", false, 0},  // overflows the reader
        {"1.6E38", true, 1.6e38L},
        {"-1.6E38", true, -1.6e38L},
        {"1.8E38", false, 0},  // past the game's six-byte number form
        {"1E39", false, 0},
        {"0x10", false, 0},
        {"\x1a"
         "3",
         false, 0},  // the end mark ends the data before the number
        {"3\x1a", false, 0},
        {"Elapsed", false, 0},
        {std::string(200, '1'), false, 0},
    };
    // An ASSERT_ that fails leaves the whole test, so the first row with the wrong verdict hides
    // those after it. The EXPECT_ lines on the value let the loop go on.
    for (const Case& c : cases) {
        std::optional<DaysToAdd> read = readDaysToAdd(c.text);
        ASSERT_EQ(read.has_value(), c.accepted) << "'" << c.text << "'";
        if (read) {
            EXPECT_FALSE(read->elapsed) << c.text;
            // Compared exactly, with no tolerance: the reader has to arrive at the same WideReal
            // that the compiler makes of the literal, for 1.6e38L as for 3.5L.
            EXPECT_EQ(read->days, c.days) << c.text;
        }
    }
}

// The word counts in small letters only: "Elapsed" stands among the refused values of the table
// above. `days` is not checked here, as the flag alone says how the number is to be found.
TEST(DaysToAdd, ElapsedIsTheWholeDaysSinceTheLatestEvent) {
    std::optional<DaysToAdd> read = readDaysToAdd("elapsed");
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->elapsed);
}

// The views point into `words`, which a braced list at the call keeps alive only to the end of
// that statement. The tests read the result afterwards, so they rely on it holding its own text.
ParsedOptions parse(const std::vector<std::string>& words) {
    return parseOptions(std::vector<std::string_view>(words.begin(), words.end()));
}

// The words exclude the program's own name, so an empty list is the bare command. Directory and
// days must be unset here, not set to an empty or zero value.
TEST(Options, NoArgumentsIsThePlainRun) {
    ParsedOptions p = parse({});
    EXPECT_FALSE(p.error);
    EXPECT_FALSE(p.options.help || p.options.version || p.options.report || p.options.yes);
    EXPECT_FALSE(p.options.directory);
    EXPECT_FALSE(p.options.add);
}

TEST(Options, EverySpellingIsTaken) {
    struct Case {
        std::vector<std::string> words;
        bool help, version, report, yes;
        // nullopt demands that no directory was given, which the comparison below keeps apart from
        // an empty name.
        std::optional<std::string> directory;
        std::optional<WideReal> days;  // nullopt: no --add; NaN never: elapsed is a separate row
    };
    // An option that needs a value takes the next word whatever it looks like: in {"--directory",
    // "--yes"} the directory is "--yes" and `yes` stays false. With "=" the value starts after the
    // first one, so "--directory=a=b" gives "a=b". Flags do not exclude each other here:
    // "--version --help" sets both.
    const Case cases[] = {
        {{"--help"}, true, false, false, false, {}, {}},
        {{"-h"}, true, false, false, false, {}, {}},
        {{"--version"}, false, true, false, false, {}, {}},
        {{"--report"}, false, false, true, false, {}, {}},
        {{"--yes"}, false, false, false, true, {}, {}},
        {{"-C", "/srv/games"}, false, false, false, false, "/srv/games", {}},
        {{"-C/srv/games"}, false, false, false, false, "/srv/games", {}},
        {{"--directory", "games"}, false, false, false, false, "games", {}},
        {{"--directory=games"}, false, false, false, false, "games", {}},
        {{"--directory=a=b"}, false, false, false, false, "a=b", {}},
        {{"--directory", "--yes"}, false, false, false, false, "--yes", {}},
        {{"--add", "3"}, false, false, false, false, {}, 3.0L},
        {{"--add=3.5"}, false, false, false, false, {}, 3.5L},
        {{"--add", "-2"}, false, false, false, false, {}, -2.0L},  // a value, not an option
        {{"--add=-2"}, false, false, false, false, {}, -2.0L},
        {{"--report", "--add", "3"}, false, false, true, false, {}, 3.0L},
        {{"-C", "d", "--add", "1e2", "--yes"}, false, false, false, true, "d", 100.0L},
        {{"--yes", "--yes"}, false, false, false, true, {}, {}},
        {{"--version", "--help"}, true, true, false, false, {}, {}},
        // Shortened as getopt_long allows, while unambiguous.
        {{"--rep"}, false, false, true, false, {}, {}},
        {{"--y", "--ad=2", "--dir", "d"}, false, false, false, true, "d", 2.0L},
        // "--" ends the options: what follows is an operand, never an option.
        {{"--yes", "--", "--report"}, false, false, false, true, {}, {}},
    };
    for (const Case& c : cases) {
        ParsedOptions p = parse(c.words);
        const std::string line = ::testing::PrintToString(c.words);
        // googletest evaluates the streamed message only when the assertion fails, which is just
        // when there is an error for `*p.error` to read.
        ASSERT_FALSE(p.error) << line << ": " << *p.error;
        EXPECT_EQ(p.options.help, c.help) << line;
        EXPECT_EQ(p.options.version, c.version) << line;
        EXPECT_EQ(p.options.report, c.report) << line;
        EXPECT_EQ(p.options.yes, c.yes) << line;
        EXPECT_EQ(p.options.directory, c.directory) << line;
        // Must be an ASSERT_: the lines below dereference `add` whenever the row has days, and
        // this is what proves that it is set.
        ASSERT_EQ(p.options.add.has_value(), c.days.has_value()) << line;
        if (c.days) {
            EXPECT_FALSE(p.options.add->elapsed) << line;
            EXPECT_EQ(p.options.add->days, *c.days) << line;
        }
    }
    // Stands outside the table because the `days` column can hold a number or nothing, but not the
    // word.
    ParsedOptions elapsed = parse({"--add", "elapsed", "--yes"});
    ASSERT_FALSE(elapsed.error);
    ASSERT_TRUE(elapsed.options.add);
    EXPECT_TRUE(elapsed.options.add->elapsed);
}

TEST(Options, AnythingElseIsOneLineNamingItAndPointingToHelp) {
    struct Case {
        std::vector<std::string> words;
        // The piece that the message must contain: the offending word in quotes as a rule, or the
        // words that tell two clashing options.
        std::string named;
    };
    // What is named depends on how the words were taken. In "-hC" the h is fine and C lacks its
    // value, so '-C' is named and not the cluster. In "--add --yes" the second word became the
    // value and is no number, so '--yes' is named. "-C a --directory=b" is one option given twice,
    // named by its second spelling.
    const Case cases[] = {
        {{"--bogus"}, "'--bogus'"},
        {{"-x"}, "'-x'"},
        {{"-hC"}, "'-C'"},
        {{"--quiet"}, "'--quiet'"},  // a run that asks must show its questions
        {{"--quiet", "--add", "1"}, "'--quiet'"},
        {{"--help=yes"}, "'--help=yes'"},
        {{"--Report"}, "'--Report'"},
        {{"--reprot"}, "'--reprot'"},
        {{"--add"}, "'--add'"},
        {{"-C"}, "'-C'"},
        {{"--directory"}, "'--directory'"},
        {{"--yes", "--add"}, "'--add'"},
        {{"--add", "3x"}, "'3x'"},
        {{"--add="}, "''"},
        {{"--add", "x"}, "'x'"},
        {{"--add", "--yes"}, "'--yes'"},
        {{"--add", "3", "--add", "4"}, "'--add'"},
        {{"-C", "a", "--directory=b"}, "'--directory'"},
        {{"--bogus", "--help"}, "'--bogus'"},  // a bad line is refused even with --help
        {{"--keep", "3", "--add", "1"}, "'--keep' needs --backups"},
        {{"--backups", "r", "--keep", "0"}, "'0'"},
        {{"--backups", "r", "--keep", "10000"}, "'10000'"},
        {{"--backups", "r", "--keep", "2x"}, "'2x'"},
        {{"--backups", "r", "--keep", "-1"}, "'-1'"},
        {{"--backups", "r", "--keep", "2", "--keep", "3"}, "'--keep'"},
        {{"--backups="}, "'--backups' needs a directory"},
        {{"--backup", "a", "--backups", "b"}, "--backup and --backups"},
        {{"--mark", "--backups", "b"}, "--mark"},
        {{"--report", "--backups", "b", "--keep", "2"}, "--keep with --report"},
    };
    for (const Case& c : cases) {
        ParsedOptions p = parse(c.words);
        const std::string line = ::testing::PrintToString(c.words);
        // Guards the dereferences below; a row that parses without an error ends the test here.
        ASSERT_TRUE(p.error) << line;
        EXPECT_THAT(*p.error, HasSubstr(c.named)) << line;
        EXPECT_THAT(*p.error, HasSubstr("chronofix --help")) << line;
        // The parser's text has no line end of its own. The binary's standard error, matched in
        // UsageErrorsExitTwoAndTouchNothing, does end with one.
        EXPECT_THAT(*p.error, Not(HasSubstr("\n"))) << line;
    }
}

// --backups ROOT with --keep N (its default when not given), and --backups
// beside --report, which lists the backups there.
TEST(Options, BackupsTakeARootAndHowManyToKeep) {
    // 12 lies inside the accepted range; the refusals above include 0 and 10000 as values just
    // outside what is sensible to keep.
    ParsedOptions p = parse({"--backups", "/var/backups/vantorra", "--keep", "12", "--add", "1"});
    ASSERT_FALSE(p.error) << *p.error;
    EXPECT_EQ(p.options.backups, "/var/backups/vantorra");
    EXPECT_EQ(p.options.keep, 12);
    ParsedOptions report = parse({"--report", "--backups=r"});
    ASSERT_FALSE(report.error) << *report.error;
    EXPECT_TRUE(report.options.report);
    EXPECT_EQ(report.options.backups, "r");
    // A count that was not given stays unset instead of becoming 7, so "not given" can still be
    // told from "--keep 7". The default is checked only in the usage text.
    EXPECT_FALSE(report.options.keep);
    EXPECT_THAT(usageText(), HasSubstr("(default 7)"));
}

// A restore puts a backup back and nothing else: only -C and --yes go with it.
TEST(Options, RestoreTakesABackupAndOnlyTheDirectoryAndYes) {
    ParsedOptions p = parse({"-C", "/bbs/vnt", "--restore", "/var/backups/vnt/x", "--yes"});
    ASSERT_FALSE(p.error) << *p.error;
    EXPECT_EQ(p.options.restore, "/var/backups/vnt/x");
    EXPECT_TRUE(p.options.yes);
    // The first row spells out its type because the element type of the range is deduced from it;
    // nested braces alone would give the compiler nothing to deduce from.
    for (const std::vector<std::string>& line :
         {std::vector<std::string>{"--restore", "k", "--add", "1"},
          {"--restore", "k", "--report"},
          {"--restore", "k", "--mark"},
          {"--restore", "k", "--backup", "b"},
          {"--restore", "k", "--backups", "r"}}) {
        ParsedOptions refused = parse(line);
        // `line[2]` is the option set beside "--restore k", which is enough to tell the rows
        // apart.
        ASSERT_TRUE(refused.error) << line[2];
        EXPECT_THAT(*refused.error, HasSubstr("--restore takes no other option"));
    }
    // An option written with "=" and nothing after it has an empty value, which is refused here as
    // a missing directory, as "--backups=" is in the table above.
    EXPECT_THAT(*parse({"--restore="}).error, HasSubstr("needs a directory"));
    EXPECT_THAT(usageText(), HasSubstr("--restore DIR"));
}

// Operands are set aside wherever they stand, and an option after one is
// still an option, also under POSIXLY_CORRECT: a launcher's words never turn
// a --report into the dialogue.
TEST(Options, OperandsAreSetAsideAndNamedInOneNote) {
    ::setenv("POSIXLY_CORRECT", "1", 1);
    // With POSIXLY_CORRECT set, getopt_long by default stops at the first operand, and NODE1 would
    // then hide --report. The words also cover a lone "-", which is an operand, and "--", which
    // turns the --yes after it into one.
    ParsedOptions p = parse({"NODE1", "--report", "-", "--", "--yes", "x\x1b]0;t\a"});
    ::unsetenv("POSIXLY_CORRECT");
    // The variable is removed before the first assertion: a failing ASSERT_ returns at once and
    // would leave it set for the later tests of this process.
    ASSERT_FALSE(p.error) << *p.error;
    EXPECT_TRUE(p.options.report);
    EXPECT_FALSE(p.options.yes);
    // The operands keep their raw bytes and their order, and the "--" itself is not among them.
    // Escaping is left to the note, where the bytes 1b and 07 come out as \x1b and \x07 and so
    // cannot drive a terminal.
    EXPECT_EQ(p.operands, (std::vector<std::string>{"NODE1", "-", "--yes", "x\x1b]0;t\a"}));
    EXPECT_EQ(operandsNote(p.operands),
              "chronofix: ignored: 'NODE1' '-' '--yes' 'x\\x1b]0;t\\x07' (chronofix takes no "
              "operands; -C DIR chooses the game directory)");
    // With nothing set aside there is no note at all, not a heading with an empty list.
    EXPECT_EQ(operandsNote({}), "");
}

TEST(Options, UsageNamesEveryOptionAndTheManual) {
    const std::string usage = usageText();
    // "-h," is looked for with its comma because a bare "-h" would already be found inside
    // "--help".
    for (const char* option : {"--help", "-h,", "--version", "--directory", "-C,", "--report",
                               "--add", "elapsed", "--yes", "--quiet", "man chronofix"}) {
        EXPECT_THAT(usage, HasSubstr(option));
    }
    // The text ends its own last line, and the binary's --help output is compared with it byte for
    // byte further down.
    EXPECT_EQ(usage.back(), '\n');
}

TEST(DirectoryChange, GoesThroughTheSeamAndReportsTheError) {
    const fs::path before = fs::current_path();
    // Clears what earlier tests in this process counted, so that the count of exactly 1 below
    // belongs to this test.
    platform::resetCallCounts();
    // Only the change of directory is made to fail; every other call passes through untouched.
    platform::setFaultHook([](platform::Call call, const char*) {
        return call == platform::Call::changeDirectory ? platform::Fault::fail(EACCES)
                                                       : platform::Fault::none();
    });
    // EACCES can come only from the hook, since entering "/" would otherwise succeed.
    EXPECT_EQ(platform::changeDirectory("/"), EACCES);
    // Taken away before the next change of directory, so that the ENOENT below is the system's own
    // answer, and so that no later test inherits the fault.
    platform::setFaultHook({});
    // A call that the hook fails is counted too. The count is read before the second change of
    // directory, which goes through the same function.
    EXPECT_EQ(platform::callCounts()[platform::Call::changeDirectory], 1u);
    EXPECT_EQ(fs::current_path(), before);
    EXPECT_EQ(platform::changeDirectory("/nonexistent-chronofix-dir"), ENOENT);
    EXPECT_EQ(platform::directoryErrorText(ENOENT), "no such directory");
    EXPECT_EQ(platform::directoryErrorText(ENOTDIR), "not a directory");
}

// The real binary, run in `directory` in a session of its own (no terminal),
// with standard input from /dev/null.
using Outcome = DetachedOutcome;
// Sets no clock for the run, so the tests below shift by a fixed "--add 1" and not by "elapsed",
// whose result would depend on the day they run.
Outcome runBinary(const std::vector<std::string>& arguments, const fs::path& directory) {
    return runDetached(CHRONOFIX_BINARY, arguments, directory);
}

// One game and one record file. The record file is the witness: a run that gets past its checks
// deletes it, so a snapshot that still matches shows that the run stopped before that step.
class CommandLine : public ::testing::Test {
  protected:
    void SetUp() override {
        GameFixture game;
        // The file form of 2400.25, with its leading blank; the dialogue shows it as 2400.2500.
        game.gameDaynum = " 2.40025000000000E+0003";
        writeFile(dir_ / "VNT02.DAT", game.text());
        writeFile(dir_ / "VNT02.REC", "record");
    }

    std::map<std::string, std::string> snapshot() const { return directorySnapshot(dir_); }

    ScratchDirectory scratch_{"chronofix-options"};
    // Has to stay below `scratch_`: members are initialised in the order of their declaration, and
    // this one reads the other's path.
    fs::path dir_ = scratch_.path();
};

TEST_F(CommandLine, HelpAndVersionTouchNothing) {
    const auto before = snapshot();
    for (const char* help : {"--help", "-h"}) {
        Outcome o = runBinary({help}, dir_);
        EXPECT_EQ(o.code, 0) << help;
        // Compared whole, so anything printed beside the usage text fails as well.
        EXPECT_EQ(o.out, usageText()) << help;
        EXPECT_EQ(o.err, "") << help;
        // The last line: where to report bugs, as the build was told.
        EXPECT_TRUE(o.out.ends_with("\nReport bugs to: " CHRONOFIX_BUG_REPORTS_TEXT "\n")) << o.out;
    }
    Outcome v = runBinary({"--version"}, dir_);
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.out, "chronofix " CHRONOFIX_PROJECT_VERSION
                     "\n"
                     "Copyright (C) 2026 The Chronofix developers.\n"
                     "License: MIT <https://opensource.org/licenses/MIT>\n"
                     "This is free software: you are free to change and redistribute it.\n"
                     "There is NO WARRANTY, to the extent permitted by law.\n");
    EXPECT_EQ(snapshot(), before);
}

// Text that could not be written is a failed --help or --version.
TEST_F(CommandLine, HelpAndVersionIntoAFullOutputFail) {
    for (const char* option : {"--help", "--version"}) {
        // Done by hand because the output has to go to a device that refuses it, where runBinary
        // collects it.
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // On Linux every write to /dev/full fails with ENOSPC, which is the "No space left on
            // device" expected below.
            const int full = ::open("/dev/full", O_WRONLY);
            // Truncated on opening, so the --version pass does not find the line that --help left.
            const int errors =
                ::open((dir_ / "errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // 99 means that the redirections failed and 98 that the program did not start; both
            // differ from the expected 1. `_exit` keeps the forked child from running the test
            // program's own exit handlers.
            if (full < 0 || errors < 0 || ::dup2(full, 1) < 0 || ::dup2(errors, 2) < 0) ::_exit(99);
            ::execl(CHRONOFIX_BINARY, CHRONOFIX_BINARY, option, static_cast<char*>(nullptr));
            ::_exit(98);
        }
        int status = 0;
        // The child must have ended before its error file is read.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << option;
        EXPECT_EQ(WEXITSTATUS(status), 1) << option;
        EXPECT_EQ(readFile(dir_ / "errors"), "chronofix: write error: No space left on device\n")
            << option;
    }
}

TEST_F(CommandLine, UsageErrorsExitTwoAndTouchNothing) {
    const auto before = snapshot();
    const std::vector<std::vector<std::string>> lines = {
        {"--bogus"},
        {"--reprot"},
        {"--add"},
        {"--add", "3x"},
        {"--add", ""},
        {"-C"},
        {"--bogus", "--help"},
        {"stray", "--bogus"},
        // Options pasted from a rendered page: a minus sign, an en dash.
        {"\xe2\x88\x92\xe2\x88\x92report"},
        {"\xe2\x80\x93\xe2\x80\x93report"},
    };
    for (const auto& line : lines) {
        Outcome o = runBinary(line, dir_);
        const std::string shown = ::testing::PrintToString(line);
        EXPECT_EQ(o.code, 2) << shown;
        EXPECT_EQ(o.out, "") << shown;
        // MatchesRegex has to match the whole text, and `[^\n]*` admits no second line. For "stray
        // --bogus" this also means that no note about the operand goes with the error.
        EXPECT_THAT(o.err, MatchesRegex("chronofix: [^\n]*--help'\n")) << shown;
    }
    EXPECT_EQ(snapshot(), before);
}

// A launcher's own words: the run goes on as without them, after one note.
TEST_F(CommandLine, OperandsAreIgnoredWithANote) {
    // After "--" even "-x" is an operand, so it lands in the note; before it, the same word would
    // be a usage error with code 2.
    Outcome o = runBinary({"NODE1", "--report", "--", "-x"}, dir_);
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_THAT(o.out, HasSubstr("VNT02.DAT"));
    EXPECT_EQ(o.err,
              "chronofix: ignored: 'NODE1' '-x' (chronofix takes no operands; -C DIR chooses the "
              "game directory)\n");
    const std::string before = readFile(dir_ / "VNT02.DAT");
    Outcome shift = runBinary({"--add", "1", "--yes", "NODE1"}, dir_);
    EXPECT_EQ(shift.code, 0) << shift.err;
    EXPECT_THAT(shift.out, HasSubstr("Modifications done.\n"));
    // Shows only that the game was rewritten despite the extra word; the new contents are not
    // checked here.
    EXPECT_NE(readFile(dir_ / "VNT02.DAT"), before);
}

TEST_F(CommandLine, DirectoryThatIsNoneIsRefused) {
    // Written before the snapshot, so that it belongs to the state that must not change.
    writeFile(dir_ / "plain", "x");
    const auto before = snapshot();
    struct Case {
        std::string directory;
        std::string reason;
    };
    // The names are relative to the directory the binary starts in. The empty one is answered like
    // a missing one, just as chdir("") fails with ENOENT.
    for (const Case& c : {Case{"missing", "no such directory"}, Case{"plain", "not a directory"},
                          Case{"", "no such directory"}}) {
        Outcome o = runBinary({"-C", c.directory}, dir_);
        EXPECT_EQ(o.code, 2) << c.directory;
        EXPECT_EQ(o.err, "chronofix: cannot work in '" + c.directory + "': " + c.reason + "\n");
    }
    EXPECT_EQ(snapshot(), before);
}

TEST_F(CommandLine, DirectoryOptionRunsThereFromElsewhere) {
    for (const std::vector<std::string>& option :
         {std::vector<std::string>{"-C", dir_.string()},
          std::vector<std::string>{"--directory=" + dir_.string()}}) {
        // Put back for each spelling, since the first pass deletes it; otherwise the check for its
        // absence would hold in the second pass without the run having done anything.
        writeFile(dir_ / "VNT02.REC", "record");
        harness::PtyOptions o;
        o.argv = {CHRONOFIX_BINARY};
        o.argv.insert(o.argv.end(), option.begin(), option.end());
        // Starting from "/" means that the game in `dir_` can be found only through the option.
        o.workingDirectory = "/";
        harness::PtySession s(o);
        // The question appears after the record files are gone, so waiting for it makes the check
        // on the next line free of a race.
        ASSERT_TRUE(s.waitForText("Would you like to add")) << s.screenText();
        EXPECT_FALSE(fs::exists(dir_ / "VNT02.REC"));  // the run's own step, in DIR
        EXPECT_THAT(s.screenText(), HasSubstr("Latest event daynum 2400.2500 game   2"));
        s.send("n");
        EXPECT_EQ(s.waitForExit().code, 0);
    }
}

// Something odd under the lock file's name blocks every run: it ends with
// its own code before anything is touched, and the line names the directory
// and says what to do.
TEST_F(CommandLine, AnOddLockFileIsNamedWithItsRemedy) {
    const fs::path lock = dir_ / ".chronofix-lock";
    // Each entry plants its oddity only when called. An ASSERT_ inside a lambda leaves the lambda
    // and not the test, so the loop would still go on to run the binary.
    const std::vector<std::pair<const char*, std::function<void()>>> odd = {
        {"a directory", [&] { fs::create_directory(lock); }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0666), 0); }},
        {"a link", [&] { fs::create_symlink(dir_ / "VNT02.DAT", lock); }},
        {"a second name", [&] { fs::create_hard_link(dir_ / "VNT02.DAT", lock); }},
        {"a socket",
         [&] {
             const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             ASSERT_GE(s, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::snprintf(address.sun_path, sizeof address.sun_path, "%s", lock.c_str());
             // Binding is what creates the socket's name in the directory, and the name stays
             // after the descriptor is closed. The path has to fit in `sun_path`, 108 bytes on
             // Linux.
             ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(s);
         }},
    };
    for (const auto& [what, plant] : odd) {
        SCOPED_TRACE(what);
        writeFile(dir_ / "VNT02.REC", "record");
        plant();
        // Taken once the odd name is in place, so that the comparison measures the run and not the
        // planting.
        const auto before = snapshot();
        Outcome o = runBinary({"--add", "1", "--yes"}, dir_);
        EXPECT_EQ(o.code, 72);
        EXPECT_EQ(o.err, "chronofix: the directory '" + dir_.string() +
                             "' cannot be locked: '.chronofix-lock' there is no plain file of its "
                             "own (a link, a directory, a pipe, a socket or a second name of "
                             "another file); remove it, and the next run makes it anew; nothing "
                             "was changed\n");
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(snapshot(), before);
        // Removes the link itself and not the game it leads to, and frees the name: the next row
        // could not create its own while this one stands.
        fs::remove(lock);
    }
}

// A game linked into another directory has that directory locked at the
// start: one that another run holds ends the run with 75, naming it, before
// any record file is deleted.
TEST_F(CommandLine, ALinkedDirectoryAnotherRunHoldsEndsTheRunBeforeAnythingIsDeleted) {
    // Stands for a directory with games of its own, reached from `dir_` only through the link
    // VNT03.DAT.
    ScratchDirectory elsewhere{"chronofix-elsewhere"};
    GameFixture game;
    game.gameDaynum = " 2.40050000000000E+0003";
    writeFile(elsewhere.path() / "three.dat", game.text());
    fs::create_symlink(elsewhere.path() / "three.dat", dir_ / "VNT03.DAT");
    const int directory = ::open(elsewhere.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    // The test process plays the other run. `held` and the descriptor have to last until the
    // binary has ended, or it would find the directory free.
    platform::DirectoryLock held;
    bool busy = false;
    // An empty result is what counts as the lock taken; anything else ends the test, since the run
    // below would then meet no rival.
    ASSERT_FALSE(held.take(directory, elsewhere.path().string(), busy));
    // Covers `dir_` alone, where VNT02.REC would be the first thing to go if the run locked the
    // linked directory too late.
    const auto before = snapshot();
    Outcome o = runBinary({"--add", "1", "--yes"}, dir_);
    EXPECT_EQ(o.code, 75);
    // Names the directory behind the link, since that is where the other run works, and then the
    // local name that leads there.
    EXPECT_EQ(o.err, "chronofix: another run of Chronofix is at work in '" +
                         elsewhere.path().string() +
                         "' (where 'VNT03.DAT' leads); nothing was changed\n");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(snapshot(), before);
    ::close(directory);
}

// At the terminal the dialogue clears the screen: the note on the words it
// passed over is shown once the run has ended, where the sysop sees it.
TEST_F(CommandLine, TheOperandNoteOutlivesTheClearedScreen) {
    harness::PtyOptions o;
    o.argv = {CHRONOFIX_BINARY, "NODE1"};
    o.workingDirectory = dir_.string();
    harness::PtySession s(o);
    ASSERT_TRUE(s.waitForText("Would you like to add")) << s.screenText();
    // Absent while the question stands and present after the exit: the two checks together fix
    // when the note is written. Seen here, it would have been printed too early.
    EXPECT_THAT(s.screenText(), Not(HasSubstr("ignored: 'NODE1'")));
    s.send("n");
    EXPECT_EQ(s.waitForExit().code, 0);
    EXPECT_THAT(s.screenText(), HasSubstr("chronofix: ignored: 'NODE1'"));
}

}  // namespace
}  // namespace chronofix::testing
