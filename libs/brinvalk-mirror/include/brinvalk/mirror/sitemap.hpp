#pragma once
// The URLs a sitemap body lists, found with one regular expression so that
// malformed, cut or oddly namespaced sitemaps still give their locs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

namespace brinvalk::mirror::sitemap {

struct SitemapLocs {
  bool is_index = false;  // the text holds "<sitemapindex"
  std::vector<std::string> locs;
};

// Body bytes as sent (gzip recognised by its magic bytes, inflated to at
// most 64 MiB). Never fails.
SitemapLocs sitemap_locs(std::string_view body);

// The next non-empty loc after `rest` (trimmed, character references
// decoded); `rest` moves past the match.
std::optional<std::string> next_loc(const re2::RE2& pattern, std::string_view& rest);

}  // namespace brinvalk::mirror::sitemap
