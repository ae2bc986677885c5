#pragma once
// What every reader of URL list files shares: the way of reading, chosen by
// the file name's extension alone; the whole file read at once; the
// candidate lines of a text list. Which candidates a list keeps, and how it
// writes them, is the caller's rule.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/error.hpp"

namespace brinvalk::core::url_list {

enum class ListFileKind : std::uint8_t { Text, Csv, Tsv, Workbook, Sitemap };

// The text after the file name's last ".", lower-cased in ASCII; none when
// that dot is the name's first character, or the text is empty or not UTF-8.
std::optional<std::string> lowercase_extension(const std::filesystem::path& path);

// xlsx, xlsm, xlsb, xls and ods: Workbook; csv: Csv; tsv: Tsv; xml and gz:
// Sitemap; any other extension, or none: Text.
ListFileKind list_file_kind(const std::optional<std::string>& extension);

// The whole file; Io with the system's error when it cannot be read.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// The lines of a text list (split at LF; a CR before it is trimmed with the
// white space), each trimmed of Unicode white space and of leading U+FEFF;
// blank lines and "#" comments are left out.
std::vector<std::string_view> list_lines(std::string_view text);

}  // namespace brinvalk::core::url_list
