#pragma once
// The spelling check of English page texts against the en_US Hunspell
// dictionary that is built into the program.
#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "brinvalk/core/error.hpp"

namespace brinvalk::analysis::spelling {

// A Hunspell checker over one affix text and one word-list text. Read-only
// once built; `check` may be called from any thread.
class SpellDictionary {
 public:
  static core::Result<std::unique_ptr<SpellDictionary>> load(std::string_view affix, std::string_view words);
  ~SpellDictionary();
  SpellDictionary(const SpellDictionary&) = delete;
  SpellDictionary& operator=(const SpellDictionary&) = delete;

  bool check(std::string_view word) const;

 private:
  struct Impl;
  explicit SpellDictionary(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Builds the checker from the embedded en_US texts.
core::Result<std::unique_ptr<SpellDictionary>> load_spell_dictionary();

// The process's checker, built on the first call; null when it could not be
// built (one warning is logged, and spelling is skipped).
const SpellDictionary* spell_dictionary();

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
// The dictionary's verdicts by word. Open addressing: shared by a run's
// threads, the map is looked up under a lock, which its node chains held
// the longer.
using Verdicts = boost::unordered_flat_map<std::string, bool, TextHash, std::equal_to<>>;

// One post-crawl run's view: the checker and the verdicts asked so far.
// Verdicts shared by the contexts of several threads of one run, in shards
// by word, each under a lock of its own: behind one lock, the workers of a
// run spent more time taking it than looking up (a third of the spelling's
// time on the JDK docs).
struct SharedVerdicts {
  static constexpr std::size_t kShards = 64;
  struct alignas(64) Shard {
    std::mutex mu;
    Verdicts verdicts;
  };
  std::array<Shard, kShards> shards;
  Shard& of(std::string_view word) { return shards[TextHash{}(word) % kShards]; }
};

struct SpellingContext {
  static constexpr std::size_t kMaxVerdicts = 300000;
  const SpellDictionary* dictionary = nullptr;
  Verdicts verdicts;
  SharedVerdicts* shared = nullptr;  // when set, used instead of `verdicts`
  static constexpr std::size_t kMaxCachedTokenBytes = 128;  // longer tokens are not kept in token_typos
  std::size_t max_tokens = kMaxVerdicts;  // entries of token_typos
  // The checked words of a token that the dictionary rejects, by token:
  // pages repeat their tokens, and a known token needs no segmentation.
  // Open addressing: the lookups, most of them of tokens seen before, were
  // a tenth of the analysis's time in the chains of a node-based map.
  boost::unordered_flat_map<std::string, std::vector<std::string>, TextHash, std::equal_to<>> token_typos;
};

// The distinct words of the text that the dictionary rejects, in order of
// first occurrence, at most `limit`. Only plain lower-case ASCII words of 3 to
// 40 letters are checked; addresses, paths and identifiers are skipped.
std::vector<std::string> find_misspellings(SpellingContext& context, std::string_view text, std::size_t limit);

}  // namespace brinvalk::analysis::spelling
