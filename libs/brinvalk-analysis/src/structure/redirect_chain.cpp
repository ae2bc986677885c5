#include "brinvalk/analysis/redirect_chain.hpp"

#include <string_view>
#include <unordered_set>

#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"

namespace brinvalk::analysis::structure {
namespace {

std::string_view without_fragment(std::string_view s) { return s.substr(0, s.find('#')); }

bool is_redirect_status(std::uint16_t s) { return s >= 300 && s <= 399; }

// The last hop's Location resolved against its URL, or the Location as
// received when either does not parse.
std::string last_hop_target(const core::RedirectHop& hop) {
  if (auto base = core::Url::parse(hop.url))
    if (auto target = core::Url::parse(core::trim_unicode_ws(hop.location), &*base))
      return std::string(target->href());
  return hop.location;
}

RedirectChain followed_chain(const core::FetchResult& fetch) {
  RedirectChain chain;
  for (const auto& hop : fetch.redirect_chain) chain.hops.push_back({hop.url, hop.status});
  chain.final_url = !fetch.final_url.empty() ? fetch.final_url : fetch.redirect_chain.back().location;

  std::unordered_set<std::string_view> seen;
  bool hop_repeat = false;
  for (const auto& hop : fetch.redirect_chain) hop_repeat |= !seen.insert(without_fragment(hop.url)).second;
  const std::string target = last_hop_target(fetch.redirect_chain.back());
  const bool target_repeat = seen.contains(without_fragment(target));

  bool loop = hop_repeat || target_repeat;
  if (fetch.error) {
    const std::string err = core::ascii_lowercase(fetch.error->second);
    if (err.find("too many redirects") != std::string::npos)
      loop = hop_repeat;
    else if (err.find("redirect loop") != std::string::npos)
      loop = true;
  }
  chain.is_loop = loop;
  // A fetch that stopped at its redirect limit last requested the last
  // hop's own URL: the chain points at where that hop sends, not at the hop,
  // or a walk that goes on from the target would count that hop twice.
  if (!loop && without_fragment(chain.final_url) == without_fragment(fetch.redirect_chain.back().url))
    chain.final_url = target;
  // A crawled redirect's `status` is its first hop's; the chain's end keeps its own.
  const std::uint16_t end = fetch.redirect_end_status.value_or(fetch.status);
  if (!loop && end != 0 && !is_redirect_status(end)) chain.final_status = end;
  return chain;
}

}  // namespace

std::optional<RedirectChain> walk_redirect_chain(const core::PageRecord& page) {
  const core::FetchResult& fetch = page.fetch;
  if (!fetch.redirect_chain.empty()) return followed_chain(fetch);
  if (!is_redirect_status(fetch.status)) return std::nullopt;

  // The fetch did not follow the redirect: the page itself is the one hop.
  std::string target = fetch.final_url;
  for (const auto& [name, value] : fetch.headers) {
    if (core::iequals_ascii(name, "location")) {
      target = value;
      break;
    }
  }
  RedirectChain chain;
  chain.hops.push_back({page.url, fetch.status});
  chain.is_loop = without_fragment(target) == without_fragment(page.url);
  chain.final_url = std::move(target);
  return chain;
}

}  // namespace brinvalk::analysis::structure
