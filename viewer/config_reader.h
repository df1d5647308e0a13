// Reading the eight lines of tovix.cfg. The reader fetches large blocks and
// searches them for the line ends, so a line of any length costs what
// reading it costs, and the holes of a sparse file, zero bytes that it
// would only pass over, cost nothing; it never asks for more once it has what it needs, so it
// reads at most one block beyond the last byte it takes (nothing after the
// eighth line end, nothing after a Ctrl-Z). It keeps one line of at most
// 255 characters and one block, whatever the size of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "settings/file_system.h"
#include "settings/modem_settings.h"

namespace tovix {

// The reader's block: large enough that a long line costs few calls.
inline constexpr std::size_t kReadBlockSize = 256 * 1024;

// Where the bytes come from: each Read places up to `size` bytes and says
// how many in `done` (0 at the physical end of the file).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual FileError Read(char* buffer, std::size_t size, std::size_t& done) = 0;
  // Passes over zero bytes that the source does not store, as Read would
  // have given them.
  virtual void SkipHole() {}
};

// The bytes of an open file.
class FileBytes : public ByteSource {
 public:
  static constexpr std::size_t kBufferSize = kReadBlockSize;

  FileBytes(FileSystem& fs, FileHandle file) : fs_(fs), file_(file) {}
  FileError Read(char* buffer, std::size_t size, std::size_t& done) override {
    return fs_.Read(file_, buffer, size, done);
  }
  void SkipHole() override { fs_.SkipHole(file_); }

 private:
  FileSystem& fs_;
  FileHandle file_;
};

// Bytes held in memory; remembers how far they were read.
class MemoryBytes : public ByteSource {
 public:
  explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
  FileError Read(char* buffer, std::size_t size, std::size_t& done) override;
  std::size_t consumed() const { return consumed_; }

 private:
  std::string_view bytes_;
  std::size_t consumed_ = 0;
};

// A read that the operating system refused: why, and the line (1-8) being
// read.
struct LineReadFailure {
  FileError error;
  int line = 0;
};

// Reads lines 1 to 8 into the fields version to pulseDialing. A line ends
// at CR, and an LF right after the CR belongs to the line end; a Ctrl-Z or
// the end of the file ends the data, and every line from there on is empty.
// Only the first 255 characters of a line are kept; nothing is trimmed.
std::optional<LineReadFailure> ReadConfigLines(ByteSource& source, ModemSettings& settings);

}  // namespace tovix
