// A buffer whose bytes are not set when it is made: a large one costs only
// the pages that are written into it.
#pragma once

#include <cstddef>
#include <vector>

namespace tovix {

class RawBuffer {
 public:
  explicit RawBuffer(std::size_t size) : bytes_(size) {}
  char* data() { return reinterpret_cast<char*>(bytes_.data()); }
  const char* data() const { return reinterpret_cast<const char*>(bytes_.data()); }
  std::size_t size() const { return bytes_.size(); }
  char& operator[](std::size_t i) { return data()[i]; }
  char operator[](std::size_t i) const { return data()[i]; }

 private:
  // A byte that the vector leaves as it is.
  struct Byte {
    Byte() {}  // NOLINT(modernize-use-equals-default): "= default" would have the vector zero it
    char value;
  };
  std::vector<Byte> bytes_;
};

}  // namespace tovix
