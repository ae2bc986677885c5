/*
 * Follows the redirects, meta refreshes and canonicals that lead from one stored page to the next,
 * and lays the resulting chains out as table rows. One pass over the page records builds an index:
 * a node for a page that leads elsewhere, and a start to walk from. A walk goes from node to node,
 * then reads the status of its last URL through the reader and caches it in the index, so the
 * reader must outlive the index. Tables are as wide as their longest chain, so the lengths must be
 * known before the first row is made.
 */
#include "brinvalk/export/chains.hpp"

#include "chain_walks.hpp"

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "brinvalk/core/url/url_utils.hpp"
#include "brinvalk/export/util.hpp"
#include "brinvalk/store/seams.hpp"

namespace brinvalk::exports::chains {

std::string_view hop_kind_label(HopKind kind) {
  switch (kind) {
    case HopKind::HttpRedirect: return "HTTP Redirect";
    case HopKind::MetaRefresh: return "Meta Refresh";
    case HopKind::Canonical: return "Canonical";
  }
  return "";
}

namespace {

// The node of a page that redirects, refreshes or is canonical elsewhere.
std::optional<ChainNode> chain_node(const core::PageRecord& page) {
  // Each hop pairs the target URL with the status of the response that pointed to it, not with the
  // target's own status. chain_row relies on this when it shifts statuses by one.
  ChainNode node;
  for (const auto& hop : util::redirect_hops(page)) {
    // A relative location is resolved against the URL of its own hop; one that cannot be resolved
    // is kept as written, so the hop still shows.
    std::string target = util::absolute_url(hop.url, hop.location).value_or(hop.location);
    node.hops.push_back(ChainHop{std::move(target), hop.status, HopKind::HttpRedirect});
  }
  // Set before the canonical check below, which compares against the URL reached after the
  // redirects and not against page.url.
  node.final_url = node.hops.empty() ? page.url : node.hops.back().url;
  node.final_status = page.fetch.status;
  node.is_2xx = page.fetch.status >= 200 && page.fetch.status <= 299;
  if (node.is_2xx) {
    node.meta_refresh = util::meta_refresh_target(page);
    node.canonical = util::canonical_elsewhere(page, node.final_url);
  }
  // A page that leads nowhere gets no node, so a failed lookup in the index means the chain ends
  // there.
  if (node.hops.empty() && !node.meta_refresh && !node.canonical) return std::nullopt;
  return node;
}

}  // namespace

namespace detail {

// A fragment never reaches the server, and the crawl stores a page under its
// normalised URL: a location or refresh target leads to the page of that form
// (a Location of /a%2fb#top to the page /a%2Fb).
std::string page_key(std::string_view url) {
  // A URL without a stored form still gets a key: its own spelling less the fragment.
  return core::url_utils::stored_url_form(url).value_or(std::string(util::without_fragment(url)));
}

// Tries the exact spelling first and computes the key only on a miss. The pointer is into
// index.nodes, and null means that the page leads nowhere or was not stored.
const ChainNode* node_of(const ChainIndex& index, const std::string& url) {
  auto it = index.nodes.find(url);
  if (it == index.nodes.end()) {
    if (std::string key = page_key(url); key != url) it = index.nodes.find(key);
  }
  return it == index.nodes.end() ? nullptr : &it->second;
}

// Gives the first response status of the stored page, so a last URL that itself redirects shows
// its redirect status. No value means that no record was found, which the table shows as "Not
// Crawled".
std::optional<std::uint16_t> final_status_of(ChainIndex& index, const std::string& url) {
  if (auto it = index.status_cache.find(url); it != index.status_cache.end()) return it->second;
  std::optional<std::uint16_t> status;
  if (index.reader) {
    auto record = index.reader->page_record_by_url(url);
    if (record && !*record) {
      if (std::string key = page_key(url); key != url) record = index.reader->page_record_by_url(key);
    }
    if (record && *record) status = util::first_response_status(**record);
  }
  // A missing status is cached too, so a URL shared by many chains is looked up once.
  index.status_cache.emplace(url, status);
  return status;
}

}  // namespace detail

using detail::final_status_of;
using detail::node_of;
using detail::page_key;

core::Result<ChainIndex> build_chain_index(store::StoreReadSeam& reader) {
  ChainIndex index;
  index.reader = &reader;
  auto st = reader.for_each_page_record([&](const core::PageRecord& page) {
    if (auto node = chain_node(page)) {
      index.starts.push_back(ChainStart{page.url, util::first_response_status(page)});
      // If two records share a URL, the later node replaces the earlier one, while both keep their
      // entry in starts.
      index.nodes.insert_or_assign(page.url, std::move(*node));
    }
    return true;
  });
  if (!st) return core::unexpected(st.error());
  return index;
}

// Walks from `url` until a page leads nowhere, the mode forbids the next step or a page comes
// round again. With A answering 301 to B, and B answering 200 with canonical C, a mode that
// follows both kinds gives the hops B (301, redirect) and C (200, canonical). `status` is the
// start's own and becomes the final status when there are no hops.
Chain build_chain_rows(ChainIndex& index, const std::string& url, std::uint16_t status, ChainMode mode) {
  Chain chain;
  chain.url = url;
  chain.status = status;
  // URLs that differ only in their fragments are one page.
  std::unordered_set<std::string> visited{page_key(url)};
  std::unordered_set<std::string> expanded;
  std::string cur = url;
  bool done = index.nodes.empty();
  while (!done) {
    const ChainNode* found = node_of(index, cur);
    // A page is expanded at most once, which bounds the walk; stopping here does not mark a loop.
    if (!found || !expanded.insert(page_key(cur)).second) break;
    const ChainNode& node = *found;
    const std::string before = cur;
    if (!node.hops.empty()) {
      // In canonical mode a redirecting page ends the chain: its canonical belongs to the page
      // behind the redirect.
      if (mode == ChainMode::Canonicals) break;
      for (const auto& h : node.hops) {
        bool seen = !visited.insert(page_key(h.url)).second;
        cur = h.url;
        // The repeated URL is added before the loop is flagged, so the row shows where the chain
        // closes: A to B to A has the hops B and A.
        chain.hops.push_back(h);
        if (seen) {
          chain.is_loop = true;
          done = true;
          break;
        }
      }
      if (done) break;
    }
    const std::optional<std::string>* next = nullptr;
    HopKind kind = HopKind::MetaRefresh;
    // The refresh and canonical were read from the page at the end of the node's hops, so they
    // apply only once the walk stands there. A refresh goes before a canonical when the mode
    // allows both.
    if (node.is_2xx && page_key(cur) == page_key(node.final_url)) {
      if (mode != ChainMode::Canonicals && node.meta_refresh) {
        next = &node.meta_refresh;
      } else if (mode != ChainMode::Redirects && node.canonical) {
        next = &node.canonical;
        kind = HopKind::Canonical;
      }
    }
    if (next) {
      bool seen = !visited.insert(page_key(**next)).second;
      chain.hops.push_back(ChainHop{**next, node.final_status, kind});
      cur = **next;
      if (seen) {
        chain.is_loop = true;
        break;
      }
      continue;
    }
    // Neither a redirect nor a next target moved the walk. If hops did move it, the loop goes on
    // with the node of the last hop, if it has one.
    if (cur == before) break;
  }
  if (chain.hops.empty()) {
    chain.final_url = url;
    chain.final_status = status;
  } else {
    chain.final_url = chain.hops.back().url;
    chain.final_status = final_status_of(index, chain.final_url);
  }
  return chain;
}

namespace {

// The starts in candidate order: by URL, then by status.
std::vector<std::size_t> start_order(const ChainIndex& index) {
  std::vector<std::size_t> order(index.starts.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The numbers are sorted and not the starts, since ChainWalks addresses a start by its place in
  // index.starts. Starts equal in URL and status keep their index order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const ChainStart& x = index.starts[a];
    const ChainStart& y = index.starts[b];
    if (x.url != y.url) return x.url < y.url;
    return x.status < y.status;
  });
  return order;
}

}  // namespace

// Skips starts without a summary and stops at the first failure of `visit`, returning it. The
// chain is a temporary of this loop, so the visitor may move it out, as all_chains does.
core::Status for_each_chain(ChainIndex& index, ChainMode mode, const std::function<core::Status(Chain&)>& visit) {
  const ChainWalks walks(index, mode);
  for (std::size_t i : start_order(index)) {
    if (!walks.summary(i)) continue;
    Chain c = walks.chain(i);
    if (auto ok = visit(c); !ok) return ok;
  }
  return {};
}

core::Status for_each_chain_summary(ChainIndex& index, ChainMode mode,
                                    const std::function<core::Status(const ChainSummary&)>& visit) {
  const ChainWalks walks(index, mode);
  for (std::size_t i : start_order(index)) {
    if (const auto& s = walks.summary(i))
      if (auto ok = visit(*s); !ok) return ok;
  }
  return {};
}

// The visitor cannot fail and for_each_chain returns no other failure, so its status is dropped.
std::vector<Chain> all_chains(ChainIndex& index, ChainMode mode) {
  std::vector<Chain> out;
  (void)for_each_chain(index, mode, [&](Chain& c) -> core::Status {
    out.push_back(std::move(c));
    return {};
  });
  return out;
}

namespace {

// Eight fixed columns, then three per hop; chain_row must push its cells in this same order.
std::vector<std::string> chain_headers(std::size_t m) {
  std::vector<std::string> headers{"URL",           "Status Code", "Chain Type",        "Redirect hops",
                                   "Redirect Loop", "Final URL",   "Final Status Code", "Final Status"};
  for (std::size_t n = 1; n <= m; ++n) {
    std::string hop = "Hop " + std::to_string(n);
    headers.push_back(hop + " URL");
    headers.push_back(hop + " Status Code");
    headers.push_back(hop + " Type");
  }
  return headers;
}

// One chain's row, padded to `m` hops.
Row chain_row(const Chain& c, std::size_t m) {
  Row row;
  row.reserve(8 + 3 * m);
  row.push_back(text_cell(c.url));
  row.push_back(std::int64_t{c.status});
  // Distinct kinds in order of first appearance: redirect, canonical, redirect gives "Mixed (HTTP
  // Redirect, Canonical)".
  std::vector<HopKind> kinds;
  for (const auto& h : c.hops) {
    if (std::find(kinds.begin(), kinds.end(), h.kind) == kinds.end()) kinds.push_back(h.kind);
  }
  if (kinds.empty()) {
    row.push_back(empty_cell());
  } else if (kinds.size() == 1) {
    row.push_back(std::string(hop_kind_label(kinds[0])));
  } else {
    std::string mixed = "Mixed (";
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      if (i) mixed += ", ";
      mixed += hop_kind_label(kinds[i]);
    }
    row.push_back(mixed + ")");
  }
  row.push_back(static_cast<std::int64_t>(c.hops.size()));
  row.push_back(c.is_loop);
  row.push_back(text_cell(c.final_url));
  if (!c.final_status) {
    row.push_back(empty_cell());
    row.push_back(std::string("Not Crawled"));
  } else if (*c.final_status == 0) {
    row.push_back(std::int64_t{0});
    row.push_back(std::string("No Response"));
  } else {
    row.push_back(std::int64_t{*c.final_status});
    row.push_back(text_cell(std::string(util::reason_phrase(*c.final_status).value_or(""))));
  }
  for (std::size_t n = 0; n < m; ++n) {
    if (n >= c.hops.size()) {
      row.insert(row.end(), {empty_cell(), empty_cell(), empty_cell()});
      continue;
    }
    const ChainHop& h = c.hops[n];
    row.push_back(text_cell(h.url));
    // The hop's own status is the one stored with the next hop, as that is the response that led
    // onward; the last hop takes the chain's final status. For B (301) and C (200) the cells are B
    // 200 and C the final status.
    std::optional<std::uint16_t> own = n + 1 < c.hops.size() ? std::optional<std::uint16_t>(c.hops[n + 1].status)
                                                             : c.final_status;
    row.push_back(own ? Cell{std::int64_t{*own}} : empty_cell());
    row.push_back(std::string(hop_kind_label(h.kind)));
  }
  return row;
}

}  // namespace

ChainTable chain_table(const std::vector<Chain>& chains) {
  // At least one hop group, so an empty table still has the "Hop 1" headers.
  std::size_t m = 1;
  for (const auto& c : chains) m = std::max(m, c.hops.size());
  ChainTable t;
  t.headers = chain_headers(m);
  for (const auto& c : chains) t.rows.push_back(chain_row(c, m));
  return t;
}

// Builds each full chain only when its row is written and holds just the numbers of the kept
// starts until then. A null `keep` keeps every start that has a summary.
ExportTable chain_hop_table(ChainIndex index, ChainMode mode, bool (*keep)(const ChainSummary&)) {
  struct Walked {
    ChainIndex index;
    std::optional<ChainWalks> walks;
    std::vector<std::size_t> kept;
  };
  auto shared = std::make_shared<Walked>();
  shared->index = std::move(index);
  // The walks are built from the index in its shared place, so the index has to be moved there
  // first.
  shared->walks.emplace(shared->index, mode);
  std::size_t m = 1;
  for (std::size_t i : start_order(shared->index)) {
    const auto& s = shared->walks->summary(i);
    if (!s || (keep && !keep(*s))) continue;
    // Only kept chains widen the table: kept chains of 1 and 3 hops give 8 + 3 * 3 = 17 columns.
    m = std::max(m, s->hops);
    shared->kept.push_back(i);
  }
  // The source holds a share of the index and walks, so they live until the rows are written,
  // after this function has returned.
  auto source = make_source([shared, m](RowSink& sink) -> core::Status {
    for (std::size_t i : shared->kept)
      if (auto ok = sink.write_row(chain_row(shared->walks->chain(i), m)); !ok) return ok;
    return {};
  });
  return ExportTable{chain_headers(m), std::move(source)};
}

}  // namespace brinvalk::exports::chains
