// Which pages and images a sitemap lists, their lastmod, and the small text
// and byte steps of the sitemap writer.
#include <fmt/format.h>
#include <zlib.h>

#include <array>
#include <cctype>
#include <unordered_set>

#include "brinvalk/core/regex.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/url_scope.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/export/names.hpp"
#include "brinvalk/export/sitemaps.hpp"
#include "brinvalk/export/util.hpp"
#include "brinvalk/store/seams.hpp"

namespace brinvalk::exports {

namespace {

bool listable_url(std::string_view url) {
  return url.size() >= 7 && url.size() <= 2048 && (url.starts_with("http://") || url.starts_with("https://"));
}

// --- date texts ----------------------------------------------------------

struct Cursor {
  // A view, so the text must outlive the cursor. i stays at or below s.size(), which the readers
  // below rely on when they slice or compare.
  std::string_view s;
  std::size_t i = 0;
  void spaces() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
  bool eat(char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  // Up to `max` digits, at least `min`.
  std::optional<int> number(int min, int max, int* count = nullptr) {
    // Digits are consumed before the minimum is checked, so a failed read leaves the cursor moved;
    // the date readers refuse the text rather than read again from there. The callers ask for four
    // digits at most, so v cannot overflow.
    int n = 0, v = 0;
    while (i < s.size() && n < max && std::isdigit(static_cast<unsigned char>(s[i]))) {
      v = v * 10 + (s[i] - '0');
      ++i;
      ++n;
    }
    // Reported even when the read fails. A caller needs it because the value 3 alone does not tell
    // "03" from "003".
    if (count) *count = n;
    if (n < min) return std::nullopt;
    return v;
  }
  std::string_view word() {
    std::size_t start = i;
    while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(start, i - start);
  }
  bool done() const { return i == s.size(); }
};

constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                       "jul", "aug", "sep", "oct", "nov", "dec"};

// Takes three-letter names in either case: "Jul" matches index 6 and gives 7. "July" is refused by
// the length test.
std::optional<int> month_of(std::string_view word) {
  if (word.size() != 3) return std::nullopt;
  std::string lower = core::ascii_lowercase(word);
  for (std::size_t m = 0; m < kMonths.size(); ++m)
    if (lower == kMonths[m]) return static_cast<int>(m) + 1;
  return std::nullopt;
}

bool is_weekday(std::string_view word, bool full) {
  static constexpr std::array<std::string_view, 7> shorts = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  static constexpr std::array<std::string_view, 7> longs = {"monday", "tuesday", "wednesday", "thursday",
                                                            "friday", "saturday", "sunday"};
  std::string lower = core::ascii_lowercase(word);
  for (std::size_t d = 0; d < 7; ++d)
    if (lower == (full ? longs[d] : shorts[d])) return true;
  return false;
}

// Shared last step of both header readers: checks the clock time, turns the fields into an instant
// and takes the zone offset off. offset_secs is local time minus UTC, so zones east of Greenwich
// are positive.
std::optional<core::DateTime> make_time(int y, int mo, int d, int h, int mi, int s, int offset_secs) {
  core::LocalDateTime f;
  f.year = y;
  f.month = static_cast<std::uint8_t>(mo);
  f.day = static_cast<std::uint8_t>(d);
  f.hour = static_cast<std::uint8_t>(h);
  f.minute = static_cast<std::uint8_t>(mi);
  f.second = static_cast<std::uint8_t>(s);
  // Second 60, the form of a leap second, is let through. Day and month are not checked here;
  // from_utc_fields can still refuse the fields with an empty result.
  if (h > 23 || mi > 59 || s > 60) return std::nullopt;
  auto t = core::from_utc_fields(f);
  if (!t) return std::nullopt;
  // Subtracted because the fields are local time: 10:52:37 at +0200 is 7200 seconds ahead, so it
  // becomes 08:52:37 UTC.
  t->secs -= offset_secs;
  return t;
}

// "Tue, 1 Jul 2003 10:52:37 +0200", with or without the weekday and seconds,
// and the named zones of the old form.
std::optional<core::DateTime> parse_rfc2822(std::string_view text) {
  Cursor c{text};
  c.spaces();
  std::size_t mark = c.i;
  std::string_view first = c.word();
  if (!first.empty()) {
    // Only the short names count here. "Sunday, 06-Nov-94 ..." therefore fails at once and is left
    // to parse_rfc850.
    if (!is_weekday(first, false)) return std::nullopt;
    c.spaces();
    if (!c.eat(',')) return std::nullopt;
  } else {
    c.i = mark;
  }
  c.spaces();
  auto day = c.number(1, 2);
  c.spaces();
  auto month = month_of(c.word());
  c.spaces();
  int ydigits = 0;
  auto year = c.number(2, 4, &ydigits);
  if (!day || !month || !year) return std::nullopt;
  // Short years are widened by the number of digits typed, not by value: "03" gives 2003, "94"
  // gives 1994 and "103" gives 2003, while "0094" stays the year 94.
  if (ydigits == 2) *year += *year < 50 ? 2000 : 1900;
  if (ydigits == 3) *year += 1900;
  c.spaces();
  auto hour = c.number(2, 2);
  if (!hour || !c.eat(':')) return std::nullopt;
  auto minute = c.number(2, 2);
  if (!minute) return std::nullopt;
  int second = 0;
  if (c.eat(':')) {
    auto s = c.number(2, 2);
    if (!s) return std::nullopt;
    second = *s;
  }
  c.spaces();
  int offset = 0;
  if (c.i < text.size() && (text[c.i] == '+' || text[c.i] == '-')) {
    int sign = text[c.i] == '-' ? -1 : 1;
    ++c.i;
    auto hhmm = c.number(4, 4);
    if (!hhmm) return std::nullopt;
    // The four digits were read as one number, so hours and minutes are split by 100: "-0530" is
    // 530, which gives 5 * 3600 + 30 * 60 = 19800, negated to -19800.
    offset = sign * ((*hhmm / 100) * 3600 + (*hhmm % 100) * 60);
  } else {
    // A missing zone gives an empty word, which matches no name below, so a date without a zone is
    // refused rather than taken as UTC.
    std::string zone = core::ascii_lowercase(c.word());
    static const std::pair<std::string_view, int> named[] = {
        {"ut", 0},       {"gmt", 0},      {"utc", 0},      {"z", 0},        {"est", -5 * 3600}, {"edt", -4 * 3600},
        {"cst", -6 * 3600}, {"cdt", -5 * 3600}, {"mst", -7 * 3600}, {"mdt", -6 * 3600}, {"pst", -8 * 3600},
        {"pdt", -7 * 3600}};
    bool known = false;
    for (const auto& [name, secs] : named)
      if (zone == name) {
        offset = secs;
        known = true;
      }
    if (!known) return std::nullopt;
  }
  c.spaces();
  if (!c.done()) return std::nullopt;
  return make_time(*year, *month, *day, *hour, *minute, second, offset);
}

// "Sunday, 06-Nov-94 08:49:37", read as UTC.
std::optional<core::DateTime> parse_rfc850(std::string_view text) {
  Cursor c{text};
  if (!is_weekday(c.word(), true) || !c.eat(',')) return std::nullopt;
  c.spaces();
  auto day = c.number(1, 2);
  if (!day || !c.eat('-')) return std::nullopt;
  auto month = month_of(c.word());
  if (!month || !c.eat('-')) return std::nullopt;
  // Exactly two digits, with a different pivot from parse_rfc2822: 68 becomes 2068 and 69 becomes
  // 1969.
  auto year = c.number(2, 2);
  if (!year) return std::nullopt;
  *year += *year < 69 ? 2000 : 1900;
  c.spaces();
  auto hour = c.number(1, 2);
  if (!hour || !c.eat(':')) return std::nullopt;
  auto minute = c.number(1, 2);
  if (!minute || !c.eat(':')) return std::nullopt;
  auto second = c.number(1, 2);
  // Nothing may follow the seconds, so the caller has to cut the " GMT" suffix before calling.
  if (!second || !c.done()) return std::nullopt;
  return make_time(*year, *month, *day, *hour, *minute, *second, 0);
}

std::optional<core::DateTime> parse_last_modified(std::string_view value) {
  // The forms are tried in turn and the first that fits wins. The zone is cut only from the copy
  // given to parse_rfc850; the instant reader gets the trimmed value whole.
  std::string_view v = core::trim_unicode_ws(value);
  if (auto t = parse_rfc2822(v)) return t;
  std::string_view bare = v;
  while (bare.ends_with(" GMT")) bare.remove_suffix(4);
  if (auto t = parse_rfc850(bare)) return t;
  if (auto t = core::parse_instant(v)) return *t;
  return std::nullopt;
}

}  // namespace

// --- patterns and names ------------------------------------------------------

std::optional<std::string> sitemap_pattern_error(std::string_view pattern) {
  // An empty result means the pattern is valid. Quiet keeps RE2 from logging a bad pattern, since
  // the reason is returned as text instead.
  re2::RE2 re(core::to_re2_syntax(pattern), re2::RE2::Quiet);
  if (re.ok()) return std::nullopt;
  return re.error();
}

tl::expected<CompiledPatterns, std::string> compile_sitemap_patterns(const std::vector<std::string>& patterns) {
  CompiledPatterns out;
  for (const auto& p : patterns) {
    // The first bad pattern ends the work and drops those already compiled, so the caller gets
    // either the full list or one error naming the pattern.
    if (auto why = sitemap_pattern_error(p)) return tl::unexpected(fmt::format("invalid sitemap pattern '{}': {}", p, *why));
    out.push_back(core::compile_regex(p));
  }
  return out;
}

bool matches_any_pattern(const CompiledPatterns& patterns, std::string_view text) {
  // The match is unanchored: a pattern may hit anywhere in the URL. Null entries are skipped, and
  // an empty list matches nothing, which is why the include list needs its own emptiness test in
  // left_out.
  for (const auto& re : patterns)
    if (re && re2::RE2::PartialMatch(text, *re)) return true;
  return false;
}

core::Status check_sitemap_file_stem(std::string_view stem) {
  // The stem has to stay a plain name inside the output folder, so both kinds of separator are
  // refused, and ".." anywhere, even within "a..b".
  if (stem.find('/') != std::string_view::npos || stem.find('\\') != std::string_view::npos ||
      stem.find("..") != std::string_view::npos)
    return tl::unexpected(core::CoreError::config(fmt::format("invalid sitemap file name '{}'", stem)));
  return {};
}

std::string sitemap_file_stem(const core::SitemapOptions& options) {
  if (options.file_stem) return *options.file_stem;
  return options.kind == core::SitemapKind::Image ? "sitemap-images" : "sitemap";
}

// --- pages and images ------------------------------------------------------------

namespace {

// `link_facts` is asked only of a page whose links can decide: one with a
// refresh, or one that reached the paginated check.
template <class LinkFacts>
core::Result<std::optional<SitemapLeftOut>> left_out(const core::PageRecord& page, const core::SitemapOptions& options,
                                                     const SitemapPatterns& patterns, LinkFacts link_facts) {
  using Why = SitemapLeftOut;
  // The order of the checks decides which reason is reported when several apply: a blocked PDF is
  // ExternalOrBlocked, not NotHtml. The URL patterns come last, so they can only narrow what the
  // other rules let through.
  if (!page.is_internal || page.blocked_by_robots) return Why::ExternalOrBlocked;
  if (page.resource_type != core::ResourceType::Html &&
      !(page.resource_type == core::ResourceType::Pdf && options.include_pdfs))
    return Why::NotHtml;
  if (!listable_url(page.url)) return Why::NotListable;
  const std::uint16_t status = util::first_response_status(page);
  // include_non_200 admits a 404 or a 301, but status 0 is left out even then.
  if (status != 200 && !(status != 0 && options.include_non_200)) return Why::Not200;
  std::optional<util::PageLinkFacts> facts;
  // Reads the link facts on first use and keeps them, so a page that needs both the refresh check
  // and the paginated check calls link_facts once. Both uses test page.data first, which the
  // callers' lambdas depend on.
  auto read_facts = [&]() -> core::Status {
    if (facts) return {};
    core::Result<util::PageLinkFacts> read = link_facts();
    if (!read) return core::unexpected(std::move(read.error()));
    facts = std::move(*read);
    return {};
  };
  // Search engines follow an instant refresh as a redirect and index its target.
  if (!options.include_non_200 && page.data && page.data->meta_refresh) {
    if (auto st = read_facts(); !st) return core::unexpected(std::move(st.error()));
    if (facts->instant_refresh) return Why::Not200;
  }
  // Both are worked out before either check because the NonIndexable test further down needs them,
  // even when the options let such pages in.
  const bool noindex = util::says_noindex(page);
  const bool canonicalised = util::canonical_elsewhere(page, page.url).has_value();
  if (noindex && !options.include_noindex) return Why::Noindex;
  if (canonicalised && !options.include_canonicalised) return Why::Canonicalised;
  if (page.data && !options.include_paginated) {
    if (auto st = read_facts(); !st) return core::unexpected(std::move(st.error()));
    if (facts->prev) return Why::Paginated;
  }
  // Catches pages that are non-indexable for some other reason. Without the noindex and
  // canonicalised exceptions, a page admitted by include_noindex or include_canonicalised would be
  // thrown out again here.
  if (status == 200 && !noindex && !canonicalised && page.indexability == core::Indexability::NonIndexable)
    return Why::NonIndexable;
  // An empty include list admits every URL. The exclude list is asked afterwards, so a URL that
  // matches both is left out.
  if (!patterns.include.empty() && !matches_any_pattern(patterns.include, page.url)) return Why::Patterns;
  if (matches_any_pattern(patterns.exclude, page.url)) return Why::Patterns;
  return std::nullopt;
}

}  // namespace

std::optional<SitemapLeftOut> sitemap_left_out(const core::PageRecord& page, const core::SitemapOptions& options,
                                               const SitemapPatterns& patterns) {
  // The lambda only ever hands back a value, so left_out has no error to return and its result is
  // unwrapped directly. It reads page.data without a test because left_out calls it only for pages
  // that have data.
  return *left_out(page, options, patterns,
                   [&]() -> core::Result<util::PageLinkFacts> { return util::page_link_facts(page.data->links); });
}

core::Result<util::PageLinkFactsByUrl> read_sitemap_page_links(store::StoreReadSeam& reader) {
  // These two kinds feed the prev and instant_refresh facts that left_out reads. A check on
  // another link fact would need its kind added here.
  return util::read_page_link_facts(reader, {core::LinkKind::Prev, core::LinkKind::MetaRefresh});
}

std::optional<SitemapLeftOut> sitemap_left_out(const core::PageRecord& page, const core::SitemapOptions& options,
                                               const SitemapPatterns& patterns, const util::PageLinkFactsByUrl& links) {
  return *left_out(page, options, patterns,
                   [&]() -> core::Result<util::PageLinkFacts> { return util::page_link_facts(page, links); });
}

bool sitemap_includes_page(const core::PageRecord& page, const core::SitemapOptions& options,
                           const SitemapPatterns& patterns) {
  return !sitemap_left_out(page, options, patterns);
}

bool image_host_allowed(std::string_view image_host, std::string_view page_host,
                        const std::vector<std::string>& cdn_domains) {
  if (image_host == page_host) return true;
  for (const auto& raw : cdn_domains) {
    // Image hosts are parsed URL hosts: a domain written in Unicode is
    // compared in its ASCII form.
    const std::string domain = core::url_utils::ascii_domain(core::trim_unicode_ws(raw));
    // A listed domain covers itself and its subdomains. The dot in the suffix test keeps the match
    // on a label boundary: for "example.com", "img.example.com" passes and "myexample.com" does
    // not.
    if (core::iequals_ascii(image_host, domain)) return true;
    if (image_host.ends_with("." + domain)) return true;
  }
  return false;
}

std::vector<std::string> sitemap_page_images(const core::PageRecord& page, const core::SitemapOptions& options,
                                             const SitemapImageIndex& index) {
  std::vector<std::string> out;
  if (!page.data) return out;
  const std::string page_host = util::url_host(page.url).value_or("");
  std::unordered_set<std::string> taken;
  for (const auto& image : page.data->images) {
    if (image.src.starts_with("data:")) continue;
    auto url = util::absolute_url(page.url, image.src);
    // Sources are compared after being made absolute, so a relative and a full spelling of one
    // image count once, and the list keeps the order of the page.
    if (!url || !listable_url(*url) || taken.contains(*url)) continue;
    const std::string host = util::url_host(*url).value_or("");
    // An image found in the index must have status 200 and enough inlinks, and an internal one
    // passes whatever its host. An image not in the index has only its host to be judged by, so
    // status and inlinks are not asked.
    if (auto found = index.find(*url); found != index.end()) {
      const SitemapImageInfo& info = found->second;
      if (info.status != 200) continue;
      if (!info.is_internal && !options.include_external_images &&
          !image_host_allowed(host, page_host, options.image_cdn_domains))
        continue;
      if (info.inlinks < options.min_image_inlinks) continue;
    } else if (!options.include_external_images && !image_host_allowed(host, page_host, options.image_cdn_domains)) {
      continue;
    }
    // The set takes a copy, so this has to come before the string is moved into the result.
    taken.insert(*url);
    out.push_back(std::move(*url));
    // The sitemap image extension allows at most 1,000 images per page entry; later ones are
    // dropped.
    if (out.size() >= 1000) break;
  }
  return out;
}

// --- lastmod -------------------------------------------------------------------------

std::string format_lastmod(const core::DateTime& time, bool with_time) {
  // The fields are UTC, which is why the offset in the long form can be a fixed "+00:00".
  auto f = core::to_utc_fields(time);
  if (with_time)
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}+00:00", f.year, f.month, f.day, f.hour, f.minute,
                       f.second);
  return fmt::format("{:04}-{:02}-{:02}", f.year, f.month, f.day);
}

std::int64_t age_in_days(const core::DateTime& date, const core::DateTime& reference) {
  // Whole days, cut toward zero: 86399 seconds give 0 and 172800 give 2. A date after the
  // reference gives 0 within the first day and a negative number beyond it.
  return (reference.secs - date.secs) / 86400;
}

namespace {

// YYYY-MM-DD: both forms of a custom date begin with it.
bool starts_with_full_date(std::string_view text) {
  // Checks the shape only: "2024-13-40" passes here, and the month and day are left to the date
  // readers.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

}  // namespace

core::Result<std::optional<SitemapLastmod>> sitemap_lastmod(const core::PageRecord& page,
                                                            const core::SitemapOptions& options) {
  if (std::holds_alternative<core::NoRule>(options.lastmod)) return std::nullopt;
  if (std::holds_alternative<core::FromLastModified>(options.lastmod)) {
    // A missing or unreadable header only means no lastmod for this page, whereas a custom date
    // that cannot be read is an error, further down.
    auto header = util::header_value(page, "last-modified");
    if (!header) return std::nullopt;
    auto t = parse_last_modified(*header);
    if (!t) return std::nullopt;
    return SitemapLastmod{format_lastmod(*t, options.lastmod_datetime), *t};
  }
  const std::string& custom = std::get<std::string>(options.lastmod);
  std::string_view trimmed = core::trim_unicode_ws(custom);
  std::optional<core::DateTime> t;
  if (!starts_with_full_date(trimmed)) {
    // The date readers also take "2024-5-1" or "24-05-01" (the year 24).
  } else if (auto d = core::parse_date(trimmed)) {
    t = core::from_utc_fields(core::LocalDateTime{d->year, d->month, d->day});
  } else if (auto i = core::parse_instant(trimmed)) {
    t = *i;
  }
  if (!t)
    return tl::unexpected(
        core::CoreError::config(fmt::format("custom lastmod '{}' is not YYYY-MM-DD or RFC 3339", custom)));
  // Ten characters after the shape test means a bare date with nothing behind it. It is written as
  // typed even when lastmod_datetime is set, so no midnight is made up for it.
  if (char_count(trimmed) == 10) return SitemapLastmod{std::string(trimmed), *t};
  return SitemapLastmod{format_lastmod(*t, options.lastmod_datetime), *t};
}

// --- bytes and URLs ------------------------------------------------------------------

std::string ascii_url(std::string_view text) {
  // Text that is plain ASCII comes back byte for byte, without being normalised. The first high
  // byte sends the whole text through the URL parser, and text it refuses is returned unchanged,
  // so the result can still hold non-ASCII bytes.
  for (unsigned char c : text)
    if (c >= 0x80) {
      if (auto u = core::Url::parse(text)) return std::string(u->href());
      return std::string(text);
    }
  return std::string(text);
}

core::Result<std::string> gzip_bytes(std::string_view bytes) {
  z_stream zs{};
  // In zlib, 15 asks for the largest window and the added 16 for a gzip header and trailer instead
  // of the zlib ones.
  if (deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return tl::unexpected(core::CoreError::io_message("gzip: cannot start the compressor"));
  std::string out;
  // deflateBound gives the worst-case size, so the single Z_FINISH call below can complete without
  // a loop that grows the buffer.
  out.resize(deflateBound(&zs, static_cast<uLong>(bytes.size())) + 32);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  // The count is taken and the compressor state released before rc is looked at, so the failure
  // path frees it too. The buffer is then cut from its worst-case size to the bytes written.
  std::size_t produced = zs.total_out;
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return tl::unexpected(core::CoreError::io_message("gzip: compression failed"));
  out.resize(produced);
  return out;
}

}  // namespace brinvalk::exports
