// The update transaction: everything a run changes in the game directory
// (every game's new content, and the mark that moves with them) staged in a
// temporary file beside it, then all of it put in place at once, or none.
//
//   Update update{ceiling, locks};
//   update.stage(found, handle)   a temporary file beside the game, owner,
//                                 group and extended attributes as the game's;
//   update.noteWritten(...)       its bytes, for the journal's checksum;
//   update.finish(handle)         after its last write: the mode and the file
//                                 capability set, then checked on the file;
//   update.stageOwnFile(...)      the mark's new value, beside it;
//   update.stageRestored(...)     or, for a restore, each file of a backup
//                                 beside its name, as the backup holds it;
//   update.prepare(...)           the one durability barrier (a full fsync of
//                                 every temporary file, the directories),
//                                 every member checked unchanged since it
//                                 was read;
//   update.commit(...)            the journal written and on the disk, every
//                                 member and temporary file checked again,
//                                 all before the first rename, then the
//                                 renames (each game checked right before
//                                 its own), the directories flushed, the
//                                 journal removed;
//   ~Update()                     whatever was not committed is abandoned:
//                                 the temporary files removed, the
//                                 directories let go.
//
// Its states, in order (state()):
//   empty, staged      temporary files being written; nothing else exists
//   prepared           every one on the disk, the directories flushed
//   journaled          the journal on the disk, every member checked again
//   committing         from the first rename (the commit point) on
//   done               every rename made, the journal removed (or, when
//                      only its removal or a flush failed, left for the
//                      next run, which finds every member renamed)
//   abandoned          a failure or a break before the commit point: the
//                      temporary files removed, no member changed
//   leftForNextRun     a rename after the first failed: the journal and the
//                      rest of the temporary files stay, and the next run's
//                      recovery finishes them
//
// The rules that keep it safe:
//   - nothing is renamed before the journal that lists it is on the disk;
//   - the journal lists every member (the mark included), so a recovery
//     finishes all of them or refuses before it renames any;
//   - a member is renamed only once every member was found, with the
//     journal on the disk, still the file read, unchanged, and its
//     temporary file still the one written (a change found then renames
//     nothing), and only while it is still the file read; a name that was
//     absent is taken only while nothing is under it;
//   - before the commit point a break ends the process through the signal
//     handlers, which remove every temporary file (platform/cleanup.h): the
//     state is then abandoned, and the run keeps its break's code;
//   - from journaled to done the break signals are held, so a handler never
//     runs there: a break that came is dropped once done (releaseAfterCommit)
//     and the run ends as one whose update was made;
//   - every directory that holds a temporary file is locked, in the run's
//     DirectoryLocks, which the run fills at its start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backupfiles.h"
#include "platform/directory.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/ownfile.h"
#include "platform/primitives.h"
#include "platform/regular.h"
#include "transaction/journal.h"

namespace chronofix::platform {
class Workers;
}

namespace chronofix::transaction {

using platform::Checksum;
using platform::DirectoryLocks;
using platform::FileIdentity;
using platform::FoundFile;
using platform::Handle;
using platform::noHandle;
using platform::Original;
using platform::OwnerAndGroup;
using platform::SystemError;

// A file the update made and could not remove when it gave up (a temporary
// file, or the journal of an update that never reached its commit point),
// with the removal's failure: the next run removes it, and the sysop is told
// why it is there. Called from the update's end too, so it must not throw.
using LeftBehind = std::function<void(const std::string& file, const SystemError& failure)>;

class Update {
  public:
    // `ceiling` as the run read it once (handleCeiling()); `locks` the run's,
    // which every directory that gets a temporary file is locked in;
    // `leftBehind` hears of every file it could not remove.
    Update(int ceiling, DirectoryLocks& locks, LeftBehind leftBehind = {});
    Update(const Update&) = delete;
    Update& operator=(const Update&) = delete;
    ~Update();

    // `source` as openRegular found and opened it, still open; it may be
    // released once finish returned. The user must be allowed to write the
    // file itself. `handle` is the temporary file's, for the writes. Where
    // the originals are freed on threads, the update takes the source's
    // handle to hold the game across its rename (`source.file` is then
    // noHandle).
    SystemError stage(FoundFile& source, Handle& handle);
    void noteWritten(Handle handle, const void* bytes, std::size_t count);
    SystemError finish(Handle handle);
    // The staged file of `handle` thrown away (a write lost bytes).
    void abandon(Handle handle);
    // A small file of the program's own in the game directory (the mark),
    // staged with the games so that the commit puts it in place with them:
    // `content` in a temporary file beside `name`, owned by `keeper` (none:
    // the run's user), mode 0644, listed in the journal and renamed with the
    // games. What is under `name` must be a regular file of one name (the
    // start of the run refuses anything else); its bytes as they are now are
    // the journal's original, and it must still be that file at the commit.
    SystemError stageOwnFile(const std::string& name, const std::string& content,
                             const std::optional<OwnerAndGroup>& keeper);

    // A file put back from a backup (a restore): `source` is the backup's
    // file, open (platform/backupfiles.h openKept), `kept` the manifest's
    // description of it. Its temporary file is made beside `name` in the game
    // directory, given the owner, group, extended attributes (the access
    // control list among them), bytes (holes kept), mode and time the
    // manifest gives, and checked against the manifest on the file as it
    // ended up (Refusal::changed when it differs). What is under `name` now
    // must be a regular file (its bytes are the journal's original) or
    // nothing (the journal says the original was absent, and the rename
    // creates the name); anything else is Refusal::notRegular, and at the
    // commit it must still be what it was. A restore stages no game, and a
    // shift no restored file.
    SystemError stageRestored(const std::string& name, FoundFile& source,
                              const platform::KeptFile& kept);

    // `concerned` names the game a failure is about, when it is about one.
    SystemError prepare(std::string& concerned);
    // A failure with `leftForNextRun` false changed no game; with it true,
    // the journal and the temporary files not yet renamed stay for the next
    // run. `broken` is true when a break signal came before the commit
    // point: nothing was changed, and releasing the signals acts on it.
    // On success the break signals stay held (releaseAfterCommit).
    SystemError commit(std::string& concerned, bool& leftForNextRun);
    // After a commit that succeeded: a failure of what came after the last
    // rename (the directories' flush, the journal's removal), which changes
    // nothing made; the journal then stays for the next run, which finds
    // every game renamed and removes it. `concerned` names the file.
    SystemError lateFailure(std::string& concerned) const {
        concerned = lateConcerned_;
        return late_;
    }

    std::size_t staged() const;

    enum class State : std::uint8_t {
        empty,
        staged,
        prepared,
        journaled,
        committing,
        done,
        abandoned,
        leftForNextRun
    };
    State state() const { return state_; }

  private:
    struct Staged;
    struct HeldDirectory {
        Handle handle = noHandle;
        FileIdentity identity;
        int users = 0;
    };

    Staged* find(Handle handle);
    SystemError randomName(const std::string& base, std::string& name);
    SystemError holdDirectory(Handle directory, const std::string& name, Handle& own);
    void dropDirectory(Handle directory);
    void remove(Staged& s);
    SystemError createTemporary(const FoundFile& source, Staged& s, Handle& handle);
    SystemError createInGameDirectory(Staged& s, std::uint32_t permissions);
    SystemError flushAndClose(std::size_t first, std::size_t count, std::string& concerned);
    SystemError flushDirectories(std::string& concerned);
    SystemError checkAll(std::string& concerned);
    SystemError renameAll(std::string& concerned, bool& leftForNextRun);
    void letGo();
    void tellLeftBehind(const std::string& file, const SystemError& failure) const;
    void removeJournalTelling() const;

    // In the order they were staged: the renames come in that order.
    std::vector<Staged> pending_;
    std::vector<HeldDirectory> held_;
    DirectoryLocks& locks_;
    LeftBehind leftBehind_;
    State state_ = State::empty;
    SystemError late_;
    std::string lateConcerned_;
    // For the barrier's flushes and the freeing of the originals, from the
    // barrier on: beside the creates of the update pass, idle threads would
    // slow them down.
    std::unique_ptr<platform::Workers> workers_;
    // handleCeiling, as the run read it: the open handles of the staged files and the
    // held originals stay below it.
    int ceiling_;
    // The threads the game directory's workers get (Workers::threadsFor):
    // with none, no original is held.
    std::size_t threads_;
    // What a file made in the game directory gets before this run gives it
    // anything, asked once.
    std::optional<platform::NewFileDefaults> newFiles_;
    // Random bytes for the temporary names, drawn for many at a time.
    std::vector<std::uint8_t> random_;
    std::size_t randomUsed_ = 0;
};

// A break signal that came during the update (held since the commit point)
// is dropped and the signals released: the update was made, and a break
// that comes after it ends the run at once with 0.
void releaseAfterCommit();

}  // namespace chronofix::transaction
