#pragma once
// Redirect, meta refresh and canonical chains: an index of every page that
// sends visitors elsewhere, walks over it with loop detection, and the wide
// hop table of the chain reports and the redirect hops export.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "brinvalk/core/error.hpp"
#include "brinvalk/export/table.hpp"

namespace brinvalk::store {
class StoreReadSeam;
}

namespace brinvalk::exports::chains {

enum class HopKind : std::uint8_t { HttpRedirect, MetaRefresh, Canonical };
// Redirects: HTTP redirects and meta refreshes. Canonicals: canonical links
// only, a redirecting page ends the chain. RedirectsThenCanonicals: all three,
// a meta refresh winning over a canonical on one page.
enum class ChainMode : std::uint8_t { Redirects, Canonicals, RedirectsThenCanonicals };

std::string_view hop_kind_label(HopKind kind);  // "HTTP Redirect", "Meta Refresh", "Canonical"

struct ChainHop {
  std::string url;
  std::uint16_t status = 0;  // of what pointed here
  HopKind kind = HopKind::HttpRedirect;
  bool operator==(const ChainHop&) const = default;
};

struct Chain {
  std::string url;
  std::uint16_t status = 0;
  std::vector<ChainHop> hops;
  std::string final_url;
  std::optional<std::uint16_t> final_status;  // absent: the final URL was not crawled
  bool is_loop = false;
  bool operator==(const Chain&) const = default;
};

struct ChainNode {
  std::vector<ChainHop> hops;  // the page's own redirect steps
  std::string final_url;
  std::uint16_t final_status = 0;
  bool is_2xx = false;
  std::optional<std::string> meta_refresh;
  std::optional<std::string> canonical;
};

struct ChainStart {
  std::string url;
  std::uint16_t status = 0;
};

struct ChainIndex {
  store::StoreReadSeam* reader = nullptr;
  std::unordered_map<std::string, ChainNode> nodes;
  std::vector<ChainStart> starts;  // one per page that got a node, in page order
  // Final URL to its response status (absent when not crawled); read once.
  std::unordered_map<std::string, std::optional<std::uint16_t>> status_cache;
};

// One chain without its hops: what the tables that show one row per chain,
// or that pick chains, read of it.
struct ChainSummary {
  std::string url;
  std::uint16_t status = 0;
  std::size_t hops = 0;
  bool is_loop = false;
  bool has_canonical = false;  // a hop of kind canonical
  bool has_redirect = false;   // a hop of another kind
  ChainHop first_hop;
  std::optional<std::uint16_t> second_status;  // of the second hop, when there is one
  std::string final_url;
  std::optional<std::uint16_t> final_status;
};

core::Result<ChainIndex> build_chain_index(store::StoreReadSeam& reader);
// Follows one start; a store error while looking up the final status counts
// as "not crawled".
Chain build_chain_rows(ChainIndex& index, const std::string& url, std::uint16_t status, ChainMode mode);
// The chains with at least one hop, starts taken by URL then status.
std::vector<Chain> all_chains(ChainIndex& index, ChainMode mode);
// The same chains one at a time, none kept: a crawl's chains held together
// cost far more than its index.
core::Status for_each_chain(ChainIndex& index, ChainMode mode, const std::function<core::Status(Chain&)>& visit);
// The chains of for_each_chain, in its order, without their hops.
core::Status for_each_chain_summary(ChainIndex& index, ChainMode mode,
                                    const std::function<core::Status(const ChainSummary&)>& visit);

struct ChainTable {
  std::vector<std::string> headers;
  std::vector<Row> rows;
};
ChainTable chain_table(const std::vector<Chain>& chains);
// The table of chain_table over the chains `keep` takes (all without it),
// each row made as it is written: one walk finds the widest chain, a second
// writes the rows.
ExportTable chain_hop_table(ChainIndex index, ChainMode mode, bool (*keep)(const ChainSummary&) = nullptr);

}  // namespace brinvalk::exports::chains
