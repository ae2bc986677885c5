/*
 * Turns what a user types for a crawl, tab, filter, sort column or file format into the value the
 * commands work with, or into an error that names the choices. `open_crawl_arg` opens a file path
 * directly, and otherwise lists the crawls and lets `resolve_crawl_ref` pick one.
 * `resolve_tab_filter` settles which tab and filter go together, and `resolve_export_tab_filter`
 * adds the export's own rules on top. The tab and filter lookups draw on the analysis catalogue,
 * whose order also decides how names are listed.
 */
#include "util/crawl_ref.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "brinvalk/export/tabs.hpp"
#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/service/tab_keys.hpp"
#include "brinvalk/store/read/url_query.hpp"
#include "cli/parser/help.hpp"
#include "util/output.hpp"

namespace brinvalk::cli::util {

// Tries the words for the newest crawl first, then an exact name, then a part of a name that fits
// one crawl only. The returned pointer points into `crawls`, so it is valid only while the caller
// keeps that list unchanged.
CliResult<const CrawlListEntry*> resolve_crawl_ref(std::span<const CrawlListEntry> crawls, std::string_view ref,
                                                   std::size_t unreadable) {
  // Files that could not be read (a full disk, another program's file) are
  // no proof that there are no crawls.
  if (crawls.empty() && unreadable > 0)
    return fail_msg(fmt::format(
        "no readable crawls in the data directory: {} crawl file(s) could not be read (see the warnings above)",
        unreadable));
  if (crawls.empty())
    return fail_msg(
        "there are no crawls in the data directory (run `brinvalk-cli crawl ...` first, or pass a .brinvalk file)");
  // These words are taken before names are compared, so a crawl named "latest" cannot be reached
  // by that name.
  if (ref == "latest" || ref == "last") {
    const CrawlListEntry* best = &crawls.front();
    // With `>=` the later entry wins a tie: if entries 0 and 2 share the newest time, entry 2 is
    // returned.
    for (const auto& e : crawls)
      if (e.created >= best->created) best = &e;
    return best;
  }
  // An exact name must win before parts are tried: with crawls "shop" and "shop-old", the ref
  // "shop" would otherwise match both and be refused.
  for (const auto& e : crawls)
    if (e.name == ref) return &e;
  std::vector<const CrawlListEntry*> matches;
  // An empty ref is found in every name, so it picks a lone crawl and is ambiguous among several.
  for (const auto& e : crawls)
    if (e.name.find(ref) != std::string::npos) matches.push_back(&e);
  if (matches.size() == 1) return matches.front();
  if (matches.empty()) return fail_msg(fmt::format("no crawl matches '{}' (see `brinvalk-cli crawls list`)", ref));
  std::string names;
  // At most four names are listed, while the message gives the full count: six matches show
  // "matches 6 crawls" and the first four names.
  for (std::size_t i = 0; i < matches.size() && i < 4; ++i) {
    if (i) names += ", ";
    names += matches[i]->name;
  }
  return fail_msg(fmt::format("'{}' matches {} crawls ({}); be more specific", ref, matches.size(), names));
}

// `stat` follows symbolic links, so a link to a regular file counts. A folder or a path that
// cannot be examined does not, and the text is then treated as a crawl name.
bool names_regular_file(const std::string& text) {
  struct stat st {};
  return ::stat(text.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Puts the path in front only when the message lacks it, so it is not shown twice. Only the
// message changes, and the error keeps its kind.
tl::unexpected<CliError> fail_naming(const std::string& path, service::ServiceError error) {
  if (error.message.find(path) == std::string::npos) error.message = path + ": " + error.message;
  return fail(std::move(error));
}

// A regular file wins over a crawl name, so a file in the current folder called "latest" is opened
// instead of the newest crawl.
boost::asio::awaitable<CliResult<std::string>> open_crawl_arg(std::shared_ptr<service::Service> service,
                                                              std::string arg) {
  if (names_regular_file(arg)) {
    auto id = co_await service::crawls::open_crawl(service, arg);
    if (!id) co_return fail_naming(arg, std::move(id.error()));
    co_return std::move(*id);
  }
  std::vector<std::string> skipped;
  auto list = co_await service::crawls::list_crawls(service, nullptr, &skipped);
  if (!list) co_return fail(list.error());
  // A name names a crawl of the data directory. The listing also holds the
  // crawls open here, among them a file an earlier argument named (a copy in
  // a backup folder, under the same name): `compare backup/ID.brinvalk latest`
  // took the copy for `latest` and called the two the same crawl.
  std::set<std::filesystem::path> stored;  // canonical, as open crawls keep their paths
  // Two error codes are kept apart: `ec` ends the loop when the folder cannot be read, while
  // `entry_ec` only leaves out one entry, such as a dangling link.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(service->data_dir() / "crawls", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code entry_ec;
    if (auto p = std::filesystem::canonical(it->path(), entry_ec); !entry_ec) stored.insert(std::move(p));
  }
  // Entries that are not open stay without a check. This must come before the pick, because
  // erasing moves elements and would invalidate the pointer that `resolve_crawl_ref` returns.
  std::erase_if(*list, [&](const CrawlListEntry& e) { return e.open && !stored.contains(e.path); });
  auto picked = resolve_crawl_ref(*list, arg, skipped.size());
  if (!picked) co_return tl::unexpected(std::move(picked.error()));
  // An entry that already has an id is used as it is; only one without an id has to be opened by
  // its path.
  if ((*picked)->id) co_return *(*picked)->id;
  auto id = co_await service::crawls::open_crawl(service, (*picked)->path);
  if (!id) co_return fail_naming((*picked)->path, std::move(id.error()));
  co_return std::move(*id);
}

// Lists each tab of the catalogue once, in order of first appearance: filters on tabs A, B, A give
// A, B. The list is built on the first call and is static, so the returned span stays valid
// afterwards.
std::span<const core::TabId> tab_list() {
  static const auto tabs = [] {
    std::vector<core::TabId> order;
    std::array<bool, core::kTabCount> seen{};
    for (const auto& f : analysis::catalogue()) {
      // The tab's enum value is the index into `seen`, so it must be below `kTabCount`.
      auto i = static_cast<std::size_t>(f.tab);
      if (!seen[i]) {
        seen[i] = true;
        order.push_back(f.tab);
      }
    }
    return order;
  }();
  return tabs;
}

std::string_view tab_name(core::TabId tab) { return core::json::enum_word(tab); }

namespace {

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// " (did you mean 'x'?)" for the nearest candidate, else nothing.
std::string nearest_hint(std::string_view typed, const std::vector<std::string>& candidates) {
  auto similar = parser::similar_words(typed, candidates);
  if (similar.empty()) return "";
  return fmt::format(" (did you mean '{}'?)", similar.front());
}

using service::queries::is_plugin_finding;

// The filter ids of one tab, or of every tab, in catalogue order.
std::vector<std::string> filter_ids(std::optional<core::TabId> only) {
  std::vector<std::string> ids;
  for (const auto& f : analysis::catalogue())
    if (!only || f.tab == *only) ids.emplace_back(f.id);
  return ids;
}

}  // namespace

// Case, outer white space, and spaces or hyphens between words do not matter: " Page-Titles " is
// compared as "page_titles". A tab word with a capital or a hyphen could therefore never match.
// The error quotes the text as typed.
CliResult<core::TabId> parse_tab_name(std::string_view text) {
  std::string key = core::ascii_lowercase(core::trim_unicode_ws(text));
  for (auto& c : key)
    if (c == ' ' || c == '-') c = '_';
  for (auto tab : tab_list())
    if (tab_name(tab) == key) return tab;
  std::vector<std::string> names;
  for (auto tab : tab_list()) names.emplace_back(tab_name(tab));
  return fail_msg(fmt::format("unknown tab '{}'. Tabs: {}", text, joined(names)));
}

namespace {

// How the command takes a tab and a filter, for the hints that name them.
std::string tab_filter_text(TabFilterSyntax syntax, std::string_view tab, std::string_view filter) {
  if (syntax == TabFilterSyntax::ExportValue) return fmt::format("--export {}:{}", tab, filter);
  return fmt::format("--tab {} --filter {}", tab, filter);
}

}  // namespace

// A tab alone is enough, and an ordinary filter alone implies its tab. A plugin finding needs a
// tab beside it, and having neither is an error. A bad tab name is reported before the filter is
// looked at.
CliResult<std::pair<core::TabId, std::optional<std::string>>> resolve_tab_filter(
    const std::optional<std::string>& tab, const std::optional<std::string>& filter, TabFilterSyntax syntax) {
  std::optional<core::TabId> given;
  if (tab) {
    auto parsed = parse_tab_name(*tab);
    if (!parsed) return tl::unexpected(std::move(parsed.error()));
    given = *parsed;
  }
  if (!filter) {
    if (given) return std::pair{*given, filter};
    return fail_msg("--tab is required (see `brinvalk-cli filters` for the tab names)");
  }
  // This test comes before the catalogue lookup, since a plugin finding has no owning tab there to
  // fall back on.
  if (is_plugin_finding(*filter)) {
    if (given) return std::pair{*given, filter};
    return fail_msg(fmt::format(
        "the plugin finding '{}' has no tab of its own: pass the tab whose columns to show, such as {}", *filter,
        tab_filter_text(syntax, kPluginFindingsTab, *filter)));
  }
  auto owner = service::queries::filter_tab(*filter);
  if (!owner) {
    // With a tab given, the error lists that tab's filters; without one, it suggests the nearest
    // id from the whole catalogue.
    if (given)
      return fail_msg(fmt::format("unknown filter '{}' for the tab {}. Its filters: {}", *filter,
                                    tab_name(*given), joined(filter_ids(given))));
    return fail_msg(fmt::format("unknown filter '{}'{} (see `brinvalk-cli filters` for the filter ids)", *filter,
                                  nearest_hint(*filter, filter_ids(std::nullopt))));
  }
  // A tab that contradicts the filter's owner is refused, except for a tabless filter, which may
  // be combined with another tab. The advice depends on the syntax, so that it repeats options the
  // command accepts.
  if (given && *given != *owner && !service::queries::is_tabless_filter(*filter)) {
    const auto way_out = syntax == TabFilterSyntax::ExportValue
                             ? fmt::format("pass {} or --export {}", tab_filter_text(syntax, tab_name(*owner), *filter),
                                           *filter)
                             : fmt::format("pass --tab {} or leave --tab out", tab_name(*owner));
    return fail_msg(fmt::format("the filter '{}' belongs to the tab {}, not {}: {}", *filter, tab_name(*owner),
                                  tab_name(*given), way_out));
  }
  // The given tab differs from the owner here only for a tabless filter, and then the given one
  // wins.
  return std::pair{given.value_or(*owner), filter};
}

CliResult<std::pair<core::TabId, std::optional<std::string>>> resolve_export_tab_filter(
    const std::optional<std::string>& tab, const std::optional<std::string>& filter, TabFilterSyntax syntax) {
  std::optional<std::string> id;
  if (filter) id = std::string(core::trim_unicode_ws(*filter));
  // A quick filter paired with a tab skips `resolve_tab_filter`, so it is neither looked up in the
  // catalogue nor checked for an owning tab. Without a tab it takes the ordinary path below.
  if (tab && id && exports::is_quick_filter(*id)) {
    auto parsed = parse_tab_name(*tab);
    if (!parsed) return tl::unexpected(std::move(parsed.error()));
    return std::pair{*parsed, std::move(id)};
  }
  auto resolved = resolve_tab_filter(tab, id, syntax);
  // The Bot hits table is exported whole: its findings narrow the URL
  // table, not the export, which would refuse them after opening the crawl.
  // Refused here with the export's own Config error, so `--json` names the
  // same kind either way.
  const bool whole = !id || id->empty() || core::iequals_ascii(*id, "all") || core::iequals_ascii(*id, "logs.all");
  // When resolving failed, the tab text is parsed again to see whether Logs was meant. A tab that
  // does not parse falls back to `Internal`, which counts as not Logs, so the first error is kept.
  const bool logs = resolved ? resolved->first == core::TabId::Logs
                             : tab && parse_tab_name(*tab).value_or(core::TabId::Internal) == core::TabId::Logs;
  // `id` has a value here, because a missing one makes `whole` true. This error replaces the
  // outcome of `resolve_tab_filter`, whether that was a match or a failure.
  if (logs && !whole)
    return fail(service::ServiceError::make(
        service::ServiceErrorKind::Config,
        fmt::format("the Bot hits tab has no filter '{}': export it without a filter", *id)));
  return resolved;
}

// A plugin finding passes on `is_plugin_finding` alone, without a catalogue lookup; other ids must
// be in the catalogue.
CliStatus check_finding_id(std::string_view id) {
  if (is_plugin_finding(id) || analysis::find_filter(id)) return {};
  return fail_msg(fmt::format("unknown finding id '{}'{} (see `brinvalk-cli filters` for the ids)", id,
                                nearest_hint(id, filter_ids(std::nullopt))));
}

CliStatus check_sort_column(std::string_view column) {
  if (store::read::is_sort_key(column)) return {};
  auto names = store::read::sort_column_names();
  return fail_msg(fmt::format("cannot sort by '{}'{}. Columns: {}", column, nearest_hint(column, names),
                                joined(names)));
}

// Reads the format from the last extension, ignoring case: "crawl.old.CSV" gives Csv. A name
// without a known extension gives no value, which leaves the choice to the caller.
std::optional<ExportFormatArg> format_from_path(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  auto dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension, so ".csv" gives no format.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string_view ext(name);
  ext.remove_prefix(dot + 1);
  // File names may hold any bytes, so an extension that is not UTF-8 is turned away before it is
  // lowercased and compared.
  if (!core::is_valid_utf8(ext)) return std::nullopt;
  auto lower = core::ascii_lowercase(ext);
  if (lower == "csv") return ExportFormatArg::Csv;
  if (lower == "xlsx") return ExportFormatArg::Xlsx;
  if (lower == "json") return ExportFormatArg::Json;
  if (lower == "jsonl" || lower == "ndjson") return ExportFormatArg::Ndjson;
  if (lower == "xml") return ExportFormatArg::Xml;
  return std::nullopt;
}

// Only "y" or "yes", in any case, means yes; an empty line or the end of input means no. The
// question goes to stderr, which keeps stdout for the command's own output.
bool confirm(std::string_view question) {
  // Without a terminal on stdin the answer is no and nothing is asked, so a script does not hang
  // and piped text is not taken for consent.
  if (::isatty(STDIN_FILENO) != 1) return false;
  write_stderr(fmt::format("{} [y/N] ", question));
  std::string line;
  if (!std::getline(std::cin, line)) return false;
  auto answer = core::ascii_lowercase(core::trim_unicode_ws(line));
  return answer == "y" || answer == "yes";
}

}  // namespace brinvalk::cli::util
