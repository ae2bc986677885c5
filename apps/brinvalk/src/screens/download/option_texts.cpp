/*
 * Holds the fixed table of option records and cuts it into the seven groups of the form. A group
 * owns no records; it is a span over neighbouring entries, so the order of the table and the start
 * and count of each slice must agree. Labels, hints, tips, titles and summaries are built as
 * translation keys and looked up on each call. The lookups at the end search by id for a record
 * and by field name for a group.
 */
#include "screens/download/option_texts.hpp"

#include "i18n/translate.hpp"

namespace brinvalk::desktop::screens::download {
namespace {

// Joins the stem, field and part: "recursive" and ".label" give "download.opt.recursive.label". It
// appends in steps because a std::string and a std::string_view have no common + operator before
// C++26.
std::string option_key(std::string_view field, std::string_view part) {
  std::string key = "download.opt.";
  key += field;
  key += part;
  return key;
}

}  // namespace

std::string DownloadOptionText::label() const { return i18n::translate_key(option_key(field, ".label")); }
std::string DownloadOptionText::hint() const { return i18n::translate_key(option_key(field, ".hint")); }
std::string DownloadOptionText::tip() const { return i18n::translate_key(option_key(field, ".tip")); }

// Position matters here, as the groups below pick their members by index. A record added in the
// middle shifts every later slice and needs a larger kOptionTextCount; with too few entries the
// array would end in empty records, with too many it does not compile.
const std::array<DownloadOptionText, kOptionTextCount> kOptionTexts{{
    {"URLS", "urls"},
    {"DIRECTORY_PREFIX", "directory_prefix"},
    // what
    {"RECURSIVE", "recursive"},
    {"LEVEL", "level"},
    {"MIRROR", "mirror"},
    {"PAGE_REQUISITES", "page_requisites"},
    {"USE_SITEMAPS", "use_sitemaps"},
    {"FOLLOW_TAGS", "follow_tags"},
    {"IGNORE_TAGS", "ignore_tags"},
    {"RELATIVE_ONLY", "relative_only"},
    // where
    {"NO_PARENT", "no_parent"},
    {"SPAN_HOSTS", "span_hosts"},
    {"DOMAINS", "domains"},
    {"EXCLUDE_DOMAINS", "exclude_domains"},
    {"INCLUDE_DIRECTORIES", "include_directories"},
    {"EXCLUDE_DIRECTORIES", "exclude_directories"},
    {"ACCEPT", "accept"},
    {"REJECT", "reject"},
    {"ACCEPT_REGEX", "accept_regex"},
    {"REJECT_REGEX", "reject_regex"},
    {"IGNORE_CASE", "ignore_case"},
    {"MAX_FILE_SIZE", "max_file_size"},
    // saving
    {"CONVERT_LINKS", "convert_links"},
    {"BACKUP_CONVERTED", "backup_converted"},
    {"ADJUST_EXTENSION", "adjust_extension"},
    {"RESTRICT_FILE_NAMES", "restrict_file_names"},
    {"NO_HOST_DIRECTORIES", "no_host_directories"},
    {"NO_DIRECTORIES", "no_directories"},
    {"CUT_DIRS", "cut_dirs"},
    {"DEFAULT_PAGE", "default_page"},
    {"MAX_NAME_LENGTH", "max_name_length"},
    {"SAVE_HEADERS", "save_headers"},
    {"CONTENT_ON_ERROR", "content_on_error"},
    // gentle
    {"WAIT", "wait"},
    {"RANDOM_WAIT", "random_wait"},
    {"WAITRETRY", "waitretry"},
    {"LIMIT_RATE", "limit_rate"},
    {"CONCURRENCY", "concurrency"},
    {"TRIES", "tries"},
    {"TIMEOUT", "timeout"},
    {"ROBOTS", "robots"},
    {"FOLLOW_REDIRECTS", "follow_redirects"},
    {"MAX_REDIRECTS", "max_redirects"},
    // identity
    {"USER_AGENT", "user_agent"},
    {"HEADERS", "headers"},
    {"REFERER", "referer"},
    {"LOAD_COOKIES", "load_cookies"},
    {"NO_COOKIES", "no_cookies"},
    {"HTTP_USER", "http_user"},
    {"HTTP_PASSWORD", "http_password"},
    {"PROXY", "proxy"},
    {"NO_PROXY", "no_proxy"},
    {"NO_CHECK_CERTIFICATE", "no_check_certificate"},
    // updating
    {"TIMESTAMPING", "timestamping"},
    {"USE_SERVER_TIMESTAMPS", "use_server_timestamps"},
    {"CONTINUE_DOWNLOAD", "continue_download"},
    {"NO_CLOBBER", "no_clobber"},
    {"QUOTA", "quota"},
    {"IGNORE_STATE", "ignore_state"},
    // rendering
    {"USE_RENDERER", "use_renderer"},
}};

namespace {
// subspan does not check its range, so first + count must stay within the 60 records.
std::span<const DownloadOptionText> members(std::size_t first, std::size_t count) {
  return std::span<const DownloadOptionText>(kOptionTexts).subspan(first, count);
}
}  // namespace

// Each start is the previous start plus its count: 2 + 8 = 10, 10 + 12 = 22, and so on to 59 + 1 =
// 60. Starting at 2 leaves out the addresses and the folder, which belong to no group.
const std::array<OptionGroup, kGroupCount> kOptionGroups{{
    {"what", members(2, 8)},
    {"where", members(10, 12)},
    {"saving", members(22, 11)},
    {"gentle", members(33, 10)},
    {"identity", members(43, 10)},
    {"updating", members(53, 6)},
    {"rendering", members(59, 1)},
}};

std::string OptionGroup::title() const { return i18n::translate_key("download.group." + std::string(name) + ".title"); }
std::string OptionGroup::summary() const {
  return i18n::translate_key("download.group." + std::string(name) + ".summary");
}

// Matches the upper-case id exactly, not the field name. The pointer leads into the static table,
// so it stays valid and must not be freed.
const DownloadOptionText* option_text(std::string_view id) {
  for (const auto& t : kOptionTexts)
    if (t.id == id) return &t;
  return nullptr;
}

// Returns the position in kOptionGroups: "wait" is record 33, the first of the fourth slice, and
// gives 3.
std::optional<std::size_t> option_group_of(std::string_view field) {
  for (std::size_t g = 0; g < kOptionGroups.size(); ++g)
    for (const auto& m : kOptionGroups[g].members)
      if (m.field == field) return g;
  return std::nullopt;
}

}  // namespace brinvalk::desktop::screens::download
