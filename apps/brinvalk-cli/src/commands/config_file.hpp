#pragma once
// A crawl configuration file named on the command line.
#include <filesystem>

#include "brinvalk/core/config/crawl_config.hpp"
#include "util/error.hpp"

namespace brinvalk::cli {

// "cannot read <path>" or "<path> is not a valid crawl configuration", each
// with the underlying error as its cause.
CliResult<core::CrawlConfig> load_crawl_config_file(const std::filesystem::path& path);

// Fails when a secret of `config`, read from `path`, still holds the mask
// that shown configurations carry in its place: used as it stands, the crawl
// would log in with the mask.
CliStatus check_no_masked_secrets(const core::CrawlConfig& config, const std::filesystem::path& path);

}  // namespace brinvalk::cli
