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

// A crawl file in <tmp>/crawls that another handle (another process's, as
// far as the service knows) holds as its writer, registered in the service
// through a handle of its own. The writer's handle is `writer`.
struct CrawlWrittenElsewhere {
  std::string path;
  std::shared_ptr<store::CrawlStore> writer;
  crawls::CrawlHandle crawl;
};

inline CrawlWrittenElsewhere crawl_written_elsewhere(Service& svc, const std::string& name, core::CrawlConfig config) {
  CrawlWrittenElsewhere out;
  out.path = (svc.data_dir() / "crawls" / (name + ".brinvalk")).string();
  EXPECT_TRUE(store::CrawlStore::create(out.path, config));  // closed again at once
  auto writer = store::CrawlStore::open(out.path);
  EXPECT_TRUE(writer && *(*writer)->claim_writer());
  if (writer) out.writer = std::move(*writer);
  auto mine = store::CrawlStore::open(out.path);
  EXPECT_TRUE(mine);
  if (!mine) return out;
  auto h = crawls::register_open_crawl(svc, out.path, std::move(*mine));
  EXPECT_TRUE(h);
  if (h) out.crawl = *h;
  return out;
}

}  // namespace brinvalk::service::testing
