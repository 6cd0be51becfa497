#include "store/inplay.h"

#include <utility>

#include "platform/lease.h"
#include "runtime/runstop.h"
#include "runtime/stops.h"
#include "store/gamefiles.h"

namespace chronofix {

std::vector<std::string> gameFilesOpenElsewhere(const GameDirectory& games) {
    std::vector<std::string> open;
    const platform::LeaseQuestions questions;
    // Through the handle the scan keeps, if any: a lease is refused while
    // any other handle, this run's too, holds the file.
    auto ask = [&](const std::string& name, const GameFile& file) {
        const platform::HeldOpen how =
            file.found.file != platform::noHandle
                ? platform::heldOpenElsewhereThrough(file.found.file, name, questions)
                : platform::heldOpenElsewhere(file.found, questions);
        if (how == platform::HeldOpen::elsewhere) open.push_back(name);
    };
    for (std::int16_t n = 1; n <= lastGameNumber; ++n) {
        const GameFile& data = games.dataFile(n);
        if (data.present && !data.unreadable) ask(games.dataFileName(n), data);
        // A link under a record file's name is removed as a link: what it
        // names is never touched.
        const GameFile& record = games.recordFile(n);
        if (recordFileThere(record) && !record.link) ask(games.recordFileName(n), record);
    }
    return open;
}

void refuseGamesInPlay(GameDirectory& games, OpenGames& open) {
    std::vector<std::string> held;
    const platform::LeaseQuestions questions;
    auto answer = [&](const std::string& name, platform::HeldOpen how) {
        if (how == platform::HeldOpen::elsewhere) held.push_back(name);
    };
    for (std::int16_t n = 1; n <= lastGameNumber; ++n) {
        GameFile& data = games.dataFile(n);
        if (data.present && !data.unreadable) {
            const std::string& name = games.dataFileName(n);
            // The file the scan opened, or opened now. One that cannot be
            // opened now is left to the analysis pass, which opens it again
            // and says what became of it.
            platform::FoundFile opened;
            if (data.found.file != platform::noHandle) {
                opened = data.found.withoutHandles();
                opened.file = std::exchange(data.found.file, platform::noHandle);
            }
            if (opened.file == platform::noHandle && platform::openFound(data.found, opened)) {
                answer(name, platform::heldOpenElsewhere(data.found, questions));
            } else {
                answer(name, platform::heldOpenElsewhereThrough(opened.file, name, questions));
                open.holdOpened(n, std::move(opened));
            }
        }
        const GameFile& record = games.recordFile(n);
        if (recordFileThere(record) && !record.link) {
            answer(games.recordFileName(n), platform::heldOpenElsewhere(record.found, questions));
        }
    }
    if (held.empty()) return;
    refuseRun(stderrLine::gameInPlay(held.front(), held.size() - 1), gameInPlayExit);
}

void refuseGamesInPlay(const GameDirectory& games) {
    const std::vector<std::string> open = gameFilesOpenElsewhere(games);
    if (open.empty()) return;
    refuseRun(stderrLine::gameInPlay(open.front(), open.size() - 1), gameInPlayExit);
}

}  // namespace chronofix
