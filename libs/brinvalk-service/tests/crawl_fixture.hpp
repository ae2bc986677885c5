#pragma once
// Crawl files with pages and findings written through the store, opened in a
// service.
#include <string>
#include <vector>

#include "brinvalk/core/records/page_record.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "support.hpp"

namespace brinvalk::service::testing {

// An internal HTML page that answered 200.
inline core::PageRecord html_page(const std::string& url) {
  core::PageRecord r;
  r.url = url;
  r.is_internal = true;
  r.resource_type = core::ResourceType::Html;
  r.fetch.url = url;
  r.fetch.final_url = url;
  r.fetch.status = 200;
  r.fetch.status_text = "OK";
  r.fetch.content_type = "text/html";
  core::PageData d;
  d.titles = {"Title of " + url};
  d.word_count = 3;
  r.data = d;
  return r;
}

// A crawl file in <tmp>/crawls registered in the service, with the pages
// and findings given.
inline crawls::CrawlHandle crawl_with(Service& svc, const std::string& name, const std::vector<core::PageRecord>& pages,
                                      const std::vector<core::Issue>& issues,
                                      core::CrawlConfig config = core::default_crawl_config()) {
  auto path = svc.data_dir() / "crawls" / (name + ".brinvalk");
  if (config.start_urls.empty()) config.start_urls = {"https://site.test/"};
  auto store = store::CrawlStore::create(path.string(), config);
  EXPECT_TRUE(store) << (store ? "" : store.error().display());
  for (const auto& p : pages) EXPECT_TRUE((*store)->queue_page(p));
  if (!issues.empty()) {
    EXPECT_TRUE((*store)->queue_issues(issues));
  }
  EXPECT_TRUE((*store)->flush());
  auto h = crawls::register_open_crawl(svc, path, std::move(*store));
  EXPECT_TRUE(h);
  return *h;
}

}  // namespace brinvalk::service::testing
