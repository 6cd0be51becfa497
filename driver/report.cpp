#include "driver/report.h"

#include <algorithm>
#include <string>
#include <vector>

#include "clock/daynum.h"
#include "driver/elapsed.h"
#include "driver/passes.h"
#include "driver/unattended.h"
#include "platform/cleanup.h"
#include "platform/directory.h"
#include "platform/names.h"
#include "platform/process.h"
#include "runtime/numbertext.h"
#include "runtime/runstop.h"
#include "runtime/stops.h"
#include "store/backups.h"
#include "store/gamefiles.h"
#include "store/inplay.h"
#include "store/mark.h"
#include "store/startchecks.h"
#include "store/transaction.h"

namespace chronofix {
namespace {

// Every row fits an 80-column terminal (and `less`) with room to spare: one
// line for the game's daynum, one for its latest player daynum. The rows are
// ASCII (a game file's name is VNTnn.DAT in any case), so a column is a byte
// in any locale; a quoted name in a note may show UTF-8 characters, which
// only makes its line shorter than it is counted.
constexpr std::size_t lineWidth = 79;
constexpr std::size_t numberWidth = 3;
constexpr std::size_t fileWidth = 10;  // "VNT255.DAT"
constexpr std::size_t kindWidth = 6;   // "player"
constexpr std::size_t daynumWidth = 10;
constexpr std::size_t dateWidth = 16;  // "1991-07-29 06:00"
constexpr std::size_t daysWidth = 11;
// Where the daynums begin: what a row holds before them is blank on the
// second line of a game.
constexpr std::size_t gameColumns = numberWidth + 2 + fileWidth + 1;

std::string padRight(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string padLeft(const std::string& text, std::size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string consoleForm(WideReal daynum, std::size_t width = daynumWidth) {
    return padLeft(realText(daynum, consoleFormDecimals), width);
}

// A daynum and its date: " 2400.2500 1991-07-29 06:00".
std::string daynumColumns(WideReal daynum) {
    return consoleForm(daynum) + " " + padRight(daynumDateText(daynum), dateWidth);
}

std::string label(const char* text) {
    return padRight(text, 26);
}

void line(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    writeString(standardOutput, text, 0);
    writeLineEnd(standardOutput);
    ioCheck(standardOutput);
}

// `text` in lines of at most lineWidth, broken at blanks; the first line
// is indented by `first` blanks after `lead` (a label in its column), the
// others by `rest`.
void wrapped(const std::string& text, std::size_t first, std::size_t rest,
             const std::string& lead = {}) {
    std::string current = lead + std::string(first, ' ');
    bool empty = true;  // no word on the current line yet
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty()) continue;
        if (!empty && current.size() + 1 + word.size() > lineWidth) {
            line(current);
            current = std::string(rest, ' ');
            empty = true;
        }
        if (!empty) current += ' ';
        current += word;
        empty = false;
    }
    if (!empty) line(current);
}

// A game file's name in its column: escaped as in every message, without
// the quotes (the names of games are letters, digits and a dot).
std::string shownName(const std::string& name) {
    const std::string quoted = platform::quotedName(name);
    return quoted.substr(1, quoted.size() - 2);
}

struct Row {
    std::int16_t gameNumber = 0;
    std::string fileName;
    std::uint64_t links = 1;  // the game file's names, hard links counted
};

// A present game as the report found it: read, or there but not to be read
// by this user, or failed with its failure number and what it was about.
struct Entry {
    Row row;
    std::optional<GameRecord> record;
    bool unreadable = false;
    int failure = 0;
    std::string about;
};

// What a shift by `shift` writes for `daynum`, rounded to the game's number
// form as the update pass rounds it; none when the sum is too large for it
// (the run would stop there with 205).
std::optional<WideReal> shiftedDaynum(WideReal daynum, WideReal shift) {
    try {
        return real6ToWide(wideToReal6(daynum + shift));
    } catch (const RunEnd&) {
        return std::nullopt;
    }
}

class Report {
  public:
    Report(WideReal today, const std::optional<WideReal>& shift, const Extremes& found)
        : today_(today), shift_(shift), found_(found) {}

    void heading() const {
        std::string text = padRight("Game", numberWidth + 2) + padRight("File", fileWidth + 1) +
                           padRight("", kindWidth + 1) + padLeft("Daynum", daynumWidth) + " " +
                           padRight("Date", dateWidth);
        if (shift_) {
            text += "  " + padLeft("After", daynumWidth) + " Date";
        } else {
            text += "  " + padLeft("Days since", daysWidth);
        }
        line(text);
    }

    void game(const Row& row, const GameRecord& record) {
        WideReal latestPlayer = 0.0L;
        for (int player = 1; player <= GameRecord::players; ++player) {
            latestPlayer = std::max(latestPlayer, real6ToWide(record.playerDaynum[player]));
        }
        line(start(row) + daynumLine("game", real6ToWide(record.gameDaynum)));
        std::string second = padRight("", numberWidth + 2);
        if (row.links > 1) {
            // Appended (g++ 12 at -O3 warns of an overlap in operator+ that
            // cannot be).
            second +=
                padRight(std::string(1, '(').append(std::to_string(row.links)).append(" links)"),
                         fileWidth + 1);
            linked_ = true;
        } else {
            second += padRight("", fileWidth + 1);
        }
        line(second + daynumLine("player", latestPlayer));
    }

    // A daynum that the shift makes too large: the run stops there with 205.
    bool overflows() const { return overflows_; }

    void unreadable(const Row& row) {
        line(start(row) + "cannot be read (access denied): a run refuses to start");
        noteFailure(failure::accessDenied);
    }

    void failed(const Row& row, int number, const std::string& about) {
        line(start(row) + "failure " + std::to_string(number) + ": " +
             std::string(failureMeaning(number)));
        if (!about.empty()) wrapped(about, gameColumns, gameColumns + 2);
        noteFailure(number);
    }

    // What a shift does to a game file that has other names: it gets a file
    // of its own, so the other names go on holding the old content.
    void linksNote() const {
        if (!linked_) return;
        line("");
        wrapped(
            "A game file marked with links has other names (hard links, as a backup made with "
            "cp -al has): a shift gives the game a new file, and the other names keep the old "
            "daynums.",
            0, 0);
    }

    void summary() const {
        line("");
        if (real6ToWide(found_.latestDaynum) > 0.0L) {
            line(label("Latest event") + daynumColumns(real6ToWide(found_.latestDaynum)) +
                 " in game " + std::to_string(found_.latestGame));
            line(label("Earliest game daynum") + daynumColumns(real6ToWide(found_.earliestDaynum)) +
                 " in game " + std::to_string(found_.earliestGame));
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
        return padLeft(std::to_string(row.gameNumber), numberWidth) + "  " +
               padRight(shownName(row.fileName), fileWidth + 1);
    }

    // "game   2400.2500 1991-07-29 06:00" and either the days since it or, in
    // a preview, the daynum that the shift writes in its place.
    std::string daynumLine(const char* kind, WideReal daynum) {
        std::string text = padRight(kind, kindWidth + 1) + daynumColumns(daynum) + "  ";
        if (!shift_) return text + consoleForm(today_ - daynum, daysWidth);
        const std::optional<WideReal> after = shiftedDaynum(daynum, *shift_);
        if (!after) overflows_ = true;
        return text + (after ? daynumColumns(*after) : "too large: the run stops with 205");
    }

    void noteFailure(int number) {
        if (firstFailure_ == 0) firstFailure_ = number;
    }

    WideReal today_;
    std::optional<WideReal> shift_;
    Extremes found_;
    int firstFailure_ = 0;
    bool linked_ = false;
    bool overflows_ = false;
};

// The part of a failure's words after the file's own name, which the row
// shows already.
std::string withoutName(const std::string& about, const std::string& name) {
    const std::string prefix = platform::quotedName(name) + ": ";
    return about.starts_with(prefix) ? about.substr(prefix.size()) : about;
}

// Every present game, each read once.
std::vector<Entry> lookAtGames(const GameDirectory& games) {
    std::vector<Entry> entries;
    for (std::int16_t n = 1; n <= lastGameNumber; ++n) {
        Entry entry;
        entry.row = Row{n, games.dataFileName(n)};
        const std::string& name = entry.row.fileName;
        const GameFile& data = games.dataFile(n);
        if (!data.present) continue;
        // A game file there that this user may not read: a run refuses to
        // start; the report shows the others all the same.
        entry.unreadable = static_cast<bool>(data.unreadable);
        if (entry.unreadable) {
            entries.push_back(std::move(entry));
            continue;
        }
        entry.row.links = data.found.links;
        try {
            platform::FoundFile opened;
            if (!openGame(data, opened)) continue;
            entry.record = readGame(std::move(opened));
        } catch (const RunEnd& stop) {
            entry.failure = stop.exitCode;
            entry.about = withoutName(stop.about, name);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The record files a run deletes in its analysis pass, before its first
// question.
void recordFilesNote(const GameDirectory& games) {
    std::string names;
    for (std::int16_t n = 1; n <= lastGameNumber; ++n) {
        const std::string& name = games.recordFileName(n);
        if (recordFileThere(games.recordFile(n)))
            names.append(" ").append(platform::quotedName(name));
    }
    line("");
    wrapped("Record files a run deletes before its first question:" +
                (names.empty() ? std::string(" none") : names),
            0, 2);
}

// ---- The backups of --backups ROOT ----

bool endsWithFolded(const std::string& name, std::string_view end) {
    if (name.size() < end.size()) return false;
    for (std::size_t i = 0; i < end.size(); ++i) {
        const char c = name[name.size() - end.size() + i];
        if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != end[i]) return false;
    }
    return true;
}

// What a whole backup holds, in words: its date, its games, its record
// files, the mark, and the directory it is of when that is not this one.
std::string backupContents(const BackupManifest& manifest, const std::string& here) {
    int games = 0;
    int records = 0;
    bool mark = false;
    for (const platform::KeptFile& file : manifest.files) {
        games += endsWithFolded(file.name, ".DAT") ? 1 : 0;
        records += endsWithFolded(file.name, ".REC") ? 1 : 0;
        mark = mark || file.name == markFileName;
    }
    std::string text = manifest.made + ", " + std::to_string(games) +
                       (games == 1 ? " game, " : " games, ") + std::to_string(records) +
                       (records == 1 ? " record file" : " record files");
    if (mark) text += ", the mark";
    if (manifest.from != here) text += ", of " + platform::quotedName(manifest.from);
    return text;
}

void reportBackups(const std::string& root) {
    bool missing = false;
    const std::vector<BackupSeen> seen = lookAtBackups(root, missing);
    const auto whole = std::count_if(seen.begin(), seen.end(),
                                     [](const BackupSeen& b) { return b.manifest.has_value(); });
    line("");
    std::string heading = "Backups in " + platform::quotedName(root) + ": ";
    if (seen.empty()) {
        wrapped(heading + (missing ? "none (no such directory)" : "none"), 0, 2);
        return;
    }
    wrapped(heading + std::to_string(whole) + " whole" +
                (seen.size() > static_cast<std::size_t>(whole)
                     ? ", " + std::to_string(seen.size() - static_cast<std::size_t>(whole)) +
                           " incomplete"
                     : std::string()),
            0, 2);
    const std::string here = platform::workingDirectory();
    for (const BackupSeen& backup : seen) {
        const std::string text =
            backup.manifest
                ? backupContents(*backup.manifest, here)
                : "INCOMPLETE (no manifest: a run making it was cut short): no backup, remove it";
        wrapped(text, 2, 22, padRight(backup.name, 20));
    }
}

// The game files another program holds open: a run refuses while they are.
void inPlayNote(const std::vector<std::string>& open) {
    if (open.empty()) return;
    std::string names;
    for (const std::string& name : open) names.append(" ").append(platform::quotedName(name));
    line("");
    wrapped("Open in another program, so a run refuses to start:" + names, 0, 2);
}

// What a run with the answers `add` refuses before it changes anything, in
// the order the run makes its checks; the refusal's line is kept for
// standard error as the run keeps it. None when it would go on.
std::optional<RunEnd> refusalOf(const GameDirectory& games, const std::optional<DaysToAdd>& add,
                                const std::vector<std::string>& inPlay) {
    try {
        // Where this system's Chronofix changes nothing yet, that is the
        // run's first refusal.
        if (const char* system = platform::changesUnavailableOn()) {
            refuseRun(stderrLine::notAvailableOn(system), notAvailableExit);
        }
        checkRewrites(games);
        if (!inPlay.empty()) {
            refuseRun(stderrLine::gameInPlay(inPlay.front(), inPlay.size() - 1), gameInPlayExit);
        }
        checkCatchUp(add, games);
        checkMarkReplaceable(games);
    } catch (const RunEnd& end) {
        if (end.failed && !end.about.empty()) {
            platform::keepNote(stderrLine::named(end.about).c_str());
        }
        return end;
    }
    return std::nullopt;
}

bool anyGameFile(const GameDirectory& games) {
    for (std::int16_t n = 1; n <= lastGameNumber; ++n) {
        if (games.dataFile(n).present || games.dataFile(n).unreadable) return true;
    }
    return false;
}

// The code the report ends with, as the run would end before its shift: a
// refusal at the start, then a game it cannot read, then no game with an
// event, then a daynum the shift makes too large.
std::uint16_t reportEnd(const std::optional<RunEnd>& refusal, const Report& report,
                        const Extremes& found, const GameDirectory& games) {
    if (refusal) return refusal->exitCode;
    if (report.firstFailure() != 0) return static_cast<std::uint16_t>(report.firstFailure());
    if (!(real6ToWide(found.latestDaynum) > 0.0L)) {
        platform::keepNote(
            stderrLine::noGameToReport(platform::workingDirectory(), anyGameFile(games)).c_str());
        return noGameExit;
    }
    return report.overflows() ? failure::realOverflow : 0;
}

constexpr std::string_view runPrefix = "chronofix: ";

// The preview's line of the days to add: the days, or why there are none.
void daysLine(const std::optional<DaysToAdd>& add, const std::optional<WideReal>& shift,
              const std::optional<RunEnd>& refusal, const Extremes& found) {
    const std::string lead = label("Days a shift would add");
    if (refusal) {
        // The run's own line, as standard error has it too.
        std::string why = platform::keptNote();
        if (why.starts_with(runPrefix)) why.erase(0, runPrefix.size());
        wrapped(
            "none: a run refuses with exit code " + std::to_string(refusal->exitCode) + ": " + why,
            0, lead.size(), lead);
    } else if (shift) {
        line(lead + consoleForm(*shift));
    } else if (add->downtime) {
        line(lead + "none: no whole day of downtime since the mark");
    } else {
        line(lead + "none: " + nothingToAddReason(found));
    }
}

}  // namespace

void reportGames(const GameDirectory& games, const std::optional<DaysToAdd>& add,
                 const std::optional<std::string>& backups) {
    const WideReal today = real6ToWide(currentDaynum());
    // Asked before the games are read: the report must hold none of them
    // open itself.
    const std::vector<std::string> inPlay = gameFilesOpenElsewhere(games);
    const std::optional<RunEnd> refusal =
        add ? refusalOf(games, add, inPlay) : std::optional<RunEnd>();
    const std::optional<DaysToAdd> preview = previewDays(add, games);
    const std::vector<Entry> entries = lookAtGames(games);
    Extremes found = noExtremes();
    for (const Entry& e : entries) {
        if (e.record) noteGame(found, e.row.gameNumber, *e.record, [] {});
    }
    std::optional<WideReal> shift;
    if (preview) {
        shift = preview->elapsed ? wholeDaysSinceLastEvent(today, found)
                                 : std::optional<WideReal>(preview->days);
    }
    Report report(today, shift, found);
    report.heading();
    for (const Entry& e : entries) {
        if (e.record) {
            report.game(e.row, *e.record);
        } else if (e.unreadable) {
            report.unreadable(e.row);
        } else {
            report.failed(e.row, e.failure, e.about);
        }
    }
    report.linksNote();
    report.summary();
    // A label in its column, and what follows it wrapped under itself.
    for (const std::string& text : markLines(games, today)) {
        if (text.size() <= lineWidth) {
            line(text);
            continue;
        }
        const std::size_t labelWidth = label("").size();
        wrapped(text.substr(std::min(text.size(), labelWidth)), 0, labelWidth,
                text.substr(0, std::min(text.size(), labelWidth)));
    }
    if (add) daysLine(add, shift, refusal, found);
    // An earlier run's unfinished update comes first in the next run.
    if (const std::string pending = pendingUpdateLine(); !pending.empty()) {
        line("");
        wrapped(pending, 0, 2);
    }
    recordFilesNote(games);
    inPlayNote(inPlay);
    if (backups) reportBackups(*backups);
    if (const std::uint16_t code = reportEnd(refusal, report, found, games); code != 0) {
        endRun(code);
    }
}

}  // namespace chronofix
