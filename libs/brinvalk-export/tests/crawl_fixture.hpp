#pragma once
// Crawl files built in the test from records, and helpers to read tables back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "brinvalk/core/records/page_record.hpp"
#include "brinvalk/export/table.hpp"
#include "brinvalk/store/crawl_store.hpp"
#include "temp_dir.hpp"

namespace fixture {

using namespace brinvalk;
using exports::Cell;
using exports::Row;

inline Cell T(std::string s) { return Cell{std::move(s)}; }
inline Cell I(std::int64_t v) { return Cell{v}; }
inline Cell F(double v) { return Cell{v}; }
inline Cell B(bool v) { return Cell{v}; }
inline Cell E() { return Cell{std::monostate{}}; }

// An internal HTML page answered 200, parsed, with a title.
inline core::PageRecord page(const std::string& url, std::uint32_t depth = 1) {
  core::PageRecord r;
  r.url = url;
  r.depth = depth;
  r.is_internal = true;
  r.fetch.url = url;
  r.fetch.final_url = url;
  r.fetch.status = 200;
  r.fetch.status_text = "OK";
  r.fetch.content_type = "text/html; charset=utf-8";
  r.fetch.response_ms = 120;
  r.fetch.size_bytes = 1000;
  core::PageData d;
  d.titles = {"Title of " + url};
  r.data = d;
  return r;
}

// A page that answered without content to parse (an image, a PDF, an error).
inline core::PageRecord resource(const std::string& url, std::uint16_t status, core::ResourceType type,
                                 bool internal = true) {
  core::PageRecord r;
  r.url = url;
  r.depth = 1;
  r.is_internal = internal;
  r.resource_type = type;
  r.fetch.url = url;
  r.fetch.status = status;
  r.fetch.size_bytes = 500;
  return r;
}

// A page whose request was redirected: the chain's first answer, then the final one.
inline core::PageRecord redirected(const std::string& url, std::uint16_t status, const std::string& location,
                                   std::uint16_t final_status = 200) {
  core::PageRecord r = page(url);
  r.fetch.redirect_chain = {core::RedirectHop{url, status, location}};
  r.fetch.status = final_status;
  r.data.reset();
  return r;
}

inline core::Link make_link(const std::string& from, const std::string& to, core::LinkKind kind = core::LinkKind::Hyperlink,
                       const std::string& anchor = "a") {
  core::Link l;
  l.from = from;
  l.to = to;
  l.kind = kind;
  l.anchor = anchor;
  l.position = core::LinkPosition::Content;
  return l;
}

class Crawl {
 public:
  explicit Crawl(std::vector<std::string> start_urls = {"https://s.test/"}) {
    core::CrawlConfig config;
    config.start_urls = std::move(start_urls);
    config.store_html = true;
    auto s = store::CrawlStore::create(dir_.file("crawl.brinvalk").string(), config);
    EXPECT_TRUE(s) << (s ? "" : s.error().display());
    store_ = std::move(*s);
  }

  Crawl& add(const core::PageRecord& p) {
    EXPECT_TRUE(store_->queue_page(p));
    return *this;
  }
  Crawl& add(const std::vector<core::Link>& links) {
    EXPECT_TRUE(store_->queue_links(links));
    return *this;
  }
  Crawl& add(const std::vector<core::Issue>& issues) {
    EXPECT_TRUE(store_->queue_issues(issues));
    return *this;
  }
  // The crawl as the exports see it, with everything queued written.
  store::CrawlStore& read() {
    EXPECT_TRUE(store_->flush());
    return *store_;
  }
  store::CrawlStore& store() { return *store_; }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::shared_ptr<store::CrawlStore> store_;
};

class Collect final : public exports::RowSink {
 public:
  brinvalk::core::Status write_row(Row row) override {
    rows.push_back(std::move(row));
    return {};
  }
  std::vector<Row> rows;
};

inline std::vector<Row> rows_of(exports::ExportTable table) {
  Collect sink;
  auto st = exports::drain_table(std::move(table), sink);
  EXPECT_TRUE(st) << (st ? "" : st.error().display());
  return std::move(sink.rows);
}

// A row printed as "a|1|True|" for compact expectations (types are not shown).
inline std::string line(const Row& row) {
  std::string out;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i) out += '|';
    out += exports::cell_text(row[i]);
  }
  return out;
}

inline std::vector<std::string> lines(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(line(r));
  return out;
}

}  // namespace fixture
