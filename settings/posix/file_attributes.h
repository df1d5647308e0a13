// What a file holds besides its bytes, owner, group and mode that the
// system enforces or keeps for its users: access control lists and the
// other extended attributes, and the file attributes that chattr(1) sets.
// The calls for them are the system's own, so they stand in a file of their
// own for each system, picked when the programs are built.
#pragma once

#include "settings/file_system.h"

namespace tovix {

// Gives `to`, a new empty file of the running user's, everything of that
// kind that `from` has and nothing that `from` lacks, and reads it back.
// An error when that cannot be done or cannot be told: then `to` may not
// stand in for `from`.
FileError CarryAttributes(int from, int to);

// Whether this system's calls can tell and carry them at all; where they
// cannot, every existing file is written in place.
bool CanCarryAttributes();

}  // namespace tovix
