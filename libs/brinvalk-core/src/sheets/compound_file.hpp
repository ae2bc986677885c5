#pragma once
// Checks of an XLS file made before FreeXL reads it. FreeXL converts each
// compound-file directory entry's name with the length the entry states, and
// copies each BIFF string with the length the string states: it reads past
// the entry's 64-byte name field, or past the record, when that length is
// larger.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "brinvalk/core/sheets/workbook.hpp"

namespace brinvalk::core::sheets {

// Fails ("corrupted file") when a directory entry states a name longer than
// its field or a sector chain is broken. Gives the workbook stream
// ("Workbook", or "Book" of BIFF5); none for a file that is no compound file
// (a bare BIFF stream, which FreeXL judges alone) or has no such stream.
Outcome<std::optional<std::string>> read_workbook_stream(const std::filesystem::path& path);

// Fails ("corrupted file") when a string of a record FreeXL reads (sheet
// name, number format, text cell, formula text) states more characters than
// its record holds, a shared string cut at a record's end does not fit the
// CONTINUE record after it, the workbook has two shared string tables, or a
// sheet has more than one DIMENSION record or one of the wrong size (FreeXL
// sizes the sheet's cells by each).
Outcome<void> check_biff_strings(std::string_view stream);

}  // namespace brinvalk::core::sheets
