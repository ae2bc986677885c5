#include "brinvalk/service/start_failures.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/url/url_utils.hpp"
#include "brinvalk/store/codec/records_json.hpp"

namespace brinvalk::service::crawls {

namespace {
// A long list of start URLs (list mode) names the first few.
constexpr std::size_t kNamedStartFailures = 5;
}  // namespace

StartUrlFailures start_url_failures(store::CrawlStore& store) {
  StartUrlFailures out;
  const auto config = store.config();
  for (const auto& text : config.start_urls) {
    // The crawl stores its start URLs normalised.
    auto normal = core::url_utils::resolve_and_normalize_link(std::nullopt, text, config);
    const std::string url = normal && *normal ? **normal : text;
    auto record = store.page_record_by_url(url);
    if (!record || !*record) continue;
    const auto& fetch = (*record)->fetch;
    if (fetch.status != 0 || !fetch.error) continue;
    if (++out.count > kNamedStartFailures) continue;
    std::string why(core::json::enum_word(fetch.error->first));
    std::replace(why.begin(), why.end(), '_', ' ');
    if (!fetch.error->second.empty()) why += ": " + fetch.error->second;
    out.lines.push_back(fmt::format("start URL failed: {} ({})", why, url));
  }
  out.all = out.count > 0 && out.count >= config.start_urls.size();
  return out;
}

std::optional<std::string> failed_start_error(const StartUrlFailures& failures) {
  if (!failures.all) return std::nullopt;
  std::string error;
  for (const auto& line : failures.lines) error += (error.empty() ? "" : "; ") + line;
  if (failures.count > failures.lines.size())
    error += fmt::format(" (and {} more)", failures.count - failures.lines.size());
  return error;
}

}  // namespace brinvalk::service::crawls
