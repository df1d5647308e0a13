// Plain POSIX has no call that lists what a file holds beyond its mode, yet
// the system beneath may keep access control lists and attributes: it
// cannot be told, so nothing is carried and the old file is written in
// place.
#include "settings/posix/file_attributes.h"

#include <cerrno>

#include "settings/posix/file_system.h"

namespace tovix {

FileError CarryAttributes(int, int) { return FileErrorOfErrno(ENOTSUP); }

bool CanCarryAttributes() { return false; }

}  // namespace tovix
