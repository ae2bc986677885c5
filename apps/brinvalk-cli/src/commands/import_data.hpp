#pragma once
// The data import of `import-data` and of the crawl command's --import-data.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/service/data_import.hpp"
#include "cli/records.hpp"

namespace brinvalk::cli::import {

// "source            gsc" … : eight lines, nine with a priority column.
std::vector<std::string> import_result_lines(const service::import::ImportResult& result);

// The result as a JSON document, naming the file as given: the service keeps
// the name as text with bad bytes replaced, and a name that is not UTF-8
// cannot be printed (the error of the path writer).
core::json::Result<core::json::Value> import_result_value(const service::import::ImportResult& result,
                                                          const std::filesystem::path& file);

// The crawl command's --import-data after the crawl and its analysis: the
// source named by --import-name (trimmed) or the file's stem, the column
// options unchanged. Without --import-data there is nothing to import.
boost::asio::awaitable<std::optional<service::Result<service::import::ImportResult>>> import_after_crawl(
    std::shared_ptr<service::Service> service, std::string crawl_id, const CrawlArgs& args);

}  // namespace brinvalk::cli::import
