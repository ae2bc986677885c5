#pragma once
// Every chain of one export, walked once: the walk of each start is the walk
// of the page it leads to with one more hop in front, so the steps of all
// pages form one graph, and each chain's length, loop and end are read from
// it instead of walking every start to its end (the square of the length of
// one long chain).
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "brinvalk/export/chains.hpp"

namespace brinvalk::exports::chains {

namespace detail {
std::string page_key(std::string_view url);
const ChainNode* node_of(const ChainIndex& index, const std::string& url);
std::optional<std::uint16_t> final_status_of(ChainIndex& index, const std::string& url);
}  // namespace detail

class ChainWalks {
 public:
  // Walks the chain of every start of the index, which must outlive this
  // and keep its nodes.
  ChainWalks(ChainIndex& index, ChainMode mode);

  // The chain of index.starts[i] without its hops; none when it has no hop.
  const std::optional<ChainSummary>& summary(std::size_t i) const { return summaries_[i]; }
  // The same chain, hop by hop.
  Chain chain(std::size_t i) const;

 private:
  static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

  struct Step {
    const std::string* url = nullptr;
    std::uint16_t status = 0;
    HopKind kind = HopKind::HttpRedirect;
    std::int32_t label = -1;  // the page the step leads to: its URL without fragment
    std::int32_t next = -1;   // the step that follows; -1 when the chain ends here
    // From this step on: steps until the first one that leads to a page seen
    // before in the walk, and that step (kNever: the walk ends first).
    std::int64_t repeat = kNever;
    std::int32_t repeat_at = -1;
    std::int64_t to_canonical = kNever;  // steps until one of kind canonical
    std::int64_t to_redirect = kNever;   // steps until one of another kind
    std::int64_t depth = 0;              // steps to the root of its tree
    std::int32_t root = -1;
    std::int32_t cycle = -1;  // on a cycle: which one, and where on it
    std::int32_t cycle_pos = 0;
  };
  struct Cycle {
    std::vector<std::int32_t> steps;
    // Per label, its positions on the cycle, ascending.
    std::unordered_map<std::int32_t, std::vector<std::int32_t>> at;
  };
  struct Found {
    std::int64_t distance = kNever;
    std::int32_t step = -1;
  };

  std::int32_t label_of(const std::string& url, bool add);
  void add_steps(const ChainNode& node);
  void link_steps();
  void find_cycles();
  void solve_cycle(Cycle& c);
  void solve_trees();
  Found on_cycle(const Cycle& c, std::int32_t label, std::int32_t from) const;
  void summarise(std::size_t i);

  ChainIndex* index_;
  ChainMode mode_;
  std::vector<Step> steps_;
  std::unordered_map<std::string, std::int32_t> labels_;
  std::unordered_map<const ChainNode*, std::int32_t> first_step_;
  std::vector<Cycle> cycles_;
  // Per start: its first step, and (answered while the trees are walked)
  // the first step from there on that leads back to the start's own page.
  std::vector<std::int32_t> start_step_;
  std::vector<std::int32_t> start_label_;
  std::vector<Found> back_to_start_;
  std::unordered_map<std::int32_t, std::vector<std::size_t>> starts_at_;
  std::vector<std::optional<ChainSummary>> summaries_;
};

}  // namespace brinvalk::exports::chains
