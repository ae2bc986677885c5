#pragma once
// An XLS file as FreeXL is given it. FreeXL trusts the compound file's
// layout (name lengths, sector chains, stream sizes) and each BIFF string's
// stated length: it reads past its buffers when they lie. So the workbook
// stream is read here, checked, and handed to FreeXL in a compound file of
// our own making, never the submitted one.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "brinvalk/core/sheets/workbook.hpp"

namespace brinvalk::core::sheets {

// Fails ("corrupted file") when a directory entry states a name longer than
// its field or a sector chain is broken, and ("no workbook stream") when the
// file holds no such stream or an empty one. Gives the workbook stream
// ("Workbook", or "Book" of BIFF5); none for a file that is no compound file
// (a bare BIFF stream of the oldest versions, which FreeXL judges alone).
Outcome<std::optional<std::string>> read_workbook_stream(const std::filesystem::path& path);

// Writes `stream` as the only stream of a new compound file in the plainest
// layout: 4096-byte sectors, one directory sector, the stream's sectors in
// one run, no mini stream. Fails when the stream is too large for a FAT
// listed in the header (436 MiB, far beyond any real workbook).
Outcome<void> write_workbook_file(std::string_view stream, const std::filesystem::path& path);

// Fails ("corrupted file") when a string of a record FreeXL reads (sheet
// name, number format, text cell, formula text) states more characters than
// its record holds, a shared string cut at a record's end does not fit the
// CONTINUE record after it, the workbook has two shared string tables, or a
// sheet has more than one DIMENSION record or one of the wrong size (FreeXL
// sizes the sheet's cells by each). The stream is walked as FreeXL walks it:
// the first BOF's version holds for the whole stream, and a sheet runs from
// a BOF that follows an EOF to the next EOF.
Outcome<void> check_biff_strings(std::string_view stream);

}  // namespace brinvalk::core::sheets
