#include "brinvalk/mcp/input_checks.hpp"

#include <limits>
#include <system_error>

#include "brinvalk/core/text.hpp"

namespace brinvalk::mcp {

namespace fs = std::filesystem;

tl::expected<std::string, std::string> normalize_http_url(std::string_view url) {
  std::string_view trimmed = core::trim_unicode_ws(url);
  if (trimmed.empty()) return tl::unexpected(std::string("empty URL"));
  std::string text(trimmed);
  if (text.find("://") == std::string::npos) text = "https://" + text;
  std::string_view scheme = std::string_view(text).substr(0, text.find("://"));
  if (scheme != "http" && scheme != "https")
    return tl::unexpected("'" + std::string(trimmed) + "' is not an http(s) URL");
  return text;
}

tl::expected<void, std::string> check_import_path(std::string_view path, const std::optional<fs::path>& import_dir) {
  if (!import_dir) return {};
  std::error_code ec;
  fs::path dir = fs::canonical(*import_dir, ec);
  if (ec || !fs::is_directory(dir, ec))
    return tl::unexpected("the import folder " + import_dir->string() +
                          " set in Settings > MCP does not exist or is not a folder: choose an existing folder there, "
                          "or clear it to allow any local file");
  fs::path file = fs::canonical(fs::path(path), ec);
  if (ec) return tl::unexpected("cannot resolve " + std::string(path) + ": " + ec.message());
  // Component by component: /data/imp does not hold /data/import/x.csv.
  auto f = file.begin();
  for (auto d = dir.begin(); d != dir.end(); ++d, ++f) {
    if (f == file.end() || *f != *d)
      return tl::unexpected(std::string(path) + " is outside the allowed import folder " + dir.string() +
                            ": move it there, or change the folder in Settings > MCP");
  }
  return {};
}

tl::expected<void, std::string> check_import_file_size(std::uint64_t bytes) {
  if (bytes <= kMaxImportFileBytes) return {};
  return tl::unexpected("the file is " + std::to_string(bytes / 1'048'576) +
                        " MB: the import accepts at most 256 MB, split it by source or export fewer rows");
}

tl::expected<void, std::string> check_log_size(const fs::path& file, LogSizeTally& tally) {
  // a//b and a/b/ name a/b.
  auto same = [&](const fs::path& p) {
    auto a = file.lexically_normal(), b = p.lexically_normal();
    if (!a.has_filename()) a = a.parent_path();
    if (!b.has_filename()) b = b.parent_path();
    return a == b;
  };
  for (const auto& p : tally.accepted)
    if (same(p)) return {};
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  if (ec) return tl::unexpected("cannot read " + file.string() + ": " + ec.message());
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  tally.total = size > max - tally.total ? max : tally.total + size;
  if (tally.total > kMaxLogImportBytes)
    return tl::unexpected(std::string("the log files add up to more than 2 GB: one import accepts at most 2 GB of "
                                      "files, so split them into separate imports"));
  tally.accepted.push_back(file);
  return {};
}

}  // namespace brinvalk::mcp
