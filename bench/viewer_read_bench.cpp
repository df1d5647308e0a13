// How long the viewer takes to read tovix.cfg files with a first line of
// many megabytes, and how much memory the process holds meanwhile. The
// largest are 1 GB written out, read at the speed of the page cache, and
// sparse files of 1 and 64 GB (a hole of zero bytes that takes no room on
// the disk), whose holes the reader passes over.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "bench/measure.h"
#include "settings/file_system.h"
#include "support/scratch_directory.h"
#include "viewer/config_reader.h"
#include "viewer/loading.h"

namespace {

constexpr const char* kRest = "\r\nB1\r\n&G0\r\n&K0\r\nM0\r\nS11=50\r\n&A1\r\n&P0\r\n";

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Seconds of CPU in the program itself and in the kernel for it.
std::pair<double, double> CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return {Seconds(usage.ru_utime), Seconds(usage.ru_stime)};
}

// A first line of `megabytes` of 'x', written out.
bool WriteDense(const std::string& file, int megabytes) {
  const std::string chunk(64 * 1024, 'x');
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (int i = 0; i < megabytes * 16; ++i) out << chunk;
  out << kRest;
  return static_cast<bool>(out);
}

// A first line of `megabytes` of zero bytes, as a hole in the file.
bool WriteSparse(const std::string& file, int megabytes) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const std::string rest = kRest;
  const bool ok = pwrite(fd, rest.data(), rest.size(), static_cast<off_t>(megabytes) << 20) ==
                  static_cast<ssize_t>(rest.size());
  close(fd);
  return ok;
}

bool Measure(const std::string& dir, const char* kind, int megabytes) {
  tovix::HostFileSystem files(dir);
  tovix::ConfigHandle handle(files);
  if (!handle.Open()) return false;
  tovix::FileBytes bytes(files, handle.file());
  tovix::ModemSettings settings;
  const auto cpuBefore = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const bool failed = tovix::ReadConfigLines(bytes, settings).has_value();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto cpuAfter = CpuSeconds();
  const double user = cpuAfter.first - cpuBefore.first;
  const double kernel = cpuAfter.second - cpuBefore.second;
  if (failed || !tovix::IsSound(settings)) return false;
  std::printf("%7d MB %-7s %10.3f %10.3f %10.3f %12.0f %14ld\n", megabytes, kind, seconds, user, kernel,
              megabytes / seconds, tovix::bench::PeakResidentKb());
  return true;
}

}  // namespace

int main() {
  const tovix::testing_support::ScratchDirectory scratch("tovix-bench");
  const std::string& dir = scratch.path();
  const std::string file = dir + "/tovix.cfg";
  std::printf("%10s %-7s %10s %10s %10s %12s %14s\n", "first line", "kind", "seconds", "user s", "kernel s", "MB/s",
              "max RSS (kB)");
  bool ok = true;
  for (int megabytes : {1, 16, 64, 1024}) ok = ok && WriteDense(file, megabytes) && Measure(dir, "written", megabytes);
  for (int megabytes : {1024, 64 * 1024}) ok = ok && WriteSparse(file, megabytes) && Measure(dir, "sparse", megabytes);
  return ok ? 0 : 1;
}
