/*
 * Keeps the mark file: reads and judges it, writes it alone, or stages it in an update together
 * with the games. Its text is made by markText and parsed by markDaynum, and both the judging of
 * its owner and the choice of a new one rest on a single scan of the games' owners. A shift needs
 * checkMarkReplaceable first and stageMark later, since only the first looks for reasons why the
 * file could not be replaced. Failed calls on the mark mostly end the run with a line naming it,
 * but writeMark returns a number instead.
 */
#include "store/mark.h"

#include <cmath>
#include <cstdio>

#include "platform/attributes.h"
#include "platform/errors.h"
#include "platform/names.h"
#include "platform/ownfile.h"
#include "platform/regular.h"
#include "runtime/runstop.h"
#include "runtime/stops.h"
#include "runtime/textfile.h"
#include "store/transaction.h"
#include "transaction/journal.h"

namespace chronofix {
namespace {

// "15330.250000" and a line end: a real mark is 13 bytes or so.
constexpr std::size_t markBound = 64;
// A millionth of a day is about 0.09 seconds, well inside the one second of markLeeway.
constexpr int markDecimals = 6;

// The owner and group of the games, when one user owns every game found.
struct GamesOwner {
    // Both flags must be tested together: with no game found `single` is still true and `keeper`
    // was never filled in.
    bool any = false;  // a game was found
    bool single = true;
    platform::OwnerAndGroup keeper;
};

// The first game present sets the keeper and the others are compared with it by owner alone, so
// games of differing groups still count as single and the first one's group is used.
GamesOwner ownerOfGames(const GameDirectory& games) {
    GamesOwner found;
    for (std::int16_t n = 1; n <= lastGameNumber; ++n) {
        const GameFile& data = games.dataFile(n);
        if (!data.present) continue;
        const platform::FoundFile& game = data.found;
        if (!found.any) found.keeper = {game.owner, game.group};
        found.single = found.single && game.owner == found.keeper.owner;
        found.any = true;
    }
    return found;
}

// Empty when the mark may be trusted, otherwise the end of a sentence that begins with the file.
// The kind is settled before the owner, so even this run's user gets no trust for a link.
std::string refusalOf(const platform::OwnFile& file, const GameDirectory& games) {
    using Kind = platform::OwnFile::Kind;
    if (file.kind == Kind::link) return "is a symbolic link";
    if (file.kind == Kind::other) return "is not a regular file";
    if (file.kind == Kind::tooLarge) return "is larger than a mark can be";
    // A mark is trusted for who wrote it: unknown, it is not.
    if (!platform::ownersKnown()) return "has an owner this system's Chronofix cannot read yet";
    if (file.owner == platform::runUser()) return "";
    const GamesOwner owner = ownerOfGames(games);
    if (owner.any && owner.single && file.owner == owner.keeper.owner) return "";
    return "belongs to " + platform::userName(file.owner) +
           ", who is neither this run's user nor the owner of the games";
}

}  // namespace

std::string markText(WideReal daynum) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*Lf\n", markDecimals, daynum);
    return text;
}

// For "15330.250000" and its line end, the first digits take i to 5, the point to 6 and the rest
// to 12, the last place of 13 bytes. A sign, a blank or a missing part gives none.
std::optional<WideReal> markDaynum(const std::string& text) {
    // Digits, a point, digits, a line end: nothing else is a mark.
    std::size_t i = 0;
    // Moves the shared i past a run of digits and returns its length, so the order of the tests
    // below is the order of the text.
    auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i - from;
    };
    if (digits() == 0 || i >= text.size() || text[i++] != '.' || digits() == 0) return std::nullopt;
    // At most 20 characters may stand before the line end, which bounds the sums below.
    if (i + 1 != text.size() || text[i] != '\n' || i > 20) return std::nullopt;
    // Read by hand, not by strtold: the daynum must not depend on a locale's
    // decimal point.
    WideReal whole = 0.0L;
    WideReal fraction = 0.0L;
    WideReal scale = 1.0L;
    bool afterPoint = false;
    for (char c : text.substr(0, i)) {
        if (c == '.') {
            afterPoint = true;
            continue;
        }
        WideReal& part = afterPoint ? fraction : whole;
        part = part * 10.0L + (c - '0');
        if (afterPoint) scale *= 10.0L;
    }
    // In the example whole is 15330, fraction 250000 and scale 1000000, which gives 15330.25.
    // Dividing once at the end avoids a rounding at each digit.
    return whole + fraction / scale;
}

namespace {

// A call on the mark that failed ends the run, the mark named.
void stopOnMarkFailure(const platform::SystemError& failure,
                       SourceLocation where = SourceLocation::current()) {
    if (!failure) return;
    explainFailure(
        [&] { stopOnFailure(failure, where); },
        [](const RunEnd& end) { return stderrLine::ownFileFailed(markFileName, end.exitCode); });
}

}  // namespace

// An absent file gives the default Mark. The content is parsed only once the owner is accepted,
// and a text that is no daynum turns a well-owned mark into a refused one.
Mark readMark(const GameDirectory& games) {
    platform::OwnFile file;
    stopOnMarkFailure(platform::readOwnFile(markFileName, markBound, file));
    Mark mark;
    if (file.kind == platform::OwnFile::Kind::absent) return mark;
    mark.refusal = refusalOf(file, games);
    if (mark.refusal.empty()) {
        const std::optional<WideReal> daynum = markDaynum(file.content);
        if (!daynum) mark.refusal = "does not hold a daynum";
        if (daynum) mark.daynum = *daynum;
    }
    mark.state = mark.refusal.empty() ? Mark::State::trusted : Mark::State::refused;
    return mark;
}

// Only root gets a keeper, and only when one user owns all the games found.
std::optional<platform::OwnerAndGroup> markKeeper(const GameDirectory& games) {
    if (platform::runUser() != 0) return std::nullopt;
    const GamesOwner owner = ownerOfGames(games);
    if (owner.any && owner.single) return owner.keeper;
    return std::nullopt;
}

int writeMark(const GameDirectory& games, WideReal daynum) {
    platform::LeftFile left;
    const platform::SystemError failure =
        platform::replaceOwnFile(markFileName, markText(daynum), markKeeper(games), left);
    // A file left behind is reported but does not change the result, which tells only whether the
    // mark was replaced.
    if (left.failure) leftBehindTold()(left.name, left.failure);
    return platform::failureNumberOf(failure);
}

namespace {

[[noreturn]] void refuseMark(const std::string& why) {
    refuseRun(stderrLine::markNotReplaceable(markFileName, why), untrustedMarkExit);
}

}  // namespace

void checkMarkReplaceable(const GameDirectory& games) {
    (void)games;
    platform::OwnFile file;
    // Read with the limit for staged files, not markBound, and the content is never parsed: a mark
    // with a useless text can still be replaced.
    platform::SystemError failure =
        platform::readOwnFile(markFileName, transaction::stagedLimit, file);
    // Tested ahead of the general failure, so that an unreadable mark ends the run with the exit
    // code for untrusted marks.
    if (failure.error == EACCES) refuseMark("may not be read by this run");
    stopOnMarkFailure(failure);
    using Kind = platform::OwnFile::Kind;
    if (file.kind == Kind::absent) return;
    if (file.kind == Kind::link) refuseMark("is a symbolic link");
    if (file.kind == Kind::other) refuseMark("is not a regular file");
    if (file.kind == Kind::tooLarge) refuseMark("is larger than a mark can be");
    if (file.links > 1) refuseMark("has more than one name");
    bool may = false;
    stopOnMarkFailure(platform::mayReplaceOwnFile(file.owner, may));
    if (!may) {
        const std::string owner = platform::userName(file.owner);
        // The advice names who could do it: "run as root" for root's file, "run as door or as
        // root" for one of a user called door.
        refuseMark("belongs to " + owner +
                   " in a directory where only a file's owner may replace it: run as " +
                   (file.owner == 0 ? owner : owner + " or as root"));
    }
}

void stageMark(transaction::Update& update, const GameDirectory& games, WideReal now) {
    if (!platform::entryPresent(markFileName)) return;
    const Mark mark = readMark(games);
    // A refused mark has no daynum to keep, so it gets `now`. A trusted one at 15332.5 stays there
    // when now is 15330.25.
    const WideReal daynum =
        mark.state == Mark::State::trusted && mark.daynum > now ? mark.daynum : now;
    platform::SystemError failure =
        update.stageOwnFile(markFileName, markText(daynum), markKeeper(games));
    // A mark changed by someone else has its own exit code and must be caught before the general
    // failure below.
    if (failure.refusal == platform::Refusal::changed) {
        refuseRun(stderrLine::gameChanged(markFileName), gameChangedExit);
    }
    explainFailure(
        [&] { stopOnFailure(failure); },
        [&](const RunEnd& end) { return stderrLine::newFileFailed(markFileName, end.exitCode); });
}

// The mark's text and the game's number form each round the daynum: a
// second's leeway keeps a downtime of exactly three days from counting as
// two.
WideReal downtimeDays(WideReal mark, WideReal now) {
    // The test for a mark ahead comes first because floor would turn it into a negative count. One
    // ahead by half a second passes that test, and the leeway lifts the difference above zero, so
    // it gives 0 days and not -1.
    return markAhead(mark, now) ? 0.0L : std::floor(now - mark + markLeeway);
}

bool markAhead(WideReal mark, WideReal now) {
    return mark > now + markLeeway;
}

}  // namespace chronofix
