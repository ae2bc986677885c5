/*
 * Counts runs of one to four words over the texts of many pages, with the total occurrences and
 * the number of pages of each run. The run texts live in blocks owned by the table, and the map's
 * keys are views into them, so map and blocks must be moved and cleared together. The free
 * functions fill a single table; ShardedNgramCounter spreads the runs over several tables by hash,
 * so that threads can count without locks. Both end in the same row builder, which filters, sorts
 * and copies the rows and then empties the tables.
 */
#include "brinvalk/analysis/ngrams.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include <xxhash.h>

#include "brinvalk/analysis/keyword.hpp"
#include "brinvalk/analysis/stop_words.hpp"

namespace brinvalk::analysis::ngrams {
namespace {

// A length of 0 becomes 1 and 9 becomes 4. The upper bound is also what lets add_pages store a
// length in two bits, so raising it means changing that encoding.
std::uint64_t clamp_length(std::uint64_t n) { return std::clamp<std::uint64_t>(n, 1, 4); }

}  // namespace

namespace {

// Counts the runs of one text of page `page` into `table`. A page is counted
// once per n-gram by its number, with no table of its own to merge.
void count_runs(NgramTable& table, std::uint64_t page, std::span<const std::string> terms,
                const NgramOptions& options) {
  const std::uint64_t lo = clamp_length(options.min_n);
  // A maximum below the minimum is lifted to it: 3 and 2 count runs of three words.
  const std::uint64_t hi = std::max(lo, clamp_length(options.max_n));
  // The English list for every page, whatever its language.
  const stop_words::WordSet* stop = options.skip_stopwords ? stop_words::stopwords_for("en") : nullptr;
  if (stop && stop->empty()) stop = nullptr;
  // Each word looked up once, not at both ends of every run.
  std::vector<bool> stopped;
  if (stop) {
    stopped.reserve(terms.size());
    for (const auto& t : terms) stopped.push_back(stop->contains(t));
  }
  std::string key;
  for (std::uint64_t n = lo; n <= hi && n <= terms.size(); ++n) {
    for (std::size_t i = 0; i + n <= terms.size(); ++i) {
      // Stop words at either end drop a run, those inside do not: with "of" on the list, "cost of
      // living" is counted and "of living" is not.
      if (stop && (stopped[i] || stopped[i + n - 1])) continue;
      key.clear();
      for (std::size_t k = i; k < i + n; ++k) {
        if (k > i) key.push_back(' ');
        key += terms[k];
      }
      auto& entry = table.entry(key, n);
      ++entry.count;
      // Works because all texts of a page are counted before the next page begins: a run seen
      // twice on page 7 raises pages once, then again on page 8.
      if (entry.last_page != page) {
        entry.last_page = page;
        ++entry.pages;
      }
    }
  }
}

constexpr std::size_t kBlockBytes = 1 << 20;

}  // namespace

// The blocks change owner but not address, so the views in the moved map stay valid. The other
// table is cleared because a moved-from map may still hold something.
NgramTable::NgramTable(NgramTable&& other) noexcept
    : map_(std::move(other.map_)),
      blocks_(std::move(other.blocks_)),
      next_(std::exchange(other.next_, nullptr)),
      room_(std::exchange(other.room_, 0)),
      page_(std::exchange(other.page_, 0)) {
  other.clear();
}

NgramTable& NgramTable::operator=(NgramTable&& other) noexcept {
  if (this != &other) {
    // The old map goes before the old blocks its keys point into.
    map_ = std::move(other.map_);
    blocks_ = std::move(other.blocks_);
    next_ = std::exchange(other.next_, nullptr);
    room_ = std::exchange(other.room_, 0);
    page_ = std::exchange(other.page_, 0);
    other.clear();
  }
  return *this;
}

std::size_t NgramHash::operator()(std::string_view s) const noexcept {
  return static_cast<std::size_t>(XXH3_64bits(s.data(), s.size()));
}

// Copies the text into the current block and returns a view of the copy. A text that does not fit
// starts a new block, and the rest of the old one stays unused.
std::string_view NgramTable::keep(std::string_view text) {
  if (text.size() > room_) {
    // Blocks grow from 4 KiB: a page's own table holds a few hundred texts.
    const std::size_t grown = std::min<std::size_t>(kBlockBytes, std::size_t{4096} << std::min<std::size_t>(blocks_.size(), 8));
    // The size doubles per block from 4 KiB and reaches 1 MiB with the ninth; a text longer than
    // that gets a block of its own length.
    const std::size_t size = std::max(grown, text.size());
    blocks_.emplace_back(new char[size]);
    next_ = blocks_.back().get();
    room_ = size;
  }
  char* at = next_;
  std::copy(text.begin(), text.end(), at);
  next_ += text.size();
  room_ -= text.size();
  return {at, text.size()};
}

NgramCounts& NgramTable::entry(std::string_view text, std::uint64_t n) {
  auto it = map_.find(text);
  // The text is stored only when it is new, so callers can reuse one key buffer and repeated runs
  // take no further space.
  if (it == map_.end()) it = map_.emplace(keep(text), NgramCounts{n, 0, 0}).first;
  return it->second;
}

void NgramTable::clear() {
  // Assigning a fresh map also gives back its buckets. page_ is left as it is, so clearing does
  // not restart the page numbers.
  map_ = Map();
  blocks_.clear();
  next_ = nullptr;
  room_ = 0;
}

void add_term_ngrams(NgramTable& table, std::span<const std::string> terms, const NgramOptions& options) {
  count_runs(table, table.next_page(), terms, options);
}

void add_texts_ngrams(NgramTable& table, std::span<const std::string_view> texts, const NgramOptions& options) {
  // One number for all texts of the page: a run in two of them counts twice but on one page. Runs
  // never reach from one text into the next.
  const auto page = table.next_page();
  for (auto text : texts) count_runs(table, page, keyword::text_terms(text), options);
}

void add_text_ngrams(NgramTable& table, std::string_view text, const NgramOptions& options) {
  const auto terms = keyword::text_terms(text);
  add_term_ngrams(table, terms, options);
}

namespace {

// Builds rows from one or more tables without merging them, so a run must not occur in two tables.
std::vector<NgramRow> rows_of(std::span<NgramTable> tables, const NgramOptions& options) {
  const std::uint64_t min_count = std::max<std::uint64_t>(options.min_count, 1);
  using Entry = const NgramTable::Map::value_type*;
  std::vector<Entry> kept;
  for (const auto& table : tables)
    for (const auto& entry : table.entries())
      if (entry.second.count >= min_count) kept.push_back(&entry);
  // Most frequent first, then longer runs, then by text. As no two entries share a text, the order
  // does not depend on hashing or on the number of tables.
  const auto before = [](Entry a, Entry b) {
    if (a->second.count != b->second.count) return a->second.count > b->second.count;
    if (a->second.n != b->second.n) return a->second.n > b->second.n;
    return a->first < b->first;
  };
  // Only the rows returned are put in order, and copied.
  const std::size_t keep = options.limit ? static_cast<std::size_t>(std::min<std::uint64_t>(*options.limit, kept.size()))
                                         : kept.size();
  std::partial_sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(keep), kept.end(), before);
  std::vector<NgramRow> rows;
  rows.reserve(keep);
  for (std::size_t i = 0; i < keep; ++i) {
    const auto& [text, c] = *kept[i];
    rows.push_back({std::string(text), c.n, c.count, c.pages});
  }
  // Comes last because kept points into the tables until the rows are copied.
  for (auto& table : tables) table.clear();
  return rows;
}

}  // namespace

std::vector<NgramRow> finish_rows(NgramTable&& table, const NgramOptions& options) {
  return rows_of(std::span<NgramTable>(&table, 1), options);
}

// The words of one text of a page, split once for every table, and its runs
// by table: each run as its first word's index times 4 plus its length - 1.
struct ShardedNgramCounter::SplitText {
  std::vector<std::string> terms;
  // One list per table. The run of three words from index 5 is stored as 5 * 4 + 2 = 22; 22 / 4
  // gives back 5, and 22 % 4 + 1 gives 3.
  std::vector<std::vector<std::uint32_t>> runs;
};

ShardedNgramCounter::ShardedNgramCounter(NgramOptions options, unsigned threads)
    : options_(std::move(options)),
      tables_(std::max(1u, threads)),
      threads_(std::make_unique<core::async::SideBySide>(std::max(1u, threads) - 1)) {}

// Works in two passes: the first splits the pages and assigns each run to a table, the second
// fills the tables. The second needs the whole split, so it starts after the first has finished.
void ShardedNgramCounter::add_pages(std::span<const std::vector<std::string>> pages) {
  const std::uint64_t lo = clamp_length(options_.min_n);
  const std::uint64_t hi = std::max(lo, clamp_length(options_.max_n));
  const stop_words::WordSet* stop = options_.skip_stopwords ? stop_words::stopwords_for("en") : nullptr;
  if (stop && stop->empty()) stop = nullptr;
  const std::size_t shards = tables_.size();
  std::vector<std::vector<SplitText>> split(pages.size());
  // A job writes to its own split[p] alone, which exists beforehand, so no lock is needed.
  threads_->run(pages.size(), [&](std::size_t p) {
    split[p].resize(pages[p].size());
    std::vector<std::uint64_t> word_hash;
    std::vector<bool> stopped;
    for (std::size_t t = 0; t < pages[p].size(); ++t) {
      auto& s = split[p][t];
      s.terms = keyword::text_terms(pages[p][t]);
      s.runs.resize(shards);
      word_hash.clear();
      stopped.clear();
      for (const auto& term : s.terms) {
        word_hash.push_back(XXH3_64bits(term.data(), term.size()));
        // Filled with false when there is no list, so the test below needs no check for one.
        stopped.push_back(stop && stop->contains(term));
      }
      // The same runs as count_runs, in its order.
      for (std::uint64_t n = lo; n <= hi && n <= s.terms.size(); ++n) {
        for (std::size_t i = 0; i + n <= s.terms.size(); ++i) {
          if (stopped[i] || stopped[i + n - 1]) continue;
          // The shard comes from the word hashes and the length, without building the text. Equal
          // runs always get the same shard, which keeps their counts in one table; different runs
          // that collide merely share one.
          std::uint64_t h = n;
          for (std::size_t k = i; k < i + n; ++k) h = (h ^ word_hash[k]) * 0x9E3779B97F4A7C15ull;
          s.runs[(h >> 32) % shards].push_back(static_cast<std::uint32_t>(i * 4 + (n - 1)));
        }
      }
    }
  });
  // A job owns one table and only reads the split. It takes the pages in order, as the last_page
  // test requires.
  threads_->run(shards, [&](std::size_t shard) {
    auto& table = tables_[shard];
    std::string key;
    for (std::size_t p = 0; p < split.size(); ++p) {
      // The same page number in every table: each counts its pages alone.
      const std::uint64_t page = pages_ + p + 1;
      for (const auto& s : split[p]) {
        for (const std::uint32_t run : s.runs[shard]) {
          const std::size_t i = run / 4, n = run % 4 + 1;
          key.clear();
          for (std::size_t k = i; k < i + n; ++k) {
            if (k > i) key.push_back(' ');
            key += s.terms[k];
          }
          auto& entry = table.entry(key, n);
          ++entry.count;
          if (entry.last_page != page) {
            entry.last_page = page;
            ++entry.pages;
          }
        }
      }
    }
  });
  // Raised after both passes, since the jobs read it: with pages_ at 3 the next batch starts with
  // page 4.
  pages_ += pages.size();
}

std::vector<NgramRow> ShardedNgramCounter::finish() { return rows_of(tables_, options_); }

}  // namespace brinvalk::analysis::ngrams
