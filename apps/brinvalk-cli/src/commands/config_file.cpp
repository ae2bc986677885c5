#include "commands/config_file.hpp"

#include <cerrno>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "brinvalk/core/json/json.hpp"

namespace brinvalk::cli {

CliResult<core::CrawlConfig> load_crawl_config_file(const std::filesystem::path& path) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  if (!in || in.bad()) {
    int err = errno ? errno : EIO;
    return fail(CliError::from_errno(fmt::format("cannot read {}", path.string()), err));
  }
  auto config = core::json::from_text<core::CrawlConfig>(text.str());
  if (!config) {
    CliError e = CliError::msg(fmt::format("{} is not a valid crawl configuration", path.string()));
    e.causes.push_back(config.error().display());
    return fail(std::move(e));
  }
  return std::move(*config);
}

}  // namespace brinvalk::cli
