/*
 * Resolves crawl profiles by name, either from four built-in presets or from one JSON file per
 * profile in the profiles folder of the data directory. A name is first trimmed and lower-cased to
 * look for a preset, so loading a preset does not touch the disk; otherwise it is validated and
 * turned into a path. Saving refuses preset names, listing puts the user's profiles before the
 * presets, and deleting also clears the default profile setting when it names the deleted one. The
 * settings lock covers that setting, not the profile files.
 */
#include "brinvalk/service/profiles.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <shared_mutex>

#include <fmt/format.h>

#include "../fs_util.hpp"
#include "../unicode_text.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/service/crawl_runs.hpp"
#include "brinvalk/service/service.hpp"
#include "brinvalk/service/settings_store.hpp"

namespace brinvalk::service::settings {

namespace fs = std::filesystem;

namespace {

// Counted in code points, not bytes, so 80 accented letters pass although they take more than 80
// bytes.
constexpr std::size_t kMaxNameChars = 80;
constexpr std::string_view kNameRule =
    "profile names may contain letters, digits, spaces and _ - . ( ) (max 80 characters, no leading dot)";

enum class Builtin { QuickAudit, JavaScriptHeavy, ECommerce, LargeSite };

// Ignores case and surrounding blanks: " QUICK Audit " becomes "quick audit" and finds its preset.
// The literals must stay lower case and in step with builtin_profile_names, or a listed preset
// could not be loaded.
std::optional<Builtin> builtin_kind(std::string_view name) {
  auto key = text::lowercase(core::trim_unicode_ws(name));
  if (key == "quick audit") return Builtin::QuickAudit;
  if (key == "javascript-heavy site") return Builtin::JavaScriptHeavy;
  if (key == "e-commerce") return Builtin::ECommerce;
  if (key == "large site") return Builtin::LargeSite;
  return std::nullopt;
}

std::string trimmed(std::string_view name) { return std::string(core::trim_unicode_ws(name)); }

fs::path profiles_dir(const Service& service) { return service.data_dir() / "profiles"; }

// Returns a copy, so the shared lock is released before the caller goes on. delete_profile relies
// on this: update_settings locks settings_mu itself and would deadlock if the lock were still
// held.
std::optional<std::string> default_profile(const Service& service) {
  std::shared_lock lock(service.settings_mu);
  return service.settings.default_profile;
}

ServiceError does_not_exist(std::string_view name) {
  return ServiceError::not_found(fmt::format("profile '{}' does not exist", name));
}

}  // namespace

// A preset starts from the default configuration and overrides some fields; a field not set in its
// case follows the defaults when they change.
std::optional<core::CrawlConfig> builtin_profile(std::string_view name) {
  auto kind = builtin_kind(name);
  if (!kind) return std::nullopt;
  auto c = core::default_crawl_config();
  switch (*kind) {
    case Builtin::QuickAudit:
      c.max_urls = 500;
      c.max_depth = 3;
      c.crawl_media = false;
      c.store_html = true;
      c.measure_performance = false;
      break;
    case Builtin::JavaScriptHeavy:
      c.render = core::RenderMode::JavaScript;
      c.timeout_secs = 60;
      c.store_html = true;
      c.measure_performance = true;
      c.performance_profile = core::PerformanceProfile::Desktop;
      break;
    case Builtin::ECommerce:
      // Assigning a new UrlRewrite drops any rewriting the defaults carry before the parameter
      // list is set.
      c.url_rewrite = core::UrlRewrite{};
      c.url_rewrite.remove_parameters = {"utm_source", "utm_medium", "utm_campaign", "utm_term",
                                         "utm_content", "gclid",      "fbclid"};
      c.crawl_canonicals = true;
      c.crawl_pagination = true;
      c.crawl_hreflang = true;
      c.crawl_sitemaps = true;
      c.store_html = true;
      break;
    case Builtin::LargeSite:
      c.max_rps = 30.0;
      c.threads = 8;
      c.crawl_images = false;
      c.crawl_css = false;
      c.crawl_js = false;
      c.crawl_media = false;
      c.crawl_sitemaps = true;
      c.store_html = false;
      c.measure_performance = false;
      break;
  }
  return c;
}

bool is_builtin_profile(std::string_view name) { return builtin_kind(name).has_value(); }

const std::vector<std::string>& builtin_profile_names() {
  static const std::vector<std::string> names = {"Quick audit", "JavaScript-heavy site", "E-commerce", "Large site"};
  return names;
}

// Returns the trimmed name, so callers must use the result and not what was typed: " Draft 1 "
// comes back as "Draft 1". With no slash among the allowed characters and no leading dot, the name
// stays a single entry in the profiles folder, and ".." is refused.
Result<std::string> validate_profile_name(std::string_view name) {
  auto t = core::trim_unicode_ws(name);
  auto refuse = [] { return unexpected(ServiceError::invalid_input(std::string(kNameRule))); };
  if (t.empty() || t.front() == '.' || text::count_code_points(t) > kMaxNameChars) return refuse();
  for (std::size_t i = 0; i < t.size();) {
    // utf8_next moves i past the whole character, which is why the loop header has no increment.
    char32_t c = core::utf8_next(t, i);
    bool ok = text::is_alphanumeric(c) || c == U' ' || c == U'_' || c == U'-' || c == U'.' || c == U'(' || c == U')';
    if (!ok) return refuse();
  }
  return std::string(t);
}

Result<fs::path> profile_path(const Service& service, std::string_view name) {
  auto valid = validate_profile_name(name);
  if (!valid) return unexpected(valid.error());
  // The extension is appended as text because names may contain dots: "v1.2" gives "v1.2.json",
  // where replace_extension would give "v1.json".
  return profiles_dir(service) / (*valid + ".json");
}

Result<core::CrawlConfig> load_profile(const Service& service, std::string_view name) {
  // The preset wins even when a file of the same name lies in the folder.
  if (auto builtin = builtin_profile(name)) return std::move(*builtin);
  auto path = profile_path(service, name);
  if (!path) return unexpected(path.error());
  auto text = fsutil::read_file(*path);
  if (!text) {
    // A missing file is reported as an unknown profile; other read errors keep their cause and
    // gain the path.
    if (text.error() == std::errc::no_such_file_or_directory) return unexpected(does_not_exist(name));
    auto e = error::from_io_error(text.error());
    e.message = fmt::format("cannot read {}: {}", core::lossy_utf8(path->native()), e.message);
    return unexpected(std::move(e));
  }
  auto config = core::json::from_text<core::CrawlConfig>(*text);
  if (!config) {
    // The reader's text says where, not in which profile.
    auto e = error::from_json_error(config.error());
    e.message += fmt::format(" (in {})", core::lossy_utf8(path->native()));
    return unexpected(std::move(e));
  }
  return std::move(*config);
}

// Saving under an existing user name replaces that profile. The profiles folder need not exist
// yet, since write_file_atomic creates it.
Status save_profile(const Service& service, std::string_view name, const core::CrawlConfig& config) {
  if (is_builtin_profile(name)) {
    return unexpected(ServiceError::invalid_input(
        fmt::format("'{}' is a built-in profile: save it under another name", trimmed(name))));
  }
  auto path = profile_path(service, name);
  if (!path) return unexpected(path.error());
  // Checked before anything is written, so a refused configuration leaves an existing profile as
  // it was.
  if (auto ok = crawls::check_saved_config(config); !ok) return ok;
  auto text = core::json::to_pretty(config);
  if (!text) return unexpected(error::from_json_error(text.error()));
  // Profiles can hold credentials (authentication, proxy, headers).
  return write_file_atomic(*path, *text, true);
}

Result<std::vector<ProfileInfo>> list_profiles(const Service& service) {
  auto def = default_profile(service);
  std::vector<ProfileInfo> user;
  std::error_code ec;
  fs::directory_iterator it(profiles_dir(service), ec);
  if (ec) return unexpected(error::from_io_error(ec));
  // A failing increment sets ec and leaves the iterator at the end, so the loop stops and the
  // check after it reports an error instead of a shortened list.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const auto& path = it->path();
    if (path.extension() != ".json") continue;
    auto stem = path.stem().native();
    // A file named like a preset is left out: load_profile would return the preset for it, and the
    // name would be listed twice.
    if (!core::is_valid_utf8(stem) || is_builtin_profile(stem)) continue;
    ProfileInfo info;
    info.name = stem;
    if (auto t = fsutil::modified_time(path)) info.modified = t->to_datetime();
    info.is_default = def && *def == stem;
    user.push_back(std::move(info));
  }
  if (ec) return unexpected(error::from_io_error(ec));
  std::vector<std::pair<std::string, ProfileInfo>> keyed;
  keyed.reserve(user.size());
  // std::move is only a cast here; the lower-cased key is complete before the pair's constructor
  // empties p.
  for (auto& p : user) keyed.emplace_back(text::lowercase(p.name), std::move(p));
  // Sorting on the key puts "alpha" before "Beta", which a plain byte comparison would reverse.
  // Names that differ only in case keep the folder's order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ProfileInfo> out;
  for (auto& [key, info] : keyed) out.push_back(std::move(info));
  // Filled by position: name, modified, is_default, builtin. A preset has no file and so no
  // modification time.
  for (const auto& name : builtin_profile_names()) out.push_back({name, std::nullopt, def && *def == name, true});
  return out;
}

Status delete_profile(Service& service, std::string_view name) {
  if (is_builtin_profile(name)) {
    auto path = profile_path(service, name);
    if (!path) return unexpected(path.error());
    std::error_code ec;
    // A file with a preset's name can get here by other means than save_profile. Such a file may
    // be deleted; the preset itself remains.
    if (!fs::is_regular_file(*path, ec)) {
      return unexpected(ServiceError::invalid_input(
          fmt::format("'{}' is a built-in profile and cannot be deleted", trimmed(name))));
    }
  }
  auto path = profile_path(service, name);
  if (!path) return unexpected(path.error());
  if (::unlink(path->c_str()) != 0) {
    if (errno == ENOENT) return unexpected(does_not_exist(name));
    return unexpected(error::from_errno(errno));
  }
  // The file went under the trimmed name: a default naming it goes too, however
  // the name was typed here.
  const auto def = default_profile(service);
  if (def && (*def == name || *def == trimmed(name))) {
    // The file is already gone at this point, so an error from the update does not mean the
    // profile was kept.
    auto cleared = update_settings(service, [](core::Settings& s) { s.default_profile.reset(); });
    if (!cleared) return unexpected(cleared.error());
  }
  return {};
}

}  // namespace brinvalk::service::settings

using brinvalk::core::json::field;
using brinvalk::service::settings::ProfileInfo;

// The quoted names are the JSON keys, so changing one changes what readers of the output see.
BRINVALK_JSON_DESCRIBE(ProfileInfo) {
  using T = ProfileInfo;
  return brinvalk::core::json::record<T>("ProfileInfo", {
                                                             field<&T::name>("name"),
                                                             field<&T::modified>("modified"),
                                                             field<&T::is_default>("is_default"),
                                                             field<&T::builtin>("builtin"),
                                                         });
}
