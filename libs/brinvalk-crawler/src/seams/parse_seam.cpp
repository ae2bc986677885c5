/*
 * Hands both calls straight to the parse library with the same arguments and returns its answer
 * unchanged, so the seam adds no state or checks.
 */
#include "brinvalk/crawler/seams.hpp"
#include "brinvalk/parse/parse.hpp"

namespace brinvalk::crawler {

core::PageData PageParserSeam::parse_page(const core::FetchResult& fetch, const core::CrawlConfig& config) const {
  return parse::parse_page(fetch, config);
}

core::Directives PageParserSeam::served_directives(const core::FetchResult& fetch,
                                                   const core::CrawlConfig& config) const {
  return parse::served_directives(fetch, config);
}

}  // namespace brinvalk::crawler
