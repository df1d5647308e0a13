// Reading the eight lines of tovix.cfg. The reader asks its source for one
// byte at a time, so it never takes a byte it does not use: nothing after
// the eighth line end, nothing after a Ctrl-Z. Its memory is one line of at
// most 255 characters, whatever the size of the file.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "settings/file_system.h"
#include "settings/modem_settings.h"

namespace tovix {

// Where the bytes come from. Read behaves like read(2): the count of bytes
// placed (0 at the physical end of the file), or -1 with errno set.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual ssize_t Read(char* buffer, std::size_t size) = 0;
};

// The bytes of an open file, fetched through a small buffer of fixed size:
// a file with a line of many megabytes is read in few calls, and at most
// one buffer beyond the last byte the reader takes.
class FileBytes : public ByteSource {
 public:
  static constexpr std::size_t kBufferSize = 512;

  FileBytes(FileSystem& fs, int fd) : fs_(fs), fd_(fd) {}
  ssize_t Read(char* buffer, std::size_t size) override;

 private:
  FileSystem& fs_;
  int fd_;
  std::array<char, kBufferSize> buffer_{};
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

// Bytes held in memory; remembers how far they were read.
class MemoryBytes : public ByteSource {
 public:
  explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
  ssize_t Read(char* buffer, std::size_t size) override;
  std::size_t consumed() const { return consumed_; }

 private:
  std::string_view bytes_;
  std::size_t consumed_ = 0;
};

// A read that the operating system refused: its errno and the line (1-8)
// being read.
struct LineReadFailure {
  int error = 0;
  int line = 0;
};

// Reads lines 1 to 8 into the fields version to pulseDialing. A line ends
// at CR, and an LF right after the CR belongs to the line end; a Ctrl-Z or
// the end of the file ends the data, and every line from there on is empty.
// Only the first 255 characters of a line are kept; nothing is trimmed.
std::optional<LineReadFailure> ReadConfigLines(ByteSource& source, ModemSettings& settings);

}  // namespace tovix
