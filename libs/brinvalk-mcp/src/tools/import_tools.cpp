// Bringing local files into an open crawl: one data file as a named source,
// or server logs in place of the crawl's previous log import. The path tests
// run first, from metadata alone, so nothing is read that would be refused.
#include <algorithm>
#include <filesystem>

#include "brinvalk/core/time.hpp"
#include "brinvalk/mcp/input_checks.hpp"
#include "brinvalk/mcp/job_answers.hpp"
#include "brinvalk/mcp/params.hpp"
#include "brinvalk/service/data_import.hpp"
#include "brinvalk/service/log_import.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "tools/tool_context.hpp"
#include "tools/tools.hpp"

namespace brinvalk::mcp::tools {

namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using service::OpenCrawlHandle;
using Refusal = tl::unexpected<std::string>;

constexpr std::string_view kNoExtension = "a file without an extension";

// The text after the last component's last "." (a leading "." does not
// count); none for "." and "..", or when it is not UTF-8.
std::optional<std::string> extension_of(const fs::path& path) {
  std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  if (!core::is_valid_utf8(ext)) return std::nullopt;
  return ext;
}

// g++ 12 inlines the aligned_alloc of Boost's coroutine frame `new` in these
// bodies and then takes the frame's own `delete` for a mismatch: a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<ToolOutcome> import_data(ToolContext c, ImportDataParams p) {
  const std::string id = trimmed(p.crawl_id);
  const auto import_dir = service::settings::snapshot(*c.service).mcp.import_dir;
  const std::string path = trimmed(p.path);
  if (path.empty()) co_return Refusal("give `path`: a local .csv, .tsv or .xlsx file");
  if (path.find("://") != std::string::npos)
    co_return Refusal("`path` must be a file on this computer, not '" + path +
                      "': download the export first and pass its path");
  // The folder first: whether a file outside it exists is not told.
  if (auto inside = check_import_folder(path, import_dir); !inside) co_return Refusal(std::move(inside.error()));
  // Then the file itself, so that a folder is not taken for a file of the wrong kind.
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) co_return Refusal(path + " does not exist: pass the path of the file to import");
  if (!fs::is_regular_file(status)) co_return Refusal(path + " is not a file: pass the path of the file to import");
  auto ext = extension_of(path);
  if (ext) *ext = core::ascii_lowercase(*ext);
  if (!ext || (*ext != "csv" && *ext != "tsv" && *ext != "xlsx"))
    co_return Refusal((ext && !ext->empty() ? "." + *ext : std::string(kNoExtension)) +
                      " cannot be imported; allowed formats: .csv, .tsv, .xlsx");
  if (auto size = check_import_file_size(fs::file_size(path, ec)); !size) co_return Refusal(std::move(size.error()));
  std::string name = p.name ? trimmed(*p.name) : std::string();
  if (name.empty()) {
    auto stem = fs::path(path).stem().string();
    if (core::is_valid_utf8(stem)) name = trimmed(stem);
  }
  auto to_size = [](const std::optional<std::uint64_t>& v) -> std::optional<std::size_t> {
    if (!v) return std::nullopt;
    return static_cast<std::size_t>(*v);
  };
  auto result = co_await service::import::import_data(c.service, id, path, name, to_size(p.url_column),
                                                      to_size(p.priority_column), c.cancelled);
  if (!result) co_return tool_error(result.error());
  // The import's own record, as import-data --json shows it: the columns
  // with whether they hold numbers, the rows not in the crawl counted once.
  co_return json_tool_result(*result);
}

// The log files named by `paths`, in order, each once, within 2 GiB.
tl::expected<std::vector<fs::path>, std::string> log_files(const std::vector<std::string>& paths,
                                                           const std::optional<fs::path>& import_dir) {
  LogSizeTally tally;
  for (const auto& given : paths) {
    const std::string entry = trimmed(given);
    if (entry.empty()) continue;
    if (entry.find("://") != std::string::npos)
      return Refusal("`paths` must be files or folders on this computer, not '" + entry +
                     "': download the log first and pass its local path");
    if (auto inside = check_import_folder(entry, import_dir); !inside) return Refusal(std::move(inside.error()));
    std::error_code ec;
    auto status = fs::status(entry, ec);
    if (ec || !fs::exists(status))
      return Refusal(entry + " does not exist: pass the path of a server log file (.log, .txt, .gz) or of a folder "
                             "that contains them");
    if (fs::is_regular_file(status)) {
      if (!is_log_file_name(entry)) {
        auto ext = extension_of(entry);
        return Refusal((ext ? "." + *ext : std::string(kNoExtension)) +
                       " cannot be imported: server logs are .log, .txt or .gz files (pass the log file itself or a "
                       "folder of them)");
      }
      if (auto ok = check_log_size(entry, tally); !ok) return Refusal(std::move(ok.error()));
    } else if (fs::is_directory(status)) {
      std::vector<fs::path> found;
      fs::directory_iterator it(entry, ec), end;
      for (; !ec && it != end; it.increment(ec)) {
        std::error_code file_ec;
        if (it->is_regular_file(file_ec) && is_log_file_name(it->path())) found.push_back(it->path());
        if (file_ec) {
          ec = file_ec;
          break;
        }
      }
      if (ec) return Refusal("cannot read the folder " + entry + ": " + ec.message());
      if (found.empty())
        return Refusal("no .log, .txt or .gz file in " + entry +
                       ": pass a folder that contains server logs, or list the files");
      std::sort(found.begin(), found.end());
      for (const auto& f : found) {
        if (auto inside = check_import_folder(f.string(), import_dir); !inside) return Refusal(std::move(inside.error()));
        if (auto ok = check_log_size(f, tally); !ok) return Refusal(std::move(ok.error()));
      }
    } else {
      return Refusal(entry + " is not a regular file or a folder: pass a server log file or a folder");
    }
  }
  if (tally.accepted.empty())
    return Refusal("give `paths`: one or more .log, .txt or .gz files, or folders that contain them");
  return std::move(tally.accepted);
}

asio::awaitable<ToolOutcome> import_logs(ToolContext c, ImportLogsParams p) {
  const std::string id = trimmed(p.crawl_id);
  auto files = log_files(p.paths, service::settings::snapshot(*c.service).mcp.import_dir);
  if (!files) co_return Refusal(std::move(files.error()));
  std::optional<std::string> host;
  if (p.host && !trimmed(*p.host).empty()) host = trimmed(*p.host);
  service::logs::LogImportRequest request{std::move(*files), host,
                                          static_cast<analysis::logs::LogFormat>(p.format.value_or(LogFormatParam::Auto)),
                                          c.service->clock().now()};
  // A call the client cancelled (or whose session ended) stops reading and
  // leaves the crawl's earlier import as it was: nobody reads its answer.
  auto job = [request = std::move(request), cancel = c.cancelled](OpenCrawlHandle& h) {
    return service::logs::import_logs(h, request, [](std::string_view, float) {},
                                      [cancel] { return cancel && cancel->load(); });
  };
  auto outcome = co_await on_open_crawl(c, id, std::move(job));
  if (!outcome) co_return tool_error(outcome.error());
  const auto& s = outcome->summary;
  auto time = [](const std::optional<core::DateTime>& t) { return t ? json::Value(core::format_instant(*t)) : json::Value(); };
  json::Value::Array names;
  for (const auto& f : s.files) names.emplace_back(f);
  json::Value summary = json::Value::Object{{"imported_at", core::format_instant(s.imported_at)}};
  summary.set("files", std::move(names));
  summary.set("lines_read", s.lines_read);
  summary.set("lines_parsed", s.lines_parsed);
  summary.set("lines_unreadable", s.lines_unreadable);
  summary.set("bot_lines", s.bot_lines);
  summary.set("other_host_lines", s.other_host_lines);
  summary.set("first", time(s.first));
  summary.set("last", time(s.last));
  summary.set("host", s.host);
  summary.set("urls_capped", s.urls_capped);
  json::Value readings = json::Value::object();
  for (auto finding : service::logs::kLogReadings) {
    auto n = outcome->readings.find(std::string(finding));
    readings.set(std::string(finding), n == outcome->readings.end() ? std::uint64_t{0} : n->second);
  }
  json::Value::Array formats;
  for (const auto& [file, format] : outcome->formats) formats.push_back(json::Value::Array{file, format});
  json::Value answer = json::Value::Object{{"summary", std::move(summary)}};
  answer.set("hits", outcome->hits);
  answer.set("days", outcome->days);
  answer.set("readings", std::move(readings));
  answer.set("formats", std::move(formats));
  answer.set("crawl_id", id);
  answer.set("note", "this import replaced the previous server-log import of this crawl");
  answer.set("next", "export {crawl_id, tab: \"logs\"} or bulk_export {crawl_id, which: \"bot_hits\"}");
  co_return answer;
}

#pragma GCC diagnostic pop

}  // namespace

void add_import_tools(ToolBodies& bodies, const ToolContext& context) {
  add_tool<ImportDataParams>(bodies, context, "import_data", import_data);
  add_tool<ImportLogsParams>(bodies, context, "import_logs", import_logs);
}

}  // namespace brinvalk::mcp::tools
