#pragma once
// The error of writing a file names the file: "cannot write <path>: <the
// system's text>" ("No space left on device" alone does not say which disk).
#include <filesystem>

#include "brinvalk/core/error.hpp"

namespace brinvalk::core {

// An Io error carrying `err` as its errno.
CoreError write_error(const std::filesystem::path& path, int err);
// The message alone, for errors carried as text.
std::string write_error_text(const std::filesystem::path& path, int err);

}  // namespace brinvalk::core
