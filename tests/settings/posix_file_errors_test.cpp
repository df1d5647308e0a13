// POSIX error numbers as run-time codes: the platform's numbers onto the
// faults, and those through the one table.
#include <gtest/gtest.h>

#include <cerrno>

#include "settings/posix/file_system.h"

namespace tovix {
namespace {

struct MappingCase {
  int errnoValue;
  FileOperation operation;
  int code;
};

class ErrnoCodes : public testing::TestWithParam<MappingCase> {};

TEST_P(ErrnoCodes, MapOntoRunTimeErrorCodes) {
  const MappingCase& c = GetParam();
  EXPECT_EQ(RunErrorCode(FileErrorOfErrno(c.errnoValue), c.operation), c.code);
}

using Op = FileOperation;
const MappingCase kCases[] = {
    {ENOENT, Op::Read, 2}, {ENOTDIR, Op::Create, 3},
    {ENAMETOOLONG, Op::Create, 3}, {ELOOP, Op::Create, 3},
    {EMFILE, Op::Create, 4}, {ENFILE, Op::Create, 4},
    {EACCES, Op::Create, 5}, {EPERM, Op::Replace, 5},
    {EISDIR, Op::Create, 5}, {EEXIST, Op::Create, 5},
    {ETXTBSY, Op::Create, 5}, {EBUSY, Op::Replace, 5},
    {ENOSPC, Op::Write, 101}, {EDQUOT, Op::Close, 101},
    {EFBIG, Op::Write, 101}, {EROFS, Op::Create, 150},
    {ENXIO, Op::Read, 151}, {ENODEV, Op::Create, 151},
    {ENOMEDIUM, Op::Read, 152}, {ENOTTY, Op::Write, 153},
    {EOPNOTSUPP, Op::Close, 153}, {EBADMSG, Op::Read, 154},
    {ESPIPE, Op::Read, 156}, {EMEDIUMTYPE, Op::Read, 157},
    {EIO, Op::Create, 160}, {EIO, Op::Write, 160},
    {EIO, Op::Close, 160}, {EIO, Op::Replace, 160},
    {EIO, Op::Read, 161},
    // No entry: the number itself.
    {EINVAL, Op::Write, EINVAL}, {EAGAIN, Op::Read, EAGAIN},
    {ESTALE, Op::Read, ESTALE},
    // No number at all is still a failure.
    {0, Op::Write, 162},
};

INSTANTIATE_TEST_SUITE_P(
    PosixFiles, ErrnoCodes, testing::ValuesIn(kCases),
    [](const auto& info) { return "Errno" + std::to_string(info.param.errnoValue) + "Op" +
                                  std::to_string(static_cast<int>(info.param.operation)); });

}  // namespace
}  // namespace tovix
