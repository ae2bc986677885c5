/*
 * Checks what a caller passes in, such as URLs, filter ids, sort keys, paths and file sizes, and
 * answers through tl::expected, so a refusal comes back as message text. The folder checks share
 * two steps: resolved() turns both sides into absolute paths with links followed, then is_within()
 * compares them by component. check_import_path() builds on check_import_folder(), and both take
 * an unset folder as no restriction. Only check_log_size() carries state from call to call, in the
 * tally its caller passes in.
 */
#include "brinvalk/mcp/input_checks.hpp"

#include <sys/stat.h>

#include <limits>
#include <optional>
#include <system_error>

#include "brinvalk/core/text.hpp"
#include "brinvalk/service/tab_keys.hpp"
#include "brinvalk/store/log/bot_report_sql.hpp"
#include "brinvalk/store/read/url_query.hpp"

namespace brinvalk::mcp {

namespace fs = std::filesystem;

namespace {

// Absolute, "." and ".." folded first (so a link never meets a ".." that
// would leave it), then the links of the existing part followed. A link
// that leads nowhere yet stands for the place it names: writing through it
// would create that.
fs::path resolved(const fs::path& path, std::error_code& ec) {
  fs::path p = fs::absolute(path, ec);
  if (ec) return {};
  p = p.lexically_normal();
  // Each round replaces one dangling link by its target, which may lead to another link. The bound
  // ends a chain that never settles, and the caller then gets an error instead of a path.
  for (int hops = 0; hops < 40; ++hops) {
    fs::path r = fs::weakly_canonical(p, ec);
    if (ec) return {};
    // Every link that leads somewhere is followed by now: a name of r that
    // is still a link is a dangling one.
    fs::path prefix;
    // Stays empty when no dangling link is found, which makes r the answer.
    std::optional<fs::path> next;
    for (auto it = r.begin(); it != r.end() && !next; ++it) {
      prefix /= *it;
      struct stat st {};
      if (::lstat(prefix.c_str(), &st) != 0) break;  // nothing exists below a missing name
      if (!S_ISLNK(st.st_mode)) continue;
      fs::path target = fs::read_symlink(prefix, ec);
      if (ec) return {};
      // A relative target counts from the folder that holds the link. With /data/out -> ../new and
      // r = /data/out/x.csv, this gives /data/../new, the loop below appends x.csv, and the next
      // round starts from /new/x.csv.
      if (target.is_relative()) target = prefix.parent_path() / target;
      for (auto rest = std::next(it); rest != r.end(); ++rest) target /= *rest;
      next = target.lexically_normal();
    }
    if (!next) return r;
    p = std::move(*next);
  }
  ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  return {};
}

// Component by component: /data/imp does not hold /data/import/x.csv.
bool is_within(const fs::path& path, const fs::path& folder) {
  // Both paths must already be resolved, since a ".." or a link would be compared as a plain name.
  // A folder counts as within itself.
  auto p = path.begin();
  for (auto d = folder.begin(); d != folder.end(); ++d, ++p) {
    // A path ending in a separator iterates with an empty last component, which would match no
    // name in path.
    if (d->empty() && std::next(d) == folder.end()) break;  // a trailing separator
    if (p == path.end() || *p != *d) return false;
  }
  return true;
}

}  // namespace

tl::expected<std::string, std::string> normalize_http_url(std::string_view url) {
  std::string_view trimmed = core::trim_unicode_ws(url);
  if (trimmed.empty()) return tl::unexpected(std::string("empty URL"));
  std::string text(trimmed);
  if (text.find("://") == std::string::npos) text = "https://" + text;
  // This view points into text, so it must be taken after the prefix is added.
  std::string_view scheme = std::string_view(text).substr(0, text.find("://"));
  if (scheme != "http" && scheme != "https")
    return tl::unexpected("'" + std::string(trimmed) + "' is not an http(s) URL");
  return text;
}

tl::expected<void, std::string> check_filter_id(std::string_view id) {
  if (service::queries::is_plugin_finding(id) || service::queries::filter_tab(id)) return {};
  return tl::unexpected("unknown filter '" + std::string(id) +
                        "'. List the filter ids with list_filters; a plugin's findings are "
                        "plugin.<plugin>.<finding> (see list_issues)");
}

tl::expected<void, std::string> check_sort_key(std::string_view key, bool bot_hits) {
  // The same flag picks the check here and the list of names below, so a refusal lists the columns
  // of the table that was asked about.
  if (bot_hits ? store::log::bot_hit_report_order(key, false).has_value() : store::read::is_sort_key(key)) return {};
  std::string text = "cannot sort by '" + std::string(key) + "'. Sortable columns" +
                     (bot_hits ? " of the Bot hits table: " : ": ");
  const auto names = bot_hits ? store::log::bot_hit_sort_keys() : store::read::sort_column_names();
  for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
  return tl::unexpected(std::move(text));
}

tl::expected<fs::path, std::string> path_param(std::string_view given) {
  // System calls end a name at the first NUL, so a path holding one would be checked as one name
  // and opened as another.
  if (given.find('\0') == std::string_view::npos) return fs::path(given);
  std::string shown;
  for (char ch : given) {
    if (ch == '\0') shown += "\\u0000";
    else shown += ch;
  }
  return tl::unexpected("'" + shown + "' holds a NUL character, which no file name can hold");
}

tl::expected<void, std::string> check_import_folder(std::string_view path, const std::optional<fs::path>& import_dir) {
  // Runs before the test for an unset folder, so a NUL is refused in either case.
  if (auto checked = path_param(path); !checked) return tl::unexpected(std::move(checked.error()));
  if (!import_dir) return {};
  std::error_code ec;
  // The folder must exist for canonical() to succeed. Its links are followed just as those of the
  // file are, or a folder reached through a link would not match its own files.
  fs::path dir = fs::canonical(*import_dir, ec);
  if (ec || !fs::is_directory(dir, ec))
    return tl::unexpected("the import folder " + import_dir->string() +
                          " set in Settings > MCP does not exist or is not a folder: choose an existing folder there, "
                          "or clear it to allow any local file");
  fs::path file = resolved(fs::path(path), ec);
  if (ec) return tl::unexpected("cannot resolve " + std::string(path) + ": " + ec.message());
  if (!is_within(file, dir))
    return tl::unexpected(std::string(path) + " is outside the allowed import folder " + dir.string() +
                          ": move it there, or change the folder in Settings > MCP");
  return {};
}

tl::expected<void, std::string> check_import_path(std::string_view path, const std::optional<fs::path>& import_dir) {
  // The folder test has to come first, because the lookup below reveals whether the path exists.
  if (auto inside = check_import_folder(path, import_dir); !inside) return inside;
  if (!import_dir) return {};
  // Only inside the folder does the answer tell whether the file is there:
  // outside it, a missing file and a present one get the same refusal.
  std::error_code ec;
  (void)fs::canonical(fs::path(path), ec);
  if (ec) return tl::unexpected("cannot resolve " + std::string(path) + ": " + ec.message());
  return {};
}

tl::expected<fs::path, std::string> confine_write_path(std::string_view given, const fs::path& folder) {
  auto checked = path_param(given);
  if (!checked) return tl::unexpected(std::move(checked.error()));
  std::error_code ec;
  fs::path path = std::move(*checked);
  // A relative name counts from the folder, not from the current directory of the process, which
  // resolved() would use.
  if (path.is_relative()) path = folder / path;
  fs::path target = resolved(path, ec);
  fs::path root = resolved(folder, ec);
  // The second call can reset ec after the first one failed, but a failed target is an empty path,
  // and is_within() refuses that against the absolute root.
  if (ec || !is_within(target, root))
    return tl::unexpected("'" + std::string(given) + "' is outside " + folder.string() + ": MCP tools write only there");
  return target;
}

tl::expected<void, std::string> check_import_file_size(std::uint64_t bytes) {
  // A file of exactly the limit passes. The message rounds down to whole units of 1,048,576 bytes,
  // so 300,000,000 bytes show as 286 MB.
  if (bytes <= kMaxImportFileBytes) return {};
  return tl::unexpected("the file is " + std::to_string(bytes / 1'048'576) +
                        " MB: the import accepts at most 256 MB, split it by source or export fewer rows");
}

tl::expected<void, std::string> check_log_size(const fs::path& file, LogSizeTally& tally) {
  // a//b and a/b/ name a/b; a link to it or a path through another folder
  // names the same file, which the import reads once.
  auto same = [&](const fs::path& p) {
    auto a = file.lexically_normal(), b = p.lexically_normal();
    if (!a.has_filename()) a = a.parent_path();
    if (!b.has_filename()) b = b.parent_path();
    std::error_code ec;
    // The text comparison settles equal spellings without touching the disk. equivalent() returns
    // false on an error, so a file that can't be examined counts as a different one.
    return a == b || fs::equivalent(a, b, ec);
  };
  // A file already counted passes again without adding to the total.
  for (const auto& p : tally.accepted)
    if (same(p)) return {};
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  if (ec) return tl::unexpected("cannot read " + file.string() + ": " + ec.message());
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  // Comparing with the room left avoids a sum that wraps around to a small number; the total stops
  // at the maximum instead.
  tally.total = size > max - tally.total ? max : tally.total + size;
  if (tally.total > kMaxLogImportBytes)
    return tl::unexpected(std::string("the log files add up to more than 2 GB: one import accepts at most 2 GB of "
                                      "files, so split them into separate imports"));
  tally.accepted.push_back(file);
  return {};
}

}  // namespace brinvalk::mcp
