#include "console/host.h"

int main() {
  return tovix::RunOnHostConsole([](tovix::Console&) {});
}
