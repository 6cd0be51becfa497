#include "store/mark.h"

#include <cmath>
#include <cstdio>

#include "platform/attributes.h"
#include "platform/errors.h"
#include "platform/ownfile.h"
#include "platform/regular.h"
#include "runtime/runstop.h"
#include "runtime/textfile.h"

namespace chronofix {
namespace {

// "15330.250000" and a line end: a real mark is 13 bytes or so.
constexpr std::size_t markBound = 64;
constexpr int markDecimals = 6;

// The owner and group of the games, when one user owns every game found.
struct GamesOwner {
    bool any = false;  // a game was found
    bool single = true;
    platform::OwnerAndGroup keeper;
};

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

std::string refusalOf(const platform::OwnFile& file, const GameDirectory& games) {
    using Kind = platform::OwnFile::Kind;
    if (file.kind == Kind::link) return "is a symbolic link";
    if (file.kind == Kind::other) return "is not a regular file";
    if (file.kind == Kind::tooLarge) return "is larger than a mark can be";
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

std::optional<WideReal> markDaynum(const std::string& text) {
    // Digits, a point, digits, a line end: nothing else is a mark.
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i - from;
    };
    if (digits() == 0 || i >= text.size() || text[i++] != '.' || digits() == 0) return std::nullopt;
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
    return whole + fraction / scale;
}

Mark readMark(const GameDirectory& games) {
    platform::OwnFile file;
    stopOnFailure(platform::readOwnFile(markFileName, markBound, file));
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

int writeMark(const GameDirectory& games, WideReal daynum) {
    std::optional<platform::OwnerAndGroup> keeper;
    if (platform::runUser() == 0) {
        const GamesOwner owner = ownerOfGames(games);
        if (owner.any && owner.single) keeper = owner.keeper;
    }
    return platform::failureNumberOf(
        platform::replaceOwnFile(markFileName, markText(daynum), keeper));
}

int removeMark() {
    return platform::failureNumberOf(platform::removeOwnFile(markFileName));
}

// The mark's text and the game's number form each round the daynum: a
// second's leeway keeps a downtime of exactly three days from counting as
// two.
WideReal downtimeDays(WideReal mark, WideReal now) {
    return markAhead(mark, now) ? 0.0L : std::floor(now - mark + markLeeway);
}

bool markAhead(WideReal mark, WideReal now) {
    return mark > now + markLeeway;
}

}  // namespace chronofix
