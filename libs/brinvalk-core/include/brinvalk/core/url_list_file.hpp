#pragma once
// What every reader of URL list files shares: the way of reading, chosen by
// the file name's extension alone; the whole file read at once; the
// candidate lines of a text list, also read line by line with a bound. Which candidates a list keeps, and how it
// writes them, is the caller's rule.
#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <istream>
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

// A file read whole as a command's input (a crawl configuration, a cookie
// jar, a URL list): far past any real one, yet a bound for one that never
// ends (/dev/zero).
inline constexpr std::size_t kMaxInputFileBytes = std::size_t{64} << 20;

// The whole file; Io with the system's error when it cannot be read, and Io
// saying so, without the system's error, once it holds more than max_bytes
// (a device such as /dev/zero never ends).
Result<std::string> read_file_bytes(const std::filesystem::path& path, std::size_t max_bytes = SIZE_MAX);

// The rest of the stream as UTF-8 when it begins with a UTF-16 byte-order
// mark (a spreadsheet's "Unicode text" export); none for any other text,
// which is left unread, to be read as UTF-8 from where it was. Io with the
// system's error when it cannot be read. The stream is looked at, not
// opened again: a pipe (`--list <(cmd)`) is read once.
Result<std::optional<std::string>> read_utf16_stream(std::istream& in);

// The lines of a text list (split at LF, CR LF or a lone CR), each trimmed
// of Unicode white space and of leading U+FEFF; blank lines and "#" comments
// are left out.
std::vector<std::string_view> list_lines(std::string_view text);

// No URL list line or field of any use is longer: longer ones are skipped.
inline constexpr std::size_t kMaxListLineBytes = std::size_t{1} << 20;
// A delimited record may hold many such fields; past this many held bytes
// it is no list of URLs but a broken file.
inline constexpr std::size_t kMaxListRecordBytes = std::size_t{64} << 20;

// The candidate lines of a text list file, as list_lines gives them (invalid
// UTF-8 replaced), read line by line; a line longer than max_line_bytes is
// skipped without being held. The count of such lines, or Io with the
// system's error when the file cannot be read.
Result<std::size_t> read_list_lines(const std::filesystem::path& path,
                                    const std::function<void(std::string_view line)>& each,
                                    std::size_t max_line_bytes = kMaxListLineBytes);

}  // namespace brinvalk::core::url_list
