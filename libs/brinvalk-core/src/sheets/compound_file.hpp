#pragma once
// A check of an OLE compound file's directory made before FreeXL reads it:
// FreeXL converts each directory entry's name with the length the entry
// states, and reads past the entry's 64-byte name field when that length is
// larger.
#include <filesystem>

#include "brinvalk/core/sheets/workbook.hpp"

namespace brinvalk::core::sheets {

// Fails ("corrupted file") when a directory entry states a name longer than
// its field or the directory's sector chain is broken. A file that is no
// compound file (a bare BIFF stream) passes: FreeXL judges it alone.
Outcome<void> check_compound_directory(const std::filesystem::path& path);

}  // namespace brinvalk::core::sheets
