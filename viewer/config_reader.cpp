#include "viewer/config_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tovix {

ssize_t MemoryBytes::Read(char* buffer, std::size_t size) {
  const std::size_t n = std::min(size, bytes_.size() - consumed_);
  std::memcpy(buffer, bytes_.data() + consumed_, n);
  consumed_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t FileBytes::Read(char* buffer, std::size_t size) {
  if (start_ == end_) {
    const ssize_t n = fs_.Read(fd_, buffer_.data(), buffer_.size());
    if (n <= 0) return n;
    start_ = 0;
    end_ = static_cast<std::size_t>(n);
  }
  const std::size_t n = std::min(size, end_ - start_);
  std::memcpy(buffer, buffer_.data() + start_, n);
  start_ += n;
  return static_cast<ssize_t>(n);
}

namespace {

constexpr char kCr = 13;
constexpr char kLf = 10;
constexpr char kCtrlZ = 26;

class LineReader {
 public:
  explicit LineReader(ByteSource& source) : source_(source) {}

  // The errno of the read that failed.
  int error() const { return error_; }

  // Reads one line into text. On the last line the reader stops at its CR:
  // whether an LF follows makes no difference, so it is not read.
  bool ReadLine(std::string& text, bool last) {
    text.clear();
    for (;;) {
      const Next next = Take();
      if (next == Next::Failed) return false;
      if (next == Next::End) return true;
      if (byte_ == kCr) break;
      if (text.size() < kMaxTextLength) text.push_back(byte_);
    }
    if (last) return true;
    const Next next = Take();
    if (next == Next::Failed) return false;
    if (next == Next::Byte && byte_ != kLf) held_ = true;  // first byte of the next line
    return true;
  }

 private:
  enum class Next { Byte, End, Failed };

  Next Take() {
    if (held_) {
      held_ = false;
      return Next::Byte;
    }
    if (ended_) return Next::End;
    ssize_t n;
    do {
      n = source_.Read(&byte_, 1);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      error_ = errno;
      return Next::Failed;
    }
    if (n == 0 || byte_ == kCtrlZ) {
      // The data ends here; a Ctrl-Z is never passed.
      ended_ = true;
      return Next::End;
    }
    return Next::Byte;
  }

  ByteSource& source_;
  int error_ = 0;
  char byte_ = 0;
  bool held_ = false;
  bool ended_ = false;
};

}  // namespace

std::optional<LineReadFailure> ReadConfigLines(ByteSource& source, ModemSettings& settings) {
  LineReader reader(source);
  for (int line = 1; line <= kFieldCount; ++line) {
    if (!reader.ReadLine(FieldText(settings, static_cast<Field>(line)), line == kFieldCount)) {
      return LineReadFailure{reader.error(), line};
    }
  }
  return std::nullopt;
}

}  // namespace tovix
