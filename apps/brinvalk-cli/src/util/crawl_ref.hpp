#pragma once
// Loose names made exact: a crawl by file, name or part of a name; a tab by
// its name in any case with spaces or dashes; a filter by its id alone; an
// export format by a file's extension; and the one yes/no question.
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/core/tab_id.hpp"
#include "brinvalk/service/crawl_list.hpp"
#include "cli/value_sets.hpp"
#include "util/error.hpp"

namespace brinvalk::cli::util {

using service::crawls::CrawlListEntry;

// "latest"/"last" the newest, then an exact name, then the one name that
// contains the reference. `unreadable`: crawl files the listing skipped.
CliResult<const CrawlListEntry*> resolve_crawl_ref(std::span<const CrawlListEntry> crawls, std::string_view ref,
                                                   std::size_t unreadable = 0);

// True when the text names an existing regular file (links followed).
bool names_regular_file(const std::string& text);

// The error of an operation on one crawl file, naming the file: the store's
// fixed texts ("not a Brinvalk crawl file", ...) do not say which it was.
tl::unexpected<CliError> fail_naming(const std::string& path, service::ServiceError error);

// The id under which the crawl named by a command's argument is open: an
// existing regular file is opened as a crawl file; anything else is looked up
// in the crawl list.
boost::asio::awaitable<CliResult<std::string>> open_crawl_arg(std::shared_ptr<service::Service> service,
                                                              std::string arg);

// The tab to name with a plugin's finding, which has none of its own: its
// pages are HTML pages of the site.
inline constexpr std::string_view kPluginFindingsTab = "internal";

// The tabs in the order of their first entry in the filter catalogue.
std::span<const core::TabId> tab_list();
std::string_view tab_name(core::TabId tab);
// Names that match nothing are refused with what would match.
CliResult<core::TabId> parse_tab_name(std::string_view text);
// The tab and the filter, checked before any query: the filter must exist
// (a catalogue id, an overview key, "<tab>.all", or a plugin's "plugin.…")
// and belong to the tab when both are given.
// The hints name the tab and the filter as the command takes them: --tab
// and --filter, or one `crawl --export TAB:FILTER` value.
enum class TabFilterSyntax { Options, ExportValue };
CliResult<std::pair<core::TabId, std::optional<std::string>>> resolve_tab_filter(
    const std::optional<std::string>& tab, const std::optional<std::string>& filter,
    TabFilterSyntax syntax = TabFilterSyntax::Options);
// The same for a tab export, which trims the filter and also reads "all"
// and the quick-filter words (html, 4xx, ...) of its tab.
CliResult<std::pair<core::TabId, std::optional<std::string>>> resolve_export_tab_filter(
    const std::optional<std::string>& tab, const std::optional<std::string>& filter,
    TabFilterSyntax syntax = TabFilterSyntax::Options);
// A finding id of `issues --id`: a catalogue id or a plugin's.
CliStatus check_finding_id(std::string_view id);
// A sort column of `urls --sort`.
CliStatus check_sort_column(std::string_view column);

std::optional<ExportFormatArg> format_from_path(const std::filesystem::path& path);

// Asks on stderr when stdin is a terminal; "y" or "yes" confirms.
bool confirm(std::string_view question);

}  // namespace brinvalk::cli::util
