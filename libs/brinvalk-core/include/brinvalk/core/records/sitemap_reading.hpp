#pragma once
// The sitemaps a crawl reads beside its pages: what every progress display
// says about them, for the crawl waits for them before it ends.
#include <cstdint>
#include <string>

namespace brinvalk::core {

struct SitemapReading {
  std::uint64_t read = 0;
  std::uint64_t waiting = 0;  // queued, not read yet

  bool operator==(const SitemapReading&) const = default;
};

inline std::string sitemap_reading_text(const SitemapReading& r) {
  return "reading sitemaps: " + std::to_string(r.read) + " read, " + std::to_string(r.waiting) + " waiting";
}

}  // namespace brinvalk::core
