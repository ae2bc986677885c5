#pragma once
// The options of one site-mirror job (wget's options in snake case, plus a
// few of the mirror's own), with their defaults and JSON form.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/core/json/enums.hpp"

namespace brinvalk::core {

// Which characters local file names may hold.
enum class RestrictFileNames : std::uint8_t { Auto, Unix, Windows, NoControl, Ascii, Lowercase, Uppercase };

struct MirrorOptions {
  std::vector<std::string> urls;
  std::filesystem::path directory_prefix = ".";
  bool recursive = false;
  std::optional<std::uint32_t> level;  // 0: no depth limit; none: the engine's default depth
  bool mirror = false;
  bool page_requisites = false;
  bool convert_links = false;
  bool backup_converted = false;
  bool adjust_extension = false;
  bool no_parent = false;
  bool relative_only = false;
  bool use_sitemaps = false;
  bool span_hosts = false;
  std::vector<std::string> domains;
  std::vector<std::string> exclude_domains;
  std::vector<std::string> accept;
  std::vector<std::string> reject;
  std::optional<std::string> accept_regex;
  std::optional<std::string> reject_regex;
  std::vector<std::string> include_directories;
  std::vector<std::string> exclude_directories;
  bool ignore_case = false;
  std::vector<std::string> follow_tags;
  std::vector<std::string> ignore_tags;
  bool no_host_directories = false;
  bool no_directories = false;
  std::uint32_t cut_dirs = 0;
  RestrictFileNames restrict_file_names = RestrictFileNames::Auto;
  std::string default_page = "index.html";
  std::size_t max_name_length = 200;
  double wait = 0.0;  // seconds; must stay finite
  bool random_wait = false;
  double waitretry = 10.0;       // seconds; must stay finite
  std::uint64_t limit_rate = 0;  // bytes per second; 0: no limit
  std::uint64_t quota = 0;       // bytes; 0: no limit
  std::uint32_t tries = 20;      // 0: keep trying
  double timeout = 30.0;         // seconds, 0: wait forever; must stay finite
  std::string user_agent;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> referer;
  std::optional<std::filesystem::path> load_cookies;
  bool no_cookies = false;
  std::optional<std::string> http_user;
  std::optional<std::string> http_password;
  std::optional<std::string> proxy;
  bool no_proxy = false;
  bool no_check_certificate = false;
  bool robots = true;
  bool follow_redirects = true;
  std::uint32_t max_redirects = 20;
  bool save_headers = false;
  bool content_on_error = false;
  std::uint64_t max_file_size = 0;  // 0: no limit
  std::size_t concurrency = 1;
  bool use_server_timestamps = true;
  bool timestamping = false;
  bool continue_download = false;
  bool no_clobber = false;
  bool ignore_state = false;
  bool use_renderer = false;

  bool operator==(const MirrorOptions&) const = default;
};

// "Brinvalk-Mirror/<version>"
std::string default_mirror_user_agent();

// The options every mirror job starts from, and from which stored options
// take every key they lack.
MirrorOptions default_mirror_options();

}  // namespace brinvalk::core

BRINVALK_JSON_ENUM(brinvalk::core::RestrictFileNames, "RestrictFileNames", "auto", "unix", "windows", "nocontrol",
                   "ascii", "lowercase", "uppercase")
BRINVALK_JSON_RECORD(brinvalk::core::MirrorOptions)
