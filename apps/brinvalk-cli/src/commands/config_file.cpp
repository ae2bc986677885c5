#include "commands/config_file.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/url_list_file.hpp"

namespace brinvalk::cli {

CliResult<core::CrawlConfig> load_crawl_config_file(const std::filesystem::path& path) {
  // Plain reads: a folder or a failing disk is "cannot read", not an empty
  // configuration.
  auto text = core::url_list::read_file_bytes(path);
  if (!text)
    return fail(CliError::from_errno(fmt::format("cannot read {}", path.string()),
                                     text.error().os_error ? text.error().os_error : EIO));
  auto config = core::json::from_text<core::CrawlConfig>(*text);
  if (!config) {
    CliError e = CliError::msg(fmt::format("{} is not a valid crawl configuration", path.string()));
    e.causes.push_back(config.error().display());
    return fail(std::move(e));
  }
  return std::move(*config);
}

}  // namespace brinvalk::cli
