#pragma once
// Checks of what an agent hands the tools: start URLs, filter ids and the
// paths and sizes of files to import. Each gives the text the tool answers with.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace brinvalk::mcp {

inline constexpr std::uint64_t kMaxImportFileBytes = 268'435'456;   // 256 MiB
inline constexpr std::uint64_t kMaxLogImportBytes = 2'147'483'648;  // 2 GiB

// Trimmed; "https://" put in front when there is no "://"; only http and https.
tl::expected<std::string, std::string> normalize_http_url(std::string_view url);

// A filter id of the catalogue, or a plugin's finding (plugin.<plugin>.<finding>):
// an id the tables do not know would select nothing, and the tool would
// answer an empty page or write an empty file as if the filter had matched
// no URL.
tl::expected<void, std::string> check_filter_id(std::string_view id);

// A sort key of the pages table, or of the Bot hits table: an unknown one
// would come back from the store as a storage failure that names no key to
// use instead.
tl::expected<void, std::string> check_sort_key(std::string_view key, bool bot_hits = false);

// A path as the agent gave it, refused when it holds a NUL character (the
// system would read it only up to there): "'<path>' holds a NUL character,
// which no file name can hold", the NUL written \u0000.
tl::expected<std::filesystem::path, std::string> path_param(std::string_view given);

// With an import folder set, the file must lie inside it once both are
// resolved (links followed), compared component by component. A path that
// does not exist is resolved through its deepest existing folder, so a
// missing file outside answers like a present one. A NUL is refused as
// path_param does, folder or not.
tl::expected<void, std::string> check_import_folder(std::string_view path,
                                                    const std::optional<std::filesystem::path>& import_dir);
// check_import_folder, then, with a folder set, a file inside it that cannot
// be resolved (a missing one) is refused with "cannot resolve <path>: <reason>".
tl::expected<void, std::string> check_import_path(std::string_view path,
                                                  const std::optional<std::filesystem::path>& import_dir);

// Where a tool writes a file or folder the agent named: a relative path is
// taken inside `folder`, an absolute one must already lie there. The answer
// is the path with "." and ".." folded and links of its existing part
// followed (a dangling link taken for the place it names), so what was
// checked is what gets written; anything leaving the folder is "'<path>' is
// outside <folder>: MCP tools write only there". A NUL is refused as
// path_param does.
tl::expected<std::filesystem::path, std::string> confine_write_path(std::string_view given,
                                                                   const std::filesystem::path& folder);

tl::expected<void, std::string> check_import_file_size(std::uint64_t bytes);

// The log files of one import, added one by one: a file named twice counts once.
struct LogSizeTally {
  std::vector<std::filesystem::path> accepted;
  std::uint64_t total = 0;  // saturates
};
tl::expected<void, std::string> check_log_size(const std::filesystem::path& file, LogSizeTally& tally);

}  // namespace brinvalk::mcp
