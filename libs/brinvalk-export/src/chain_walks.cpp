#include "chain_walks.hpp"

#include <algorithm>
#include <utility>

namespace brinvalk::exports::chains {

namespace {

// The steps that a page adds to a chain reaching it, whatever the chain:
// its own redirects, then the refresh or canonical that the mode follows.
struct NodeStep {
  const std::string* url;
  std::uint16_t status;
  HopKind kind;
};

std::vector<NodeStep> node_steps(const ChainNode& node, ChainMode mode) {
  std::vector<NodeStep> out;
  if (!node.hops.empty()) {
    if (mode == ChainMode::Canonicals) return out;
    for (const auto& h : node.hops) out.push_back(NodeStep{&h.url, h.status, h.kind});
  }
  // After its redirects the walk stands on the node's final URL; without
  // any it stands on the page that the node was found under.
  if (node.is_2xx) {
    if (mode != ChainMode::Canonicals && node.meta_refresh) {
      out.push_back(NodeStep{&*node.meta_refresh, node.final_status, HopKind::MetaRefresh});
    } else if (mode != ChainMode::Redirects && node.canonical) {
      out.push_back(NodeStep{&*node.canonical, node.final_status, HopKind::Canonical});
    }
  }
  return out;
}

}  // namespace

ChainWalks::ChainWalks(ChainIndex& index, ChainMode mode) : index_(&index), mode_(mode) {
  for (const auto& [url, node] : index.nodes) add_steps(node);
  link_steps();
  start_step_.assign(index.starts.size(), -1);
  start_label_.assign(index.starts.size(), -1);
  back_to_start_.assign(index.starts.size(), Found{});
  for (std::size_t i = 0; i < index.starts.size(); ++i) {
    const ChainNode* node = detail::node_of(index, index.starts[i].url);
    if (!node) continue;
    auto first = first_step_.find(node);
    if (first == first_step_.end()) continue;
    start_step_[i] = first->second;
    start_label_[i] = label_of(detail::page_key(index.starts[i].url), false);
    starts_at_[first->second].push_back(i);
  }
  find_cycles();
  for (auto& c : cycles_) solve_cycle(c);
  solve_trees();
  summaries_.resize(index.starts.size());
  for (std::size_t i = 0; i < index.starts.size(); ++i) summarise(i);
}

std::int32_t ChainWalks::label_of(const std::string& key, bool add) {
  if (auto it = labels_.find(key); it != labels_.end()) return it->second;
  if (!add) return -1;
  auto id = static_cast<std::int32_t>(labels_.size());
  labels_.emplace(key, id);
  return id;
}

void ChainWalks::add_steps(const ChainNode& node) {
  auto steps = node_steps(node, mode_);
  if (steps.empty()) return;
  first_step_.emplace(&node, static_cast<std::int32_t>(steps_.size()));
  for (std::size_t k = 0; k < steps.size(); ++k) {
    Step s;
    s.url = steps[k].url;
    s.status = steps[k].status;
    s.kind = steps[k].kind;
    s.label = label_of(detail::page_key(*s.url), true);
    if (k + 1 < steps.size()) s.next = static_cast<std::int32_t>(steps_.size() + 1);
    steps_.push_back(s);
  }
}

// A node's last step leads on to the steps of the node it reaches.
void ChainWalks::link_steps() {
  for (auto& [node, first] : first_step_) {
    auto last = static_cast<std::size_t>(first);
    while (steps_[last].next != -1) last = static_cast<std::size_t>(steps_[last].next);
    const ChainNode* to = detail::node_of(*index_, *steps_[last].url);
    if (!to) continue;
    if (auto it = first_step_.find(to); it != first_step_.end()) steps_[last].next = it->second;
  }
}

void ChainWalks::find_cycles() {
  std::vector<std::uint8_t> state(steps_.size(), 0);  // 0 new, 1 on the current path, 2 done
  std::vector<std::int32_t> path;
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    if (state[i]) continue;
    path.clear();
    auto cur = static_cast<std::int32_t>(i);
    while (cur != -1 && state[cur] == 0) {
      state[cur] = 1;
      path.push_back(cur);
      cur = steps_[cur].next;
    }
    if (cur != -1 && state[cur] == 1) {
      Cycle c;
      auto from = std::find(path.begin(), path.end(), cur);
      for (auto it = from; it != path.end(); ++it) {
        auto pos = static_cast<std::int32_t>(c.steps.size());
        steps_[*it].cycle = static_cast<std::int32_t>(cycles_.size());
        steps_[*it].cycle_pos = pos;
        c.at[steps_[*it].label].push_back(pos);
        c.steps.push_back(*it);
      }
      cycles_.push_back(std::move(c));
    }
    for (auto s : path) state[s] = 2;
  }
}

// The first step of the label on the cycle at or after position `from`
// (taken modulo the cycle's length), and how many steps on it lies.
ChainWalks::Found ChainWalks::on_cycle(const Cycle& c, std::int32_t label, std::int32_t from) const {
  auto it = c.at.find(label);
  if (it == c.at.end()) return {};
  const auto n = static_cast<std::int32_t>(c.steps.size());
  from %= n;
  const auto& at = it->second;
  auto hit = std::lower_bound(at.begin(), at.end(), from);
  std::int32_t pos = hit != at.end() ? *hit : at.front() + n;
  return Found{pos - from, c.steps[static_cast<std::size_t>(pos % n)]};
}

void ChainWalks::solve_cycle(Cycle& c) {
  const auto n = static_cast<std::int32_t>(c.steps.size());
  for (std::int32_t k = 0; k < n; ++k) {
    Step& s = steps_[c.steps[k]];
    s.root = c.steps[k];
    Found again = on_cycle(c, s.label, k + 1);  // at the latest one round on
    s.repeat = again.distance + 1;
    s.repeat_at = again.step;
    s.to_canonical = s.kind == HopKind::Canonical ? 0 : kNever;
    s.to_redirect = s.kind != HopKind::Canonical ? 0 : kNever;
  }
  // Going back twice round the cycle carries every nearer end to the steps before it.
  for (std::int32_t r = 2 * n - 1; r >= 0; --r) {
    Step& s = steps_[c.steps[r % n]];
    const Step& next = steps_[s.next];
    if (next.repeat != kNever && next.repeat + 1 < s.repeat) {
      s.repeat = next.repeat + 1;
      s.repeat_at = next.repeat_at;
    }
    if (next.to_canonical != kNever) s.to_canonical = std::min(s.to_canonical, next.to_canonical + 1);
    if (next.to_redirect != kNever) s.to_redirect = std::min(s.to_redirect, next.to_redirect + 1);
  }
}

// Each tree hangs from a root (a last step, or a step of a cycle); walked
// from the root down, the path above a step is the rest of its walk, and the
// nearest step of each page on that path is the top of that page's stack.
void ChainWalks::solve_trees() {
  std::vector<std::int32_t> child_start(steps_.size() + 1, 0);
  for (const auto& s : steps_)
    if (s.next != -1 && s.cycle == -1) ++child_start[static_cast<std::size_t>(s.next) + 1];
  for (std::size_t i = 1; i < child_start.size(); ++i) child_start[i] += child_start[i - 1];
  std::vector<std::int32_t> children(static_cast<std::size_t>(child_start.back()));
  {
    auto fill = child_start;
    for (std::size_t i = 0; i < steps_.size(); ++i)
      if (steps_[i].next != -1 && steps_[i].cycle == -1)
        children[static_cast<std::size_t>(fill[static_cast<std::size_t>(steps_[i].next)]++)] =
            static_cast<std::int32_t>(i);
  }
  std::vector<std::vector<std::int32_t>> nearest(labels_.size());

  // The first step at or after `at` (whose path upwards is on the stacks)
  // that leads to the page `label`.
  auto first_of = [&](std::int32_t at, std::int32_t label) -> Found {
    const Step& s = steps_[at];
    if (label < 0) return {};
    if (s.label == label) return Found{0, at};
    if (s.cycle != -1) {
      Found f = on_cycle(cycles_[s.cycle], label, s.cycle_pos + 1);
      if (f.step != -1) ++f.distance;
      return f;
    }
    if (const auto& near = nearest[static_cast<std::size_t>(label)]; !near.empty())
      return Found{s.depth - steps_[near.back()].depth, near.back()};
    const Step& root = steps_[s.root];
    if (root.cycle == -1) return {};
    Found f = on_cycle(cycles_[root.cycle], label, root.cycle_pos);
    if (f.step != -1) f.distance += s.depth;
    return f;
  };
  auto answer_starts = [&](std::int32_t at) {
    auto it = starts_at_.find(at);
    if (it == starts_at_.end()) return;
    for (std::size_t i : it->second) back_to_start_[i] = first_of(at, start_label_[i]);
  };

  struct Frame {
    std::int32_t step;
    std::int32_t child;
  };
  std::vector<Frame> stack;
  for (std::size_t r = 0; r < steps_.size(); ++r) {
    Step& root = steps_[r];
    if (root.next != -1 && root.cycle == -1) continue;
    root.root = static_cast<std::int32_t>(r);
    root.depth = 0;
    if (root.cycle == -1) {
      root.to_canonical = root.kind == HopKind::Canonical ? 0 : kNever;
      root.to_redirect = root.kind != HopKind::Canonical ? 0 : kNever;
    }
    answer_starts(root.root);
    nearest[static_cast<std::size_t>(root.label)].push_back(root.root);
    stack.push_back(Frame{root.root, child_start[r]});
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.child == child_start[static_cast<std::size_t>(f.step) + 1]) {
        nearest[static_cast<std::size_t>(steps_[f.step].label)].pop_back();
        stack.pop_back();
        continue;
      }
      const std::int32_t at = children[static_cast<std::size_t>(f.child++)];
      Step& s = steps_[at];
      const Step& next = steps_[s.next];
      s.root = next.root;
      s.depth = next.depth + 1;
      // The walk from here repeats where the walk from the next step does,
      // or sooner, where it comes back to this step's page.
      if (next.repeat != kNever) {
        s.repeat = next.repeat + 1;
        s.repeat_at = next.repeat_at;
      }
      if (Found back = first_of(s.next, s.label); back.step != -1 && back.distance + 1 < s.repeat) {
        s.repeat = back.distance + 1;
        s.repeat_at = back.step;
      }
      s.to_canonical = s.kind == HopKind::Canonical ? 0 : next.to_canonical == kNever ? kNever : next.to_canonical + 1;
      s.to_redirect = s.kind != HopKind::Canonical ? 0 : next.to_redirect == kNever ? kNever : next.to_redirect + 1;
      answer_starts(at);
      nearest[static_cast<std::size_t>(s.label)].push_back(at);
      stack.push_back(Frame{at, child_start[static_cast<std::size_t>(at)]});
    }
  }
}

void ChainWalks::summarise(std::size_t i) {
  const std::int32_t first = start_step_[i];
  if (first == -1) return;
  const Step& s = steps_[first];
  const Found& back = back_to_start_[i];
  ChainSummary out;
  out.url = index_->starts[i].url;
  out.status = index_->starts[i].status;
  std::int32_t last = s.root;
  std::int64_t count = s.depth + 1;
  if (back.step != -1 && back.distance < s.repeat) {
    out.is_loop = true;
    count = back.distance + 1;
    last = back.step;
  } else if (s.repeat != kNever) {
    out.is_loop = true;
    count = s.repeat + 1;
    last = s.repeat_at;
  }
  out.hops = static_cast<std::size_t>(count);
  out.has_canonical = s.to_canonical < count;
  out.has_redirect = s.to_redirect < count;
  out.first_hop = ChainHop{*s.url, s.status, s.kind};
  if (count >= 2) out.second_status = steps_[s.next].status;
  out.final_url = *steps_[last].url;
  out.final_status = detail::final_status_of(*index_, out.final_url);
  summaries_[i] = std::move(out);
}

Chain ChainWalks::chain(std::size_t i) const {
  Chain c;
  const auto& summary = summaries_[i];
  if (!summary) {
    c.url = index_->starts[i].url;
    c.status = index_->starts[i].status;
    c.final_url = c.url;
    c.final_status = c.status;
    return c;
  }
  c.url = summary->url;
  c.status = summary->status;
  c.hops.reserve(summary->hops);
  for (std::int32_t at = start_step_[i]; c.hops.size() < summary->hops; at = steps_[at].next)
    c.hops.push_back(ChainHop{*steps_[at].url, steps_[at].status, steps_[at].kind});
  c.final_url = summary->final_url;
  c.final_status = summary->final_status;
  c.is_loop = summary->is_loop;
  return c;
}

}  // namespace brinvalk::exports::chains
