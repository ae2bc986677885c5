/*
 * Turns export names typed by the user into export requests, and prints what was written. A name
 * is first normalised into the JSON form of its kind and then read by the JSON reader, so the enum
 * words of the core types decide which names are valid. The name lists are built from the same
 * words, but serve for display and error text, not for validation. Requests are all built before
 * anything runs, so one bad name stops the command before a file is written. Results go to stdout
 * as paths or JSON, while headings and row counts go to stderr to keep piped output usable.
 */
#include "commands/exports.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "brinvalk/core/text.hpp"
#include "brinvalk/service/export_tasks.hpp"
#include "util/crawl_ref.hpp"
#include "util/output.hpp"

namespace brinvalk::cli::commands::exports {

namespace json = core::json;

// The extension is the format's JSON word, so changing that word also changes the names of the
// files written.
std::string_view format_extension(core::Format f) { return json::enum_word(f); }

// Walks the enum by number from 0 to Screenshots, so it relies on the values having no gaps. A
// kind declared after Screenshots would not be listed.
std::vector<std::string> bulk_export_names() {
  using K = core::BulkExportKind;
  std::vector<std::string> names;
  for (auto i = 0; i <= static_cast<int>(K::Screenshots); ++i) {
    auto kind = static_cast<K>(i);
    // The two kinds that need a URL are added below with a placeholder. AllOutlinks is left out of
    // the list only; parse_name does not check a name against the list.
    if (kind == K::AllOutlinks || kind == K::InlinksOf || kind == K::OutlinksOf) continue;
    names.emplace_back(json::enum_word(kind));
  }
  names.emplace_back("inlinks_of:<url>");
  names.emplace_back("outlinks_of:<url>");
  return names;
}

std::vector<std::string> report_names() {
  using K = core::ReportKind;
  std::vector<std::string> names;
  // Stops before CrawlPath, which needs a URL and is added by hand. A kind declared after it would
  // be missed.
  for (auto i = 0; i < static_cast<int>(K::CrawlPath); ++i) names.emplace_back(json::enum_word(static_cast<K>(i)));
  names.emplace_back("crawl_path:<url>");
  return names;
}

namespace {

// The value as the kind's JSON form: "name", or {"name": "url"}.
json::Value name_as_json(std::string_view input) {
  auto colon = input.find(':');
  // Without a colon, substr(0, npos) takes the whole input. Only the name is trimmed, lowercased
  // and given underscores; the text after the first colon is kept exactly, so "Inlinks-Of:/A:b"
  // becomes {"inlinks_of": "/A:b"}.
  std::string name(core::trim_unicode_ws(input.substr(0, colon)));
  name = core::ascii_lowercase(name);
  for (char& c : name)
    if (c == '-') c = '_';
  if (colon == std::string_view::npos) return json::Value(std::move(name));
  auto object = json::Value::object();
  object.set(std::move(name), json::Value(input.substr(colon + 1)));
  return object;
}

// The JSON reader decides whether the name exists and whether it may carry a URL. Its own error is
// dropped for a message that lists the offered names, which are used for nothing else.
template <class Kind>
CliResult<Kind> parse_name(std::string_view value, std::string_view label, const std::vector<std::string>& offered) {
  auto input = core::trim_unicode_ws(value);
  auto kind = json::from_value<Kind>(name_as_json(input));
  if (!kind)
    return fail_msg(fmt::format("unknown {} '{}'. Available: {}", label, input, fmt::join(offered, ", ")));
  return std::move(*kind);
}

}  // namespace

CliResult<core::BulkExport> parse_bulk_export_name(std::string_view value, std::string_view label,
                                                   const std::vector<std::string>& offered) {
  return parse_name<core::BulkExport>(value, label, offered);
}

CliResult<core::Report> parse_report_name(std::string_view value, std::string_view label,
                                          const std::vector<std::string>& offered) {
  return parse_name<core::Report>(value, label, offered);
}

// The first value that cannot be resolved returns its error and discards the requests gathered so
// far. Each request gets the same output path, opts.out.
CliResult<std::vector<core::ExportSpec>> run_export_opts(const ExportOpts& opts) {
  const auto format = to_format(opts.export_format);
  std::vector<core::ExportSpec> specs;
  auto add = [&](core::ExportKind kind, core::Format f) { specs.push_back({std::move(kind), f, opts.out, false}); };
  for (const auto& value : opts.export_) {
    std::optional<std::string> tab;
    std::optional<std::string> filter;
    // The colon is tested before the dot, so "a:b.c" is tab "a" with filter "b.c", while "b.c"
    // alone is a filter whose tab is left to the resolver. "a:" gives the tab with no filter, not
    // an empty filter.
    if (auto colon = value.find(':'); colon != std::string::npos) {
      tab = value.substr(0, colon);
      if (colon + 1 < value.size()) filter = value.substr(colon + 1);
    } else if (value.find('.') != std::string::npos) {
      filter = value;
    } else {
      tab = value;
    }
    auto resolved = util::resolve_export_tab_filter(tab, filter, util::TabFilterSyntax::ExportValue);
    if (!resolved) return tl::unexpected(std::move(resolved.error()));
    add(core::TabExport{resolved->first, std::move(resolved->second)}, format);
  }
  for (const auto& value : opts.bulk_export) {
    auto kind = parse_bulk_export_name(value, "bulk export", bulk_export_names());
    if (!kind) return tl::unexpected(std::move(kind.error()));
    add(std::move(*kind), format);
  }
  for (const auto& value : opts.report) {
    auto kind = parse_report_name(value, "report", report_names());
    if (!kind) return tl::unexpected(std::move(kind.error()));
    add(std::move(*kind), format);
  }
  // A sitemap is XML whatever export format was chosen.
  if (opts.sitemap) add(core::SitemapOptions{}, core::Format::Xml);
  return specs;
}

CliStatus print_name_list(const CliContext& ctx, std::string_view label, const std::vector<std::string>& names) {
  if (ctx.json) return print_json(names);
  write_stderr(fmt::format("Available {}:\n", label));
  for (const auto& name : names)
    if (auto ok = print_stdout_line(name); !ok) return ok;
  return {};
}

namespace {

// `--out /dev/stdout` (or a name of the file stdout goes to): the data went
// there, and its name after it would end up inside it.
bool is_standard_output(const std::filesystem::path& path) {
  // Device and inode together identify a file, and stat follows symbolic links, so another name or
  // a link to the redirected file is recognised too. If either call fails, the path counts as an
  // ordinary file.
  struct stat file {}, out {};
  return ::stat(path.c_str(), &file) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 && file.st_dev == out.st_dev &&
         file.st_ino == out.st_ino;
}

}  // namespace

CliStatus print_export_result(const CliContext& ctx, const ExportFiles& result) {
  if (ctx.json) return print_json(result);
  for (const auto& path : result.files) {
    if (is_standard_output(path)) {
      write_stderr(path.string() + "\n");
      continue;
    }
    if (auto ok = print_stdout_line(path.string()); !ok) return ok;
  }
  // Zero also stands for "not counted", so an export that wrote no rows prints no row line.
  if (result.rows != 0) write_stderr(fmt::format("{} row(s) written\n", result.rows));
  return {};
}

// A failed export is handed back as text in the result, not as an error of the coroutine, so the
// caller still has its finished crawl to report.
boost::asio::awaitable<AfterCrawlExports> export_after_crawl(std::shared_ptr<service::Service> service,
                                                             std::string crawl_id, std::vector<core::ExportSpec> specs,
                                                             std::filesystem::path out,
                                                             std::function<void(std::string)> say) {
  AfterCrawlExports result;
  if (specs.empty()) co_return result;
  say(fmt::format("exporting to {}", out.string()));
  auto written = co_await service::exports::run_exports(std::move(service), std::move(crawl_id), std::move(specs));
  if (written)
    result.files = std::move(*written);
  else  // the message as every other command shows it: the kind is for --json
    result.error = fmt::format("export failed: {}", written.error().message);
  co_return result;
}

}  // namespace brinvalk::cli::commands::exports

BRINVALK_JSON_DESCRIBE(brinvalk::cli::commands::exports::ExportFiles) {
  using T = brinvalk::cli::commands::exports::ExportFiles;
  using brinvalk::core::json::field;
  return brinvalk::core::json::record<T>("ExportFiles", {field<&T::files>("files"), field<&T::rows>("rows")});
}
