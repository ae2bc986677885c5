#include "brinvalk/analysis/post/ngrams.hpp"

#include <algorithm>

#include "brinvalk/core/text.hpp"
#include "shared_text.hpp"
#include "store_reads.hpp"

namespace brinvalk::analysis::ngrams {

namespace {

std::uint64_t clamp_length(std::uint64_t n) { return std::clamp<std::uint64_t>(n, 1, 4); }

// Per page (or text): occurrences of each n-gram.
using Scratch = std::unordered_map<std::string, std::uint64_t>;

void window(Scratch& scratch, std::string_view text, const NgramOptions& options) {
  const auto words = text_terms(text);
  const std::uint64_t lo = clamp_length(options.min_n);
  const std::uint64_t hi = std::max(lo, clamp_length(options.max_n));
  const StopWordSet* stop = options.skip_stopwords ? stopwords_for("en") : nullptr;
  auto is_stop = [&](const std::string& w) { return stop && stop->contains(w); };
  std::string key;
  for (std::uint64_t n = lo; n <= hi; ++n) {
    if (words.size() < n) break;
    for (std::size_t i = 0; i + n <= words.size(); ++i) {
      if (is_stop(words[i]) || is_stop(words[i + n - 1])) continue;
      key.clear();
      for (std::size_t k = i; k < i + n; ++k) {
        if (k > i) key += ' ';
        key += words[k];
      }
      ++scratch[key];
    }
  }
}

void merge(NgramTable& table, Scratch& scratch) {
  for (auto& node : scratch) {
    const std::uint64_t n = static_cast<std::uint64_t>(std::count(node.first.begin(), node.first.end(), ' ')) + 1;
    auto [it, fresh] = table.try_emplace(node.first, NgramCounts{n, 0, 0});
    it->second.count += node.second;
    it->second.pages += 1;
  }
  scratch.clear();
}

void add_headings(NgramTable& table, const core::PageData& data, const NgramOptions& options) {
  Scratch scratch;
  for (const auto& h : data.h1) window(scratch, h, options);
  for (const auto& h : data.h2) window(scratch, h, options);
  merge(table, scratch);
}

}  // namespace

void add_text_ngrams(NgramTable& table, std::string_view text, const NgramOptions& options) {
  Scratch scratch;
  window(scratch, text, options);
  merge(table, scratch);
}

core::Status extract_ngrams(const NgramOptions& options, store::CrawlStore& store, std::string_view url,
                            const core::PageRecord* record, NgramTable& table) {
  switch (options.source) {
    case NgramSource::Text:
      if (record && record->data) add_text_ngrams(table, record->data->text, options);
      return {};
    case NgramSource::Headings:
      if (record && record->data) add_headings(table, *record->data, options);
      return {};
    case NgramSource::Anchors: {
      auto links = post::outlinks_of(store, url);
      if (!links) return core::unexpected(std::move(links.error()));
      Scratch scratch;
      for (const auto& l : *links)
        if (l.kind == core::LinkKind::Hyperlink && !core::trim_unicode_ws(l.anchor).empty())
          window(scratch, l.anchor, options);
      merge(table, scratch);
      return {};
    }
  }
  return {};
}

std::vector<NgramRow> finish_rows(NgramTable table, const NgramOptions& options) {
  const std::uint64_t min_count = std::max<std::uint64_t>(options.min_count, 1);
  std::vector<NgramRow> rows;
  for (auto& [text, c] : table)
    if (c.count >= min_count) rows.push_back({text, c.n, c.count, c.pages});
  std::stable_sort(rows.begin(), rows.end(), [](const NgramRow& a, const NgramRow& b) {
    if (a.count != b.count) return a.count > b.count;
    if (a.n != b.n) return a.n > b.n;
    return a.ngram < b.ngram;
  });
  if (options.limit && rows.size() > *options.limit) rows.resize(static_cast<std::size_t>(*options.limit));
  return rows;
}

core::Result<std::vector<NgramRow>> collect_crawl_ngrams(store::CrawlStore& store, const std::vector<std::string>& urls,
                                                         const NgramOptions& options) {
  NgramTable table;
  if (!urls.empty()) {
    for (const auto& url : urls) {
      auto record = store.page_record_by_url(url);
      if (!record) return core::unexpected(std::move(record.error()));
      if (auto st = extract_ngrams(options, store, url, *record ? &**record : nullptr, table); !st)
        return core::unexpected(std::move(st.error()));
    }
    return finish_rows(std::move(table), options);
  }
  // The whole crawl in one pass. Text and headings are counted as each record
  // goes by, in id order as the rows would be; for anchors only the URLs are
  // kept, whose links are read after the pass.
  std::vector<std::string> anchor_pages;
  auto st = store.for_each_page_record([&](const core::PageRecord& r) {
    if (options.source == NgramSource::Anchors)
      anchor_pages.push_back(r.url);
    else if (r.data)
      (void)extract_ngrams(options, store, r.url, &r, table);
    return true;
  });
  if (!st) return core::unexpected(std::move(st.error()));
  for (const auto& url : anchor_pages)
    if (auto e = extract_ngrams(options, store, url, nullptr, table); !e) return core::unexpected(std::move(e.error()));
  return finish_rows(std::move(table), options);
}

}  // namespace brinvalk::analysis::ngrams

namespace brinvalk::analysis::keyword {

bool scan_similar_page(std::string_view graded_url, const std::vector<std::string>& keyword_words,
                       std::vector<std::uint64_t>& word_counts, ngrams::NgramTable& table,
                       const ngrams::NgramOptions& options, const core::PageRecord& record) {
  if (record.url == graded_url || !record.is_internal || !record.data || record.data->text.empty()) return true;
  const auto words = text_terms(record.data->text);
  const bool found = !keyword_words.empty() && keyword_words.size() <= words.size() &&
                     std::search(words.begin(), words.end(), keyword_words.begin(), keyword_words.end()) != words.end();
  if (found) {
    word_counts.push_back(record.data->word_count);
    ngrams::add_text_ngrams(table, record.data->text, options);
  }
  return word_counts.size() < 500;
}

}  // namespace brinvalk::analysis::keyword
