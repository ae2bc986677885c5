#pragma once
// Crawl profiles: named crawl configurations. Four are built in; the user's
// live as <data dir>/profiles/<name>.json (mode 0600).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/json/record.hpp"
#include "brinvalk/core/time.hpp"
#include "brinvalk/service/error.hpp"

namespace brinvalk::service {
class Service;
}

namespace brinvalk::service::settings {

struct ProfileInfo {
  std::string name;
  std::optional<core::DateTime> modified;  // none for built-in profiles
  bool is_default = false;
  bool builtin = false;
  bool operator==(const ProfileInfo&) const = default;
};

// The built-in profile the name means (trimmed, any letter case), built afresh.
std::optional<core::CrawlConfig> builtin_profile(std::string_view name);
bool is_builtin_profile(std::string_view name);
// The display names, in list order.
const std::vector<std::string>& builtin_profile_names();

// The trimmed name, or "profile names may contain letters, digits, spaces
// and _ - . ( ) (max 80 characters, no leading dot)".
Result<std::string> validate_profile_name(std::string_view name);

Result<std::filesystem::path> profile_path(const Service& service, std::string_view name);
Result<core::CrawlConfig> load_profile(const Service& service, std::string_view name);
Status save_profile(const Service& service, std::string_view name, const core::CrawlConfig& config);
// The user's profiles sorted by lower-cased name, then the built-in ones.
Result<std::vector<ProfileInfo>> list_profiles(const Service& service);
Status delete_profile(Service& service, std::string_view name);

}  // namespace brinvalk::service::settings

BRINVALK_JSON_RECORD(brinvalk::service::settings::ProfileInfo)
