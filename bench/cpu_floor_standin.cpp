// The stand-in of cpu_floor_bench: the configurator's default road without
// the configurator, only its writes to the terminal, its waits and its file
// save, with nothing of C++ that would make starting it cost more.
//
//   cpu_floor_standin directory
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace {

// The road as the configurator walks it: the title's countdown (5 pauses of
// a second), then 14 prompts, each answered after about 125 ms and followed
// by a pause of 250 ms; 37 writes of 4 764 bytes in all, 4 of them the
// terminal's modes and questions.
constexpr int kCountdown = 5, kPrompts = 14;
constexpr int kModeWrites = 4, kModeBytes = 40;
constexpr int kRoadBytes = 4764;

int Road(const char* directory) {
  constexpr int kFrames = kCountdown + 2 * kPrompts;
  constexpr int kFrameBytes = (kRoadBytes - kModeWrites * kModeBytes) / kFrames;
  static_assert(kFrameBytes >= kModeBytes);
  char bytes[kFrameBytes];
  memset(bytes, 'x', sizeof bytes);
  const auto put = [&bytes](int count) {
    if (write(1, bytes, static_cast<size_t>(count)) < 0) _exit(1);
  };
  const auto wait = [](int milliseconds) { poll(nullptr, 0, milliseconds); };
  put(kModeBytes);
  put(kModeBytes);
  for (int i = 0; i < kCountdown; ++i) put(kFrameBytes), wait(1000);
  for (int i = 0; i < kPrompts; ++i) put(kFrameBytes), wait(125), put(kFrameBytes), wait(250);
  // A new file, written out, renamed over the old one.
  char hidden[4096], target[4096];
  snprintf(hidden, sizeof hidden, "%s/.tovix.cfg.new", directory);
  snprintf(target, sizeof target, "%s/tovix.cfg", directory);
  const int fd = open(hidden, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0 || write(fd, bytes, sizeof bytes) < 0 || fsync(fd) != 0) _exit(1);
  close(fd);
  if (rename(hidden, target) != 0) _exit(1);
  put(kModeBytes);
  put(kModeBytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return argc == 2 ? Road(argv[1]) : 2; }
