/*
 * Works out which part of a crawl a finding affects, as a percentage. finding_share_base names the
 * count to divide by, and finding_share does the division on the two numbers.
 */
#include "brinvalk/service/finding_share.hpp"

#include <algorithm>

namespace brinvalk::service::queries {

std::string_view finding_share_base(std::string_view id) {
  struct Base {
    std::string_view id, key;
  };
  static constexpr Base kBases[] = {
      // Every URL, internal or external.
      {"response_codes.blocked_by_robots", "response_codes.all"},
      {"response_codes.blocked_resource", "response_codes.all"},
      {"response_codes.no_response", "response_codes.all"},
      {"response_codes.redirection_3xx", "response_codes.all"},
      {"response_codes.redirect_temporary", "response_codes.all"},
      {"response_codes.client_error_4xx", "response_codes.all"},
      {"response_codes.server_error_5xx", "response_codes.all"},
      // Every internal URL, whatever its type.
      {"response_codes.slow_response", "internal.all"},
      {"response_codes.redirect_chain", "internal.all"},
      {"response_codes.redirect_loop", "internal.all"},
      {"response_codes.redirect_to_error", "internal.all"},
      {"response_codes.redirect_canonical_chain", "internal.all"},
      {"security.http_urls", "internal.all"},
      {"security.bad_content_type", "internal.all"},
      {"security.insecure_cookie", "internal.all"},
      {"security.cookie_missing_httponly", "internal.all"},
      {"validation.resource_over_15mb", "internal.all"},
      {"canonicals.unlinked", "internal.all"},
      {"hreflang.unlinked_urls", "internal.all"},
      {"images.over_size", "internal.images"},
      {"sitemaps.in_multiple_sitemaps", "sitemaps.in_sitemap"},
      {"sitemaps.non_200_in_sitemap", "sitemaps.in_sitemap"},
      {"sitemaps.non_indexable_in_sitemap", "sitemaps.in_sitemap"},
      {"sitemaps.orphan_urls", "sitemaps.in_sitemap"},
      {"logs.indexable_never_hit", "indexability.indexable"},
  };
  // An exact id wins over the prefixes below: logs.indexable_never_hit is measured against
  // indexability.indexable, while other ids that start with "logs." get internal.all. An id that
  // neither step knows falls back to internal.html.
  for (const auto& b : kBases)
    if (b.id == id) return b.key;
  if (id.starts_with("url.") || id.starts_with("logs.")) return "internal.all";
  return "internal.html";
}

// The result lies between 0 and 100 with two decimals: a count above the base is capped at it, and
// a base of zero gives 0 instead of a division by zero.
double finding_share(std::uint64_t count, std::uint64_t base) {
  if (base == 0) return 0.0;
  // In hundredths of a percent, counted in integers: in doubles an exact
  // half such as 1.005 % is a hair below it and went down.
  const auto c = static_cast<unsigned __int128>(std::min(count, base));
  // Adding base, half of the divisor, rounds to the nearest hundredth with halves going up. For
  // 201 of 20000, exactly 1.005 %, this is 4040000 / 40000 = 101, so 1.01; for 1 of 3 it is 20003
  // / 6 = 3333, so 33.33. The 128-bit type keeps the product from overflowing for large counts.
  const auto hundredths = (c * 20000 + base) / (2 * static_cast<unsigned __int128>(base));
  return static_cast<double>(static_cast<std::uint64_t>(hundredths)) / 100.0;
}

}  // namespace brinvalk::service::queries
