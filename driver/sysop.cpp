#include "driver/sysop.h"

#include <cmath>

#include "driver/passes.h"
#include "runtime/numbertext.h"
#include "runtime/readvalues.h"
#include "runtime/runstop.h"

namespace chronofix {

void Sysop::clearToLineEnd() {
    if (console_ != nullptr) console_->clearToLineEnd();
}

std::uint8_t Sysop::answer() {
    if (!given_.yes) return upperAscii(console_->nextKey());
    writeChar(standardOutput, 'Y', 0);
    endStatement(standardOutput);
    ioCheck();
    return 'Y';
}

// Typed, the number is read as the game reads a line; given, it was read so
// at the start, and is shown as if typed. The whole days since the latest
// event are rounded down, so that no event is moved past now.
std::optional<Real6> Sysop::daysToAdd(Real6 today, const Extremes& extremes) {
    if (!given_.days) {
        WideReal typed = readReal(standardInput);
        Real6 shift = wideToReal6(typed);
        skipLine(standardInput);
        ioCheck();
        return shift;
    }
    if (given_.days->elapsed) {
        const WideReal days = std::floor(real6ToWide(today) - real6ToWide(extremes.latestDaynum));
        if (days < 1.0L) {
            writeString(standardOutput, "none: the last event is not a whole day before now", 0);
            writeLineEnd(standardOutput);
            ioCheck();
            return std::nullopt;
        }
        writeReal(standardOutput, days, 0, 0);
        writeString(standardOutput, " (the whole days since the last event)", 0);
        writeLineEnd(standardOutput);
        ioCheck();
        return wideToReal6(days);
    }
    // Shown as it will be added: rounded to the game's own number form.
    const Real6 shift = wideToReal6(given_.days->days);
    writeReal(standardOutput, real6ToWide(shift), consoleFormWidth, consoleFormDecimals);
    writeLineEnd(standardOutput);
    ioCheck();
    return shift;
}

}  // namespace chronofix
