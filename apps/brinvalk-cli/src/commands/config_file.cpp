#include "commands/config_file.hpp"

#include <fmt/format.h>

#include "brinvalk/core/config/secrets.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/url_list_file.hpp"
#include "util/output.hpp"

namespace brinvalk::cli {

CliResult<core::CrawlConfig> load_crawl_config_file(const std::filesystem::path& path) {
  // Plain reads: a folder or a failing disk is "cannot read", not an empty
  // configuration; a device that never ends (/dev/zero) is cut off.
  auto text = core::url_list::read_file_bytes(path, core::url_list::kMaxInputFileBytes);
  if (!text) {
    const std::string what = fmt::format("cannot read {}", path.string());
    if (text.error().os_error) return fail(CliError::from_errno(what, text.error().os_error));
    CliError e = CliError::msg(what);
    e.causes.push_back(text.error().message + ", more than any crawl configuration holds");
    return fail(std::move(e));
  }
  auto config = core::json::from_text<core::CrawlConfig>(*text);
  if (!config) {
    CliError e = CliError::msg(fmt::format("{} is not a valid crawl configuration", path.string()));
    e.causes.push_back(config.error().display());
    return fail(std::move(e));
  }
  // Keys of other versions are read past; a mistyped one ("maxurls") would
  // quietly leave its setting at the default.
  auto doc = core::json::parse(*text);
  auto known = core::json::to_value(core::default_crawl_config());
  if (doc && doc->is_object() && known)
    for (const auto& [key, value] : doc->as_object())
      if (!known->find(key))
        write_stderr(fmt::format("warning: {}: unknown key '{}' ignored (no crawl setting has that name)\n",
                                 path.string(), key));
  return std::move(*config);
}

CliStatus check_no_masked_secrets(const core::CrawlConfig& config, const std::filesystem::path& path) {
  auto left = core::masked_secret_left(config);
  if (!left) return {};
  return fail_msg(fmt::format("{} holds {} in place of {} (shown configurations mask their secrets): write the real "
                              "value there",
                              path.string(), core::kSecretMask, *left));
}

}  // namespace brinvalk::cli
