#pragma once
// Writing the host's files in its state folder (plugins.json, each plugin's
// state). Both programs write them, so each write goes through a temporary
// file of its own; a pipe or device in a file's place is replaced, as the
// rename of a temporary file always did, never written through.
#include <filesystem>
#include <string_view>

#include "brinvalk/core/error.hpp"

namespace brinvalk::plugins {

// `private_file`: mode 0600, set while the file is still empty.
core::Status write_state_file(const std::filesystem::path& path, std::string_view text, bool private_file);

}  // namespace brinvalk::plugins
