#pragma once
// A multi-pattern byte matcher (Aho-Corasick) with leftmost-longest,
// non-overlapping, case-sensitive, unanchored matching: from the current
// position the match that starts first wins, among those the longest; the
// search goes on after it.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "brinvalk/core/error.hpp"

namespace brinvalk::analysis {

class AhoCorasick {
 public:
  struct Match {
    std::uint32_t pattern = 0;  // position in the list the matcher was built from
    std::size_t start = 0;      // byte span in the searched text
    std::size_t end = 0;
    bool operator==(const Match&) const = default;
  };

  // Transition cells kept as a table: the states nearest the root (numbered
  // breadth first) get a full row over the byte classes, the rest walk
  // their failure links.
  static constexpr std::size_t kMaxTableCells = std::size_t{1} << 23;

  // Fails on an empty pattern or when the patterns are too many to number.
  static core::Result<AhoCorasick> build(const std::vector<std::string_view>& patterns,
                                         std::size_t max_table_cells = kMaxTableCells);

  // Calls f(match) for every match, left to right.
  template <class F>
  void for_each_match(std::string_view text, F&& f) const;
  std::vector<Match> find_all(std::string_view text) const;

  std::size_t state_count() const { return depth_.size(); }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  std::uint32_t next(std::uint32_t state, std::uint8_t byte) const {
    if (state < table_states_) return table_[state * classes_ + class_of_[byte]];
    return slow_next(state, byte);
  }
  std::uint32_t slow_next(std::uint32_t state, std::uint8_t byte) const;
  std::uint32_t child(std::uint32_t state, std::uint8_t byte) const;  // kNone when none

  // Per state: its children as (byte, state) sorted by byte in edges_[first_[s], first_[s + 1]).
  std::vector<std::uint32_t> first_;
  std::vector<std::uint8_t> edge_bytes_;
  std::vector<std::uint32_t> edge_states_;
  std::vector<std::uint32_t> fail_;
  std::vector<std::uint32_t> depth_;
  std::vector<std::uint32_t> pattern_;  // the pattern ending at a state, or kNone
  std::vector<std::uint32_t> longest_;  // the state of the longest pattern that is a suffix here, or kNone
  std::array<std::uint8_t, 256> class_of_{};
  std::uint32_t classes_ = 1;
  std::uint32_t table_states_ = 0;
  std::vector<std::uint32_t> table_;
};

template <class F>
void AhoCorasick::for_each_match(std::string_view text, F&& f) const {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t i = 0;
  std::uint32_t state = 0;
  bool pending = false;
  Match best;
  for (;;) {
    if (i == text.size()) {
      if (!pending) return;
    } else {
      state = next(state, bytes[i++]);
      if (const std::uint32_t o = longest_[state]; o != kNone) {
        const std::size_t start = i - depth_[o];
        if (!pending || start < best.start || (start == best.start && i > best.end)) {
          best = {pattern_[o], start, i};
          pending = true;
        }
      }
      // A match can still start at or before best.start only while the
      // current state reaches back that far.
      if (!pending || i - depth_[state] <= best.start) continue;
    }
    f(best);
    pending = false;
    i = best.end;
    state = 0;
  }
}

}  // namespace brinvalk::analysis
