#pragma once
// A ZIP archive written as it goes: each entry is deflated straight into the
// file while its bytes arrive, so no entry is ever held whole. The archive
// replaces the file only at finish() (core::ReplacingFile). Entries carry data descriptors; archives and entries stay
// below 4 GiB (no ZIP64), and a larger one fails rather than being cut.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/error.hpp"

namespace brinvalk::core {

class ZipWriter {
 public:
  static Result<ZipWriter> create(const std::filesystem::path& path);
  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  ~ZipWriter();

  // Ends the entry in progress, if any, and starts the next.
  Status begin_entry(std::string_view name);
  Status write(std::string_view bytes);
  // Ends the last entry, writes the central directory and puts the file in place.
  Status finish();

 private:
  struct State;
  explicit ZipWriter(std::unique_ptr<State> state);
  Status end_entry();
  std::unique_ptr<State> state_;
};

}  // namespace brinvalk::core
