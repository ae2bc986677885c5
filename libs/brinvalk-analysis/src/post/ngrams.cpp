/*
 * Counts n-grams from one chosen source (page text, h1 and h2 headings, or hyperlink anchors) for
 * one page, a list of URLs or the whole crawl. Listed URLs go one after another through
 * extract_ngrams into a single table, which finish_rows turns into rows. Over the whole crawl,
 * text and headings go in batches to a sharded counter while the store is being read. A store
 * error ends the work and is returned instead of rows. The last function feeds the same kind of
 * table from pages that contain a given phrase.
 */
#include "brinvalk/analysis/post/ngrams.hpp"

#include <algorithm>

#include "brinvalk/core/text.hpp"
#include "shared_text.hpp"

namespace brinvalk::analysis::ngrams {

namespace {

void add_headings(NgramTable& table, const core::PageData& data, const NgramOptions& options) {
  std::vector<std::string_view> texts;
  for (const auto& h : data.h1) texts.push_back(h);
  for (const auto& h : data.h2) texts.push_back(h);
  add_texts_ngrams(table, texts, options);
}

}  // namespace

core::Status extract_ngrams(const NgramOptions& options, store::StoreReadSeam& store, std::string_view url,
                            const core::PageRecord* record, NgramTable& table) {
  switch (options.source) {
    case NgramSource::Text:
      // A null record or one without page data adds nothing and still succeeds, so it does not end
      // a run over many URLs.
      if (record && record->data) add_text_ngrams(table, record->data->text, options);
      return {};
    case NgramSource::Headings:
      if (record && record->data) add_headings(table, *record->data, options);
      return {};
    case NgramSource::Anchors: {
      // Only the hyperlinks are read, their anchors kept as texts of their own.
      std::vector<std::string> anchors;
      auto st = store.outlink_views_of_kinds(url, {core::LinkKind::Hyperlink}, [&](const core::LinkView& l) {
        if (!core::trim_unicode_ws(l.anchor).empty()) anchors.emplace_back(l.anchor);
        return true;
      });
      if (!st) return core::unexpected(std::move(st.error()));
      // The views are taken only once the reading is over: a growing vector moves its strings and
      // would leave earlier views dangling.
      std::vector<std::string_view> texts(anchors.begin(), anchors.end());
      add_texts_ngrams(table, texts, options);
      return {};
    }
  }
  return {};
}

core::Result<std::vector<NgramRow>> collect_crawl_ngrams(store::StoreReadSeam& store, const std::vector<std::string>& urls,
                                                         const NgramOptions& options,
                                                         const std::function<bool(const core::PageRecord&)>& keep) {
  NgramTable table;
  // An empty list means the whole crawl. Listed URLs are all counted, without asking `keep`.
  if (!urls.empty()) {
    for (const auto& url : urls) {
      auto record = store.page_record_by_url(url);
      if (!record) return core::unexpected(std::move(record.error()));
      if (auto st = extract_ngrams(options, store, url, *record ? &**record : nullptr, table); !st)
        return core::unexpected(std::move(st.error()));
    }
    return finish_rows(std::move(table), options);
  }
  // The whole crawl in one pass. Text and headings are counted in batches of
  // pages, split and counted on several threads; for anchors only the URLs
  // are kept, whose links are read after the pass.
  if (options.source != NgramSource::Anchors) {
    constexpr std::size_t kBatch = 256;
    ShardedNgramCounter counter(options, core::async::SideBySide::helpers_for(4) + 1);
    std::vector<std::vector<std::string>> batch;
    batch.reserve(kBatch);
    auto st = store.for_each_page_record([&](const core::PageRecord& r) {
      // Returning true goes on to the next record. An empty `keep` lets every page through.
      if (!r.data || (keep && !keep(r))) return true;
      auto& texts = batch.emplace_back();
      if (options.source == NgramSource::Text) {
        texts.push_back(r.data->text);
      } else {
        for (const auto& h : r.data->h1) texts.push_back(h);
        for (const auto& h : r.data->h2) texts.push_back(h);
      }
      if (batch.size() == kBatch) {
        counter.add_pages(batch);
        batch.clear();
      }
      return true;
    });
    if (!st) return core::unexpected(std::move(st.error()));
    // Counts the pages left over from the last full batch: 600 pages give two batches of 256 and
    // then 88 here. Without this call they would be missing from the rows.
    counter.add_pages(batch);
    return counter.finish();
  }
  std::vector<std::string> anchor_pages;
  auto st = store.for_each_page_record([&](const core::PageRecord& r) {
    if (keep && !keep(r)) return true;
    anchor_pages.push_back(r.url);
    return true;
  });
  if (!st) return core::unexpected(std::move(st.error()));
  // The null record does no harm here, as the anchor source looks only at the URL.
  for (const auto& url : anchor_pages)
    if (auto e = extract_ngrams(options, store, url, nullptr, table); !e) return core::unexpected(std::move(e.error()));
  return finish_rows(std::move(table), options);
}

}  // namespace brinvalk::analysis::ngrams

namespace brinvalk::analysis::keyword {

bool scan_similar_page(std::string_view graded_url, const std::vector<std::string>& keyword_words,
                       std::vector<std::uint64_t>& word_counts, ngrams::NgramTable& table,
                       const ngrams::NgramOptions& options, const core::PageRecord& record) {
  // Pages passed over return true and leave word_counts as it was, so they do not use up the limit
  // on peers.
  if (record.url == graded_url || !record.is_internal || !record.data || record.data->text.empty()) return true;
  // The page's terms serve both the test and the n-grams.
  const auto words = text_terms(record.data->text);
  if (contains_phrase(words, keyword_words)) {
    word_counts.push_back(record.data->word_count);
    ngrams::add_term_ngrams(table, words, options);
  }
  // False once kMaxPeers pages have matched, which tells the caller to stop.
  return word_counts.size() < kMaxPeers;
}

}  // namespace brinvalk::analysis::keyword
