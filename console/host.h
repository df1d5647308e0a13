// Runs a program on the console of the machine it was started on.
#pragma once

#include <functional>

#include "console/console.h"

namespace tovix {

// Returns the exit status for main.
int RunOnHostConsole(const std::function<void(Console&)>& body);

}  // namespace tovix
