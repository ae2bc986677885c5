/*
 * Creates a replacing file, writes the text and commits last, so a failed create or write returns
 * its error with no commit.
 */
#include "state_file.hpp"

#include "brinvalk/core/replacing_file.hpp"

namespace brinvalk::plugins {

core::Status write_state_file(const std::filesystem::path& path, std::string_view text, bool private_file) {
  using core::ReplacingFile;
  auto out = ReplacingFile::create(path, private_file ? ReplacingFile::Access::OwnerOnly : ReplacingFile::Access::Default,
                                   ReplacingFile::Special::Replace);
  // Only the error is passed on, since `out` would otherwise hold a file.
  if (!out) return tl::unexpected(out.error());
  if (auto ok = out->write(text); !ok) return ok;
  return out->commit();
}

}  // namespace brinvalk::plugins
