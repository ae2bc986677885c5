#include "util/crawl_ref.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <iostream>
#include <mutex>

#include <fmt/format.h>

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/core/text.hpp"
#include "util/output.hpp"

namespace brinvalk::cli::util {

CliResult<const CrawlListEntry*> resolve_crawl_ref(std::span<const CrawlListEntry> crawls, std::string_view ref) {
  if (crawls.empty())
    return fail_msg(
        "there are no crawls in the data directory (run `brinvalk-cli crawl ...` first, or pass a .brinvalk file)");
  if (ref == "latest" || ref == "last") {
    const CrawlListEntry* best = &crawls.front();
    for (const auto& e : crawls)
      if (e.created >= best->created) best = &e;
    return best;
  }
  for (const auto& e : crawls)
    if (e.name == ref) return &e;
  std::vector<const CrawlListEntry*> matches;
  for (const auto& e : crawls)
    if (e.name.find(ref) != std::string::npos) matches.push_back(&e);
  if (matches.size() == 1) return matches.front();
  if (matches.empty()) return fail_msg(fmt::format("no crawl matches '{}' (see `brinvalk-cli crawls list`)", ref));
  std::string names;
  for (std::size_t i = 0; i < matches.size() && i < 4; ++i) {
    if (i) names += ", ";
    names += matches[i]->name;
  }
  return fail_msg(fmt::format("'{}' matches {} crawls ({}); be more specific", ref, matches.size(), names));
}

bool names_regular_file(const std::string& text) {
  struct stat st {};
  return ::stat(text.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

boost::asio::awaitable<CliResult<std::string>> open_crawl_arg(std::shared_ptr<service::Service> service,
                                                              std::string arg) {
  if (names_regular_file(arg)) {
    auto id = co_await service::crawls::open_crawl(service, arg);
    if (!id) co_return fail(id.error());
    co_return std::move(*id);
  }
  auto list = co_await service::crawls::list_crawls(service);
  if (!list) co_return fail(list.error());
  auto picked = resolve_crawl_ref(*list, arg);
  if (!picked) co_return tl::unexpected(std::move(picked.error()));
  if ((*picked)->id) co_return *(*picked)->id;
  auto id = co_await service::crawls::open_crawl(service, (*picked)->path);
  if (!id) co_return fail(id.error());
  co_return std::move(*id);
}

std::span<const core::TabId> tab_list() {
  static const auto tabs = [] {
    std::vector<core::TabId> order;
    std::array<bool, core::kTabCount> seen{};
    for (const auto& f : analysis::catalogue()) {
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

CliResult<core::TabId> parse_tab_name(std::string_view text) {
  std::string key = core::ascii_lowercase(core::trim_unicode_ws(text));
  for (auto& c : key)
    if (c == ' ' || c == '-') c = '_';
  for (auto tab : tab_list())
    if (tab_name(tab) == key) return tab;
  std::string names;
  for (auto tab : tab_list()) {
    if (!names.empty()) names += ", ";
    names += tab_name(tab);
  }
  return fail_msg(fmt::format("unknown tab '{}'. Tabs: {}", text, names));
}

CliResult<std::pair<core::TabId, std::optional<std::string>>> resolve_tab_filter(
    const std::optional<std::string>& tab, const std::optional<std::string>& filter) {
  if (tab) {
    auto parsed = parse_tab_name(*tab);
    if (!parsed) return tl::unexpected(std::move(parsed.error()));
    return std::pair{*parsed, filter};
  }
  if (filter) {
    if (const auto* def = analysis::find_filter(*filter)) return std::pair{def->tab, filter};
    return fail_msg(fmt::format(
        "cannot tell which tab the filter '{}' belongs to: pass --tab (see `brinvalk-cli filters`)", *filter));
  }
  return fail_msg("--tab is required (see `brinvalk-cli filters` for the tab names)");
}

std::optional<ExportFormatArg> format_from_path(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string_view ext(name);
  ext.remove_prefix(dot + 1);
  if (!core::is_valid_utf8(ext)) return std::nullopt;
  auto lower = core::ascii_lowercase(ext);
  if (lower == "csv") return ExportFormatArg::Csv;
  if (lower == "xlsx") return ExportFormatArg::Xlsx;
  if (lower == "json") return ExportFormatArg::Json;
  if (lower == "jsonl" || lower == "ndjson") return ExportFormatArg::Ndjson;
  if (lower == "xml") return ExportFormatArg::Xml;
  return std::nullopt;
}

bool confirm(std::string_view question) {
  if (::isatty(STDIN_FILENO) != 1) return false;
  write_stderr(fmt::format("{} [y/N] ", question));
  std::string line;
  if (!std::getline(std::cin, line)) return false;
  auto answer = core::ascii_lowercase(core::trim_unicode_ws(line));
  return answer == "y" || answer == "yes";
}

}  // namespace brinvalk::cli::util
