#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brinvalk/core/records/page_record.hpp"
#include "brinvalk/store/crawl_store.hpp"
#include "brinvalk/store/db.hpp"
#include "temp_dir.hpp"

// A page record as the crawler builds it: fetched, parsed, not yet analysed.
inline brinvalk::core::PageRecord make_page(const std::string& url, std::uint32_t depth = 0) {
  using namespace brinvalk::core;
  PageRecord r;
  r.url = url;
  r.depth = depth;
  r.is_internal = true;
  r.fetch.url = url;
  r.fetch.final_url = url;
  r.fetch.status = 200;
  r.fetch.status_text = "OK";
  r.fetch.content_type = "text/html";
  r.fetch.body = "<html><title>T</title></html>";
  PageData d;
  d.titles = {"Title of " + url};
  d.word_count = 3;
  r.data = d;
  return r;
}

inline std::vector<brinvalk::core::Link> make_links(const std::string& from, int n, const std::string& anchor = "a") {
  std::vector<brinvalk::core::Link> out;
  for (int i = 0; i < n; ++i) {
    brinvalk::core::Link l;
    l.from = from;
    l.to = "https://example.com/target/" + std::to_string(i);
    l.anchor = anchor;
    out.push_back(l);
  }
  return out;
}

// A page of the given status, scope and resource type.
inline brinvalk::core::PageRecord make_page_of(const std::string& url, std::uint16_t status, bool internal = true,
                                               brinvalk::core::ResourceType type = brinvalk::core::ResourceType::Html) {
  auto r = make_page(url);
  r.fetch.status = status;
  r.is_internal = internal;
  r.resource_type = type;
  return r;
}

// A separate connection that sees only what is committed.
inline std::int64_t count_rows(const std::string& path, const std::string& sql) {
  auto c = brinvalk::store::open_connection(path, brinvalk::store::ConnectionRole::Peek);
  auto v = c->query_value<std::int64_t>(sql);
  return v && *v ? **v : -1;
}

// A new crawl file with its store, and a connection of its own for rows the
// store's writers would never produce.
struct StoreFixture {
  TempDir dir;
  std::string path = dir.file("crawl.brinvalk");
  std::shared_ptr<brinvalk::store::CrawlStore> store =
      *brinvalk::store::CrawlStore::create(path, brinvalk::core::default_crawl_config());

  void sql(const std::string& text) const {
    auto c = brinvalk::store::open_connection(path, brinvalk::store::ConnectionRole::Writer);
    ASSERT_TRUE(c) << c.error().display();
    auto st = c->exec(text);
    ASSERT_TRUE(st) << st.error().display() << " in " << text;
  }
  std::int64_t count(const std::string& text) const { return count_rows(path, text); }
  void queue(const std::vector<brinvalk::core::PageRecord>& pages) const {
    for (const auto& p : pages) ASSERT_TRUE(store->queue_page(p));
    ASSERT_TRUE(store->flush());
  }
};
