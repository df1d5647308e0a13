#include "settings/posix/file_extras.h"

namespace tovix {

// Plain POSIX cannot tell: a rename onto a mount point fails and is then
// written in place, and an append-only directory may keep a hidden file.
void AddMountAndAppendFacts(int, const char*, FileFacts&) {}

}  // namespace tovix
