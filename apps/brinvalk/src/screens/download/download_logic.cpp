/*
 * Holds the rules behind the download screen: presets, size and number texts, warnings, error
 * messages and a plain-language summary of an option set. A preset is a table row that one
 * function writes into the options and another compares with them, so the screen can tell which
 * preset is in force. Sizes are plain byte counts in the options, and the parse and format
 * functions translate between them and a number with a unit. Warnings and summary are derived from
 * the options alone and returned as lists in a fixed order. Apart from constant tables there is no
 * shared state.
 */
#include "screens/download/download_logic.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "brinvalk/core/text.hpp"
#include "i18n/translate.hpp"
#include "labels/numbers.hpp"
#include "labels/screen_lists.hpp"
#include "labels/user_folders.hpp"

namespace brinvalk::desktop::screens::download {
namespace {

// Indexed by the preset's value, in the same order as kPresets; the names become parts of
// translation keys, such as "download.preset.one_page.title".
constexpr std::array<std::string_view, kPresetCount> kPresetNames{"offline_copy", "one_page", "file_types", "update"};

std::vector<std::string> file_type_endings() { return {kFileTypeEndings.begin(), kFileTypeEndings.end()}; }

// The twelve fields every preset fixes.
struct PresetFields {
  bool recursive;
  // Unset and 0 differ: 0 is no limit, while unset leaves the depth to the mirror switch, as in
  // depth_unlimited.
  std::optional<std::uint32_t> level;
  bool mirror, page_requisites, convert_links, adjust_extension, no_parent;
  bool file_types;  // accept is FILE_TYPE_ENDINGS, else empty
  bool timestamping, continue_download;
  double wait;
  bool random_wait;
};

// Values are positional, in the field order of PresetFields. No two rows are equal, so at most one
// preset can match an option set; the first and the last differ only in continue_download and the
// wait (1.0 against 0.5).
constexpr std::array<PresetFields, kPresetCount> kPresets{{
    {true, 0u, true, true, true, true, true, false, true, false, 1.0, true},
    {false, std::nullopt, false, true, true, true, true, false, false, false, 0.0, false},
    {true, 3u, false, false, false, false, true, true, false, false, 0.5, true},
    {true, 0u, true, true, true, true, true, false, true, true, 0.5, true},
}};

bool matches(const MirrorOptions& o, const PresetFields& p) {
  // The endings are compared in order: the same list rearranged, or with one ending added, no
  // longer counts as the preset.
  const bool accept_ok =
      p.file_types ? std::equal(o.accept.begin(), o.accept.end(), kFileTypeEndings.begin(), kFileTypeEndings.end())
                   : o.accept.empty();
  // Comparing `wait` exactly works because 0, 0.5 and 1 have exact binary forms. Options outside
  // these fields, such as the addresses or the folder, do not affect the match.
  return o.recursive == p.recursive && o.level == p.level && o.mirror == p.mirror &&
         o.page_requisites == p.page_requisites && o.convert_links == p.convert_links &&
         o.adjust_extension == p.adjust_extension && o.no_parent == p.no_parent && accept_ok &&
         o.timestamping == p.timestamping && o.continue_download == p.continue_download && o.wait == p.wait &&
         o.random_wait == p.random_wait;
}

// Halves away from zero, as std::round does.
double round_half_away(double x) { return std::round(x); }

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) {
    if (!out.empty()) out += ", ";
    out += s;
  }
  return out;
}

// A set level decides by itself, so level 3 is limited even with mirror on. With no level, mirror
// means unlimited and its absence a limited depth.
bool depth_unlimited(const MirrorOptions& o) { return o.level ? *o.level == 0 : o.mirror; }

}  // namespace

std::string preset_title(DownloadPreset preset) {
  return i18n::translate_key("download.preset." + std::string(kPresetNames[std::size_t(preset)]) + ".title");
}

std::string preset_summary(DownloadPreset preset) {
  return i18n::translate_key("download.preset." + std::string(kPresetNames[std::size_t(preset)]) + ".summary");
}

std::size_t preset_group(DownloadPreset preset) {
  switch (preset) {
    case DownloadPreset::FileTypes: return 1;
    case DownloadPreset::Update: return 5;
    default: return 0;
  }
}

// Writes the same fields that matches() compares, so the result is recognised by
// form_matches_preset; a field added to one has to be added to the other. All else in `o` stays as
// passed in.
MirrorOptions apply_download_preset(MirrorOptions o, DownloadPreset preset) {
  const auto& p = kPresets[std::size_t(preset)];
  o.recursive = p.recursive;
  o.level = p.level;
  o.mirror = p.mirror;
  o.page_requisites = p.page_requisites;
  o.convert_links = p.convert_links;
  o.adjust_extension = p.adjust_extension;
  o.no_parent = p.no_parent;
  // Replaces the accept list instead of extending it: endings the user typed are gone after any
  // preset.
  o.accept = p.file_types ? file_type_endings() : std::vector<std::string>{};
  o.timestamping = p.timestamping;
  o.continue_download = p.continue_download;
  o.wait = p.wait;
  o.random_wait = p.random_wait;
  return o;
}

std::optional<DownloadPreset> form_matches_preset(const MirrorOptions& options) {
  for (std::size_t i = 0; i < kPresetCount; ++i)
    if (matches(options, kPresets[i])) return DownloadPreset(i);
  return std::nullopt;
}

// Nullopt means unreadable, while empty text is a valid 0. With a factor of 1048576, "1,5" becomes
// 1.5 and gives 1572864 bytes.
std::optional<std::uint64_t> parse_size_input(std::string_view text, std::uint64_t factor) {
  std::string s(core::trim_unicode_ws(text));
  if (s.empty()) return 0;
  // A comma is a decimal mark here, not a thousands separator: "1,234" reads as 1.234, and
  // "1,234.5" is refused because the parse stops at the second point.
  for (char& c : s)
    if (c == ',') c = '.';
  std::string_view v(s);
  if (v.starts_with('+')) v.remove_prefix(1);
  // from_chars also takes "inf" and "nan": refused below.
  double x = 0;
  // Must consume the whole text, so "50 MB" is refused; the unit arrives through `factor` instead.
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x, std::chars_format::general);
  // One sign at most.
  if (ec != std::errc() || end != v.data() + v.size() || v.empty() || v.front() == '+' ||
      (v.front() == '-' && v.size() != s.size()))
    return std::nullopt;
  // This also catches "inf" and "nan", which from_chars accepts as numbers.
  if (!std::isfinite(x) || x < 0) return std::nullopt;
  const double bytes = round_half_away(x * static_cast<double>(factor));
  // The largest double below 2^64; anything above saturates.
  constexpr double kTop = 18446744073709549568.0;
  // The cast below is undefined for a value that does not fit, so the limit comes first. It also
  // covers a product that overflowed to infinity.
  if (bytes > kTop) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(bytes);
}

// Picks the largest unit that divides the count exactly. With units of 1024 and 1048576 bytes,
// 2097152 gives "2" and index 1, and 2048 gives "2" and index 0. Needs at least one unit, with the
// smallest first and its factor not zero.
std::pair<std::string, std::size_t> format_byte_size(std::uint64_t bytes, std::span<const SizeUnit> units,
                                                     std::size_t default_unit) {
  if (bytes == 0) return {std::string(), default_unit};
  for (std::size_t i = units.size(); i-- > 0;)
    if (units[i].factor != 0 && bytes % units[i].factor == 0) return {std::to_string(bytes / units[i].factor), i};
  // No unit divides evenly, so the first one is used with at most two decimals: 1536 bytes in
  // units of 1024 give "1.5".
  const double v = round_half_away(static_cast<double>(bytes) / static_cast<double>(units[0].factor) * 100.0) / 100.0;
  return {shortest_decimal(v), 0};
}

std::string byte_size_text(std::uint64_t bytes) {
  if (bytes < 1024) return i18n::translate_with_args("download.size.bytes", bytes);
  std::string_view unit = "GB";
  double factor = 1073741824.0;
  if (bytes <= 1048575) unit = "KB", factor = 1024.0;
  else if (bytes <= 1073741823) unit = "MB", factor = 1048576.0;
  const double x = static_cast<double>(bytes) / factor;
  const double whole = round_half_away(x);
  // Drops a decimal that would read ".0": 10240 bytes give "10 KB", while 1536 are 0.5 away from a
  // whole number and keep one decimal.
  if (std::abs(x - whole) < 0.05) return shortest_decimal(whole) + " " + std::string(unit);
  return ui::locale_fixed(x, 1) + " " + std::string(unit);
}

std::vector<std::string> changed_download_options(const MirrorOptions& options) { return changed_options(options); }

std::vector<DownloadWarning> download_warnings(const MirrorOptions& o) {
  std::vector<DownloadWarning> out;
  // Needs all three: links are followed, depth has no limit, and other hosts are allowed. Dropping
  // any one of them bounds the download enough to omit this warning.
  if ((o.recursive || o.mirror) && depth_unlimited(o) && o.span_hosts) out.push_back(DownloadWarning::VeryLarge);
  if (o.no_check_certificate) out.push_back(DownloadWarning::InsecureTls);
  if (!o.robots) out.push_back(DownloadWarning::RobotsOff);
  // Starts at 8 parallel downloads, and any pause above 0 turns it off.
  if (o.concurrency > 7 && o.wait <= 0) out.push_back(DownloadWarning::Hammering);
  return out;
}

std::string_view download_warning_key(DownloadWarning warning) {
  switch (warning) {
    case DownloadWarning::VeryLarge: return "download.warn.very_large";
    case DownloadWarning::InsecureTls: return "download.warn.insecure_tls";
    case DownloadWarning::RobotsOff: return "download.warn.robots_off";
    // The last case leaves the switch so that the function returns a key on every path.
    case DownloadWarning::Hammering: break;
  }
  return "download.warn.hammering";
}

std::string download_warning_short_text(DownloadWarning warning) {
  return i18n::translate_key(std::string(download_warning_key(warning)) + "_short");
}

std::filesystem::path default_download_folder() { return labels::user_download_folder() / "Brinvalk"; }

std::string download_form_error_text(const DownloadFormError& error) {
  using namespace form_error;
  // The final branch takes whichever alternatives are not named above and reads their `text`, so a
  // new error type without that member fails to compile until it gets its own branch.
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, NoUrl>) return i18n::translate_key("download.err.url");
        else if constexpr (std::is_same_v<T, BadUrl>)
          return i18n::translate_key("download.err.url_bad", std::nullopt, {{"url", e.url}});
        else if constexpr (std::is_same_v<T, NoFolder>) return i18n::translate_key("download.err.dir");
        else if constexpr (std::is_same_v<T, Level>)
          return i18n::translate_key("download.err.level", std::nullopt,
                                     {{"label", option_text("LEVEL")->label()},
                                      {"switch", i18n::translate_key("download.screen.no_limit")}});
        else if constexpr (std::is_same_v<T, NotANumber>)
          return i18n::translate_key("download.err.number", std::nullopt, {{"label", e.option->label()}});
        else if constexpr (std::is_same_v<T, NotWhole>)
          return i18n::translate_key("download.err.whole", std::nullopt, {{"label", e.option->label()}});
        else if constexpr (std::is_same_v<T, BadSize>)
          return i18n::translate_key("download.err.size", std::nullopt, {{"label", e.option->label()}});
        else return e.text;
      },
      error);
}

std::vector<std::string> download_glance_summary(const MirrorOptions& o) {
  using i18n::translate_key;
  using i18n::translate_with_args;
  std::vector<std::string> out;
  std::vector<std::string> urls;
  // Blank entries are left out before counting, so they neither trigger the "more addresses"
  // sentence nor raise its number.
  for (const auto& u : o.urls)
    if (!core::trim_unicode_ws(u).empty()) urls.push_back(u);
  // Without an address the other sentences would describe nothing, so this one stands alone.
  if (urls.empty()) return {translate_key("download.glance.no_url")};
  if (urls.size() == 1) out.push_back(translate_key("download.glance.start", std::nullopt, {{"url", urls[0]}}));
  else out.push_back(translate_with_args("download.glance.start_more", urls.size() - 1, {{"first", urls[0]}}));

  const bool follows = o.recursive || o.mirror;
  bool reach_rules = true;
  if (follows) {
    // Empty means unlimited. Level 3 gives 3; an unset level gives 5 without mirror and no limit
    // with it; level 0 gives no limit. This has to agree with depth_unlimited, or warning and
    // summary would contradict each other.
    std::optional<std::uint32_t> limit;
    if (o.level && *o.level != 0) limit = *o.level;
    else if (!o.level && !o.mirror) limit = 5;
    if (limit) out.push_back(translate_with_args("download.glance.follow_depth", *limit));
    else out.push_back(translate_key("download.glance.follow_unlimited"));
    if (o.page_requisites) out.push_back(translate_key("download.glance.requisites"));
  } else if (o.page_requisites) {
    out.push_back(translate_key("download.glance.page_plus"));
  } else {
    out.push_back(translate_key("download.glance.only_address"));
    // A single address with nothing around it never leaves its page, so the sentences about sites
    // and parent folders are skipped.
    reach_rules = false;
  }
  if (reach_rules) {
    if (o.span_hosts) {
      if (!o.domains.empty())
        out.push_back(translate_key("download.glance.other_sites_list", std::nullopt, {{"sites", joined(o.domains)}}));
      else out.push_back(translate_key("download.glance.other_sites_any"));
    } else {
      out.push_back(translate_key("download.glance.same_site"));
    }
    if (follows && o.no_parent) out.push_back(translate_key("download.glance.no_parent"));
  }
  // `arg` is the placeholder name inside the translated sentence and must fit the key; an empty
  // list adds no sentence.
  auto list_sentence = [&](const std::vector<std::string>& list, const char* key, std::string_view arg) {
    if (!list.empty()) out.push_back(translate_key(key, std::nullopt, {{arg, joined(list)}}));
  };
  list_sentence(o.exclude_domains, "download.glance.except_sites", "sites");
  list_sentence(o.include_directories, "download.glance.only_folders", "folders");
  list_sentence(o.exclude_directories, "download.glance.skip_folders", "folders");
  list_sentence(o.accept, "download.glance.only_kinds", "kinds");
  list_sentence(o.reject, "download.glance.skip_kinds", "kinds");
  if (o.accept_regex || o.reject_regex) out.push_back(translate_key("download.glance.patterns"));
  if (o.max_file_size != 0)
    out.push_back(translate_key("download.glance.big_files", std::nullopt, {{"size", byte_size_text(o.max_file_size)}}));
  out.push_back(translate_key("download.glance.save_to", std::nullopt,
                              {{"folder", core::lossy_utf8(o.directory_prefix.native())}}));
  if (o.convert_links) out.push_back(translate_key("download.glance.offline"));
  if (o.no_directories) out.push_back(translate_key("download.glance.flat"));
  if (o.use_renderer) out.push_back(translate_key("download.glance.rendered"));
  // The wait text goes through shortest_decimal, so 1.0 reads "1" and 0.5 keeps its decimal.
  if (o.wait > 0) {
    out.push_back(translate_key(o.random_wait ? "download.glance.pause_random" : "download.glance.pause", std::nullopt,
                                {{"seconds", ui::locale_decimal_point(shortest_decimal(o.wait))}}));
  } else {
    out.push_back(translate_key("download.glance.no_pause"));
  }
  if (o.concurrency > 1) out.push_back(translate_with_args("download.glance.parallel", o.concurrency));
  if (o.limit_rate != 0)
    out.push_back(translate_key("download.glance.speed", std::nullopt, {{"rate", byte_size_text(o.limit_rate)}}));
  out.push_back(translate_key(o.robots ? "download.glance.robots_on" : "download.glance.robots_off"));
  // Mirror alone is enough for this sentence, even when timestamping is off.
  if (o.timestamping || o.mirror) out.push_back(translate_key("download.glance.newer_only"));
  if (o.continue_download) out.push_back(translate_key("download.glance.resume"));
  if (o.no_clobber) out.push_back(translate_key("download.glance.no_overwrite"));
  if (o.ignore_state) out.push_back(translate_key("download.glance.fresh"));
  if (o.quota != 0) out.push_back(translate_key("download.glance.quota", std::nullopt, {{"size", byte_size_text(o.quota)}}));
  // Shows the user name; the password never enters the summary.
  if (o.http_user && !o.http_user->empty())
    out.push_back(translate_key("download.glance.login", std::nullopt, {{"user", *o.http_user}}));
  if (o.load_cookies) out.push_back(translate_key("download.glance.cookies_file"));
  if (o.no_cookies) out.push_back(translate_key("download.glance.no_cookies"));
  if (o.proxy) out.push_back(translate_key("download.glance.proxy"));
  if (o.no_check_certificate) out.push_back(translate_key("download.glance.ignore_cert"));
  if (!o.user_agent.empty() && o.user_agent != core::default_mirror_options().user_agent)
    out.push_back(translate_key("download.glance.identity", std::nullopt, {{"agent", o.user_agent}}));
  return out;
}

std::string shortest_decimal(double x) {
  // Fixed notation: 1000000 stays "1000000", never "1e+06".
  char buf[400];
  // Without a precision, to_chars writes the fewest digits that read back as the same double: 2.0
  // gives "2" and 0.1 gives "0.1". The mark is a point in every locale, so callers that show the
  // text to users convert it themselves.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  if (ec != std::errc()) return {};
  return std::string(buf, end);
}

}  // namespace brinvalk::desktop::screens::download
