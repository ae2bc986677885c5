#include "brinvalk/core/read_error.hpp"
#include "brinvalk/service/crawl_tasks.hpp"

#include <algorithm>

#include "../fs_util.hpp"
#include "brinvalk/analysis/catalogue.hpp"
#include <fmt/format.h>

#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/percent_encoding.hpp"
#include "brinvalk/core/url/url_error.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/crawler/listfile.hpp"
#include "brinvalk/service/crawl_names.hpp"
#include "brinvalk/store/files.hpp"

namespace brinvalk::service::crawls {

namespace fs = std::filesystem;

std::vector<CrawlFileEntry> crawl_file_entries(const fs::path& folder) {
  std::vector<CrawlFileEntry> files;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return {};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const auto& path = it->path();
    // extension() is empty for ".brinvalk" itself, a hidden file.
    if (path.extension() != ".brinvalk") continue;
    // The entry's own time: a link is ordered by when it was made, and the
    // peek that follows opens what it points to.
    auto t = fsutil::own_modified_time(path);
    if (!t) continue;
    // A crawl open in a running program keeps its latest writes (accepted
    // findings, say) in its write-ahead log until it is closed. An empty log
    // holds none: a reader leaves one behind, and reading an old crawl would
    // make it the newest.
    auto wal = path;
    wal += "-wal";
    std::error_code size_ec;
    if (auto w = fsutil::own_modified_time(wal); w && *t < *w && fs::file_size(wal, size_ec) > 0 && !size_ec) t = w;
    files.push_back({*t, path});
  }
  return files;
}

void sort_files_newest_first(std::vector<CrawlFileEntry>& files) {
  std::stable_sort(files.begin(), files.end(),
                   [](const CrawlFileEntry& a, const CrawlFileEntry& b) { return a.mtime > b.mtime; });
}

void drop_blank_urls(std::vector<std::string>& urls) {
  std::erase_if(urls, [](const std::string& s) { return core::trim_unicode_ws(s).empty(); });
}

void drop_blank_urls(core::StartUrls& urls) {
  // Shared with other copies of the configuration: changed only when there is a blank.
  if (std::any_of(urls.begin(), urls.end(), [](const std::string& s) { return core::trim_unicode_ws(s).empty(); }))
    drop_blank_urls(urls.edit());
}

Status check_start_urls(const std::vector<std::string>& urls) {
  for (const auto& text : urls) {
    auto url = core::Url::parse(text);
    if (!url)
      return unexpected(ServiceError::invalid_input(fmt::format(
          "'{}' is not a URL ({}): a start URL is an address such as https://example.com/", text,
          core::url_error_message(url.error()))));
    if (url->scheme() != "http" && url->scheme() != "https")
      return unexpected(ServiceError::invalid_input(
          fmt::format("'{}' cannot be crawled: its scheme is {}, and only http and https URLs can be", text,
                      url->scheme())));
    if (!url->has_host() || url->hostname().empty())
      return unexpected(ServiceError::invalid_input(fmt::format("'{}' names no host to crawl", text)));
  }
  return {};
}

Status check_list_urls(const std::vector<std::string>& urls) {
  std::optional<Status> first;
  for (const auto& text : urls) {
    auto ok = check_start_urls({text});
    if (ok) return ok;
    if (!first) first = std::move(ok);
  }
  return first ? std::move(*first) : Status{};
}

Status take_start_url_credentials(core::CrawlConfig& config) {
  // A list may hold millions of URLs: only those with an "@" are parsed.
  auto has_credentials = [](const std::string& text) {
    if (text.find('@') == std::string::npos) return false;
    auto url = core::Url::parse(core::trim_unicode_ws(text));
    return url && url->has_credentials();
  };
  if (std::none_of(config.start_urls.begin(), config.start_urls.end(), has_credentials)) return {};
  std::optional<core::HttpAuth> taken;
  for (auto& text : config.start_urls.edit()) {
    if (!has_credentials(text)) continue;
    auto url = core::Url::parse(core::trim_unicode_ws(text));
    core::HttpAuth auth{core::percent_decode(url->username()), core::percent_decode(url->password())};
    url->set_username("");
    url->set_password("");
    text = std::move(*url).into_href();
    if (taken && *taken != auth)
      return unexpected(ServiceError::invalid_input(fmt::format(
          "the start URLs carry different user names or passwords ('{}' among them): a crawl logs in with one "
          "set of credentials",
          text)));
    taken = std::move(auth);
  }
  if (!config.auth) {
    config.auth = std::move(*taken);
    return {};
  }
  const auto* own = std::get_if<core::HttpAuth>(&*config.auth);
  if (own && *own == *taken) return {};
  return unexpected(ServiceError::invalid_input(
      "a start URL carries a user name and password while the configuration has authentication of its own: keep "
      "one of them"));
}

void retain_issue_rules(std::vector<store::AcceptedFinding>& findings) {
  std::erase_if(findings, [](const store::AcceptedFinding& f) {
    const auto* def = analysis::find_filter(f.rule);
    return def == nullptr || !def->is_issue;
  });
}

std::vector<store::AcceptedFinding> find_inherited_findings(const core::CrawlConfig& config,
                                                            const fs::path& crawls_folder) {
  auto files = crawl_file_entries(crawls_folder);
  sort_files_newest_first(files);
  for (const auto& f : files) {
    auto peek = store::peek_crawl_config(f.path.string());
    if (!peek) continue;
    if (peek->page_count > 0 && same_crawl_target(peek->config, config)) return std::move(peek->accepted);
  }
  return {};
}

Result<std::vector<std::string>> read_list_file_task(const fs::path& path, std::size_t max_url_length) {
  std::error_code ec;
  if (!fs::exists(path, ec) && !ec) return unexpected(ServiceError::not_found(fmt::format("{} does not exist", path.string())));
  auto urls = crawler::listfile::read_url_list_file(path, max_url_length);
  if (!urls) {
    auto e = error::from_store_error(urls.error());
    e.message = core::display_reading(urls.error(), core::lossy_utf8(path.native()));
    return unexpected(std::move(e));
  }
  if (urls->empty()) return unexpected(ServiceError::invalid_input("the list file contains no URLs"));
  return std::move(*urls);
}

Result<std::shared_ptr<store::CrawlStore>> create_crawl_file_task(const fs::path& path,
                                                                  const core::CrawlConfig& config,
                                                                  const std::vector<store::AcceptedFinding>& findings) {
  std::error_code ec;
  const auto folder = path.has_parent_path() ? path.parent_path() : fs::current_path();
  fs::create_directories(folder, ec);
  if (ec) return unexpected(error::cannot_create(folder, ec));
  auto created = store::CrawlStore::create(path.string(), config);
  if (!created) return unexpected(error::from_store_error(created.error()));
  if (!findings.empty()) {
    if (auto ok = (*created)->import_accepted_findings(findings); !ok) {
      (void)(*created)->close();
      return unexpected(error::from_store_error(ok.error()));
    }
  }
  return std::move(*created);
}

core::CrawlConfig read_config_task(const OpenCrawlHandle& crawl) { return crawl.store->config(); }

}  // namespace brinvalk::service::crawls
