// Until core's link resolution lands, resolution is core's URL parser plus
// the few normalisation steps the parser's own tests see (fragment and bare
// "?" removed, http and https only). Replace with url_utils'
// resolve_and_normalize_link.
#include "links/url_glue.hpp"

#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"

namespace brinvalk::parse {

std::optional<std::string> resolve_and_normalize(std::string_view base, std::string_view link,
                                                 const core::CrawlConfig&) {
  auto b = core::Url::parse(core::trim_unicode_ws(base));
  if (!b) return std::nullopt;
  auto u = core::Url::parse(core::trim_unicode_ws(link), &*b);
  if (!u || (u->scheme() != "http" && u->scheme() != "https") || u->hostname().empty()) return std::nullopt;
  u->set_fragment(std::nullopt);
  if (auto q = u->query(); q && q->empty()) u->set_query(std::nullopt);
  return std::string(u->href());
}

bool parses_as_absolute_url(std::string_view text) {
  return core::Url::parse(core::trim_unicode_ws(text)).has_value();
}

}  // namespace brinvalk::parse
