#pragma once
// What a sitemap export writes: the kind of sitemap, which pages it lists,
// how <lastmod>, <priority> and <changefreq> are filled, and how the output
// is split into files.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "brinvalk/core/json/enums.hpp"
#include "brinvalk/core/time.hpp"

namespace brinvalk::core {

enum class SitemapKind : std::uint8_t { Xml, Image };
enum class ChangeFreq : std::uint8_t { Always, Hourly, Daily, Weekly, Monthly, Yearly, Never };

// The word "none" of the rules below: no element is written.
struct NoRule {
  bool operator==(const NoRule&) const = default;
};
// The date of the page's Last-Modified response header.
struct FromLastModified {
  bool operator==(const FromLastModified&) const = default;
};
// none, from_last_modified, or a custom date (YYYY-MM-DD or RFC 3339) for every URL.
using LastMod = std::variant<NoRule, FromLastModified, std::string>;

// The value of the list entry at the page's crawl depth (the last entry for deeper pages).
template <class V>
using ByDepth = std::vector<V>;
// (days, value) pairs in the order given: the first whose day count is at
// least the page's age, else the last.
template <class V>
using ByLastModified = std::vector<std::pair<std::uint32_t, V>>;
// none, fixed (one value for every URL), by_depth or by_last_modified.
template <class V>
using SitemapRule = std::variant<NoRule, V, ByDepth<V>, ByLastModified<V>>;

using PriorityRule = SitemapRule<float>;
using ChangeFreqRule = SitemapRule<ChangeFreq>;

struct SitemapOptions {
  SitemapKind kind = SitemapKind::Xml;
  std::optional<std::string> base_url;   // none: the origin of the first URL
  std::optional<std::string> file_stem;  // none: "sitemap" or "sitemap-images"
  bool include_noindex = false;
  bool include_canonicalised = false;
  bool include_paginated = false;
  bool include_pdfs = false;
  bool include_non_200 = false;
  LastMod lastmod = FromLastModified{};
  bool lastmod_datetime = false;
  PriorityRule priority = NoRule{};
  ChangeFreqRule changefreq = NoRule{};
  bool include_images = false;
  std::vector<std::string> image_cdn_domains;
  bool include_external_images = false;
  std::uint32_t min_image_inlinks = 0;
  bool hreflang = false;
  std::vector<std::string> include_patterns;
  std::vector<std::string> exclude_patterns;
  std::size_t max_urls_per_file = 49999;
  std::size_t max_bytes_per_file = 52428800;
  bool gzip = false;
  // The moment page ages are measured against; never written, and unset
  // when read (the writer then takes the current time).
  std::optional<DateTime> reference_time;

  bool operator==(const SitemapOptions&) const = default;
};

}  // namespace brinvalk::core

BRINVALK_JSON_ENUM(brinvalk::core::SitemapKind, "SitemapKind", "xml", "image")
BRINVALK_JSON_ENUM(brinvalk::core::ChangeFreq, "ChangeFreq", "always", "hourly", "daily", "weekly", "monthly", "yearly",
                   "never")

template <>
struct brinvalk::core::json::VariantInfo<brinvalk::core::LastMod> {
  static constexpr std::string_view words[] = {"none", "from_last_modified", "custom"};
  static constexpr VariantKind kinds[] = {VariantKind::Unit, VariantKind::Unit, VariantKind::Newtype};
};
template <class V>
struct brinvalk::core::json::VariantInfo<brinvalk::core::SitemapRule<V>> {
  static constexpr std::string_view words[] = {"none", "fixed", "by_depth", "by_last_modified"};
  static constexpr VariantKind kinds[] = {VariantKind::Unit, VariantKind::Newtype, VariantKind::Newtype,
                                          VariantKind::Newtype};
};

BRINVALK_JSON_VARIANT(brinvalk::core::LastMod)
BRINVALK_JSON_VARIANT(brinvalk::core::PriorityRule)
BRINVALK_JSON_VARIANT(brinvalk::core::ChangeFreqRule)
BRINVALK_JSON_RECORD(brinvalk::core::SitemapOptions)
