// Whether another program holds a file open, as the kernel tells it: a write
// lease is granted only on a file that no other open file description refers
// to (fcntl(2), "Leases"). The lease is taken and given back at once; it is a
// question, never a hold on the file.
#pragma once

#include <cstdint>

#include "platform/regular.h"

namespace chronofix::platform {

enum class HeldOpen : std::uint8_t {
    no,         // the lease was granted: nobody else has the file open
    elsewhere,  // refused (EAGAIN): another open file, or another lease on it
    unknown,    // the file system cannot tell (NFS, FUSE, leases turned off),
                // the run may not ask (neither the owner nor CAP_LEASE), or
                // the file could not be opened for the question
};

// While one lives, a lease broken by another program's open (the kernel
// then signals the holder with SIGIO, a break signal of the run) ends
// nothing: SIGIO is held, and one raised meanwhile is taken at the end.
// Every question goes under one, and no thread but the caller's may run.
class LeaseQuestions {
  public:
    LeaseQuestions();
    LeaseQuestions(const LeaseQuestions&) = delete;
    LeaseQuestions& operator=(const LeaseQuestions&) = delete;
    ~LeaseQuestions();

  private:
    // What the system held before, in its own form (a POSIX signal mask).
    alignas(8) unsigned char before_[128]{};
};

// Asks about the file found (regular.h): opened for reading by its directory
// and base (found again by its name when the scan let go of the directory a
// link led into), a write lease asked for and given back, the file closed.
// The caller must hold no handle on the file itself.
HeldOpen heldOpenElsewhere(const FoundFile& found, const LeaseQuestions& questions);
// The same question through a handle the run opened for reading and keeps
// (the analysis pass reads the game through it): the lease asked for and,
// when granted, given back at once. The handle stays open.
HeldOpen heldOpenElsewhereThrough(Handle file, const std::string& name,
                                  const LeaseQuestions& questions);

}  // namespace chronofix::platform
