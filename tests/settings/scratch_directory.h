// A directory of the test's own, removed afterwards, with small helpers to
// lay out files and read them back byte for byte.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace tovix::testing_fs {

// Makes a uniquely named directory under the system's temporary directory when constructed and
// deletes the tree when destroyed, so a test's files live as long as the object. The helpers take
// names relative to that directory and join them to its path with operator/. Put lays out content
// and permissions, while Get, Exists, Mode and Entries read back what the code under test left
// behind.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovix-test-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs the string's own writable buffer; path_ is
    // taken only afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    // A test may have taken away its own access to the directory; without it the entries could not
    // be listed or removed. The error_code forms keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would delete the directory while the other object still uses it.
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  void Put(const std::string& name, const std::string& bytes, mode_t mode = 0644) const {
    const std::string file = *this / name;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    {
      // The inner block closes the stream, so the bytes are written out before the mode changes.
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    // Sets the mode explicitly, since the one given at creation is subject to the umask.
    chmod(file.c_str(), mode);
  }

  std::string Get(const std::string& name) const {
    std::ifstream in(*this / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // lstat looks at the link itself, so a dangling link counts as existing.
  bool Exists(const std::string& name) const {
    struct stat st {};
    return lstat((*this / name).c_str(), &st) == 0;
  }

  mode_t Mode(const std::string& name) const {
    struct stat st {};
    stat((*this / name).c_str(), &st);
    // Drops the file type bits: 0100644 becomes 0644. A missing file gives 0, as st starts zeroed.
    return st.st_mode & 07777;
  }

  // Every entry below the directory, as relative paths; links are not
  // followed.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    List("", names);
    return names;
  }

 private:
  void List(const std::string& below, std::set<std::string>& names) const {
    DIR* d = opendir((below.empty() ? path_ : *this / below).c_str());
    if (d == nullptr) return;
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string relative = below.empty() ? name : below + "/" + name;
      names.insert(relative);
      struct stat st {};
      // lstat reports a link to a directory as a link, so it is listed but not entered, and link
      // cycles cannot recurse forever.
      if (lstat((*this / relative).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) List(relative, names);
    }
    closedir(d);
  }

  std::string path_;
};

}  // namespace tovix::testing_fs
