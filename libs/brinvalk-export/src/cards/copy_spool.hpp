#pragma once
// The Markdown copies a cards export makes while it scans the crawl wait in
// a file without a name in the output folder (gone with its descriptor, also
// when the process dies) until the scan has ended: a cancelled scan leaves
// the folder as it was, earlier copies of the same names included, and the
// scan never holds more than one copy.
#include <filesystem>
#include <string>
#include <string_view>

#include "brinvalk/core/error.hpp"

namespace brinvalk::exports::cards {

class CopySpool {
 public:
  static core::Result<CopySpool> open(const std::filesystem::path& folder);
  CopySpool(CopySpool&& o) noexcept;
  CopySpool& operator=(CopySpool&&) = delete;
  ~CopySpool();

  core::Status add(std::string_view relative, std::string_view bytes);
  // Hands every copy, in the order added, to `write(relative, bytes)`; the
  // first error ends it.
  template <class Write>
  core::Status publish(Write&& write) {
    if (auto st = rewind(); !st) return st;
    std::string relative, bytes;
    for (;;) {
      auto more = next(relative, bytes);
      if (!more) return tl::unexpected(more.error());
      if (!*more) return {};
      if (auto st = write(std::string_view(relative), std::string_view(bytes)); !st) return st;
    }
  }

 private:
  CopySpool(int fd, std::filesystem::path folder) : fd_(fd), folder_(std::move(folder)) {}
  core::Status flush();
  core::Status rewind();
  core::Status read_exactly(char* out, std::size_t n);
  core::Result<bool> next(std::string& relative, std::string& bytes);

  int fd_ = -1;
  std::filesystem::path folder_;
  std::string buf_;
};

}  // namespace brinvalk::exports::cards
