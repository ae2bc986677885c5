#pragma once
// The crawl file as the engine sees it: the store's own interface, which an
// open CrawlStore implements. Every operation may be called from several
// threads at once; the ones that touch the database block and run on the
// blocking pool.
#include "brinvalk/store/seams.hpp"

namespace brinvalk::crawler {

using store::FrontierEntry;
using store::SitemapUrl;
using store::StoreSeam;

}  // namespace brinvalk::crawler
