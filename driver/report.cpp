#include "driver/report.h"

#include <cmath>
#include <string>
#include <vector>

#include "clock/daynum.h"
#include "driver/passes.h"
#include "driver/unattended.h"
#include "runtime/failures.h"
#include "runtime/numbertext.h"
#include "runtime/runstop.h"
#include "store/gamefiles.h"
#include "store/transaction.h"

namespace chronofix {
namespace {

// The console form, right-aligned in `width`.
std::string consoleForm(WideReal daynum, int width = 12) {
    std::string text = realText(daynum, consoleFormDecimals);
    return std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(text.size()))),
                       ' ') +
           text;
}

std::string padRight(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string padLeft(const std::string& text, std::size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// A daynum and its date: "   2400.2500  1991-07-29 06:00".
std::string daynumColumns(WideReal daynum) {
    return consoleForm(daynum) + "  " + padRight(daynumDateText(daynum), 16);
}

std::string label(const char* text) {
    return padRight(text, 26);
}

void line(const std::string& text) {
    writeString(standardOutput, text, 0);
    writeLineEnd(standardOutput);
    ioCheck();
}

struct Row {
    std::int16_t gameNumber;
    std::string fileName;
    std::uint64_t links = 1;  // the game file's names, hard links counted
};

// A present game as the report found it: read, or there but not to be read
// by this user, or failed with its failure number.
struct Entry {
    Row row;
    std::optional<GameRecord> record;
    bool unreadable = false;
    int failure = 0;
};

class Report {
  public:
    Report(WideReal today, const std::optional<WideReal>& shift, const Extremes& found)
        : today_(today), shift_(shift), found_(found) {}

    void heading() const {
        std::string text = "Game  File         " + padRight("  Game daynum", 30);
        if (shift_) text += padRight("  After the shift", 30);
        text += padRight("  Latest player daynum", 30);
        if (shift_) text += padRight("  After the shift", 30);
        line(text + "  Days since");
    }

    void game(const Row& row, const GameRecord& record) {
        WideReal latestPlayer = 0.0L;
        for (int player = 1; player <= GameRecord::players; ++player) {
            latestPlayer = std::max(latestPlayer, real6ToWide(record.playerDaynum[player]));
        }
        const WideReal gameDaynum = real6ToWide(record.gameDaynum);
        std::string text = start(row) + daynumColumns(gameDaynum) + after(gameDaynum) +
                           daynumColumns(latestPlayer) + after(latestPlayer);
        text += consoleForm(today_ - std::max(gameDaynum, latestPlayer), 12);
        if (row.links > 1) {
            text += "  " + std::to_string(row.links) + " links";
            linked_ = true;
        }
        line(text);
    }

    void unreadable(const Row& row) const {
        line(start(row) + "may not be read: passed over as no game by a run");
    }

    void failed(const Row& row, int number) {
        line(start(row) + "failure " + std::to_string(number) + ": " +
             std::string(failureMeaning(number)));
        if (firstFailure_ == 0) firstFailure_ = number;
    }

    // What a shift does to a game file that has other names: it gets a file
    // of its own, so the other names go on holding the old content.
    void linksNote() const {
        if (!linked_) return;
        line("");
        line("A game file marked with links has other names (hard links, as a backup made with");
        line("cp -al has): a shift gives the game a new file, and the other names keep the old");
        line("daynums.");
    }

    void summary() const {
        line("");
        if (real6ToWide(found_.latestDaynum) > 0.0L) {
            line(label("Latest event") + daynumColumns(real6ToWide(found_.latestDaynum)) +
                 "  in game " + std::to_string(found_.latestGame));
            line(label("Earliest game daynum") + daynumColumns(real6ToWide(found_.earliestDaynum)) +
                 "  in game " + std::to_string(found_.earliestGame));
        } else {
            line("No game has an event daynum above 0.");
        }
        line(label("Today") + daynumColumns(today_));
        if (real6ToWide(found_.latestDaynum) > 0.0L) {
            line(label("Days since the last event") +
                 consoleForm(today_ - real6ToWide(found_.latestDaynum)));
        }
    }

    int firstFailure() const { return firstFailure_; }

  private:
    static std::string start(const Row& row) {
        return padLeft(std::to_string(row.gameNumber), 4) + "  " + padRight(row.fileName, 12) + " ";
    }
    std::string after(WideReal daynum) const {
        if (!shift_) return "";
        if (!(daynum > 0.0L)) return daynumColumns(daynum);
        return daynumColumns(real6ToWide(wideToReal6(daynum + *shift_)));
    }

    WideReal today_;
    std::optional<WideReal> shift_;
    Extremes found_;
    int firstFailure_ = 0;
    bool linked_ = false;
};

// Every present game, each read once.
std::vector<Entry> lookAtGames(const GameDirectory& games) {
    std::vector<Entry> entries;
    for (std::int16_t n = 1; n <= lastGameNumber; ++n) {
        Entry entry{Row{n, games.dataFileName(n)}, std::nullopt};
        const std::string& name = entry.row.fileName;
        try {
            GameSource source;
            if (!gameExists(name, source)) {
                // A game file there that the run may not read counts as no
                // game, as the game has it; the report says so all the same.
                entry.unreadable = gameFileLinks(name) > 0;
                if (entry.unreadable) entries.push_back(std::move(entry));
                continue;
            }
            entry.row.links = source.found().links;
            entry.record = readGame(std::move(source));
        } catch (const RunEnd& stop) {
            (void)takeIoFailure();
            entry.failure = stop.exitCode;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace

void reportGames(const GameDirectory& games, const std::optional<DaysToAdd>& preview) {
    const WideReal today = real6ToWide(currentDaynum());
    const std::vector<Entry> entries = lookAtGames(games);
    Extremes found = noExtremes();
    for (const Entry& e : entries) {
        if (e.record) noteGame(found, e.row.gameNumber, *e.record, [] {});
    }
    // The whole days since the latest event: none without an event, or
    // without one whole day since it, as a run would have it.
    const bool anyEvent = real6ToWide(found.latestDaynum) > 0.0L;
    std::optional<WideReal> shift;
    if (preview && !preview->elapsed) shift = preview->days;
    if (preview && preview->elapsed && anyEvent) {
        const WideReal days = std::floor(today - real6ToWide(found.latestDaynum));
        if (days >= 1.0L) shift = days;
    }
    const bool nothingToAdd = preview && !shift;
    Report report(today, shift, found);
    report.heading();
    for (const Entry& e : entries) {
        if (e.record) {
            report.game(e.row, *e.record);
        } else if (e.unreadable) {
            report.unreadable(e.row);
        } else {
            report.failed(e.row, e.failure);
        }
    }
    report.linksNote();
    report.summary();
    for (const std::string& text : markLines(games, today)) line(text);
    if (shift) line(label("Days a shift would add") + consoleForm(*shift));
    if (nothingToAdd) {
        line(label("Days a shift would add") +
             (anyEvent ? "none: the last event is not a whole day before now"
                       : "none: no game has an event"));
    }
    // An earlier run's unfinished update comes first in the next run.
    if (const std::string pending = pendingUpdateLine(); !pending.empty()) line(pending);
    if (report.firstFailure() != 0) endRun(static_cast<std::uint16_t>(report.firstFailure()));
}

}  // namespace chronofix
