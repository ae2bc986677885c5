#pragma once
// Reading the programs' own files in the data directory (settings, registry
// and pointer files, plugin state): only a regular file is read, and the
// open never waits, so a pipe put in a file's place is an error instead of
// a start-up that hangs until someone writes to it.
#include <filesystem>
#include <string>
#include <system_error>

#include <tl/expected.hpp>

namespace brinvalk::core {

// The whole file; is_a_directory for a folder, invalid_argument for a pipe,
// device or socket, else the system's error.
tl::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path);

}  // namespace brinvalk::core
