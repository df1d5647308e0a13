#include "settings/config_file.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/hidden_names.h"
#include "settings/stop_hold.h"

namespace tovix {

namespace {

// Symbolic links followed from tovix.cfg to the file they name, as the
// kernel's own limit.
constexpr int kMaxLinks = 40;
// Names tried before giving up on a unique hidden name.
constexpr int kNameAttempts = 100;
// A hidden file holds at most one configuration: eight lines of at most
// 255 characters.
constexpr uint64_t kLongestContent = kFieldCount * (kMaxTextLength + 2);
// Names of the directory read between two looks for a stop.
constexpr std::size_t kNamesBetweenStopChecks = 4096;
// Hidden files looked at in one run at most: a run leaves at most one, and
// names of that form that anyone may make by the million in a shared
// directory must not make every save slow.
constexpr int kMostLooks = 64;
// A hidden file left this long ago by a run that never finished is stale.
constexpr int64_t kStaleSeconds = 60;

constexpr FileError kDenied{FileFault::AccessDenied, 0};

IoError Failure(const FileError& error, FileOperation operation, uint16_t line = 0) {
  return IoError{RunErrorCode(error, operation), operation, line};
}

// An open directory, closed when it goes.
class Directory {
 public:
  explicit Directory(FileSystem& fs, DirHandle handle = kNoHandle) : fs_(&fs), handle_(handle) {}
  ~Directory() { fs_->CloseDirectory(handle_); }
  Directory(Directory&& other) noexcept : fs_(other.fs_), handle_(std::exchange(other.handle_, kNoHandle)) {}
  Directory& operator=(Directory&& other) noexcept {
    std::swap(fs_, other.fs_);
    std::swap(handle_, other.handle_);
    return *this;
  }
  void Reset(DirHandle handle) {
    fs_->CloseDirectory(handle_);
    handle_ = handle;
  }
  DirHandle get() const { return handle_; }

 private:
  FileSystem* fs_;
  DirHandle handle_;
};

// Where tovix.cfg is, once links are followed: a name in an open directory.
struct Target {
  Directory directory;
  std::string name;
  bool exists = false;
  // No link was followed: the name is tovix.cfg in the start directory.
  bool atStart = true;
  FileFacts facts;  // what the name showed when it was looked up
};

// The kernel's rule for links in a directory that everyone may write to and
// only owners may delete from (a shared temporary directory): only a link
// of the running user's or of the directory's owner is followed.
bool MayFollow(const FileFacts& directory, const FileFacts& link, uint32_t user) {
  const bool shared = (directory.permissions & permission::kSticky) != 0 &&
                      (directory.permissions & permission::kWriteByOthers) != 0;
  return !shared || link.owner == user || link.owner == directory.owner;
}

std::vector<std::string> PathParts(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) return parts;
    start = slash + 1;
  }
}

// Puts the names of the link `name` in `dir` before the pending ones, as
// the link's `count`th on the way; an absolute link starts again at the
// root.
FileError FollowLink(FileSystem& fs, Directory& dir, const std::string& name, const FileFacts& link, int count,
                     std::deque<std::string>& pending) {
  FileFacts here;
  if (FileError error = fs.Look(dir.get(), ".", here)) return error;
  if (!MayFollow(here, link, fs.RunningUser())) return kDenied;
  if (count > kMaxLinks) return {FileFault::PathNotFound, 0};
  std::string text;
  if (FileError error = fs.ReadLink(dir.get(), name, text)) return error;
  if (text.empty()) return {FileFault::PathNotFound, 0};
  if (text.front() == '/') {
    DirHandle root = kNoHandle;
    if (FileError error = fs.OpenRoot(root)) return error;
    dir.Reset(root);
  }
  const std::vector<std::string> parts = PathParts(text);
  pending.insert(pending.begin(), parts.begin(), parts.end());
  return kNoFileError;
}

// Goes on into the directory `name` of `dir`, which must be one.
FileError EnterDirectory(FileSystem& fs, Directory& dir, const std::string& name, const FileFacts& facts) {
  if (facts.kind != FileFacts::Kind::Directory) return {FileFault::PathNotFound, 0};
  DirHandle next = kNoHandle;
  if (FileError error = fs.OpenDirectory(dir.get(), name, next)) return error;
  dir.Reset(next);
  return kNoFileError;
}

// Follows tovix.cfg name by name from the start directory, each link read
// and each directory opened by the program itself, so that the file found
// is a name in a directory the program holds open.
std::optional<IoError> FindTarget(FileSystem& fs, Target& target) {
  DirHandle start = kNoHandle;
  if (FileError error = fs.OpenStart(start)) return Failure(error, FileOperation::Create);
  Directory dir(fs, start);
  std::deque<std::string> pending{std::string(kConfigFileName)};
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    const bool last = pending.empty();
    if (name.empty() || name == ".") {
      if (last) return Failure(kDenied, FileOperation::Create);  // a directory
      continue;
    }
    FileFacts facts;
    const FileError looked = fs.Look(dir.get(), name, facts);
    if (last && looked == FileFault::NotFound) {
      target = Target{std::move(dir), name, false, links == 0, {}};
      return std::nullopt;
    }
    if (looked) return Failure(looked, FileOperation::Create);
    if (facts.kind == FileFacts::Kind::Link) {
      const FileError followed = FollowLink(fs, dir, name, facts, ++links, pending);
      if (followed) return Failure(followed, FileOperation::Create);
      continue;
    }
    if (last) {
      // Only an ordinary file is replaced: a directory, device or pipe of
      // that name stays as it is.
      if (facts.kind != FileFacts::Kind::Ordinary) return Failure(kDenied, FileOperation::Create);
      target = Target{std::move(dir), name, true, links == 0, facts};
      return std::nullopt;
    }
    if (FileError error = EnterDirectory(fs, dir, name, facts)) return Failure(error, FileOperation::Create);
  }
  return Failure(kDenied, FileOperation::Create);
}

// A hidden file as a run of the program leaves it when it is stopped for
// good (killed, or a machine that went down): the running user's, an
// ordinary file of one name holding at most one configuration, and not from
// a run going on now.
bool IsStaleCopy(const FileFacts& facts, uint32_t user, int64_t now) {
  return facts.kind == FileFacts::Kind::Ordinary && facts.owner == user && facts.links == 1 &&
         facts.size <= kLongestContent && now - facts.modified > kStaleSeconds;
}

// Removes the hidden files that runs stopped for good left beside tovix.cfg
// in the start directory (never beside a file that a link leads to). The
// names are read one at a time and none is kept, so a directory of millions
// costs no memory; a stop that comes meanwhile ends the search, and so do
// kMostLooks hidden files looked at.
void RemoveStaleCopies(FileSystem& fs, const Target& target, const StopHold& hold) {
  if (!target.atStart) return;
  const DirHandle dir = target.directory.get();
  const int64_t now = fs.Now();
  const uint32_t user = fs.RunningUser();
  std::size_t seen = 0;
  int looks = 0;
  fs.VisitNames(dir, [&](const std::string& entry) {
    if (++seen % kNamesBetweenStopChecks == 0 && hold.StopRequested()) return false;
    if (!IsHiddenName(entry, target.name)) return true;
    FileFacts facts;
    if (!fs.Look(dir, entry, facts) && IsStaleCopy(facts, user, now)) fs.Remove(dir, entry);
    return ++looks < kMostLooks;
  });  // a directory that may not be read keeps what it holds
}

class NameSource {
 public:
  NameSource() {
    std::random_device::result_type seed = 0;
    try {
      std::random_device device;
      seed = device();
    } catch (...) {
      // No entropy source: the clock and this run's memory still differ.
    }
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto place = reinterpret_cast<std::uintptr_t>(this);
    engine_.seed(seed ^ static_cast<std::uint32_t>(ticks) ^ static_cast<std::uint32_t>(place >> 4));
  }

  // Lower case and digits only: some file systems ignore case.
  std::string Next(const std::string& name) {
    std::string random;
    std::uniform_int_distribution<std::size_t> pick(0, kHiddenLetterSet.size() - 1);
    for (std::size_t i = 0; i < kHiddenLetters; ++i) random += kHiddenLetterSet[pick(engine_)];
    return HiddenName(random, name);
  }

 private:
  // Names need only differ from run to run (a name taken already is met by
  // the exclusive create and the next one tried): a small engine, whose
  // seeding costs nothing next to the twister's.
  std::minstd_rand engine_;
};

// Writes all of content; a write that takes nothing is a full disk.
FileError WriteAll(FileSystem& fs, FileHandle file, const std::string& content, std::size_t& done) {
  done = 0;
  while (done < content.size()) {
    std::size_t n = 0;
    if (FileError error = fs.Write(file, content.data() + done, content.size() - done, n)) return error;
    if (n == 0) return {FileFault::DiskFull, 0};
    done += n;
  }
  return kNoFileError;
}

IoError WriteFailure(StopHold& hold, const FileError& error, const std::string& content, std::size_t done) {
  if (error == FileFault::FileTooLarge) hold.ForgetFileSizeSignal();
  return Failure(error, FileOperation::Write, ConfigLineAt(content, done));
}

// The old tovix.cfg, open: every check is made on this open file, and an
// in-place write goes through it, whatever its name leads to meanwhile.
struct OldFile {
  FileHandle handle = kNoHandle;
  FileFacts facts;
};

// Whether tovix.cfg's name still leads to the file that was checked; where
// it does not, another program swapped names meanwhile and nothing changes.
bool StillNamed(FileSystem& fs, const Target& target, const FileFacts& checked) {
  FileFacts now;
  return !fs.Look(target.directory.get(), target.name, now) && now.kind == FileFacts::Kind::Ordinary &&
         SameFile(now, checked);
}

// The one choice of road, made on what the old file and its directory are:
// a new file renamed onto the old one, or the old one written in place.
enum class Road : uint8_t { Rename, InPlace };

Road ChooseRoad(const FileFacts& old, const FileFacts& directory) {
  // A file of more than one name keeps one content under all of them; a
  // file mounted on its name cannot be renamed over; a directory that never
  // lets a name go would keep the new file's hidden name.
  if (old.links != 1 || old.mountPoint || directory.appendOnly) return Road::InPlace;
  return Road::Rename;
}

// Gives the new file what the old one, open as `from`, has that a user sees
// or the system enforces (owner, group, permissions, and what the platform
// carries over: access control lists, other attributes) and says in `alike`
// whether it now has all of it. The owner and group come first, so that a
// list carried over never opens the file to the group it was made in. A
// file given away loses its set-ID bits, so the permissions follow.
FileError MakeLikeTheOld(FileSystem& fs, FileHandle from, FileHandle file, const FileFacts& old, bool& alike) {
  FileFacts facts;
  if (FileError error = fs.Describe(file, facts)) return error;
  const bool owned = facts.owner == old.owner && facts.group == old.group;
  alike = (owned || !fs.SetOwner(file, old.owner, old.group)) && !fs.CarryOver(from, file) &&
          ((owned && facts.permissions == old.permissions) || !fs.SetPermissions(file, old.permissions)) &&
          !fs.Describe(file, facts) && facts.owner == old.owner && facts.group == old.group &&
          facts.permissions == old.permissions;
  return kNoFileError;
}

// A new file under a hidden name not taken yet.
FileError CreateHidden(FileSystem& fs, const Target& target, uint32_t permissions, std::string& hidden,
                       FileHandle& file) {
  NameSource names;
  FileError made;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    hidden = names.Next(target.name);
    made = fs.CreateNew(target.directory.get(), hidden, permissions, file);
    if (made != FileFault::Exists) break;
  }
  return made;
}

// A write by anyone but root takes the set-ID bits off a file. Its owner
// may set them again, as chmod would; another user's file keeps the
// system's rule.
void KeepSetId(FileSystem& fs, FileHandle file, const FileFacts& before) {
  constexpr uint32_t kSetId = 06000;
  FileFacts now;
  if ((before.permissions & kSetId) == 0 || fs.RunningUser() != before.owner || fs.Describe(file, now) ||
      now.permissions == before.permissions) {
    return;
  }
  fs.SetPermissions(file, before.permissions);
}

// What came of the new hidden file.
struct Outcome {
  bool inPlace = false;  // it cannot be the old file: write over the old one
  bool stopped = false;  // a stop came first; it is gone, and nothing changed
  std::optional<IoError> error;

  static Outcome Done() { return {false, false, std::nullopt}; }
  static Outcome InPlace() { return {true, false, std::nullopt}; }
  static Outcome Stopped() { return {false, true, std::nullopt}; }
  static Outcome Failed(IoError error) { return {false, false, error}; }
};

// What comes of a new file that cannot be made the old one (`old`, when
// there is one) in every way: nothing, as long as it can.
std::optional<Outcome> UnlessLikeTheOld(FileSystem& fs, const OldFile* old, FileHandle file) {
  if (old == nullptr) return std::nullopt;
  bool alike = false;
  if (FileError error = MakeLikeTheOld(fs, old->handle, file, old->facts, alike)) {
    return Outcome::Failed(Failure(error, FileOperation::Create));
  }
  if (!alike) return Outcome::InPlace();
  return std::nullopt;
}

// The new file, hidden beside the target, then renamed onto it. With `old`,
// the new file must become the old one in every way a user sees, or the old
// one is written in place instead, as it is when the directory takes no new
// file or the disk has no room for it; the old file stays open for that,
// and is closed only for the rename (some systems refuse to replace an open
// file).
Outcome ReplaceByRename(FileSystem& fs, const Target& target, OldFile* old, const std::string& content,
                        StopHold& hold) {
  const DirHandle dir = target.directory.get();
  std::string hidden;
  FileHandle file = kNoHandle;
  // Never more open than the old file, even for a moment: only its owner
  // may open it until it carries what the old one has (an access control
  // list may deny one member of the group what the group may do).
  const uint32_t createAs = old != nullptr ? (old->facts.permissions & 0700) : permission::kReadWrite;
  if (FileError made = CreateHidden(fs, target, createAs, hidden, file)) {
    if (old != nullptr && (made == FileFault::AccessDenied || made == FileFault::DiskFull)) return Outcome::InPlace();
    return Outcome::Failed(Failure(made, FileOperation::Create));
  }

  // Everything that stops short of the rename removes the new file.
  auto abandon = [&](Outcome outcome) {
    if (file != kNoHandle) fs.Close(file);
    fs.Remove(dir, hidden);
    return outcome;
  };

  if (auto outcome = UnlessLikeTheOld(fs, old, file)) return abandon(*outcome);

  std::size_t done = 0;
  if (FileError error = WriteAll(fs, file, content, done)) {
    if (old != nullptr && error == FileFault::DiskFull) return abandon(Outcome::InPlace());
    return abandon(Outcome::Failed(WriteFailure(hold, error, content, done)));
  }
  if (old != nullptr) KeepSetId(fs, file, old->facts);
  if (FileError error = fs.Sync(file)) return abandon(Outcome::Failed(Failure(error, FileOperation::Close)));
  const FileError closed = fs.Close(file);
  file = kNoHandle;
  if (closed) return abandon(Outcome::Failed(Failure(closed, FileOperation::Close)));

  if (hold.StopRequested()) return abandon(Outcome::Stopped());

  if (old != nullptr) {
    if (!StillNamed(fs, target, old->facts)) return abandon(Outcome::Failed(Failure(kDenied, FileOperation::Replace)));
    fs.Close(old->handle);
    old->handle = kNoHandle;
  }
  if (FileError error = fs.Replace(dir, hidden, target.name)) {
    return abandon(Outcome::Failed(Failure(error, FileOperation::Replace)));
  }
  // The new file is in place; a failure here means it may not survive a crash.
  if (FileError error = fs.SyncDirectory(dir)) return Outcome::Failed(Failure(error, FileOperation::Replace));
  return Outcome::Done();
}

// A file that the write over it left unfinished is cut to nothing, so that
// no mix of new lines and old ones reads as a configuration; the viewer
// reports an empty file as corrupt.
void LeaveNoMix(FileSystem& fs, FileHandle file, std::size_t written) {
  if (written > 0) fs.CutTo(file, 0);
}

// A file written over as the plain rewrite does it: the new bytes from the
// start, the file cut to their length, then synced. It keeps its owner,
// group, permissions (set-ID bits as `before` had them, where the owner
// writes) and every other name it has. Closes the file.
std::optional<IoError> WriteOver(FileSystem& fs, FileHandle file, const FileFacts& before, const std::string& content,
                                 StopHold& hold) {
  std::size_t done = 0;
  FileError error = WriteAll(fs, file, content, done);
  if (error) {
    LeaveNoMix(fs, file, done);
    KeepSetId(fs, file, before);
    fs.Close(file);
    return WriteFailure(hold, error, content, done);
  }
  error = fs.CutTo(file, content.size());
  if (!error) KeepSetId(fs, file, before);
  if (!error) error = fs.Sync(file);
  if (error) LeaveNoMix(fs, file, done);
  const FileError closed = fs.Close(file);
  if (!error) error = closed;
  if (error) return Failure(error, FileOperation::Close);
  return std::nullopt;
}

// The old file written in place through the file that was checked, once
// its name is seen to lead there still.
std::optional<IoError> WriteInPlace(FileSystem& fs, const Target& target, OldFile& old, const std::string& content,
                                    StopHold& hold, bool& stopped) {
  const FileHandle file = std::exchange(old.handle, kNoHandle);
  if (hold.StopRequested()) {
    fs.Close(file);
    stopped = true;
    return std::nullopt;
  }
  if (!StillNamed(fs, target, old.facts)) {
    fs.Close(file);
    return Failure(kDenied, FileOperation::Create);
  }
  return WriteOver(fs, file, old.facts, content, hold);
}

// A new tovix.cfg where there was none.
std::optional<IoError> WriteNew(FileSystem& fs, const Target& target, const std::string& content, StopHold& hold,
                                bool& stopped) {
  RemoveStaleCopies(fs, target, hold);
  FileFacts directory;
  if (fs.Look(target.directory.get(), ".", directory) || !directory.appendOnly) {
    Outcome outcome = ReplaceByRename(fs, target, nullptr, content, hold);
    stopped = outcome.stopped;
    return outcome.error;
  }
  // A directory that never lets a name go takes the file under its own
  // name at once, so that no hidden name stays behind.
  FileHandle file = kNoHandle;
  if (FileError error = fs.CreateNew(target.directory.get(), target.name, permission::kReadWrite, file)) {
    return Failure(error, FileOperation::Create);
  }
  return WriteOver(fs, file, FileFacts{}, content, hold);
}

// Opens the old file and checks it: the file the name led to when it was
// looked up, and one that someone may write.
std::optional<IoError> OpenOld(FileSystem& fs, const Target& target, OldFile& old) {
  if (FileError error = fs.OpenToWrite(target.directory.get(), target.name, old.handle)) {
    return Failure(error, FileOperation::Create);
  }
  FileError error = fs.Describe(old.handle, old.facts);
  // Another file put under the name since it was looked up is not touched;
  // a file that nobody may write is read-only for everyone, whoever runs.
  if (!error && (!SameFile(old.facts, target.facts) || (old.facts.permissions & permission::kWriteByAnyone) == 0)) {
    error = kDenied;
  }
  if (!error) return std::nullopt;
  fs.Close(std::exchange(old.handle, kNoHandle));
  return Failure(error, FileOperation::Create);
}

// One attempt with the stops held. Sets `stopped` when a stop came before
// anything changed.
std::optional<IoError> ReplaceOnce(FileSystem& fs, Target& target, const std::string& content, StopHold& hold,
                                   bool& stopped) {
  stopped = false;
  if (!target.exists) return WriteNew(fs, target, content, hold, stopped);

  // Opened for writing, as an in-place write would be: a file that may not
  // be written fails here, before anything is made.
  OldFile old;
  if (auto error = OpenOld(fs, target, old)) return error;
  // Only a write that may go ahead clears away what earlier runs left.
  RemoveStaleCopies(fs, target, hold);
  FileFacts directory;
  if (!fs.Look(target.directory.get(), ".", directory) && ChooseRoad(old.facts, directory) == Road::Rename) {
    Outcome outcome = ReplaceByRename(fs, target, &old, content, hold);
    if (!outcome.inPlace) {
      if (old.handle != kNoHandle) fs.Close(old.handle);
      stopped = outcome.stopped;
      return outcome.error;
    }
  }
  return WriteInPlace(fs, target, old, content, hold, stopped);
}

}  // namespace

std::optional<IoError> ReplaceConfigFile(FileSystem& fs, const ModemSettings& settings) {
  const std::string content = ConfigFileContent(settings);
  for (bool again = false;; again = true) {
    Target target{Directory(fs), "", false, true, {}};
    if (auto error = FindTarget(fs, target)) return error;
    bool stopped = false;
    std::optional<IoError> result;
    {
      StopHold hold;
      // Begun again once at most: what comes now acts when it is done.
      if (again) hold.FinishFirst();
      result = ReplaceOnce(fs, target, content, hold, stopped);
      // A stop that came meanwhile acts here, with the old file or the new
      // one whole.
    }
    // Still running: the stop's handler let the program go on, so the
    // program still wants its file.
    if (!stopped) return result;
  }
}

void WriteConfigFile(Console& console, FileSystem& fs, const ModemSettings& settings) {
  if (auto error = ReplaceConfigFile(fs, settings)) console.IoErrorStop(*error);
}

}  // namespace tovix
