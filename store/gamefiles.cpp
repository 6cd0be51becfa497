#include "store/gamefiles.h"

#include "runtime/numbertext.h"
#include "runtime/runstop.h"
#include "runtime/stops.h"
#include "runtime/textfile.h"
#include "store/gamesource.h"
#include "store/refusals.h"

namespace chronofix {

namespace {

// The two polled opens. Only the system saying that there
// is no such file (or that it may not be read) makes the file absent, and so
// does anything that is not a regular file; any other failure of the open
// (too many open files, an I/O error) ends the run at the caller's place.
bool opensForReading(GameSource& source, std::string_view name,
                     SourceLocation where = SourceLocation::current()) {
    platform::FoundFile& found = source.found();
    platform::SystemError failure = platform::openRegular(std::string(name), found);
    if (!failure) return true;
    if (!meansAbsent(failure)) stopOnFailure(noteRefusal(failure, name), where);
    return false;
}

enum class RecordName { absent, link, other };

// What stands under the record file's name. A look-up that fails otherwise
// than by absence ends the run.
RecordName lookAtRecordName(std::string_view name) {
    platform::FoundFile found;
    bool link = false;
    platform::SystemError failure = platform::findRecordFile(std::string(name), found, link);
    if (failure && !meansAbsent(failure)) stopOnFailure(noteRefusal(failure, name));
    if (link) return RecordName::link;
    return failure ? RecordName::absent : RecordName::other;
}

}  // namespace

std::string gameFileStem(std::int16_t gameNumber) {
    std::string digits = integerToShortText(gameNumber, 0, lastGameNumber);
    if (digits.size() == 1) digits = "0" + digits;
    return "VNT" + digits;
}

std::string gameDataFileName(std::int16_t gameNumber) {
    return gameFileStem(gameNumber) + ".DAT";
}

std::string gameRecordFileName(std::int16_t gameNumber) {
    return gameFileStem(gameNumber) + ".REC";
}

bool gameExists(const std::string& fileName) {
    GameSource source;
    if (!gameExists(fileName, source)) return false;
    stopOnFailure(source.close());
    return true;
}

bool gameExists(const std::string& fileName, GameSource& kept) {
    bool present = opensForReading(kept, fileName);
    return present;
}

std::uint64_t gameFileLinks(const std::string& fileName) {
    platform::FoundFile found;
    platform::SystemError failure = platform::findRegular(fileName, found);
    if (failure && !meansAbsent(failure)) stopOnFailure(noteRefusal(failure, fileName));
    return failure ? 0 : found.links;
}

namespace {

// What stands under the record file's name as removeRecordFile sees it: a
// regular file there counts only when it can be opened for reading.
RecordName recordStanding(std::string_view name) {
    const RecordName standing = lookAtRecordName(name);
    if (standing != RecordName::other) return standing;
    GameSource source;
    bool present = opensForReading(source, name);
    if (!present) return RecordName::absent;
    stopOnFailure(source.close());
    return RecordName::other;
}

}  // namespace

bool recordFileThere(std::string_view name) {
    return recordStanding(name) != RecordName::absent;
}

bool removeRecordFile(std::string_view name, platform::Freeing& freeing) {
    const RecordName standing = recordStanding(name);
    if (standing == RecordName::absent) return false;
    if (standing == RecordName::link) {
        // The link has no mode of its own to be read-only by, and what it
        // names is no record file: only the link goes.
        stopOnFailure(platform::removeLink(std::string(name)));
        return true;
    }
    stopOnFailure(platform::deleteByName(std::string(name), freeing));
    return true;
}

}  // namespace chronofix
