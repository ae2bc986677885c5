#pragma once
// Blocking steps of starting a crawl, run on the blocking pool.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/file_time.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/store/accepted/accepted.hpp"
#include "brinvalk/store/crawl_store.hpp"

namespace brinvalk::service::crawls {

// A crawl file of a folder with its modification time.
struct CrawlFileEntry {
  FileTime mtime;
  std::filesystem::path path;
};
// The entries whose name ends in ".brinvalk" after at least one character
// (folders and symbolic links too) with their own modification time; an
// entry whose time does not read is left out, an unreadable folder gives none.
std::vector<CrawlFileEntry> crawl_file_entries(const std::filesystem::path& folder);
// Newest first; equal times keep their order.
void sort_files_newest_first(std::vector<CrawlFileEntry>& files);

// Start URLs that are not empty or white space only, unchanged.
void drop_blank_urls(std::vector<std::string>& urls);
void drop_blank_urls(core::StartUrls& urls);
// Every start URL must be an absolute http or https URL with a host; the
// first that is not fails with why (InvalidInput), before any file is made.
Status check_start_urls(const std::vector<std::string>& urls);
// The same check for a list-mode crawl: a list (often a file of thousands of
// URLs from another tool) is refused only when none of its URLs can be
// crawled, with why the first one cannot; the crawl warns about each bad one
// and crawls the others.
Status check_list_urls(const std::vector<std::string>& urls);
// A start URL written with "user:password@" before its host: the crawl logs
// in with those as its HTTP credentials, and the URL is kept without them, so
// that no page URL, list, export or crawl file shows the password. Fails
// (InvalidInput) when start URLs carry different credentials, or credentials
// other than the configuration's own authentication.
Status take_start_url_credentials(core::CrawlConfig& config);
// Accepted findings whose rule is an issue of the catalogue.
void retain_issue_rules(std::vector<store::AcceptedFinding>& findings);

// The accepted findings of the newest earlier crawl in the folder that holds
// pages and crawls the same target; empty when there is none. Never fails:
// unreadable folders, entries and files are passed over.
std::vector<store::AcceptedFinding> find_inherited_findings(const core::CrawlConfig& config,
                                                            const std::filesystem::path& crawls_folder);
// The URLs of a list file. A missing file is "<path> does not exist" (not
// found), a reader's error names the file, and a file without URLs is refused.
Result<std::vector<std::string>> read_list_file_task(const std::filesystem::path& path, std::size_t max_url_length);
// Creates the folders, the crawl file and its accepted findings.
Result<std::shared_ptr<store::CrawlStore>> create_crawl_file_task(const std::filesystem::path& path,
                                                                  const core::CrawlConfig& config,
                                                                  const std::vector<store::AcceptedFinding>& findings);
core::CrawlConfig read_config_task(const OpenCrawlHandle& crawl);

}  // namespace brinvalk::service::crawls
