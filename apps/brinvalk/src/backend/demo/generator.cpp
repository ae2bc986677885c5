/*
 * Generates a repeatable shop crawl in which everything about a page follows from its index. The
 * index is hashed, and separate bit ranges of the hash choose kind, status, size, section and
 * names. URLs carry the index at their end, so page_index_from_url can recover it without a table.
 * Links come from arithmetic as well: a tree with five children per page plus a few wrapped jumps,
 * which the inlink code runs backwards.
 */
#include "backend/demo/generator.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "backend/demo/hash.hpp"

namespace brinvalk::backend::demo {

const std::string_view kSections[8] = {"products", "blog", "category", "support",
                                       "guides",   "stores", "news",   "brands"};
const std::string_view kCategories[12] = {"tents",  "backpacks",  "footwear", "jackets", "sleeping-bags", "stoves",
                                          "navigation", "climbing", "cycling", "water-sports", "winter", "accessories"};
const std::string_view kAdjectives[20] = {"Alpine",   "Summit",  "Trailblazer", "Nomad",   "Ridge",
                                          "Glacier",  "Canyon",  "Horizon",     "Pinnacle", "Voyager",
                                          "Timber",   "Cascade", "Granite",     "Aurora",  "Basecamp",
                                          "Everest",  "Drift",   "Boreal",      "Meridian", "Outpost"};
const std::string_view kNouns[18] = {"Tent",   "Pack",      "Boots",    "Parka",          "Sleeping Bag", "Stove",
                                     "Compass", "Harness",  "Helmet",   "Gloves",         "Jacket",       "Headlamp",
                                     "Trekking Poles", "Kayak Paddle", "Base Layer", "Water Filter", "Bivy", "Crampons"};
const std::string_view kExternalHosts[10] = {
    "encyclopedia.example", "maps.example",    "cdn.partner-network.example", "social.example",
    "microblog.example",    "video.example",   "outdoor-reviews.example",     "weather.example",
    "fonts.example",        "stats.example"};
const std::string_view kAnchors[18] = {"Home",          "Products",     "Read more",   "click here",   "Tents",
                                       "Backpacks",     "Compare sizes", "Size guide", "Free shipping", "Contact us",
                                       "Store locator", "Winter sale",  "Gift cards",  "Our story",    "More",
                                       "Learn more",    "Care instructions", "Reviews"};

namespace {

// Times 13 these give jumps of 13, 91, 403 and 1651 pages. Outlinks and inlinks both read them, so
// the two directions stay consistent.
constexpr std::uint64_t kCrossMultipliers[4] = {1, 7, 31, 127};

// Converting a double outside the target range is undefined, hence the bounds. The negated test
// also turns NaN into 0.
std::uint32_t clamp_u32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295U;
  return static_cast<std::uint32_t>(v);
}

// Level d of the tree holds 5^d pages and bound is the first index below it: 1 to 5 have depth 1,
// 6 to 30 depth 2, 31 to 155 depth 3.
std::uint32_t depth_of(std::uint64_t index) {
  if (index == 0) return 0;
  std::uint64_t bound = 1, level = 1;
  for (std::uint32_t d = 1;; ++d) {
    level *= 5;
    bound += level;
    if (index < bound || d == 27) return d;  // 5^28 would overflow; no index gets that deep
  }
}

std::uint64_t size_of(std::uint8_t kind, std::uint64_t r) {
  switch (kind) {
    case kJs: return r % 400000 + 8000;
    case kCss: return r % 90000 + 3000;
    case kImage: return r % 900000 + 6000;
    case kPdf: return r % 4000000 + 80000;
    case kOther: return r % 50000 + 1000;
    default: return r % 170000 + 9000;
  }
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == ' ') c = '-';
  }
  return out;
}

// Two bits give 1 to 4, which never exceeds the number of multipliers.
std::uint64_t cross_count(std::uint64_t hash) { return ((hash >> 3) & 3) + 1; }

}  // namespace

std::uint64_t page_hash(std::uint64_t index) { return mix((index ^ kPageSeed) + kGolden); }

PageTraits page_traits_for_index(std::uint64_t index) {
  PageTraits t;
  t.index = index;
  // The value before the last folding step is kept as a second source of bits, for the response
  // time, word count and category.
  t.pre = mix_pre((index ^ kPageSeed) + kGolden);
  t.hash = t.pre ^ (t.pre >> 31);
  const std::uint64_t h = t.hash;
  const std::uint64_t d = (h >> 16) % 100, s = (h >> 8) % 100;
  if (index == 0 || s < 88) {
    t.internal = true;
    t.kind = d < 70 ? kHtml : d < 80 ? kImage : d < 85 ? kCss : d < 90 ? kJs : d < 94 ? kPdf : kOther;
  } else {
    t.kind = d < 62 ? kHtml : d < 80 ? kImage : kOther;
  }
  // The bands give 1 percent blocked, 0.5 percent without a response, 86 percent 200, 6.5 percent
  // redirects, 4.8 percent client errors and 1.2 percent server errors. The empty branch leaves
  // the status unset.
  const std::uint64_t f = (h >> 24) % 100000;
  if (f < 1000) {
    t.blocked = true;
  } else if (f < 1500) {
  } else if (f < 87500) {
    t.status = 200;
  } else if (f < 94000) {
    t.status = (h >> 5) % 10 < 7 ? 301 : 302;
  } else if (f < 98800) {
    const std::uint64_t m = (h >> 5) % 20;
    t.status = m <= 15 ? 404 : m <= 17 ? 403 : m == 18 ? 410 : 401;
  } else {
    const std::uint64_t m = (h >> 5) % 10;
    t.status = m < 5 ? 500 : m < 9 ? 503 : 502;
  }
  // Overrides the draws so that the crawl starts from a working HTML page. It must precede the
  // response time, which depends on the status.
  if (index == 0) {
    t.status = 200;
    t.kind = kHtml;
    t.internal = true;
    t.blocked = false;
  }
  t.depth = depth_of(index);
  if (t.status != 0) {
    // x stays strictly between 0 and 1, so the logarithm is finite and negative. Times run from 45
    // to about 1223 ms, with short ones most common, and one page in 400 gets 3200 ms more.
    const double x = static_cast<double>(((t.pre >> 50) & 0x3FF) + 1);
    double ms = 45.0 - 170.0 * std::log(x / 1025.0);
    if ((h >> 3) % 400 == 0) ms += 3200.0;
    t.response_ms = clamp_u32(ms);
  }
  t.size = size_of(t.kind, h >> 12);
  const double y = static_cast<double>((t.pre >> 36) & 0xFFF) / 4096.0;
  // Squaring y favours short pages: y of 0.5 gives 660 words, and the maximum is 2458.
  t.word_base = clamp_u32(60.0 + 2400.0 * y * y);
  t.section = (h >> 20) & 7;
  t.category = (t.pre >> 44) % 12;
  return t;
}

std::string page_slug(std::uint64_t hash) {
  return lower(kAdjectives[(hash >> 10) % 20]) + "-" + lower(kNouns[(hash >> 18) % 18]);
}

// Slugs have just 360 combinations, so the index makes each URL unique. Except for the home page
// it must stay last, after a dash and before any extension, or page_index_from_url can't read it.
std::string page_url(const PageTraits& t) {
  const std::string i = std::to_string(t.index);
  const std::string host(kShopHost);
  if (t.index == 0) return "https://" + host + "/";
  const std::string slug = page_slug(t.hash);
  if (!t.internal) {
    const std::string ext(kExternalHosts[(t.hash >> 9) % 10]);
    if (t.kind == kHtml) return "https://" + ext + "/ref/" + slug + "-" + i;
    if (t.kind == kImage) return "https://" + ext + "/img/" + slug + "-" + i + ".png";
    return "https://" + ext + "/files/" + slug + "-" + i + ".bin";
  }
  const std::string base = std::string(uses_http(t.hash) ? "http" : "https") + "://" + host;
  const std::string section(kSections[t.section]);
  const std::string category(kCategories[t.category]);
  switch (t.kind) {
    case kHtml:
      if (section == "blog" || section == "news" || section == "guides") return base + "/" + section + "/" + slug + "-" + i;
      if (section == "products" || section == "category")
        return base + "/" + section + "/" + category + "/" + slug + "-" + i;
      return base + "/" + section + "/" + category + "-" + i;
    case kJs: return base + "/assets/js/" + category + "-bundle-" + i + ".js";
    case kCss: return base + "/assets/css/" + category + "-" + i + ".css";
    case kImage: return base + "/media/images/" + slug + "-" + i + ".jpg";
    case kPdf: return base + "/downloads/" + slug + "-manual-" + i + ".pdf";
    default: return base + "/static/" + slug + "-" + i + ".dat";
  }
}

std::vector<std::uint64_t> outlinks_for_index(std::uint64_t index, std::uint64_t n_pages) {
  const PageTraits t = page_traits_for_index(index);
  std::vector<std::uint64_t> out;
  if (!t.is_content()) return out;
  for (std::uint64_t c = 5 * index + 1; c <= 5 * index + 5; ++c)
    if (c < n_pages) out.push_back(c);
  // Avoids a division by zero when there are no pages.
  const std::uint64_t n = std::max<std::uint64_t>(n_pages, 1);
  const std::uint64_t count = cross_count(t.hash);
  for (std::uint64_t j = 0; j < count; ++j) {
    const std::uint64_t target = (index + 13 * kCrossMultipliers[j]) % n;
    if (target != index) out.push_back(target);
  }
  return out;
}

std::vector<std::uint64_t> inlinks_for_index(std::uint64_t index, std::uint64_t n_pages) {
  std::vector<std::uint64_t> in;
  if (index > 0) {
    const std::uint64_t p = (index - 1) / 5;
    if (p < n_pages && page_traits_for_index(p).is_content()) in.push_back(p);
  }
  const std::uint64_t n = std::max<std::uint64_t>(n_pages, 1);
  for (std::uint64_t j = 0; j < 4; ++j) {
    const std::uint64_t d = (13 * kCrossMultipliers[j]) % n;
    // Undoes the jump of an outlink. Adding n_pages before subtracting d keeps the unsigned value
    // from wrapping below zero.
    const std::uint64_t s = (n_pages + index - d) % n;
    if (s == index) continue;
    const PageTraits st = page_traits_for_index(s);
    // The source has link j only if its own count reaches that far.
    if (st.is_content() && cross_count(st.hash) > j) in.push_back(s);
  }
  std::sort(in.begin(), in.end());
  // A parent can also be a jump source: page 3 reaches page 16 as its child and by the jump of 13.
  in.erase(std::unique(in.begin(), in.end()), in.end());
  return in;
}

// Does not check that the link exists; it derives the details from the two indexes, and ordinal
// picks the position.
core::Link link_between(std::uint64_t a, std::uint64_t b, std::uint64_t ordinal) {
  const PageTraits ta = page_traits_for_index(a), tb = page_traits_for_index(b);
  core::Link link;
  link.from = page_url(ta);
  link.to = page_url(tb);
  link.kind = tb.kind == kImage ? core::LinkKind::Image
              : tb.kind == kCss ? core::LinkKind::Css
              : tb.kind == kJs  ? core::LinkKind::Js
                                : core::LinkKind::Hyperlink;
  if (link.kind == core::LinkKind::Hyperlink) link.anchor = kAnchors[mix((a ^ b) + kGolden) % 18];
  if (link.kind == core::LinkKind::Image) {
    std::string alt = page_slug(tb.hash);
    std::replace(alt.begin(), alt.end(), '-', ' ');
    link.alt = std::move(alt);
  }
  // Depends on the target alone, so links to one external page agree.
  link.nofollow = !tb.internal && mix(b + kGolden) % 5 == 0;
  link.in_rendered_only = mix((a ^ b ^ 9) + kGolden) % 40 == 0;
  link.path_type = mix((a ^ b ^ 3) + kGolden) % 3 == 0 ? core::LinkPathType::RootRelative : core::LinkPathType::Absolute;
  static constexpr core::LinkPosition kPositions[4] = {core::LinkPosition::Nav, core::LinkPosition::Content,
                                                       core::LinkPosition::Content, core::LinkPosition::Footer};
  link.position = kPositions[ordinal % 4];
  return link;
}

std::string replace_origin(std::string_view text, std::string_view replacement) {
  const std::string origin = "https://" + std::string(kShopHost);
  std::string out;
  out.reserve(text.size());
  // Searches only the remaining text, so an origin inside the replacement is not replaced again.
  for (std::size_t at = text.find(origin); at != std::string_view::npos; at = text.find(origin)) {
    out.append(text.substr(0, at)).append(replacement);
    text.remove_prefix(at + origin.size());
  }
  return out.append(text);
}

std::optional<std::uint64_t> page_index_from_url(std::string_view url) {
  // npos is the largest value, so min also works when one or both marks are absent.
  url = url.substr(0, std::min(url.find('?'), url.find('#')));
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  std::string_view segment = url;
  if (const auto slash = url.rfind('/'); slash != std::string_view::npos) segment = url.substr(slash + 1);
  if (segment == kShopHost) return 0;
  if (const auto dot = segment.rfind('.'); dot != std::string_view::npos) segment = segment.substr(0, dot);
  const auto dash = segment.rfind('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view number = segment.substr(dash + 1);
  // from_chars accepts no plus sign, so one is dropped first.
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  if (number.empty() || number.front() < '0' || number.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Rejects overflow and trailing characters; the index is not checked against the crawl size.
  if (ec != std::errc{} || end != number.data() + number.size()) return std::nullopt;
  return value;
}

}  // namespace brinvalk::backend::demo
