#pragma once
// Counting word n-grams (runs of one to four consecutive words) over texts
// and pages, and turning the counts into ordered rows.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "brinvalk/core/async/side_by_side.hpp"

namespace brinvalk::analysis::ngrams {

enum class NgramSource : std::uint8_t { Text = 0, Headings = 1, Anchors = 2 };

struct NgramOptions {
  NgramSource source = NgramSource::Text;
  std::uint64_t min_n = 1;      // 0 reads as 1, above 4 as 4
  std::uint64_t max_n = 3;      // clamped the same way, never below min_n
  bool skip_stopwords = false;  // runs that begin or end with an English stop word
  std::uint64_t min_count = 1;  // 0 reads as 1
  std::optional<std::uint64_t> limit;
};

struct NgramRow {
  std::string ngram;  // words joined by single spaces
  std::uint64_t n = 0;
  std::uint64_t count = 0;
  std::uint64_t pages = 0;

  bool operator==(const NgramRow&) const = default;
};

struct NgramCounts {
  std::uint64_t n = 0;
  std::uint64_t count = 0;  // every occurrence
  std::uint64_t pages = 0;  // pages (or texts) holding it at least once
  std::uint64_t last_page = 0;  // the table's page that last counted it (0: none)
};

struct NgramHash {
  using is_transparent = void;
  using is_avalanching = void;  // XXH3: the map needs no mixing of its own
  std::size_t operator()(std::string_view s) const noexcept;
};

// The counts by n-gram text, which fixes n. A site's text makes millions of
// entries and many more lookups: the texts are kept in blocks (growing to
// 1 MiB), and the map holds views of them (open addressing). Moved, never
// copied.
class NgramTable {
 public:
  using Map = boost::unordered_flat_map<std::string_view, NgramCounts, NgramHash, std::equal_to<>>;

  NgramTable() = default;
  NgramTable(NgramTable&& other) noexcept;
  NgramTable& operator=(NgramTable&& other) noexcept;
  NgramTable(const NgramTable&) = delete;
  NgramTable& operator=(const NgramTable&) = delete;

  // The entry of `text`, added with n = `n` and no counts if new.
  NgramCounts& entry(std::string_view text, std::uint64_t n);
  const Map& entries() const { return map_; }
  // Starts the next page: the number its entries note in `last_page`.
  std::uint64_t next_page() { return ++page_; }
  void clear();

 private:
  std::string_view keep(std::string_view text);

  Map map_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;  // the free bytes of the last block
  std::size_t room_ = 0;
  std::uint64_t page_ = 0;
};

// Adds the n-grams of one text, counted as one page.
void add_text_ngrams(NgramTable& table, std::string_view text, const NgramOptions& options);
// Adds the n-grams of several texts of one page (no run crosses two texts),
// counted as one page.
void add_texts_ngrams(NgramTable& table, std::span<const std::string_view> texts, const NgramOptions& options);
// The same over a text's terms (keyword::text_terms).
void add_term_ngrams(NgramTable& table, std::span<const std::string> terms, const NgramOptions& options);

// The entries whose count reaches min_count, by count desc., then n desc.,
// then text; cut to `limit`.
std::vector<NgramRow> finish_rows(NgramTable&& table, const NgramOptions& options);

// The counts of many pages over several threads: each n-gram has one table
// of its own by its words' hash, so every thread splits the same words but
// counts only the runs of its table, and no entry is held twice. Pages are
// handed over in batches; the rows are those of one table over all of them.
class ShardedNgramCounter {
 public:
  // `threads` tables, counted by the calling thread and threads - 1 helpers.
  ShardedNgramCounter(NgramOptions options, unsigned threads);
  ShardedNgramCounter(const ShardedNgramCounter&) = delete;
  ShardedNgramCounter& operator=(const ShardedNgramCounter&) = delete;

  // One page per entry, each a list of texts (no run crosses two texts).
  void add_pages(std::span<const std::vector<std::string>> pages);
  std::vector<NgramRow> finish();

 private:
  struct SplitText;
  NgramOptions options_;
  std::vector<NgramTable> tables_;
  std::uint64_t pages_ = 0;
  std::unique_ptr<core::async::SideBySide> threads_;
};

}  // namespace brinvalk::analysis::ngrams
