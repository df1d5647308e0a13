// How long the viewer takes to read tovix.cfg files with a first line of
// many megabytes, and how much memory the process holds meanwhile.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "settings/file_system.h"
#include "viewer/config_reader.h"
#include "viewer/loading.h"

namespace {

long MaxResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  std::string dir = (fs::temp_directory_path() / "tovix-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return 1;
  const std::string chunk(64 * 1024, 'x');
  std::printf("%10s %10s %12s %14s\n", "first line", "seconds", "MB/s", "max RSS (kB)");
  for (int megabytes : {1, 16, 64}) {
    {
      std::ofstream out(dir + "/tovix.cfg", std::ios::binary | std::ios::trunc);
      for (int i = 0; i < megabytes * 16; ++i) out << chunk;
      out << "\r\nB1\r\n&G0\r\n&K0\r\nM0\r\nS11=50\r\n&A1\r\n&P0\r\n";
    }
    tovix::PosixFileSystem files(dir);
    tovix::ConfigHandle handle(files);
    if (!handle.Open()) return 1;
    tovix::FileBytes bytes(files, handle.fd());
    tovix::ModemSettings settings;
    const auto start = std::chrono::steady_clock::now();
    const bool failed = tovix::ReadConfigLines(bytes, settings).has_value();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failed || !tovix::IsSound(settings)) return 1;
    std::printf("%7d MB %10.3f %12.1f %14ld\n", megabytes, seconds, megabytes / seconds, MaxResidentKb());
  }
  fs::remove_all(dir);
  return 0;
}
