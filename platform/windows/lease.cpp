// Whether another program holds a game open: not asked on Windows yet (a
// sharing check, an open that denies others' writes, comes with the shift).
// The answer is the one a file system without leases gives on Linux.
#include "platform/lease.h"

namespace chronofix::platform {

LeaseQuestions::LeaseQuestions() = default;
LeaseQuestions::~LeaseQuestions() = default;

HeldOpen heldOpenElsewhere(const FoundFile&, const LeaseQuestions&) {
    return HeldOpen::unknown;
}

HeldOpen heldOpenElsewhereThrough(Handle, const std::string&, const LeaseQuestions&) {
    return HeldOpen::unknown;
}

}  // namespace chronofix::platform
