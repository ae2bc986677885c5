/*
 * Builds the inputs of the post-crawl tests and flattens the findings that come out into
 * comparable text. Summaries go straight through assemble_snapshot where no crawl file is needed,
 * while page records and links stand for what a crawl would have stored. TempCrawl puts such
 * records into a real crawl file on disk.
 */
#pragma once
// Snapshots, crawl files and finding lookups for the post-crawl tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "brinvalk/analysis/post/findings.hpp"
#include "brinvalk/analysis/post/snapshot.hpp"
#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/store/crawl_store.hpp"

namespace brinvalk::analysis::post::testing {

// A summary of an internal, indexable HTML page that answered 200.
inline PageSummary summary(std::string url, std::uint16_t extra_flags = 0) {
  PageSummary s;
  s.url = std::move(url);
  s.status = 200;
  // Extra flags come on top of these four, so a test that wants one of them absent must clear it
  // on the result.
  s.flags = kFlagInternal | kFlagHtml | kFlagIndexable | kFlagCandidate | extra_flags;
  return s;
}

inline CrawlSnapshot snapshot_of(std::vector<PageSummary> pages) { return assemble_snapshot(std::move(pages)); }

inline std::uint32_t index_of(const CrawlSnapshot& snap, std::string_view url) {
  auto p = snap.find_url(url);
  // EXPECT does not stop the test, so a missing URL is reported here and the caller goes on with
  // kNoPage.
  EXPECT_TRUE(p) << url;
  return p.value_or(kNoPage);
}

// "id|url|detail" per finding, "-" for no detail.
inline std::vector<std::string> lines(const Findings& findings, std::string_view prefix = "") {
  std::vector<std::string> out;
  for (const auto& f : findings)
    if (f.issue_id.starts_with(prefix)) out.push_back(f.issue_id + "|" + f.url + "|" + f.detail.value_or("-"));
  return out;
}

// An internal HTML page record that answered 200, parsed, indexable.
inline core::PageRecord page_record(std::string url, std::string text = "", std::uint32_t depth = 1) {
  core::PageRecord r;
  r.url = std::move(url);
  r.depth = depth;
  r.is_internal = true;
  r.fetch.url = r.url;
  r.fetch.final_url = r.url;
  r.fetch.status = 200;
  r.fetch.content_type = "text/html";
  core::PageData d;
  d.text = std::move(text);
  // Spaces plus one: "teh wrod" gives 1 + 1 = 2 and empty text gives 0. Two spaces in a row would
  // count a word too many.
  d.word_count = static_cast<std::uint64_t>(std::count(d.text.begin(), d.text.end(), ' ') + (d.text.empty() ? 0 : 1));
  r.data = std::move(d);
  return r;
}

inline core::Link link(std::string from, std::string to, core::LinkKind kind = core::LinkKind::Hyperlink,
                       std::string anchor = "a") {
  core::Link l;
  l.from = std::move(from);
  l.to = std::move(to);
  l.kind = kind;
  l.anchor = std::move(anchor);
  return l;
}

// A crawl file in a fresh folder, removed at scope end.
class TempCrawl {
 public:
  explicit TempCrawl(core::CrawlConfig config = {}) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "brinvalk-post-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so the template has to be a writable string.
    dir_ = mkdtemp(tmpl.data());
    auto s = store::CrawlStore::create(dir_ + "/crawl.brinvalk", config);
    EXPECT_TRUE(s) << (s ? "" : s.error().display());
    store_ = *s;
  }
  ~TempCrawl() {
    // Lets go of the store before its folder is deleted. The error_code overload below reports
    // failure without throwing out of the destructor.
    store_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  store::CrawlStore& store() { return *store_; }
  std::string path() const { return dir_ + "/crawl.brinvalk"; }

  // ASSERT returns from add alone: the calling test is marked failed but runs on.
  void add(const core::PageRecord& r) { ASSERT_TRUE(store_->queue_page(r)); }
  void add(const std::vector<core::Link>& links) { ASSERT_TRUE(store_->queue_links(links)); }

 private:
  std::string dir_;
  std::shared_ptr<store::CrawlStore> store_;
};

}  // namespace brinvalk::analysis::post::testing
