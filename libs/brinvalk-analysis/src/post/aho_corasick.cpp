#include "brinvalk/analysis/post/aho_corasick.hpp"

#include <algorithm>
#include <deque>
#include <string>

namespace brinvalk::analysis {

core::Result<AhoCorasick> AhoCorasick::build(const std::vector<std::string_view>& patterns) {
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
      kids.insert(it, {c, t});
      children.emplace_back();
      depth.push_back(depth[s] + 1);
      pattern.push_back(kNone);
      s = t;
    }
    if (pattern[s] == kNone) pattern[s] = p;
  }

  AhoCorasick ac;
  const std::size_t n = children.size();
  ac.first_.assign(n + 1, 0);
  for (std::size_t s = 0; s < n; ++s) ac.first_[s + 1] = ac.first_[s] + static_cast<std::uint32_t>(children[s].size());
  ac.edge_bytes_.reserve(ac.first_[n]);
  ac.edge_states_.reserve(ac.first_[n]);
  for (const auto& kids : children)
    for (const auto& [b, t] : kids) {
      ac.edge_bytes_.push_back(b);
      ac.edge_states_.push_back(t);
    }
  ac.depth_ = std::move(depth);
  ac.pattern_ = std::move(pattern);
  ac.fail_.assign(n, 0);
  ac.longest_.assign(n, kNone);
  for (const auto& [b, t] : children[0]) ac.root_[b] = t;

  // Failure links breadth first: a state's link is shallower, so it is done.
  std::deque<std::uint32_t> queue;
  for (const auto& [b, t] : children[0]) queue.push_back(t);
  while (!queue.empty()) {
    const std::uint32_t s = queue.front();
    queue.pop_front();
    ac.longest_[s] = ac.pattern_[s] != kNone ? s : ac.longest_[ac.fail_[s]];
    for (const auto& [b, t] : children[s]) {
      ac.fail_[t] = ac.next(ac.fail_[s], b);
      queue.push_back(t);
    }
  }
  return ac;
}

std::uint32_t AhoCorasick::next(std::uint32_t state, std::uint8_t byte) const {
  while (state != 0) {
    const auto b = edge_bytes_.begin() + first_[state];
    const auto e = edge_bytes_.begin() + first_[state + 1];
    const auto it = std::lower_bound(b, e, byte);
    if (it != e && *it == byte) return edge_states_[static_cast<std::size_t>(it - edge_bytes_.begin())];
    state = fail_[state];
  }
  return root_[byte];
}

std::vector<AhoCorasick::Match> AhoCorasick::find_all(std::string_view text) const {
  std::vector<Match> out;
  for_each_match(text, [&](const Match& m) { out.push_back(m); });
  return out;
}

}  // namespace brinvalk::analysis
