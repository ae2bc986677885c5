#include "brinvalk/analysis/ngrams.hpp"

#include <algorithm>

#include "brinvalk/analysis/keyword.hpp"
#include "brinvalk/analysis/stop_words.hpp"

namespace brinvalk::analysis::ngrams {
namespace {

std::uint64_t clamp_length(std::uint64_t n) { return std::clamp<std::uint64_t>(n, 1, 4); }

}  // namespace

namespace {

// Counts the runs of one text into `page` (one page's occurrences).
void count_runs(std::unordered_map<std::string, std::uint64_t>& page, std::span<const std::string> terms,
                const NgramOptions& options) {
  const std::uint64_t lo = clamp_length(options.min_n);
  const std::uint64_t hi = std::max(lo, clamp_length(options.max_n));
  // The English list for every page, whatever its language.
  const stop_words::WordSet* stop = options.skip_stopwords ? stop_words::stopwords_for("en") : nullptr;
  if (stop && stop->empty()) stop = nullptr;
  std::string key;
  for (std::uint64_t n = lo; n <= hi; ++n) {
    if (terms.size() < n) break;
    for (std::size_t i = 0; i + n <= terms.size(); ++i) {
      if (stop && (stop->contains(terms[i]) || stop->contains(terms[i + n - 1]))) continue;
      key.clear();
      for (std::size_t k = i; k < i + n; ++k) {
        if (k > i) key.push_back(' ');
        key += terms[k];
      }
      ++page[key];
    }
  }
}

void add_page(NgramTable& table, std::unordered_map<std::string, std::uint64_t>& page) {
  for (auto& [text, count] : page) {
    auto& entry = table[text];
    entry.n = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), ' ') + 1);
    entry.count += count;
    entry.pages += 1;
  }
}

}  // namespace

void add_term_ngrams(NgramTable& table, std::span<const std::string> terms, const NgramOptions& options) {
  std::unordered_map<std::string, std::uint64_t> page;
  count_runs(page, terms, options);
  add_page(table, page);
}

void add_texts_ngrams(NgramTable& table, std::span<const std::string_view> texts, const NgramOptions& options) {
  std::unordered_map<std::string, std::uint64_t> page;
  for (auto text : texts) count_runs(page, keyword::text_terms(text), options);
  add_page(table, page);
}

void add_text_ngrams(NgramTable& table, std::string_view text, const NgramOptions& options) {
  const auto terms = keyword::text_terms(text);
  add_term_ngrams(table, terms, options);
}

std::vector<NgramRow> finish_rows(NgramTable&& table, const NgramOptions& options) {
  const std::uint64_t min_count = std::max<std::uint64_t>(options.min_count, 1);
  std::vector<NgramRow> rows;
  for (auto& [text, c] : table)
    if (c.count >= min_count) rows.push_back({text, c.n, c.count, c.pages});
  table.clear();
  std::sort(rows.begin(), rows.end(), [](const NgramRow& a, const NgramRow& b) {
    if (a.count != b.count) return a.count > b.count;
    if (a.n != b.n) return a.n > b.n;
    return a.ngram < b.ngram;
  });
  if (options.limit && rows.size() > *options.limit) rows.resize(static_cast<std::size_t>(*options.limit));
  return rows;
}

}  // namespace brinvalk::analysis::ngrams
