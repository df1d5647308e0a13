/*
 * Asks statx for two facts that struct stat lacks; if the call fails, `facts` stays as it was.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include "settings/posix/file_extras.h"

namespace tovix {

void AddMountAndAppendFacts(int at, const char* name, FileFacts& facts) {
  struct statx sx {};
  const int flags = AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC | (*name == '\0' ? AT_EMPTY_PATH : 0);
  if (::statx(at, name, flags, 0, &sx) != 0) return;
  const auto known = [&](uint64_t attribute) {
    // An attribute counts only if the mask says the file system reports it; otherwise it reads as
    // false.
    return (sx.stx_attributes_mask & attribute) != 0 && (sx.stx_attributes & attribute) != 0;
  };
  facts.mountPoint = known(STATX_ATTR_MOUNT_ROOT);
  facts.appendOnly = known(STATX_ATTR_APPEND);
}

}  // namespace tovix
