// Figures of the key decoder: the time a byte of a 10 MB paste costs, fed as
// the terminal platform reads it (4096 bytes a read, the keys taken after
// each), for typed text and for an endless sequence that never ends. Its
// instruction count, which does not vary from run to run:
//
//   valgrind --tool=callgrind --toggle-collect='*DecodePaste*'
//     --callgrind-out-file=/tmp/decoder.out build/key_decoder_bench 1
//   callgrind_annotate /tmp/decoder.out | head
//
// The argument is the paste's size in megabytes (10 when left out).

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/measure.h"
#include "console/terminal/clock.h"
#include "console/terminal/key_decoder.h"

using tovix::terminal::TimePoint;
using tovix::terminal::KeyDecoder;

using tovix::bench::CpuSeconds;

namespace {

struct Decoded {
  std::size_t keys = 0;
  std::size_t mostHeld = 0;
};

// Kept out of line so that callgrind can count it alone.
[[gnu::noinline]] Decoded DecodePaste(const std::string& paste) {
  KeyDecoder decoder;
  Decoded result;
  constexpr std::size_t kRead = 4096;
  for (std::size_t at = 0; at < paste.size(); at += kRead) {
    decoder.Feed(std::string_view(paste).substr(at, kRead), TimePoint{});
    if (decoder.KeyCount() > result.mostHeld) result.mostHeld = decoder.KeyCount();
    while (decoder.HasKey()) {
      decoder.TakeKey();
      ++result.keys;
    }
  }
  decoder.Tick(TimePoint{} + std::chrono::hours(1));
  return result;
}

void Measure(const char* what, const std::string& paste) {
  const double start = CpuSeconds();
  const Decoded decoded = DecodePaste(paste);
  const double seconds = CpuSeconds() - start;
  std::printf("%-44s %9zu bytes %9zu keys %7.3f s CPU %6.2f ns/byte, at most %zu keys held\n", what, paste.size(),
              decoded.keys, seconds, seconds * 1e9 / static_cast<double>(paste.size()), decoded.mostHeld);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10;
  const std::size_t size = megabytes * 1000 * 1000;

  // Text as a user pastes it: words, lines ended by CR, letters beyond
  // ASCII, and the odd cursor key.
  const std::string line = "The quick brown fox jumps over the lazy dog, caf\xc3\xa9 \xc3\xbc 12345\r\x1b[A";
  std::string text;
  while (text.size() < size) text += line;
  text.resize(size);
  Measure("a paste of text", text);

  // One sequence whose parameters never end.
  std::string endless = "\x1b[";
  endless.resize(size, '1');
  Measure("an endless sequence", endless);

  // One reply string that never ends.
  std::string reply = "\x1b]11;";
  reply.resize(size, 'f');
  Measure("an endless string", reply);
  return 0;
}
