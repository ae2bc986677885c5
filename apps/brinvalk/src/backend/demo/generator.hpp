#pragma once
// The demo shop's pages as pure functions of the page index: traits, URLs and
// the link tree. Nothing is stored; scans recompute traits as they go.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/records/link.hpp"

namespace brinvalk::backend::demo {

inline constexpr std::string_view kShopName = "Alpenwerk Outdoor";
inline constexpr std::string_view kShopHost = "alpenwerk-outdoor.example";
inline constexpr std::uint64_t kPageSeed = 0x5EED0F5E0ULL;

// Resource kind codes, as the records' ResourceType numbers them.
enum Kind : std::uint8_t { kHtml = 0, kJs = 1, kCss = 2, kImage = 3, kPdf = 4, kOther = 7 };

struct PageTraits {
  std::uint64_t index = 0;
  std::uint64_t hash = 0;
  std::uint64_t pre = 0;  // the hash before its last mixing step
  std::uint64_t size = 0;
  std::uint64_t section = 0;   // into kSections
  std::uint64_t category = 0;  // into kCategories
  std::uint32_t depth = 0;
  std::uint32_t response_ms = 0;
  std::uint32_t word_base = 0;
  std::uint16_t status = 0;  // 0: not fetched
  std::uint8_t kind = kHtml;
  bool internal = false;
  bool blocked = false;

  // Internal HTML answering 200: the pages that have content and links.
  bool is_content() const { return internal && kind == kHtml && status == 200; }
};

extern const std::string_view kSections[8];
extern const std::string_view kCategories[12];
extern const std::string_view kAdjectives[20];
extern const std::string_view kNouns[18];
extern const std::string_view kExternalHosts[10];
extern const std::string_view kAnchors[18];

std::uint64_t page_hash(std::uint64_t index);
PageTraits page_traits_for_index(std::uint64_t index);
std::string page_slug(std::uint64_t hash);
std::string page_url(const PageTraits& traits);
inline std::string page_url_for_index(std::uint64_t index) { return page_url(page_traits_for_index(index)); }
// Pages served over plain http (the internal ones of them).
inline bool uses_http(std::uint64_t hash) { return (hash >> 7) % 1000 < 9; }

// n: the number of pages generated. Targets may repeat and are not checked
// against n except for the children.
std::vector<std::uint64_t> outlinks_for_index(std::uint64_t index, std::uint64_t n);
// The exact inverse of the outlinks of content pages, ascending, unique.
std::vector<std::uint64_t> inlinks_for_index(std::uint64_t index, std::uint64_t n);
core::Link link_between(std::uint64_t from, std::uint64_t to, std::uint64_t ordinal);

// The text with every occurrence of the shop's origin ("https://" and its
// host) replaced, left to right, without overlaps.
std::string replace_origin(std::string_view text, std::string_view replacement);

// The index a URL of the shop names, from its last path segment; not
// checked against the number of pages.
std::optional<std::uint64_t> page_index_from_url(std::string_view url);

}  // namespace brinvalk::backend::demo
