#pragma once
// Readers that take a path get the fuzz input through one file per process,
// rewritten for every input, in a directory under $TMPDIR that goes when the
// process ends normally.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace fuzz {

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    path = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / ("brinvalk-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

inline const std::filesystem::path& temp_dir() {
  static TempDir dir;
  return dir.path;
}

// Writes the bytes to "input.<extension>" in the process's directory.
inline std::filesystem::path write_temp(std::string_view bytes, std::string_view extension) {
  auto path = temp_dir() / ("input." + std::string(extension));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace fuzz
