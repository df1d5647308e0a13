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
INSTANTIATE_TEST_SUITE_P(
    PosixFiles, ErrnoCodes,
    testing::Values(MappingCase{ENOENT, Op::Read, 2}, MappingCase{ENOTDIR, Op::Create, 3},
                    MappingCase{ENAMETOOLONG, Op::Create, 3}, MappingCase{ELOOP, Op::Create, 3},
                    MappingCase{EMFILE, Op::Create, 4}, MappingCase{ENFILE, Op::Create, 4},
                    MappingCase{EACCES, Op::Create, 5}, MappingCase{EPERM, Op::Replace, 5},
                    MappingCase{EISDIR, Op::Create, 5}, MappingCase{EEXIST, Op::Create, 5},
                    MappingCase{ETXTBSY, Op::Create, 5}, MappingCase{EBUSY, Op::Replace, 5},
                    MappingCase{ENOSPC, Op::Write, 101}, MappingCase{EDQUOT, Op::Close, 101},
                    MappingCase{EFBIG, Op::Write, 101}, MappingCase{EROFS, Op::Create, 150},
                    MappingCase{ENXIO, Op::Read, 151}, MappingCase{ENODEV, Op::Create, 151},
                    MappingCase{ENOMEDIUM, Op::Read, 152}, MappingCase{ENOTTY, Op::Write, 153},
                    MappingCase{EOPNOTSUPP, Op::Close, 153}, MappingCase{EBADMSG, Op::Read, 154},
                    MappingCase{ESPIPE, Op::Read, 156}, MappingCase{EMEDIUMTYPE, Op::Read, 157},
                    MappingCase{EIO, Op::Create, 160}, MappingCase{EIO, Op::Write, 160},
                    MappingCase{EIO, Op::Close, 160}, MappingCase{EIO, Op::Replace, 160},
                    MappingCase{EIO, Op::Read, 161},
                    // No entry: the number itself.
                    MappingCase{EINVAL, Op::Write, EINVAL}, MappingCase{EAGAIN, Op::Read, EAGAIN},
                    MappingCase{ESTALE, Op::Read, ESTALE},
                    // No number at all is still a failure.
                    MappingCase{0, Op::Write, 162}),
    [](const auto& info) { return "Errno" + std::to_string(info.param.errnoValue) + "Op" +
                                  std::to_string(static_cast<int>(info.param.operation)); });

}  // namespace
}  // namespace tovix
