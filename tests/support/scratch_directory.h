// A directory of the test's own, removed afterwards, with small helpers to
// lay out files and read them back byte for byte. Made with the standard
// library alone, so every platform's tests share it.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

namespace tovix::testing_support {

class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& label = "tovix-test") {
    std::mt19937_64 engine(std::random_device{}() ^
                           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::filesystem::path candidate = base / (label + "-" + std::to_string(engine() % 1000000000u));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) {
        path_ = candidate.string();
        return;
      }
    }
    throw std::runtime_error("no scratch directory");
  }
  ~ScratchDirectory() {
    // Whatever a test closed up is opened again, so all of it goes.
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (!it->is_symlink(ignored)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
      }
    }
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (std::filesystem::path(path_) / name).string(); }
  std::string File(const std::string& name = "tovix.cfg") const { return *this / name; }

  // Puts a file of these bytes, with these permissions (the directories on
  // the way are made).
  void Put(const std::string& name, const std::string& bytes,
           std::filesystem::perms mode = static_cast<std::filesystem::perms>(0644)) const {
    const std::filesystem::path file = *this / name;
    std::filesystem::create_directories(file.parent_path());
    std::error_code ignored;
    std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add,
                                 ignored);
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    std::filesystem::permissions(file, mode, ignored);
  }
  void Put(const std::string& name, const std::string& bytes, unsigned mode) const {
    Put(name, bytes, static_cast<std::filesystem::perms>(mode));
  }

  // The bytes of a file; empty when there is none (see Read).
  std::string Get(const std::string& name = "tovix.cfg") const { return Read(name).value_or(""); }
  std::optional<std::string> Read(const std::string& name = "tovix.cfg") const {
    std::ifstream in(*this / name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  bool Exists(const std::string& name) const {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(*this / name, ignored));
  }

  // The permission bits, links followed.
  unsigned Mode(const std::string& name = "tovix.cfg") const {
    std::error_code ignored;
    return static_cast<unsigned>(std::filesystem::status(*this / name, ignored).permissions()) & 07777u;
  }

  // Every entry below the directory, as relative paths with '/'; links are
  // not followed.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      names.insert(it->path().lexically_relative(path_).generic_string());
    }
    return names;
  }

 private:
  std::string path_;
};

}  // namespace tovix::testing_support
