// brinvalk::crawler brinvalk::core
// Any bytes as a sitemap (plain or gzip) and as the robots.txt that names
// sitemaps.
#include <cstdint>
#include <string_view>

#include "brinvalk/core/robots/robots_txt.hpp"
#include "brinvalk/crawler/sitemap.hpp"

namespace sitemap = brinvalk::crawler::sitemap;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto xml = sitemap::maybe_gunzip(bytes)) {
    if (auto doc = sitemap::parse_sitemap_xml(*xml))
      for (const auto& e : doc->entries) (void)sitemap::origin_of(e.loc);
  }
  const auto robots = brinvalk::core::robots::RobotsTxt::parse(bytes);
  for (const auto& url : robots.sitemaps()) (void)sitemap::origin_of(url);
  return 0;
}
