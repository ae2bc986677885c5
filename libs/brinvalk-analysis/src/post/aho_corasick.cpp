/*
 * Builds a matcher for many patterns in stages: a trie of the patterns, a breadth-first
 * renumbering into flat edge arrays, then failure links and a table of ready transitions for the
 * lowest-numbered states. The numbering carries the design: the failure link of a state other than
 * the root leads to a smaller number, so one forward pass finds what it needs already done. States
 * past the table's end have only their edges and failure link, and slow_next walks from them to a
 * state with a row.
 */
#include "brinvalk/analysis/post/aho_corasick.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace brinvalk::analysis {

core::Result<AhoCorasick> AhoCorasick::build(const std::vector<std::string_view>& patterns,
                                             std::size_t max_table_cells) {
  if (patterns.size() >= kNone) return core::unexpected(core::CoreError::other("too many patterns"));
  // The trie, children kept sorted by byte.
  std::vector<std::vector<std::pair<std::uint8_t, std::uint32_t>>> children(1);
  std::vector<std::uint32_t> depth{0}, pattern{kNone};
  for (std::uint32_t p = 0; p < patterns.size(); ++p) {
    if (patterns[p].empty()) return core::unexpected(core::CoreError::other("pattern " + std::to_string(p) + " is empty"));
    std::uint32_t s = 0;
    for (unsigned char c : patterns[p]) {
      auto& kids = children[s];
      auto it = std::lower_bound(kids.begin(), kids.end(), c,
                                 [](const auto& e, std::uint8_t b) { return e.first < b; });
      if (it != kids.end() && it->first == c) {
        s = it->second;
        continue;
      }
      if (children.size() >= kNone) return core::unexpected(core::CoreError::other("too many matcher states"));
      const auto t = static_cast<std::uint32_t>(children.size());
      // The edge goes in before children grows: emplace_back may move the outer vector and leave
      // kids dangling.
      kids.insert(it, {c, t});
      children.emplace_back();
      depth.push_back(depth[s] + 1);
      pattern.push_back(kNone);
      s = t;
    }
    // Of equal patterns the first keeps the state, so a later duplicate's index is never stored.
    if (pattern[s] == kNone) pattern[s] = p;
  }

  // Number the states breadth first, so that failure links and the table
  // rows point to smaller numbers.
  const std::size_t n = children.size();
  // order is also the queue of the walk: it grows while the loop reads it, and ends with the old
  // number of each state at its new position.
  std::vector<std::uint32_t> order{0}, number(n, 0);
  for (std::size_t k = 0; k < order.size(); ++k)
    for (const auto& [b, t] : children[order[k]]) {
      number[t] = static_cast<std::uint32_t>(order.size());
      order.push_back(t);
    }

  AhoCorasick ac;
  // The edges of state k lie from first_[k] up to, not including, first_[k + 1], still sorted by
  // byte, as the search in child needs.
  ac.first_.assign(n + 1, 0);
  ac.depth_.resize(n);
  ac.pattern_.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t s = order[k];
    ac.first_[k + 1] = ac.first_[k] + static_cast<std::uint32_t>(children[s].size());
    for (const auto& [b, t] : children[s]) {
      ac.edge_bytes_.push_back(b);
      ac.edge_states_.push_back(number[t]);
    }
    ac.depth_[k] = depth[s];
    ac.pattern_[k] = pattern[s];
  }
  std::vector<std::vector<std::pair<std::uint8_t, std::uint32_t>>>().swap(children);

  // Byte classes: each byte that some pattern holds has its own; the others
  // share class 0, which never moves forward. With all 256 bytes in use,
  // class and byte are one.
  std::array<bool, 256> used{};
  for (std::uint8_t b : ac.edge_bytes_) used[b] = true;
  const bool all_used = std::all_of(used.begin(), used.end(), [](bool u) { return u; });
  std::array<std::uint8_t, 256> byte_of_class{};
  ac.classes_ = all_used ? 0 : 1;
  for (int b = 0; b < 256; ++b)
    if (used[b]) {
      ac.class_of_[b] = static_cast<std::uint8_t>(ac.classes_);
      byte_of_class[ac.classes_++] = static_cast<std::uint8_t>(b);
    }

  ac.fail_.assign(n, 0);
  ac.longest_.assign(n, kNone);
  // At least the root gets a row, even with a bound of 0, because slow_next ends there. 1000 cells
  // and 10 classes give 100 rows, or 40 if there are only 40 states.
  ac.table_states_ = static_cast<std::uint32_t>(std::clamp<std::size_t>(max_table_cells / ac.classes_, 1, n));
  ac.table_.assign(static_cast<std::size_t>(ac.table_states_) * ac.classes_, 0);

  // Breadth first: a state's failure link is shallower, so it is done.
  for (std::uint32_t s = 0; s < n; ++s) {
    // The nearest state that ends a pattern, from this one along its failure links, or kNone.
    ac.longest_[s] = ac.pattern_[s] != kNone ? s : (s == 0 ? kNone : ac.longest_[ac.fail_[s]]);
    // A child fails to where its parent's failure state goes on the same byte. With the patterns
    // she and he, the state for sh fails to the state for h.
    for (std::size_t e = ac.first_[s]; e < ac.first_[s + 1]; ++e)
      ac.fail_[ac.edge_states_[e]] = s == 0 ? 0 : ac.next(ac.fail_[s], ac.edge_bytes_[e]);
    if (s < ac.table_states_) {
      std::uint32_t* row = &ac.table_[static_cast<std::size_t>(s) * ac.classes_];
      for (std::uint32_t c = all_used ? 0 : 1; c < ac.classes_; ++c) {
        const std::uint8_t b = byte_of_class[c];
        const std::uint32_t t = ac.child(s, b);
        // Without a child the cell is copied from the failure state's row, which has a smaller
        // number and so is already filled.
        row[c] = t != kNone ? t : s == 0 ? 0 : ac.table_[static_cast<std::size_t>(ac.fail_[s]) * ac.classes_ + c];
      }
    }
  }
  return ac;
}

std::uint32_t AhoCorasick::child(std::uint32_t state, std::uint8_t byte) const {
  const auto b = edge_bytes_.begin() + first_[state];
  const auto e = edge_bytes_.begin() + first_[state + 1];
  const auto it = std::lower_bound(b, e, byte);
  return it != e && *it == byte ? edge_states_[static_cast<std::size_t>(it - edge_bytes_.begin())] : kNone;
}

std::uint32_t AhoCorasick::slow_next(std::uint32_t state, std::uint8_t byte) const {
  // The loop ends because each failure link lowers the number until a state with a row is reached.
  while (state >= table_states_) {
    if (const std::uint32_t t = child(state, byte); t != kNone) return t;
    state = fail_[state];
  }
  return table_[state * classes_ + class_of_[byte]];
}

std::vector<AhoCorasick::Match> AhoCorasick::find_all(std::string_view text) const {
  std::vector<Match> out;
  for_each_match(text, [&](const Match& m) { out.push_back(m); });
  return out;
}

}  // namespace brinvalk::analysis
