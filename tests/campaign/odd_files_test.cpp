// Game files that are not plain files: a symbolic link, a directory under a
// game file's name, and a game data file that disappears while the first
// question waits.
#include <sys/stat.h>

#include "tests/campaign/campaign_run.h"

namespace chronofix::campaign {
namespace {

using harness::PtySession;

class OddFiles : public CampaignCase {
  protected:
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(linkTargets(), ignored);
        CampaignCase::TearDown();
    }

    // Where the files that the links name live: outside the game directory.
    fs::path linkTargets() const { return dir_.string() + ".targets"; }

    // Makes game `number`'s data file a symbolic link to a file elsewhere
    // with the same content; returns that file.
    fs::path linkGame(int number) {
        fs::create_directories(linkTargets());
        fs::path target = linkTargets() / ("game" + std::to_string(number));
        fs::rename(dir_ / dataName(number), target);
        fs::create_symlink(target, dir_ / dataName(number));
        return target;
    }

    std::vector<std::string> targetNames() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(linkTargets()))
            if (e.path().filename() != ".chronofix-lock") names.push_back(e.path().filename());
        return names;
    }
};

TEST_F(OddFiles, SymbolicLinkKeepsPointingAtTheReplacedFile) {
    freshDirectory();
    fs::path target = linkGame(33);
    PtySession s(options(""));
    ASSERT_TRUE(answerEverything(s));
    Expect expect;
    expect.shiftedGames = static_cast<int>(games_.size());
    expect.recordsRemovedBelow = 256;
    finish(s, expect);
    ASSERT_TRUE(fs::is_symlink(dir_ / dataName(33)));
    EXPECT_EQ(fs::read_symlink(dir_ / dataName(33)), target);
    EXPECT_EQ(readBytes(target), game(indexOf(33)).shifted());
    EXPECT_EQ(targetNames(), std::vector<std::string>{"game33"});  // no temporary file beside it
}

// A rename that fails through the link, once the commit record is written:
// the next run finishes it there, through the link again.
TEST_F(OddFiles, FailureThroughASymbolicLinkIsFinishedThroughTheLink) {
    freshDirectory();
    fs::path target = linkGame(33);
    // The temporary file lies beside the file the link names.
    {
        PtySession s(options("rename:1:EIO:game33.chronofix"));
        ASSERT_TRUE(answerEverything(s));
        harness::PtyExit e = s.waitForExit();
        ASSERT_TRUE(e.ended);
        EXPECT_EQ(e.code, 162);
    }
    ASSERT_TRUE(fs::is_symlink(dir_ / dataName(33)));
    EXPECT_EQ(readBytes(target), game(indexOf(33)).text());
    EXPECT_EQ(targetNames().size(), 2u);  // game33 and its temporary file
    (void)runAgainAnsweringNo(static_cast<int>(games_.size()));
    ASSERT_TRUE(fs::is_symlink(dir_ / dataName(33)));
    EXPECT_EQ(readBytes(target), game(indexOf(33)).shifted());
    EXPECT_EQ(targetNames(), std::vector<std::string>{"game33"});
}

// A directory or a named pipe opens for reading on this system but is no
// file: the probe finds no game there and the delete finds no record file, so
// both passes go past it, without waiting, and leave it as it is.
TEST_F(OddFiles, DirectoryOrPipeNamedLikeAGameFileIsPassedOver) {
    struct Case {
        std::string name;
        bool pipe;
    };
    const Case cases[] = {{dataName(4), false}, {recordName(5), false}, {dataName(77), false},
                          {dataName(6), true},  {recordName(7), true},  {dataName(99), true}};
    for (const Case& c : cases) {
        const std::string& name = c.name;
        SCOPED_TRACE(name + (c.pipe ? " as a named pipe" : " as a directory"));
        freshDirectory();
        bool wasGame = name == dataName(77) || name == dataName(99);
        std::erase_if(records_, [&](int n) { return recordName(n) == name; });
        fs::remove(dir_ / name);
        if (c.pipe) {
            ASSERT_EQ(::mkfifo((dir_ / name).c_str(), 0644), 0);
        } else {
            fs::create_directory(dir_ / name);
            writeBytes(dir_ / name / "inside", "kept");
        }
        PtySession s(options(""));
        ASSERT_TRUE(answerEverything(s));
        Expect expect;
        expect.shiftedGames = static_cast<int>(games_.size()) - (wasGame ? 1 : 0);
        expect.extraNames = {name};
        expect.recordsRemovedBelow = 256;
        if (wasGame) expect.notGames = {name};
        finish(s, expect);
        if (c.pipe) {
            EXPECT_TRUE(fs::is_fifo(dir_ / name));
        } else {
            ASSERT_TRUE(fs::is_directory(dir_ / name));
            EXPECT_EQ(readBytes(dir_ / name / "inside"), "kept");
        }
    }
}

TEST_F(OddFiles, GameFileGoneBeforeTheUpdatePassIsSkipped) {
    freshDirectory();
    PtySession s(options(""));
    ASSERT_TRUE(s.waitForText("Would you like to add"));
    fs::remove(dir_ / dataName(50));
    ASSERT_TRUE(answerEverything(s));
    Expect expect;
    expect.shiftedGames = static_cast<int>(games_.size()) - 1;
    expect.recordsRemovedBelow = 256;
    expect.notGames = {dataName(50)};
    finish(s, expect);
    EXPECT_FALSE(fs::exists(dir_ / dataName(50)));
    EXPECT_THAT(s.screenText(), ::testing::HasSubstr("Modifications done."));
}

}  // namespace
}  // namespace chronofix::campaign
