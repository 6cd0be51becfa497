#include "store/gamefiles.h"

#include "runtime/runstop.h"
#include "runtime/numbertext.h"
#include "runtime/textfile.h"

namespace chronofix {

namespace {

// The two polled opens: a failure pending from before is cleared first, so
// that only this open's outcome is taken.
bool opensForReading(TextFile& file, std::string_view name) {
    (void)takeIoFailure();
    assignName(file, name);
    openForReading(file);
    return takeIoFailure() == 0;
}

}  // namespace

std::string gameFileStem(std::int16_t gameNumber) {
    std::string digits = integerToShortText(gameNumber, 0, 255);
    if (digits.size() == 1) digits = "0" + digits;
    return "VNT" + digits;
}

std::string gameDataFileName(std::int16_t gameNumber) {
    return gameFileStem(gameNumber) + ".DAT";
}

std::string gameRecordFileName(std::int16_t gameNumber) {
    return gameFileStem(gameNumber) + ".REC";
}

bool gameExists(std::int16_t gameNumber) {
    TextFile file;
    if (!opensForReading(file, gameDataFileName(gameNumber))) return false;
    closeFile(file);
    ioCheck();
    return true;
}

void removeRecordFile(std::string_view name) {
    TextFile file;
    if (!opensForReading(file, name)) return;
    closeFile(file);
    ioCheck();
    deleteFile(file);
    ioCheck();
}

}  // namespace chronofix
