#include "screens/config/form_state.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brinvalk/core/http_token.hpp"
#include "brinvalk/core/text.hpp"
#include "i18n/translate.hpp"
#include "labels/screen_lists.hpp"
#include "screens/config/field_parsers.hpp"
#include "screens/config/line_parsers.hpp"
#include "ui/text_lists.hpp"

namespace brinvalk::desktop::screens::config {
namespace {

constexpr std::uint64_t kMiB = 1'048'576;
constexpr std::uint64_t kKiB = 1'024;

const std::array<FieldDef, kFieldCount> kFields{
    FieldDef{"config.limits.max_urls.label", InputKind::Line, 1, "", "config.limits.unlimited", ""},
    FieldDef{"config.limits.max_depth.label", InputKind::Line, 1, "", "config.limits.unlimited", ""},
    FieldDef{"config.limits.max_redirects.label", InputKind::Line, 1, "5", "", ""},
    FieldDef{"config.limits.max_url_length.label", InputKind::Line, 1, "2000", "", ""},
    FieldDef{"config.limits.max_page_size.label", InputKind::Line, 1, "50", "", ""},
    FieldDef{"config.limits.max_links.label", InputKind::Line, 1, "10000", "", ""},
    FieldDef{"config.limits.max_query_strings.label", InputKind::Line, 1, "", "config.limits.unlimited", ""},
    FieldDef{"config.speed.threads.label", InputKind::Line, 1, "5", "", ""},
    FieldDef{"config.speed.max_rps.label", InputKind::Line, 1, "", "config.limits.unlimited", ""},
    FieldDef{"config.speed.timeout.label", InputKind::Line, 1, "20", "", ""},
    FieldDef{"config.speed.retries.label", InputKind::Line, 1, "1", "", ""},
    FieldDef{"", InputKind::Line, 1, "User-Agent", "", ""},
    FieldDef{"config.robots.token.label", InputKind::Line, 1, "Brinvalk", "", ""},
    FieldDef{"config.network.proxy.label", InputKind::Line, 1,
             "http://user:password@proxy.example:8080 · socks5://proxy.example:1080", "", ""},
    FieldDef{"config.network.headers.label", InputKind::Area, 4, "Accept-Language: en\nX-Debug: 1", "", ""},
    FieldDef{"config.scope.include.label", InputKind::Area, 4, "", "config.scope.include.placeholder",
             "https://example\\.com/blog/.*"},
    FieldDef{"config.scope.exclude.label", InputKind::Area, 4, "", "config.scope.exclude.placeholder",
             ".*\\?sessionid=.*"},
    FieldDef{"config.scope.cdn.label", InputKind::Area, 3, "cdn.example.com", "", ""},
    FieldDef{"config.scope.issue_hide.label", InputKind::Area, 3, "/wp-admin/", "", ""},
    FieldDef{"config.rewriting.remove_params.label", InputKind::Line, 1, "utm_source, utm_medium, sessionid", "", ""},
    FieldDef{"config.rewriting.regex_replace.label", InputKind::Area, 3, "", "config.rewriting.regex_replace.placeholder",
             ""},
    FieldDef{"config.content.include.label", InputKind::Area, 3, "", "config.content.include.placeholder", "main"},
    FieldDef{"config.content.exclude.label", InputKind::Area, 3, "nav\nfooter", "", ""},
    FieldDef{"config.auth.username.label", InputKind::Line, 1, "", "config.auth.username.placeholder", ""},
    FieldDef{"config.auth.password.label", InputKind::Masked, 1, "", "config.auth.password.placeholder", ""},
};

// The thresholds in form order: the key naming it in error texts, its unit,
// its type and where it lives.
enum class Num : std::uint8_t { U64, U32, F64 };
struct ThresholdDef {
  std::string_view name_key;
  Num type;
  std::uint64_t unit;
  double (*get)(const core::Thresholds&);
  void (*set)(core::Thresholds&, double);
};

#define BRINVALK_THRESHOLD(key, type, unit, field)                                                 \
  ThresholdDef {                                                                                   \
    key, type, unit, [](const core::Thresholds& t) { return static_cast<double>(t.field); },       \
        [](core::Thresholds& t, double v) { t.field = static_cast<decltype(t.field)>(v); }         \
  }

// Integers pass through get/set only for the table's sake; they are read
// and written exactly below (a double would round values above 2^53).
const std::array<ThresholdDef, kThresholdCount> kThresholds{
    BRINVALK_THRESHOLD("config.preferences.title_min_chars.label", Num::U64, 1, title_min_chars),
    BRINVALK_THRESHOLD("config.preferences.title_max_chars.label", Num::U64, 1, title_max_chars),
    BRINVALK_THRESHOLD("config.preferences.title_min_px.label", Num::U32, 1, title_min_px),
    BRINVALK_THRESHOLD("config.preferences.title_max_px.label", Num::U32, 1, title_max_px),
    BRINVALK_THRESHOLD("config.preferences.desc_min_chars.label", Num::U64, 1, desc_min_chars),
    BRINVALK_THRESHOLD("config.preferences.desc_max_chars.label", Num::U64, 1, desc_max_chars),
    BRINVALK_THRESHOLD("config.preferences.desc_min_px.label", Num::U32, 1, desc_min_px),
    BRINVALK_THRESHOLD("config.preferences.desc_max_px.label", Num::U32, 1, desc_max_px),
    BRINVALK_THRESHOLD("config.preferences.h1_max_chars.label", Num::U64, 1, h1_max_chars),
    BRINVALK_THRESHOLD("config.preferences.h2_max_chars.label", Num::U64, 1, h2_max_chars),
    BRINVALK_THRESHOLD("config.preferences.url_max_chars.label", Num::U64, 1, url_max_chars),
    BRINVALK_THRESHOLD("config.preferences.alt_max_chars.name", Num::U64, 1, alt_max_chars),
    BRINVALK_THRESHOLD("config.preferences.image_max_kb.name", Num::U64, kKiB, image_max_bytes),
    BRINVALK_THRESHOLD("config.preferences.low_content_words.label", Num::U64, 1, low_content_words),
    BRINVALK_THRESHOLD("config.preferences.high_outlinks.label", Num::U64, 1, high_outlinks),
    BRINVALK_THRESHOLD("config.preferences.high_crawl_depth.label", Num::U32, 1, high_crawl_depth),
    BRINVALK_THRESHOLD("config.preferences.slow_response.name", Num::U64, 1, slow_response_ms),
    BRINVALK_THRESHOLD("config.preferences.near_duplicate.label", Num::F64, 1, near_duplicate_similarity),
    BRINVALK_THRESHOLD("config.preferences.page_weight.label", Num::U64, 1, page_weight_kb),
    BRINVALK_THRESHOLD("config.preferences.max_requests.label", Num::U32, 1, max_requests),
    BRINVALK_THRESHOLD("config.preferences.geo_min_h2.label", Num::U64, 1, geo_min_h2),
    BRINVALK_THRESHOLD("config.preferences.geo_toc_min_words.label", Num::U64, 1, geo_toc_min_words),
    BRINVALK_THRESHOLD("config.preferences.geo_stale_days.label", Num::U64, 1, geo_stale_days),
};
#undef BRINVALK_THRESHOLD

// Exact integer access to threshold i (the table's double is for the float only).
std::uint64_t threshold_int(const core::Thresholds& t, std::size_t i) {
  const std::array<std::uint64_t, kThresholdCount> v{
      t.title_min_chars, t.title_max_chars, t.title_min_px, t.title_max_px, t.desc_min_chars, t.desc_max_chars,
      t.desc_min_px, t.desc_max_px, t.h1_max_chars, t.h2_max_chars, t.url_max_chars, t.alt_max_chars,
      t.image_max_bytes, t.low_content_words, t.high_outlinks, t.high_crawl_depth, t.slow_response_ms, 0,
      t.page_weight_kb, t.max_requests, t.geo_min_h2, t.geo_toc_min_words, t.geo_stale_days};
  return v[i];
}

void set_threshold_int(core::Thresholds& t, std::size_t i, std::uint64_t v) {
  auto u32 = [&](std::uint32_t& f) { f = static_cast<std::uint32_t>(v); };
  switch (i) {
    case 0: t.title_min_chars = v; break;
    case 1: t.title_max_chars = v; break;
    case 2: u32(t.title_min_px); break;
    case 3: u32(t.title_max_px); break;
    case 4: t.desc_min_chars = v; break;
    case 5: t.desc_max_chars = v; break;
    case 6: u32(t.desc_min_px); break;
    case 7: u32(t.desc_max_px); break;
    case 8: t.h1_max_chars = v; break;
    case 9: t.h2_max_chars = v; break;
    case 10: t.url_max_chars = v; break;
    case 11: t.alt_max_chars = v; break;
    case 12: t.image_max_bytes = v; break;
    case 13: t.low_content_words = v; break;
    case 14: t.high_outlinks = v; break;
    case 15: u32(t.high_crawl_depth); break;
    case 16: t.slow_response_ms = v; break;
    case 18: t.page_weight_kb = v; break;
    case 19: u32(t.max_requests); break;
    case 20: t.geo_min_h2 = v; break;
    case 21: t.geo_toc_min_words = v; break;
    case 22: t.geo_stale_days = v; break;
    default: break;
  }
}

std::string decimal(std::uint64_t v) { return std::to_string(v); }

std::string joined(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

std::string joined_pairs(const std::vector<core::StringPair>& pairs, std::string_view middle) {
  return joined(ui::pair_lines(pairs, middle), "\n");
}

std::string trimmed(std::string_view s) { return std::string(core::trim_unicode_ws(s)); }

template <class T>
using Step = tl::expected<T, std::string>;

// Reads the typed numbers of one form. A text equal to the one the form was
// built with gives back the stored value, so a unit's rounding never
// reaches the configuration unless the user types.
class NumberReader {
 public:
  explicit NumberReader(const ConfigFormState& s) : s_(s) {}

  bool blank(Field f) const { return core::trim_unicode_ws(s_.text(f)).empty(); }
  bool unchanged(Field f) const {
    return s_.text(f) == s_.initial_texts[static_cast<std::size_t>(f)];
  }

  Step<std::uint64_t> u64(Field f, std::string_view name_key, std::uint64_t stored, bool is32,
                          std::uint64_t unit = 1) const {
    return integer(s_.text(f), unchanged(f), name_key, stored, is32, unit);
  }
  Step<std::uint64_t> threshold(std::size_t i, std::uint64_t stored) const {
    return integer(s_.thresholds[i], s_.thresholds[i] == s_.initial_thresholds[i], kThresholds[i].name_key, stored,
                   kThresholds[i].type == Num::U32, kThresholds[i].unit);
  }

  static Step<std::uint64_t> integer(std::string_view raw, bool unchanged, std::string_view name_key,
                                     std::uint64_t stored, bool is32, std::uint64_t unit) {
    const auto text = core::trim_unicode_ws(raw);
    const auto label = i18n::translate_key(name_key);
    auto value = is32 ? parse_u32_field(label, text).map([](std::uint32_t v) { return std::uint64_t(v); })
                      : parse_u64_field(label, text);
    if (!value) return value;
    if (unchanged) return stored;
    // The unit must not wrap the number round: too large is not a number here.
    if (*value > std::numeric_limits<std::uint64_t>::max() / unit)
      return tl::unexpected(invalid_number_text(label, text));
    return *value * unit;
  }

  static Step<double> real(std::string_view raw, bool unchanged, std::string_view name_key, double stored) {
    const auto text = core::trim_unicode_ws(raw);
    auto value = parse_f64_field(i18n::translate_key(name_key), text);
    if (!value) return value;
    if (unchanged) return stored;
    return *value;
  }

 private:
  const ConfigFormState& s_;
};

// Results are kept per name: two rows of one name would leave one result
// for both, so one of them would report what the other found.
template <class Records>
bool names_repeat(const Records& records) {
  std::vector<std::string_view> names;
  names.reserve(records.size());
  for (const auto& r : records) names.push_back(r.name);
  std::sort(names.begin(), names.end());
  return std::adjacent_find(names.begin(), names.end()) != names.end();
}

std::optional<std::string> first_bad_pattern(const std::vector<std::string>& patterns) {
  for (const auto& p : patterns)
    if (auto err = validate_regex(p)) return err;
  return std::nullopt;
}

}  // namespace

const FieldDef& field_def(Field f) { return kFields[static_cast<std::size_t>(f)]; }

std::vector<SearchRow> search_rows(const std::vector<core::CustomSearch>& searches) {
  std::vector<SearchRow> rows;
  rows.reserve(searches.size());
  for (const auto& s : searches) rows.push_back({s.name, s.pattern, s.is_regex, s.must_contain});
  return rows;
}

std::vector<ExtractorRow> extractor_rows(const std::vector<core::CustomExtractor>& extractors) {
  std::vector<ExtractorRow> rows;
  rows.reserve(extractors.size());
  for (const auto& e : extractors)
    rows.push_back({e.name, e.expr, e.attribute.value_or(""), static_cast<std::uint8_t>(e.kind)});
  return rows;
}

std::vector<ScriptRow> script_rows(const std::vector<core::CustomScript>& scripts) {
  std::vector<ScriptRow> rows;
  rows.reserve(scripts.size());
  for (const auto& s : scripts) rows.push_back({s.name, s.code, s.action});
  return rows;
}

// The shared readers of the rule rows decide what a row becomes.
std::vector<core::CustomSearch> search_rows_to_records(const std::vector<SearchRow>& rows) {
  std::vector<SearchRowTexts> texts;
  texts.reserve(rows.size());
  for (const auto& r : rows) texts.push_back({r.name, r.pattern, r.is_regex, r.must_contain});
  return read_custom_searches(texts);
}

std::vector<core::CustomExtractor> extractor_rows_to_records(const std::vector<ExtractorRow>& rows) {
  std::vector<ExtractorRowTexts> texts;
  texts.reserve(rows.size());
  for (const auto& r : rows)
    texts.push_back({r.name, static_cast<core::ExtractorKind>(std::min<std::uint8_t>(r.kind, 2)), r.expr, r.attribute});
  return read_custom_extractors(texts);
}

std::vector<core::CustomScript> script_rows_to_records(const std::vector<ScriptRow>& rows) {
  std::vector<ScriptRowTexts> texts;
  texts.reserve(rows.size());
  for (const auto& r : rows) texts.push_back({r.name, r.code, r.action});
  return read_custom_scripts(texts);
}

ConfigFormState form_from_config(const core::CrawlConfig& c) {
  ConfigFormState s;
  auto opt = [](const auto& v) { return v ? decimal(*v) : std::string(); };
  s.text(Field::MaxUrls) = opt(c.max_urls);
  s.text(Field::MaxDepth) = opt(c.max_depth);
  s.text(Field::MaxRedirects) = decimal(c.max_redirects);
  s.text(Field::MaxUrlLength) = decimal(c.max_url_length);
  s.text(Field::MaxPageSize) = decimal(c.max_page_bytes / kMiB);
  s.text(Field::MaxLinks) = decimal(c.max_links_per_page);
  s.text(Field::MaxQueryStrings) = opt(c.max_query_strings);
  s.text(Field::Threads) = decimal(c.threads);
  s.text(Field::MaxRps) = c.max_rps ? shortest_decimal(*c.max_rps) : std::string();
  s.text(Field::Timeout) = decimal(c.timeout_secs);
  s.text(Field::Retries) = decimal(c.retries_5xx);
  s.text(Field::UserAgent) = c.user_agent;
  s.text(Field::RobotsToken) = c.robots_user_agent;
  s.text(Field::Proxy) = c.proxy.value_or("");
  s.text(Field::Headers) = joined_pairs(c.headers, ": ");
  s.text(Field::Include) = joined(c.include, "\n");
  s.text(Field::Exclude) = joined(c.exclude, "\n");
  s.text(Field::CdnDomains) = joined(c.cdn_domains, "\n");
  s.text(Field::IssueHide) = joined(c.issue_exclude_url_patterns, "\n");
  s.text(Field::RemoveParams) = joined(c.url_rewrite.remove_parameters, ", ");
  s.text(Field::RegexReplace) = joined(rewrite_pairs_to_lines(c.url_rewrite.regex_replace), "\n");
  s.text(Field::ContentInclude) = joined(c.content_include_selectors, "\n");
  s.text(Field::ContentExclude) = joined(c.content_exclude_selectors, "\n");
  if (c.auth) {
    if (const auto* http = std::get_if<core::HttpAuth>(&*c.auth)) {
      s.auth = AuthMethod::Http;
      s.text(Field::Username) = http->username;
      s.text(Field::Password) = http->password;
    } else {
      s.auth = AuthMethod::FormLogin;
    }
  }
  for (std::size_t i = 0; i < kThresholdCount; ++i) {
    if (kThresholds[i].type == Num::F64)
      s.thresholds[i] = shortest_decimal(kThresholds[i].get(c.thresholds));
    else
      s.thresholds[i] = decimal(threshold_int(c.thresholds, i) / kThresholds[i].unit);
  }
  s.searches = search_rows(c.custom_searches);
  s.extractors = extractor_rows(c.custom_extractors);
  s.scripts = script_rows(c.custom_scripts);
  s.initial_texts = s.texts;
  s.initial_thresholds = s.thresholds;
  return s;
}

tl::expected<core::CrawlConfig, std::string> config_from_form(const ConfigFormState& s, const core::CrawlConfig& base) {
  core::CrawlConfig c = base;
  const NumberReader read(s);
  auto u = [&](Field f, std::string_view key, std::uint64_t stored, bool is32, std::uint64_t unit = 1) {
    return read.u64(f, key, stored, is32, unit);
  };

  // 1-11: the limits and the speed, in this order; the first failure wins.
  if (read.blank(Field::MaxUrls)) {
    c.max_urls.reset();
  } else {
    auto v = u(Field::MaxUrls, "config.limits.max_urls.name", base.max_urls.value_or(0), false);
    if (!v) return tl::unexpected(v.error());
    // A crawl refuses to start with a cap of 0: every crawl from these
    // defaults would fail at its start, long after Apply said they were saved.
    if (*v == 0) return tl::unexpected(i18n::translate_key("config.limits.max_urls.error_zero"));
    c.max_urls = *v;
  }
  if (read.blank(Field::MaxDepth)) {
    c.max_depth.reset();
  } else {
    auto v = u(Field::MaxDepth, "config.limits.max_depth.name", base.max_depth.value_or(0), true);
    if (!v) return tl::unexpected(v.error());
    c.max_depth = static_cast<std::uint32_t>(*v);
  }
  if (auto v = u(Field::MaxRedirects, "config.limits.max_redirects.name", base.max_redirects, true); !v)
    return tl::unexpected(v.error());
  else
    c.max_redirects = static_cast<std::uint32_t>(*v);
  if (auto v = u(Field::MaxUrlLength, "config.limits.max_url_length.name", base.max_url_length, false); !v)
    return tl::unexpected(v.error());
  else
    c.max_url_length = *v;
  if (auto v = u(Field::MaxPageSize, "config.limits.max_page_size.name", base.max_page_bytes, false, kMiB); !v)
    return tl::unexpected(v.error());
  else
    c.max_page_bytes = *v;
  if (auto v = u(Field::MaxLinks, "config.limits.max_links.name", base.max_links_per_page, false); !v)
    return tl::unexpected(v.error());
  else
    c.max_links_per_page = *v;
  if (read.blank(Field::MaxQueryStrings)) {
    c.max_query_strings.reset();
  } else {
    auto v = u(Field::MaxQueryStrings, "config.limits.max_query_strings.name", base.max_query_strings.value_or(0), true);
    if (!v) return tl::unexpected(v.error());
    c.max_query_strings = static_cast<std::uint32_t>(*v);
  }
  if (auto v = u(Field::Threads, "config.speed.threads.name", base.threads, false); !v)
    return tl::unexpected(v.error());
  else if (*v < 1 || *v > core::kMaxThreads)
    return tl::unexpected(i18n::translate_key("config.speed.threads.error_range"));
  else
    c.threads = *v;
  if (read.blank(Field::MaxRps)) {
    c.max_rps.reset();
  } else {
    auto v = NumberReader::real(s.text(Field::MaxRps), read.unchanged(Field::MaxRps), "config.speed.max_rps.name",
                                base.max_rps.value_or(0));
    if (!v) return tl::unexpected(v.error());
    // Zero, negative and non-finite caps would reach the engine as "no cap"
    // or a stall; blank is how the form says no cap.
    if (!std::isfinite(*v) || *v <= 0) return tl::unexpected(i18n::translate_key("config.speed.max_rps.error_range"));
    c.max_rps = *v;
  }
  if (auto v = u(Field::Timeout, "config.speed.timeout.name", base.timeout_secs, false); !v)
    return tl::unexpected(v.error());
  else
    c.timeout_secs = *v;
  if (auto v = u(Field::Retries, "config.speed.retries.name", base.retries_5xx, true); !v)
    return tl::unexpected(v.error());
  else
    c.retries_5xx = static_cast<std::uint32_t>(*v);

  // Texts and lists.
  c.user_agent = trimmed(s.text(Field::UserAgent));
  // The crawl's HTTP client refuses a header holding a control character
  // (pasted with the text), and with it every crawl from these defaults.
  if (!core::is_http_field_value(c.user_agent))
    return tl::unexpected(i18n::translate_key("config.network.user_agent.error_value"));
  c.robots_user_agent = trimmed(s.text(Field::RobotsToken));
  if (auto proxy = trimmed(s.text(Field::Proxy)); proxy.empty())
    c.proxy.reset();
  else
    c.proxy = std::move(proxy);
  c.headers = header_lines_to_pairs(form_lines(s.text(Field::Headers)));
  // The crawl's HTTP client refuses a header name that is not a token
  // ("X Debug", or a line starting with ":") and with it the whole crawl.
  for (const auto& header : c.headers) {
    if (!core::is_http_token(header.first))
      return tl::unexpected(
          i18n::translate_key("config.network.headers.error_name", std::nullopt, {{"name", header.first}}));
    // Host, Content-Length and the like belong to each request: the crawl
    // refuses them too.
    if (core::is_client_managed_header(header.first))
      return tl::unexpected(
          i18n::translate_key("config.network.headers.error_managed", std::nullopt, {{"name", header.first}}));
    if (!core::is_http_field_value(header.second))
      return tl::unexpected(
          i18n::translate_key("config.network.headers.error_value", std::nullopt, {{"name", header.first}}));
  }
  auto include = form_lines(s.text(Field::Include));
  auto exclude = form_lines(s.text(Field::Exclude));
  if (auto err = first_bad_pattern(include)) return tl::unexpected(*err);
  if (auto err = first_bad_pattern(exclude)) return tl::unexpected(*err);
  // A rewrite pattern that does not compile would have every crawl from these
  // defaults refused at its start, long after Apply said they were saved.
  auto rewrites = rewrite_lines_to_pairs(form_lines(s.text(Field::RegexReplace)));
  for (const auto& [pattern, replacement] : rewrites)
    if (auto err = validate_regex(pattern)) return tl::unexpected(*err);
  c.include = std::move(include);
  c.exclude = std::move(exclude);
  c.cdn_domains = form_lines(s.text(Field::CdnDomains));
  // A crawl refuses to start with a hiding pattern that does not compile.
  auto hidden = form_lines(s.text(Field::IssueHide));
  for (const auto& pattern : hidden)
    if (auto err = validate_hide_pattern(pattern)) return tl::unexpected(*err);
  c.issue_exclude_url_patterns = std::move(hidden);
  c.url_rewrite.remove_parameters = split_comma_list(s.text(Field::RemoveParams));
  c.url_rewrite.regex_replace = std::move(rewrites);
  c.content_include_selectors = form_lines(s.text(Field::ContentInclude));
  c.content_exclude_selectors = form_lines(s.text(Field::ContentExclude));
  for (const auto* list : {&c.content_include_selectors, &c.content_exclude_selectors})
    for (const auto& selector : *list)
      if (auto err = validate_selector(selector)) return tl::unexpected(*err);

  switch (s.auth) {
    case AuthMethod::None: c.auth.reset(); break;
    case AuthMethod::Http:
      // The password exactly as typed: spaces may belong to it.
      c.auth = core::HttpAuth{trimmed(s.text(Field::Username)), s.text(Field::Password)};
      break;
    case AuthMethod::FormLogin:
      // Cookies set by a profile, the command line or an agent stay while
      // the method stays form login; the form has no field for them.
      if (!(base.auth && std::holds_alternative<core::CookieAuth>(*base.auth))) c.auth = core::CookieAuth{};
      break;
  }

  // Thresholds: all parsed first, then the one range check.
  for (std::size_t i = 0; i < kThresholdCount; ++i) {
    const auto& def = kThresholds[i];
    if (def.type == Num::F64) {
      auto v = NumberReader::real(s.thresholds[i], s.thresholds[i] == s.initial_thresholds[i], def.name_key,
                                  def.get(base.thresholds));
      if (!v) return tl::unexpected(v.error());
      def.set(c.thresholds, *v);
    } else {
      auto v = read.threshold(i, threshold_int(base.thresholds, i));
      if (!v) return tl::unexpected(v.error());
      set_threshold_int(c.thresholds, i, *v);
    }
  }
  const double similarity = c.thresholds.near_duplicate_similarity;
  if (!(similarity >= 0.0 && similarity <= 1.0))
    return tl::unexpected(i18n::translate_key("config.preferences.near_duplicate.error_range"));

  c.custom_searches = search_rows_to_records(s.searches);
  for (const auto& search : c.custom_searches)
    if (search.is_regex)
      if (auto err = validate_regex(search.pattern)) return tl::unexpected(*err);
  if (names_repeat(c.custom_searches)) return tl::unexpected(i18n::translate_key("config.custom.search.error_name"));
  c.custom_extractors = extractor_rows_to_records(s.extractors);
  // An extractor that does not compile would extract nothing, unseen.
  for (const auto& extractor : c.custom_extractors)
    if (auto err = extractor.kind == core::ExtractorKind::Regex     ? validate_regex(extractor.expr)
                   : extractor.kind == core::ExtractorKind::CssPath ? validate_selector(extractor.expr)
                                                                    : validate_xpath(extractor.expr))
      return tl::unexpected(*err);
  if (names_repeat(c.custom_extractors))
    return tl::unexpected(i18n::translate_key("config.custom.extract.error_name"));
  c.custom_scripts = script_rows_to_records(s.scripts);
  if (names_repeat(c.custom_scripts)) return tl::unexpected(i18n::translate_key("config.custom.script.error_name"));
  return c;
}

}  // namespace brinvalk::desktop::screens::config
