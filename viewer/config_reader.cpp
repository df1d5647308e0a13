#include "viewer/config_reader.h"

#include <algorithm>
#include <cstring>

#include "console/raw_buffer.h"
#include "console/screen.h"

namespace tovix {

FileError MemoryBytes::Read(char* buffer, std::size_t size, std::size_t& done) {
  done = std::min(size, bytes_.size() - consumed_);
  std::memcpy(buffer, bytes_.data() + consumed_, done);
  consumed_ += done;
  return kNoFileError;
}

namespace {

constexpr char kCr = 13;
constexpr char kLf = 10;
constexpr char kCtrlZ = 26;

class LineReader {
 public:
  explicit LineReader(ByteSource& source) : source_(source), block_(kReadBlockSize) {}

  const FileError& error() const { return error_; }

  // Reads one line into text. On the last line the reader stops at its CR:
  // whether an LF follows makes no difference, so it is not read.
  bool ReadLine(std::string& text, bool last) {
    text.clear();
    for (;;) {
      if (!Fill()) return false;
      if (ended_) return true;
      const char* at = block_.data() + start_;
      const std::size_t size = end_ - start_;
      const char* cr = static_cast<const char*>(std::memchr(at, kCr, size));
      const std::size_t span = cr != nullptr ? static_cast<std::size_t>(cr - at) : size;
      // The data ends at a Ctrl-Z, which is never passed.
      const char* z = static_cast<const char*>(std::memchr(at, kCtrlZ, span));
      const std::size_t taken = z != nullptr ? static_cast<std::size_t>(z - at) : span;
      text.append(at, std::min(taken, kMaxTextLength - std::min(text.size(), kMaxTextLength)));
      start_ += taken;
      if (z != nullptr) {
        ended_ = true;
        return true;
      }
      if (cr != nullptr) {
        ++start_;
        break;
      }
      // The rest of a full line is only passed over; zero bytes hold no
      // line end.
      if (text.size() == kMaxTextLength) source_.SkipHole();
    }
    if (last) return true;
    if (!Fill()) return false;
    if (!ended_ && block_[start_] == kLf) ++start_;
    return true;
  }

 private:
  // Makes sure a byte is at hand, or the end of the data known; false when
  // the read failed.
  bool Fill() {
    if (ended_ || start_ < end_) {
      if (!ended_ && block_[start_] == kCtrlZ) ended_ = true;
      return true;
    }
    std::size_t done = 0;
    if (FileError error = source_.Read(block_.data(), block_.size(), done)) {
      error_ = error;
      return false;
    }
    start_ = 0;
    end_ = done;
    if (done == 0 || block_[0] == kCtrlZ) ended_ = true;
    return true;
  }

  ByteSource& source_;
  RawBuffer block_;  // only the bytes read are written
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  FileError error_;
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
