#include "brinvalk/analysis/post/duplicates.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <thread>
#include <tuple>


namespace brinvalk::analysis::dup {

using namespace post;

namespace {

using KeyedPage = std::pair<std::uint64_t, std::uint32_t>;

// Calls f(begin, end) for every run of equal keys.
template <class Keyed, class F>
void for_each_group(const std::vector<Keyed>& keyed, F&& f) {
  for (std::size_t i = 0; i < keyed.size();) {
    std::size_t j = i + 1;
    while (j < keyed.size() && keyed[j].first == keyed[i].first) ++j;
    f(i, j);
    i = j;
  }
}

// The page of a run with the smallest depth, then the smallest index.
std::uint32_t first_by_depth(const std::vector<PageSummary>& pages, const std::vector<KeyedPage>& keyed, std::size_t b,
                             std::size_t e, std::uint32_t skip = kNoPage) {
  std::uint32_t best = kNoPage;
  for (std::size_t k = b; k < e; ++k) {
    const std::uint32_t p = keyed[k].second;
    if (p == skip) continue;
    if (best == kNoPage || std::tie(pages[p].depth, p) < std::tie(pages[best].depth, best)) best = p;
  }
  return best;
}

std::string shared_detail(std::size_t group) { return "shared with " + std::to_string(group - 1) + " other page(s)"; }

std::string similarity_detail(double similarity, const std::string& url) {
  // nearbyint rounds a tie to the even neighbour.
  return std::to_string(static_cast<long long>(std::nearbyint(similarity * 100.0))) + "% similar to " + url;
}

constexpr std::uint64_t kNone = ~std::uint64_t{0};
constexpr std::size_t kBlock = 256;

std::uint64_t pack(std::uint32_t distance, std::uint32_t page) { return (std::uint64_t{distance} << 32) | page; }

// Row boundaries that cut the m(m-1)/2 pairs into about `chunks` equal parts.
std::vector<std::size_t> chunk_rows(std::size_t m, std::size_t chunks) {
  const double pairs = static_cast<double>(m) * static_cast<double>(m - 1) / 2.0;
  std::vector<std::size_t> bounds{0};
  double running = 0;
  for (std::size_t i = 1; i <= m; ++i) {
    running += static_cast<double>(m - i);
    if (static_cast<double>(bounds.size()) * pairs <= static_cast<double>(chunks) * running) bounds.push_back(i);
  }
  if (bounds.back() != m) bounds.push_back(m);
  return bounds;
}

// Built twice: with the POPCNT instruction where the CPU has it, and without.
__attribute__((target_clones("popcnt", "default"))) void search_rows(const std::vector<std::uint64_t>& prints, const std::vector<std::uint32_t>& reps, std::size_t from,
                 std::size_t to, unsigned bound, std::vector<std::uint64_t>& best) {
  const std::size_t m = prints.size();
  for (std::size_t i = from; i < to; ++i) {
    const std::uint64_t fi = prints[i];
    std::uint64_t row_best = kNone;
    for (std::size_t b = i + 1; b < m; b += kBlock) {
      const std::size_t e = std::min(m, b + kBlock);
      // A branch-free pass first: most blocks hold no near print.
      unsigned near = 0;
      for (std::size_t j = b; j < e; ++j) near |= static_cast<unsigned>(std::popcount(fi ^ prints[j]) <= static_cast<int>(bound));
      if (!near) continue;
      for (std::size_t j = b; j < e; ++j) {
        const auto d = static_cast<std::uint32_t>(std::popcount(fi ^ prints[j]));
        if (d > bound) continue;
        best[j] = std::min(best[j], pack(d, reps[i]));
        row_best = std::min(row_best, pack(d, reps[j]));
      }
    }
    best[i] = std::min(best[i], row_best);
  }
}

// The nearest other print of each print within `bound` (packed distance
// and representative; kNone for none), comparing every pair, on `w` threads.
std::vector<std::uint64_t> search_all_pairs(const std::vector<std::uint64_t>& prints,
                                            const std::vector<std::uint32_t>& reps, unsigned bound, unsigned w) {
  const std::size_t m = prints.size();
  const auto bounds = chunk_rows(m, std::size_t{16} * w);
  const std::size_t chunks = bounds.size() - 1;
  std::atomic<std::size_t> next{0};
  std::vector<std::vector<std::uint64_t>> best(w);
  auto work = [&](unsigned id) {
    best[id].assign(m, kNone);
    for (std::size_t c; (c = next.fetch_add(1)) < chunks;) search_rows(prints, reps, bounds[c], bounds[c + 1], bound, best[id]);
  };
  {
    std::vector<std::jthread> threads;
    for (unsigned id = 1; id < w; ++id) threads.emplace_back(work, id);
    work(0);
  }
  for (unsigned id = 1; id < w; ++id)
    for (std::size_t i = 0; i < m; ++i) best[0][i] = std::min(best[0][i], best[id][i]);
  return std::move(best[0]);
}

// Prints within `bound` bits of each other, cut into r blocks of bits with
// 2r > bound, differ in at most one bit of at least one block (two in each
// would make 2r). At least 4 blocks: their tables of values stay small. So each print is compared with the prints
// whose value in some block equals its own or is one bit off: its candidate
// lists. A pair may be met more than once; keeping the least of the packed
// values makes that harmless.
class BlockSearch {
 public:
  BlockSearch(const std::vector<std::uint64_t>& prints, unsigned bound) : prints_(prints) {
    const unsigned r = std::max(4u, (bound + 2) / 2);
    for (unsigned k = 0; k < r; ++k) {
      Block b;
      b.from = 64 * k / r;
      b.width = 64 * (k + 1) / r - b.from;
      b.first.assign((std::size_t{1} << b.width) + 1, 0);
      for (const auto p : prints) ++b.first[value(b, p) + 1];
      for (std::size_t v = 1; v < b.first.size(); ++v) b.first[v] += b.first[v - 1];
      b.members.resize(prints.size());
      std::vector<std::uint32_t> at(b.first.begin(), b.first.end() - 1);
      for (std::uint32_t i = 0; i < prints.size(); ++i) b.members[at[value(b, prints[i])]++] = i;
      blocks_.push_back(std::move(b));
    }
  }
  // How many prints the candidate lists of all prints hold together.
  double visits() const {
    double n = 0;
    for (const auto& b : blocks_)
      for (std::uint32_t v = 0; v + 1 < b.first.size(); ++v) {
        const double here = b.first[v + 1] - b.first[v];
        if (here == 0) continue;
        double near = here;
        for (unsigned bit = 0; bit < b.width; ++bit) near += size(b, v ^ (1u << bit));
        n += here * near;
      }
    return n;
  }
  // Calls f(j) for every print j on a candidate list of print i (i itself too).
  template <class F>
  void each_candidate(std::uint32_t i, F&& f) const {
    for (const auto& b : blocks_) {
      const std::uint32_t v = value(b, prints_[i]);
      visit(b, v, f);
      for (unsigned bit = 0; bit < b.width; ++bit) visit(b, v ^ (1u << bit), f);
    }
  }

 private:
  struct Block {
    unsigned from = 0, width = 0;
    std::vector<std::uint32_t> first;    // by value: where its prints start in `members`
    std::vector<std::uint32_t> members;  // print indices by value
  };
  static std::uint32_t value(const Block& b, std::uint64_t p) {
    return static_cast<std::uint32_t>((p >> b.from) & ((std::uint64_t{1} << b.width) - 1));
  }
  static double size(const Block& b, std::uint32_t v) { return b.first[v + 1] - b.first[v]; }
  template <class F>
  static void visit(const Block& b, std::uint32_t v, F& f) {
    for (std::uint32_t k = b.first[v]; k < b.first[v + 1]; ++k) f(b.members[k]);
  }

  const std::vector<std::uint64_t>& prints_;
  std::vector<Block> blocks_;
};

// The nearest print within `bound` on the candidate lists of each print of
// rows [from, to). Built twice, as search_rows: without the instruction each
// comparison called a library function, a third of this search's time on a
// million pages.
__attribute__((target_clones("popcnt", "default"))) void search_candidates(
    const BlockSearch& search, const std::vector<std::uint64_t>& prints, const std::vector<std::uint32_t>& reps,
    unsigned bound, std::size_t from, std::size_t to, std::vector<std::uint64_t>& best) {
  for (std::size_t i = from; i < to; ++i) {
    std::uint64_t found = kNone;
    const std::uint64_t fi = prints[i];
    search.each_candidate(static_cast<std::uint32_t>(i), [&](std::uint32_t j) {
      const auto d = static_cast<std::uint32_t>(std::popcount(fi ^ prints[j]));
      if (d <= bound && j != i) found = std::min(found, pack(d, reps[j]));
    });
    best[i] = found;
  }
}

// As search_all_pairs, through the candidate lists, on `w` threads. Empty
// when the lists come to more than an eighth of all pairs (prints crowded
// together): comparing every pair is then as quick.
std::vector<std::uint64_t> search_blocks(const std::vector<std::uint64_t>& prints,
                                         const std::vector<std::uint32_t>& reps, unsigned bound, unsigned w,
                                         bool always) {
  const std::size_t m = prints.size();
  const BlockSearch search(prints, bound);
  const double all = static_cast<double>(m) * static_cast<double>(m - 1) / 2.0;
  if (!always && search.visits() * 8 > all) return {};
  std::vector<std::uint64_t> best(m, kNone);
  std::atomic<std::size_t> next{0};
  constexpr std::size_t kRows = 512;
  auto work = [&] {
    for (std::size_t from; (from = next.fetch_add(kRows)) < m;)
      search_candidates(search, prints, reps, bound, from, std::min(m, from + kRows), best);
  };
  {
    std::vector<std::jthread> pool;
    for (unsigned id = 1; id < w; ++id) pool.emplace_back(work);
    work();
  }
  return best;
}

}  // namespace

unsigned near_duplicate_distance(double threshold) {
  const double raw = std::floor((1.0 - threshold) * 64.0 + 1e-9);
  const int k = raw < 0 ? 0 : raw > 64 ? 64 : static_cast<int>(raw);
  for (int d = k; d >= 1; --d)
    if (1.0 - d / 64.0 >= threshold) return static_cast<unsigned>(d);
  return 0;
}

unsigned available_workers() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

DuplicateSets find_duplicates(const std::vector<PageSummary>& pages, Findings& findings, double threshold,
                              unsigned workers, NearSearch search) {
  const std::size_t n = pages.size();
  DuplicateSets out{std::vector<std::uint32_t>(n, kNoPage), std::vector<std::uint32_t>(n, kNoPage),
                    std::vector<double>(n, 0.0)};
  std::vector<std::uint8_t> exact_copy(n, 0);
  std::vector<KeyedPage> keyed;
  auto collect = [&](auto&& key_of) {
    keyed.clear();
    for (std::uint32_t p = 0; p < n; ++p) {
      if (!pages[p].has(kFlagCandidate)) continue;
      if (const std::uint64_t k = key_of(pages[p], p)) keyed.emplace_back(k, p);
    }
    std::sort(keyed.begin(), keyed.end());
  };

  // Shared fields.
  static constexpr std::pair<std::uint64_t PageSummary::*, std::string_view> kFields[] = {
      {&PageSummary::title_key, "page_titles.duplicate"},   {&PageSummary::description_key, "meta_description.duplicate"},
      {&PageSummary::keywords_key, "meta_keywords.duplicate"}, {&PageSummary::h1_key, "h1.duplicate"},
      {&PageSummary::h2_key, "h2.duplicate"},
  };
  // Plain names rather than a structured binding: clang 14 cannot capture one.
  for (const auto& entry : kFields) {
    const auto field = entry.first;
    const auto id = entry.second;
    collect([field](const PageSummary& s, std::uint32_t) { return s.*field; });
    for_each_group(keyed, [&](std::size_t b, std::size_t e) {
      if (e - b < 2) return;
      for (std::size_t k = b; k < e; ++k) add_issue(findings, id, pages[keyed[k].second].url, shared_detail(e - b));
    });
  }

  // Exact content copies.
  collect([](const PageSummary& s, std::uint32_t) { return s.word_count != 0 ? s.content_key : 0; });
  for_each_group(keyed, [&](std::size_t b, std::size_t e) {
    if (e - b < 2) return;
    const std::uint32_t primary = first_by_depth(pages, keyed, b, e);
    // The primary names the copy nearest to it, never itself.
    const std::uint32_t next = first_by_depth(pages, keyed, b, e, primary);
    for (std::size_t k = b; k < e; ++k) {
      const std::uint32_t p = keyed[k].second;
      if (p != primary) {
        out.duplicate_of[p] = primary;
        exact_copy[p] = 1;
      }
      add_issue(findings, "content.exact_duplicates", pages[p].url,
                "same content as " + pages[p == primary ? next : primary].url);
    }
  });

  // Near copies: identical prints first, one representative each.
  const unsigned bound = near_duplicate_distance(threshold);
  collect([&](const PageSummary& s, std::uint32_t p) { return s.word_count > 9 && !exact_copy[p] ? s.simhash : 0; });
  std::vector<std::uint64_t> prints;
  std::vector<std::uint32_t> reps;
  for_each_group(keyed, [&](std::size_t b, std::size_t e) {
    const std::uint32_t rep = first_by_depth(pages, keyed, b, e);
    if (e - b >= 2) {
      for (std::size_t k = b; k < e; ++k) {
        const std::uint32_t p = keyed[k].second;
        if (p == rep) continue;
        out.near_duplicate_of[p] = rep;
        out.near_duplicate_similarity[p] = 1.0;
      }
      out.near_duplicate_of[rep] = first_by_depth(pages, keyed, b, e, rep);
      out.near_duplicate_similarity[rep] = 1.0;
    }
    prints.push_back(keyed[b].first);
    reps.push_back(rep);
  });
  std::vector<KeyedPage>().swap(keyed);

  const std::size_t m = prints.size();
  if (bound > 0 && m >= 2) {
    const unsigned w = std::max(1u, workers ? workers : available_workers());
    std::vector<std::uint64_t> best;
    if (search != NearSearch::AllPairs) best = search_blocks(prints, reps, bound, w, search == NearSearch::Blocks);
    if (best.empty()) best = search_all_pairs(prints, reps, bound, w);
    for (std::size_t i = 0; i < m; ++i) {
      const std::uint32_t rep = reps[i];
      if (out.near_duplicate_of[rep] != kNoPage || best[i] == kNone) continue;
      out.near_duplicate_of[rep] = static_cast<std::uint32_t>(best[i] & 0xFFFFFFFF);
      out.near_duplicate_similarity[rep] = 1.0 - static_cast<double>(best[i] >> 32) / 64.0;
    }
  }

  for (std::uint32_t p = 0; p < n; ++p)
    if (out.near_duplicate_of[p] != kNoPage)
      add_issue(findings, "content.near_duplicates", pages[p].url,
                similarity_detail(out.near_duplicate_similarity[p], pages[out.near_duplicate_of[p]].url));
  return out;
}

}  // namespace brinvalk::analysis::dup
