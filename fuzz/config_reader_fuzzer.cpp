// Any bytes as tovix.cfg, through the viewer's reading and checking. What
// must hold whatever the file holds:
// - eight fields of at most 255 characters, none holding a CR or a Ctrl-Z,
//   each as the line rules say (a small model of those rules, below);
// - nothing is read past the eighth line end, nor past a Ctrl-Z, and
//   everything up to there is read;
// - the file is sound exactly when lines 2 to 8 hold accepted values;
// - reads that give fewer bytes than asked change nothing, and a read that
//   fails is reported with the line that was being read;
// - the whole viewer, run on the virtual PC, ends in order: the corrupt-file
//   lines exactly for a corrupt file, the report and its key otherwise, and
//   the file only read and closed once.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "console/virtual/virtual_pc.h"
#include "settings/modem_settings.h"
#include "viewer/config_reader.h"
#include "viewer/loading.h"
#include "viewer/viewer.h"

namespace {

using tovix::Field;
using tovix::kFieldCount;
using tovix::ModemSettings;

constexpr char kCr = 13;
constexpr char kLf = 10;
constexpr char kCtrlZ = 26;
constexpr std::size_t kMaxLine = 255;

[[noreturn]] void Fail(const char* what, int line = 0) {
  std::fprintf(stderr, "config reader: %s (line %d)\n", what, line);
  std::abort();
}

void Check(bool ok, const char* what, int line = 0) {
  if (!ok) Fail(what, line);
}

// Gives the bytes at most `chunk` at a time, counting how many it gave, and
// fails for good (an input/output error) once `failAt` bytes have been
// given. With a chunk of one byte, what it gave is what the reader asked for.
class RecordingBytes : public tovix::ByteSource {
 public:
  RecordingBytes(std::string_view bytes, std::size_t chunk, std::size_t failAt)
      : bytes_(bytes), chunk_(chunk), failAt_(failAt) {}

  tovix::FileError Read(char* buffer, std::size_t size, std::size_t& done) override {
    done = 0;
    if (given_ >= failAt_) return {tovix::FileFault::DeviceFault, EIO};
    std::size_t n = std::min({size, chunk_, bytes_.size() - given_, failAt_ - given_});
    std::memcpy(buffer, bytes_.data() + given_, n);
    given_ += n;
    done = n;
    return tovix::kNoFileError;
  }

  std::size_t given() const { return given_; }

 private:
  std::string_view bytes_;
  std::size_t chunk_;
  std::size_t failAt_;
  std::size_t given_ = 0;
};

// A file system on which every call is a fault of the reader's; the stand-ins
// below allow only what the viewer may do.
class NoFileCalls : public tovix::FileSystem {
 public:
  using FileError = tovix::FileError;
  using DirHandle = tovix::DirHandle;
  using FileHandle = tovix::FileHandle;

  FileError OpenStart(DirHandle&) override { Fail("the viewer opened a directory"); }
  FileError OpenRoot(DirHandle&) override { Fail("the viewer opened a directory"); }
  FileError OpenDirectory(DirHandle, const std::string&, DirHandle&) override { Fail("the viewer opened a directory"); }
  void CloseDirectory(DirHandle) override { Fail("the viewer closed a directory"); }
  FileError VisitNames(DirHandle, const NameVisitor&) override { Fail("the viewer listed a directory"); }
  FileError Look(DirHandle, const std::string&, tovix::FileFacts&) override { Fail("the viewer looked at a name"); }
  FileError ReadLink(DirHandle, const std::string&, std::string&) override { Fail("the viewer read a link"); }
  FileError OpenToRead(const std::string&, FileHandle&) override { Fail("the reader opened a file"); }
  FileError CreateNew(DirHandle, const std::string&, uint32_t, FileHandle&) override { Fail("the viewer made a file"); }
  FileError OpenToWrite(DirHandle, const std::string&, FileHandle&) override { Fail("the viewer opened to write"); }
  FileError Describe(FileHandle, tovix::FileFacts&) override { Fail("the viewer described a file"); }
  FileError Read(FileHandle, void*, std::size_t, std::size_t&) override { Fail("read of a file not open"); }
  FileError Write(FileHandle, const void*, std::size_t, std::size_t&) override { Fail("the viewer wrote"); }
  // No file here has holes.
  void SkipHole(FileHandle) override {}
  FileError CutTo(FileHandle, uint64_t) override { Fail("the viewer cut a file"); }
  FileError Sync(FileHandle) override { Fail("the viewer synced a file"); }
  FileError SetOwner(FileHandle, uint32_t, uint32_t) override { Fail("the viewer changed an owner"); }
  FileError SetPermissions(FileHandle, uint32_t) override { Fail("the viewer changed a mode"); }
  FileError Close(FileHandle) override { Fail("the reader closed a file"); }
  FileError Replace(DirHandle, const std::string&, const std::string&) override { Fail("the viewer renamed a file"); }
  FileError Remove(DirHandle, const std::string&) override { Fail("the viewer deleted a file"); }
  FileError SyncDirectory(DirHandle) override { Fail("the viewer synced the directory"); }
  uint32_t RunningUser() override { Fail("the viewer asked for its user"); }
  int64_t Now() override { Fail("the viewer asked for the time"); }
};

// A file system holding one open file, tovix.cfg, whose reads give short
// counts of varying size, as a slow device may.
class ChoppyFile : public NoFileCalls {
 public:
  explicit ChoppyFile(std::string_view bytes) : bytes_(bytes) {}
  static constexpr FileHandle kFile = 3;

  FileError Read(FileHandle file, void* buffer, std::size_t size, std::size_t& done) override {
    Check(file == kFile, "read of another file");
    ++calls_;
    done = std::min<std::size_t>({size, bytes_.size() - given_, calls_ % 7 == 0 ? size : calls_ % 7});
    std::memcpy(buffer, bytes_.data() + given_, done);
    given_ += done;
    return tovix::kNoFileError;
  }
  std::size_t given() const { return given_; }

 private:
  std::string_view bytes_;
  std::size_t given_ = 0;
  unsigned calls_ = 0;
};

// tovix.cfg as the one file of a directory, for the whole viewer: it may be
// opened to read, read and closed, and nothing else.
class OneFileDirectory : public NoFileCalls {
 public:
  explicit OneFileDirectory(std::string_view bytes) : bytes_(bytes) {}
  static constexpr FileHandle kFile = 3;

  FileError OpenToRead(const std::string& name, FileHandle& file) override {
    Check(name == tovix::kConfigFileName, "opened another file");
    Check(!open_ && opens_ == 0, "opened twice");
    open_ = true;
    ++opens_;
    file = kFile;
    return tovix::kNoFileError;
  }
  FileError Read(FileHandle file, void* buffer, std::size_t size, std::size_t& done) override {
    Check(file == kFile && open_, "read of a file not open");
    done = std::min(size, bytes_.size() - given_);
    std::memcpy(buffer, bytes_.data() + given_, done);
    given_ += done;
    return tovix::kNoFileError;
  }
  FileError Close(FileHandle file) override {
    Check(file == kFile && open_, "closed a file not open");
    open_ = false;
    return tovix::kNoFileError;
  }
  bool closed() const { return opens_ == 1 && !open_; }

 private:
  std::string_view bytes_;
  std::size_t given_ = 0;
  bool open_ = false;
  int opens_ = 0;
};

std::string Padded(std::string_view text) {
  std::string row(text);
  row.resize(80, ' ');
  return row;
}

// The line rules, as plainly as they can be put: the data ends at the end
// of the file or at the first Ctrl-Z; a line is everything up to its CR,
// of which the first 255 characters are kept; an LF right after that CR
// belongs to the line end; past the end of the data every line is empty.
struct Model {
  std::string lines[kFieldCount];
  std::size_t reachLow = 0;   // the reader must have read this much
  std::size_t reachHigh = 0;  // and may have read no more than this
  std::size_t lastRead = 0;   // the offset of the last read it must make
};

Model ModelOf(std::string_view b) {
  Model m;
  std::size_t end = b.find(kCtrlZ);
  const bool ctrlZ = end != std::string_view::npos;
  if (!ctrlZ) end = b.size();

  std::size_t pos = 0;
  for (int line = 0; line < kFieldCount; ++line) {
    while (pos < end && b[pos] != kCr) {
      if (m.lines[line].size() < kMaxLine) m.lines[line] += b[pos];
      ++pos;
    }
    if (pos < end) ++pos;                                           // the CR
    if (line + 1 < kFieldCount && pos < end && b[pos] == kLf) ++pos;  // its LF
  }

  // Where the eighth line end stands, counted apart from the walk above.
  std::size_t crs = 0;
  std::size_t eighth = std::string_view::npos;
  for (std::size_t i = 0; i < end; ++i) {
    if (b[i] == kCr && ++crs == kFieldCount) {
      eighth = i;
      break;
    }
  }
  if (eighth != std::string_view::npos) {
    // The CR must be read; the LF after it belongs to the line end and may be.
    m.reachLow = eighth + 1;
    m.reachHigh = eighth + 1 + (eighth + 1 < end && b[eighth + 1] == kLf ? 1 : 0);
    m.lastRead = eighth;
  } else {
    // Fewer than eight line ends: the reader must look at every byte up to
    // the end of the data, the Ctrl-Z included, and never beyond it; at the
    // physical end it must have asked once more to learn that it is there.
    m.reachLow = m.reachHigh = ctrlZ ? end + 1 : end;
    m.lastRead = end;
  }
  return m;
}

// The line whose read takes the byte at `offset`: the CRs before it count
// the lines ended, and the byte right after a CR (its LF, or the first byte
// of the next line, looked at to see whether it is an LF) still belongs to
// the read of the line that the CR ended.
int LineReadingAt(std::string_view b, std::size_t offset) {
  int crs = 0;
  for (std::size_t i = 0; i < offset; ++i) crs += b[i] == kCr;
  if (offset > 0 && b[offset - 1] == kCr) return crs;
  return crs + 1;
}

// The accepted values of lines 2 to 8, written out once more here so that
// the viewer's table is checked against something other than itself.
constexpr std::size_t kMostValues = 7;  // the dial speeds
const std::string_view kAccepted[][kMostValues] = {
    {},
    {"B0", "B1"},
    {"&G0", "&G1", "&G2"},
    {"&K0", "&K1", "&K2"},
    {"M0", "M1", "M2", "M3"},
    {"S11=40", "S11=50", "S11=60", "S11=70", "S11=80", "S11=90", "S11=255"},
    {"&A0", "&A1", "&A2"},
    {"&P0", "&P1"},
};
static_assert(std::size(kAccepted) == kFieldCount, "the accepted values of every line");

bool Accepted(int line, std::string_view text) {
  for (std::string_view v : kAccepted[line - 1]) {
    if (!v.empty() && v == text) return true;
  }
  return false;
}

void CheckFields(const ModemSettings& settings, const Model& model) {
  for (int line = 1; line <= kFieldCount; ++line) {
    const std::string& text = tovix::FieldText(settings, static_cast<Field>(line));
    Check(text.size() <= kMaxLine, "field longer than 255 characters", line);
    Check(text.find(kCr) == std::string::npos, "field holds a CR", line);
    Check(text.find(kCtrlZ) == std::string::npos, "field holds a Ctrl-Z", line);
    Check(text == model.lines[line - 1], "field differs from the line rules", line);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Model model = ModelOf(bytes);

  // A plain read, as of a file that reads without trouble.
  {
    RecordingBytes source(bytes, 1, SIZE_MAX);
    ModemSettings settings;
    Check(!tovix::ReadConfigLines(source, settings).has_value(), "failure reported for a good read");
    CheckFields(settings, model);
    Check(source.given() >= model.reachLow, "stopped before the eighth line end or the end of the data");
    Check(source.given() <= model.reachHigh, "read past the eighth line end or the end of the data");

    bool expectSound = true;
    for (int line = 2; line <= kFieldCount; ++line) {
      const std::string& text = tovix::FieldText(settings, static_cast<Field>(line));
      const bool accepted = Accepted(line, text);
      Check(accepted == (tovix::FindValue(static_cast<Field>(line), text) != nullptr),
            "accepted values differ from the table", line);
      expectSound = expectSound && accepted;
    }
    Check(tovix::IsSound(settings) == expectSound, "wrong verdict");

    // The whole viewer on the virtual PC, with a key for the report.
    OneFileDirectory directory(bytes);
    tovix::VirtualPc pc;
    pc.Press(tovix::keys::Char('x'));
    const auto status = pc.Run([&](tovix::Console& console) { tovix::RunViewer(console, directory); });
    Check(status.has_value() && *status == 0, "the viewer did not end in order");
    Check(directory.closed(), "tovix.cfg not opened and closed once");
    Check(pc.standardOutput().empty(), "the viewer wrote to standard output");
    int keyWaits = 0;
    for (const auto& frame : pc.frames()) keyWaits += frame.kind == tovix::VirtualPc::WaitKind::ReadKey;
    if (expectSound) {
      Check(keyWaits == 1 && pc.keysLeft() == 0, "a sound file without the report and its key");
    } else {
      Check(keyWaits == 0 && pc.keysLeft() == 1, "a corrupt file waited for a key");
      Check(pc.Row(6) == Padded(tovix::kCorruptFile.first) && pc.Row(7) == Padded(tovix::kCorruptFile.second),
            "a corrupt file without the corrupt-file lines");
    }
  }

  // The same file through the viewer's buffered file reads: the same lines,
  // and at most one buffer fetched beyond what the reader needed.
  {
    ChoppyFile file(bytes);
    tovix::FileBytes source(file, ChoppyFile::kFile);
    ModemSettings settings;
    Check(!tovix::ReadConfigLines(source, settings).has_value(), "failure reported for a good file read");
    CheckFields(settings, model);
    Check(file.given() <= model.reachHigh + tovix::FileBytes::kBufferSize, "file read far past what was needed");
  }

  // The same file in reads of a few bytes and a read that fails for good
  // somewhere: the failure is reported, with the line being read, exactly
  // when the reader needs a byte at or after that point.
  {
    std::size_t hash = 2166136261u;
    for (uint8_t c : bytes) hash = (hash ^ c) * 16777619u;
    const std::size_t failAt = hash % (model.lastRead + 2);
    RecordingBytes source(bytes, 1 + hash % 9, failAt);
    ModemSettings settings;
    const auto failure = tovix::ReadConfigLines(source, settings);
    if (failAt <= model.lastRead) {
      Check(failure.has_value(), "failed read not reported");
      Check(failure->error == tovix::FileFault::DeviceFault, "wrong error reported");
      Check(failure->line == LineReadingAt(bytes, failAt), "failure names the wrong line", failure->line);
    } else if (failure.has_value()) {
      // Only the LF after the eighth CR may still have been asked for.
      Check(failAt < model.reachHigh, "failure reported past what was needed");
    } else {
      CheckFields(settings, model);
    }
  }
  return 0;
}
