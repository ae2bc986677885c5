#pragma once
// A finding's share: its URLs as a percentage of the URLs it can apply to,
// counted by one of the store's overview keys. Response codes are judged on
// every URL, external ones too; the URL, cookie and content-type checks on
// every internal URL; image sizes on internal images; sitemap findings on the
// URLs listed in a sitemap; the rest on internal HTML pages.
#include <cstdint>
#include <string_view>

namespace brinvalk::service::queries {

// The overview key that counts the URLs the finding can apply to.
std::string_view finding_share_base(std::string_view issue_id);

// count × 100 / base, two decimals, halves away from zero; never above 100
// (a few findings name URLs outside their base, such as log hits on URLs the
// crawl never saw), and 0 when the base is 0.
double finding_share(std::uint64_t count, std::uint64_t base);

}  // namespace brinvalk::service::queries
