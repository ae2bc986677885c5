/*
 * Gives each test a scratch directory that lasts as long as its TempDir object, with helpers to
 * read and write whole files in it.
 */
#pragma once
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace brinvalk::updater::testing {

// Owns the directory tree, so it is not to be copied: the first copy destroyed would delete the
// files of the other.
class TempDir {
 public:
  TempDir() {
    // The process id separates programs and the counter separates objects within one, giving names
    // that end in -4711-0, then -4711-1.
    static std::atomic<int> n{0};
    path_ = std::filesystem::temp_directory_path() /
            ("brinvalk-updater-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    // Process ids are reused, so a killed run may have left files under this name.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // With an error code a failed removal is ignored; an exception leaving a destructor would end
    // the program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A file that cannot be opened reads as an empty string.
inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void spit(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

}  // namespace brinvalk::updater::testing
