#pragma once
// Export files are written whole or not at all (core::ReplacingFile): a
// failed or killed export leaves the previous file as it was.
#include <filesystem>
#include <string_view>

#include "brinvalk/core/error.hpp"
#include "brinvalk/core/replacing_file.hpp"

namespace brinvalk::exports {

using FileOut = core::ReplacingFile;

// Creates the parent folder of `path` with its ancestors when it has one.
core::Status create_parent(const std::filesystem::path& path);
core::Status create_folder(const std::filesystem::path& folder);

// Writes the whole file at once, replacing it.
inline core::Status write_file(const std::filesystem::path& path, std::string_view bytes,
                               core::ReplacingFile::Sync sync = core::ReplacingFile::Sync::Now) {
  return core::replace_file(path, bytes, sync);
}

}  // namespace brinvalk::exports
