/*
 * Prints a message on standard error and returns 1 without running the body.
 */
#include "console/host.h"

#include <cstdio>

namespace tovix {

int RunOnHostConsole(const std::function<void(Console&)>&) {
  std::fputs("This build has no console to run on yet.\n", stderr);
  return 1;
}

}  // namespace tovix
