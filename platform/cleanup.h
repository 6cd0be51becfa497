// What must be undone however the run ends, kept where a signal handler can
// reach it with async-signal-safe calls only (the one state of the update
// kept at namespace scope, since a handler has nothing else to reach): the terminal settings to put
// back (with a reset string prepared in advance) and the temporary files of
// the rewrites in progress (the update pass holds one for every game until
// its renames), and a backup not yet whole.
#pragma once

#include <cstddef>
#include <string>

#include "platform/files.h"
#include "platform/terminal.h"

namespace chronofix::platform {

// The console registers the terminal it took over. `reset` is written to
// `terminal` before the settings are put back; it is copied (at most 255
// bytes).
void registerTerminal(Handle terminal, const TerminalState& saved, const char* reset,
                      std::size_t length);

// A rewrite registers its temporary file before it creates it (and forgets
// it when the create fails) and until it is renamed: a kill at any moment
// in between removes it. The name is taken in `directory` (an open handle,
// or currentDirectory), which the registration does not own. Up to
// maxTemporaryFiles are kept at once; the registration gives the slot to
// forget, or noSlot when none is free or the name is longer than
// maxTemporaryName (then nothing is kept, and the caller must not create the
// file).
inline constexpr int maxTemporaryFiles = 256;
inline constexpr std::size_t maxTemporaryName = 255;  // a directory's longest name (NAME_MAX)
inline constexpr int noSlot = -1;
int registerTemporaryFile(Handle directory, const char* name);
void forgetTemporaryFile(int slot);

// The backup in the making (--backup, --backups): its directory (an open
// handle, which the registration does not own) and every name put in it so
// far, each registered before it is made; a break before the backup is whole
// removes them all, and the directory too when the run made it (`path`, as
// it was made, relative to the working directory). Once the backup is whole,
// forgetBackup keeps it. Names longer than maxBackupName, or more than
// maxBackupNames of them, are not kept (registerBackupName says false, and
// the caller must not make the file).
inline constexpr int maxBackupNames =
    2 * 255 + 3;  // record and data files, the mark, two manifests
inline constexpr std::size_t maxBackupName = 31;
void registerBackup(Handle directory, const char* path, bool made);
bool registerBackupName(const char* name);
void forgetBackup();

// A line for standard error (whole at any length, a line end added), written
// once the terminal is given back: why the run refused a file or the game
// directory. A later note replaces an earlier one.
void keepNote(const char* text);
// The note kept now, without its line end; empty when none.
std::string keptNote();
// A line written with the kept notes, after the note, added to those added
// before (not replacing them): a file the run made and its clean-up could
// not remove.
void addLeftoverNote(const char* text);
// The first line of all: what the command line held that the run passed
// over. Kept for the end, since the dialogue clears the screen it would have
// been written on.
void keepOpeningNote(const char* text);
// From now on, every note kept that ends with `from` ends with `to`
// instead: once a run has changed something (an earlier run's update
// finished), a later refusal must not say that nothing was changed.
void amendLaterNotes(const char* from, const char* to);
// `text` as amended so far (for a line written otherwise than kept).
std::string amendedNote(const std::string& text);
// A line kept before the notes that come after it: what the start of the run
// did that the sysop should know, however the run ends.
void keepLeadingNote(const char* text);
void dropLeadingNote();

// The last line of all, after the failure's own: what the run changed that
// the lines before do not tell (the record files it removed, when it shifted
// no game). The orderly end takes it before the clean-up and writes it after
// the failure message (takeClosingNote); a signal's end writes it after the
// note.
void keepClosingNote(const char* text);
void dropClosingNote();
// The closing note with its line end, now no longer kept; empty when none.
std::string takeClosingNote();

// Restores the terminal, removes the temporary files and writes the note;
// async-signal-safe and idempotent. Called from signal handlers and from the
// end of the run.
void emergencyCleanup();

}  // namespace chronofix::platform
