// What a directory crowded with hidden-looking names costs a save: anyone
// may fill a shared directory with names of the writer's own form, each of
// which the stale-copy cleaner must look at. Prints, for each count of
// names, the save's peak memory beyond what the process had, its CPU and
// wall time, and how long a SIGTERM sent during the save takes to end it.
//   crowded_directory_bench [names...]   (default: 1000000)
// The names are made in a directory below $TMPDIR (or /tmp) and removed.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/measure.h"
#include "settings/config_file.h"
#include "settings/hidden_names.h"

namespace {

using Clock = std::chrono::steady_clock;

tovix::ModemSettings Defaults() {
  tovix::ModemSettings s;
  s.version = std::string(tovix::kConfiguratorVersion);
  tovix::SetCommandDefaults(s);
  return s;
}

// A field of /proc/self/status, in kilobytes.
long StatusKb(const std::string &field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

// Makes `count` empty files, fresh: of the writer's hidden-name form, each
// of which it must look at, or of the plain form ".tovix.cfg." and eight
// letters, which it passes over.
void Crowd(const std::string &dir, long count, bool checked) {
  std::mt19937 engine(7);
  std::uniform_int_distribution<std::size_t> pick(0, tovix::kHiddenLetterSet.size() - 1);
  std::string random(tovix::kHiddenLetters, 'a');
  for (long made = 0; made < count;) {
    for (char &c : random) c = tovix::kHiddenLetterSet[pick(engine)];
    const std::string name = checked ? tovix::HiddenName(random, "tovix.cfg") : ".tovix.cfg." + random;
    const int fd = openat(AT_FDCWD, (dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      close(fd);
      ++made;
    }
  }
}

struct Figures {
  long peakKb = 0;
  double cpuMs = 0;
  double wallMs = 0;
};

// One save in a child; its figures come back through a pipe.
Figures Save(const std::string &dir) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const long before = StatusKb("VmRSS");
    const double cpu = tovix::bench::CpuSeconds();
    const auto start = Clock::now();
    auto fs = tovix::MakeHostFileSystem(dir);
    tovix::ReplaceConfigFile(*fs, Defaults());
    Figures f;
    f.wallMs = tovix::bench::Milliseconds(Clock::now() - start);
    f.cpuMs = (tovix::bench::CpuSeconds() - cpu) * 1000;
    f.peakKb = StatusKb("VmHWM") - before;
    if (write(out[1], &f, sizeof f) != sizeof f) std::_Exit(1);
    std::_Exit(0);
  }
  Figures f;
  if (read(out[0], &f, sizeof f) != sizeof f) f = {};
  waitpid(pid, nullptr, 0);
  close(out[0]);
  close(out[1]);
  return f;
}

// How long a save takes to end after a SIGTERM sent once it is under way.
double EndAfterTerm(const std::string &dir, double afterMs) {
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGTERM, SIG_DFL);
    auto fs = tovix::MakeHostFileSystem(dir);
    for (;;) tovix::ReplaceConfigFile(*fs, Defaults());
  }
  usleep(static_cast<useconds_t>(afterMs * 1000));
  const auto sent = Clock::now();
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return tovix::bench::Milliseconds(Clock::now() - sent);
}

}  // namespace

int main(int argc, char **argv) {
  const char *tmp = std::getenv("TMPDIR");
  const std::string base = std::string(tmp != nullptr ? tmp : "/tmp") + "/tovix-crowded-" + std::to_string(getpid());
  std::filesystem::create_directories(base);
  std::printf("%10s %8s %14s %10s %10s %16s\n", "names", "form", "peak memory", "CPU", "wall", "end after TERM");
  for (int i = 1; i < argc || i == 1; ++i) {
    const long count = i < argc ? std::atol(argv[i]) : 1000000;
    for (const bool checked : {true, false}) {
      Crowd(base, count, checked);
      Save(base);  // the first save takes the names into the cache
      const Figures f = Save(base);
      const double term = EndAfterTerm(base, f.wallMs / 2);
      std::printf("%10ld %8s %11ld kB %7.0f ms %7.0f ms %13.1f ms\n", count, checked ? "checked" : "plain", f.peakKb,
                  f.cpuMs, f.wallMs, term);
      std::fflush(stdout);
      std::error_code ignored;
      std::filesystem::remove_all(base, ignored);
      std::filesystem::create_directories(base);
    }
  }
  std::filesystem::remove_all(base);
  return 0;
}
