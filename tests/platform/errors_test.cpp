// The errno table: every row, the missing directory of a name, and the rule
// that no host error gives 0 or 1.
#include "platform/errors.h"

#include <gtest/gtest.h>
#include <cerrno>

namespace chronofix::platform {
namespace {

// One expected result. The call is part of the key because the same errno gives different numbers
// by call: ENOSPC is 101 on write but 5 on create.
struct Row {
    int err;
    Call call;
    int number;
};

TEST(ErrnoTable, MapsEachHostErrorToItsFailureNumber) {
    const Row rows[] = {
        {ENOENT, Call::openRead, 2},  {ENOENT, Call::unlink, 2},       {ENOENT, Call::create, 3},
        {ENOTDIR, Call::openRead, 3}, {ENAMETOOLONG, Call::create, 3}, {ELOOP, Call::unlink, 3},
        {EMFILE, Call::openRead, 4},  {ENFILE, Call::create, 4},       {EACCES, Call::create, 5},
        {EPERM, Call::unlink, 5},     {EROFS, Call::create, 5},        {EISDIR, Call::openRead, 5},
        {ETXTBSY, Call::create, 5},   {EBUSY, Call::unlink, 5},        {EBADF, Call::read, 6},
        {ENOSPC, Call::write, 101},   {EDQUOT, Call::write, 101},      {EFBIG, Call::write, 101},
        {ENOSPC, Call::close, 101},   {ENOSPC, Call::fsync, 101},      {ENOSPC, Call::create, 5},
        {EDQUOT, Call::rename, 5},    {EFBIG, Call::openRead, 162},    {EIO, Call::read, 161},
        {EIO, Call::write, 160},      {EIO, Call::fsync, 160},         {EIO, Call::openRead, 162},
        {EIO, Call::unlink, 162},     {ENXIO, Call::openRead, 152},    {ENODEV, Call::create, 152},
        {EINVAL, Call::read, 162},    {ENOMEM, Call::openRead, 162},   {EAGAIN, Call::write, 162},
        {0, Call::write, 0},
    };
    for (const Row& row : rows) {
        // The third member is left out, so the directory counts as present: ENOENT on openRead
        // gives 2 here and 3 in the next test.
        EXPECT_EQ(failureNumberOf({row.err, row.call}), row.number)
            << "errno " << row.err << " on " << callName(row.call);
    }
}

// Only a file not found turns into a path not found when its directory is
// missing too; the flag changes no other error.
TEST(ErrnoTable, AMissingDirectoryMakesAFileNotFoundAPathNotFound) {
    // ENOENT on create is 3 with or without the flag; the EACCES and EIO rows must keep the
    // numbers they have without it.
    const Row rows[] = {
        {ENOENT, Call::openRead, 3}, {ENOENT, Call::unlink, 3},   {ENOENT, Call::access, 3},
        {ENOENT, Call::create, 3},   {EACCES, Call::openRead, 5}, {EIO, Call::read, 161},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(failureNumberOf({row.err, row.call, true}), row.number)
            << "errno " << row.err << " on " << callName(row.call);
    }
}

TEST(ErrnoTable, NoHostErrorEndsTheRunAsSuccessOrAsNoTerminal) {
    // Starts at 1 because errno 0 is no failure and rightly gives 0. The range runs past the
    // errnos Linux defines, so unlisted values are checked too.
    for (int err = 1; err < 200; ++err) {
        // Call::count stands one past the last real call, so a call added before it is covered
        // without a change here.
        for (int c = 0; c < static_cast<int>(Call::count); ++c) {
            int number = failureNumberOf({err, static_cast<Call>(c)});
            EXPECT_GT(number, 1) << "errno " << err << " on " << callName(static_cast<Call>(c));
            // The exit code keeps only the low byte, so 256 would end the run as 0, a success, and
            // 257 as 1.
            EXPECT_LT(number, 256);
        }
    }
}

}  // namespace
}  // namespace chronofix::platform
