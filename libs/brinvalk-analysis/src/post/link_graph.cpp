#include "brinvalk/analysis/post/link_graph.hpp"

#include <algorithm>
#include <cstdlib>

#include "brinvalk/analysis/post/link_score.hpp"
#include "brinvalk/core/free_memory.hpp"
#include "pair_sort.hpp"

namespace brinvalk::analysis::graph {

using namespace post;
using core::LinkKind;

namespace {

template <class T>
void sort_unique(std::vector<T>& v) {
  if (v.size() < 2) return;
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}
void sort_unique(std::vector<PagePair>& v) { sort_unique_pairs(v); }

// Only distinct pairs matter once the stream is read, so a list that grows
// large is made distinct on the way; the results are the same.
constexpr std::size_t kCompactAt = std::size_t{1} << 22;

template <class T>
void push_compacting(std::vector<T>& v, const T& value) {
  if (v.size() >= kCompactAt && v.size() == v.capacity()) {
    sort_unique(v);
    if (v.size() * 2 > v.capacity()) v.reserve(v.size() * 2);
  }
  v.push_back(value);
}

void add(std::uint32_t& counter) {
  if (counter != UINT32_MAX) ++counter;
}

}  // namespace

std::string_view url_authority(std::string_view url) {
  if (auto p = url.find("://"); p != std::string_view::npos) url.remove_prefix(p + 3);
  return url.substr(0, url.find_first_of("/?#"));
}

LinkVisitor::LinkVisitor(LinkGraph& graph, const post::CrawlSnapshot& snapshot, post::Progress progress)
    : graph_(graph), snapshot_(snapshot), progress_(std::move(progress)) {
  for (const auto& p : snapshot.pages)
    if (p.has(kFlagInternal)) internal_authorities_.insert(url_authority(p.url));
}

bool LinkVisitor::visit_url(const store::UrlId& url) {
  End e;
  if (auto p = snapshot_.find_url_or_base(url.url)) {
    e.page = *p;
    e.flags = snapshot_.pages[*p].flags;
    e.status = snapshot_.pages[*p].status;
  } else if (!internal_authorities_.contains(url_authority(url.url))) {
    outside_texts_.emplace(url.id, url.url);
  }
  auto [it, fresh] = authorities_.try_emplace(std::string(url_authority(url.url)),
                                              static_cast<std::uint32_t>(authorities_.size()));
  e.authority = it->second;
  // Ids are dense in practice; a far one goes to the map instead of growing the table.
  if (url.id >= 0 && static_cast<std::uint64_t>(url.id) < 2 * (ends_.size() + sparse_ends_.size()) + (1u << 16)) {
    if (static_cast<std::size_t>(url.id) >= ends_.size()) ends_.resize(static_cast<std::size_t>(url.id) + 1);
    ends_[static_cast<std::size_t>(url.id)] = e;
  } else {
    sparse_ends_[url.id] = e;
  }
  return true;
}

void LinkVisitor::prefetch(std::uint32_t far, std::uint32_t near) const {
  if (far < ends_.size()) __builtin_prefetch(&ends_[far]);
  if (near >= ends_.size()) return;
  // The end of `near` was asked for before: it is read now, and the
  // counters of its page (which may straddle two lines) asked for.
  if (const std::uint32_t page = ends_[near].page; page != kNoPage) {
    const LinkStats& st = graph_.stats[page];
    __builtin_prefetch(&st.inlinks, 1);
    __builtin_prefetch(&st.non_indexable_inlinks, 1);
  }
}

const LinkVisitor::End& LinkVisitor::end_of(std::int64_t id) const {
  static const End unknown;
  if (id >= 0 && static_cast<std::uint64_t>(id) < ends_.size()) return ends_[static_cast<std::size_t>(id)];
  auto it = sparse_ends_.find(id);
  return it == sparse_ends_.end() ? unknown : it->second;
}

bool LinkVisitor::visit_link(const core::Link& link) {
  auto id_of = [&](const std::string& text) {
    auto n = text_ids_.number(text);
    if (n.fresh) visit_url(store::UrlId{n.id, text});
    return n.id;
  };
  const auto from = id_of(link.from), to = id_of(link.to);
  const bool sitemap = link.kind == LinkKind::Sitemap;
  return visit_link(store::LinkIds{from, to, link.kind, link.nofollow, sitemap ? std::string_view(link.from) : ""});
}

bool LinkVisitor::visit_link(const store::LinkIds& link) {
  if (++count_ % 100000 == 0 && progress_) progress_("links", 25.0f);

  const End& to = end_of(link.to);
  if (link.kind == LinkKind::Sitemap) {
    graph_.has_sitemap_links = true;
    ++graph_.sitemap_sizes[std::string(link.sitemap)];
    if (to.page != kNoPage) push_compacting(graph_.sitemap_members, {to.page, link.from});
    // Search engines take from a sitemap only the URLs of its own host.
    if (to.authority != end_of(link.from).authority) {
      if (to.page != kNoPage) {
        if (!snapshot_.pages[to.page].has(kFlagInternal))
          graph_.off_host_listed.emplace_back(snapshot_.pages[to.page].url, link.sitemap);
      } else if (auto it = outside_texts_.find(link.to); it != outside_texts_.end()) {
        graph_.off_host_listed.emplace_back(it->second, link.sitemap);
      }
    }
    return true;
  }
  const End& from = end_of(link.from);
  if (from.page == kNoPage) return true;
  const std::uint32_t s = from.page, t = to.page;
  const End& source = from;
  if (!source.has(kFlagInternal)) return true;
  switch (link.kind) {
    case LinkKind::Canonical:
    case LinkKind::Next:
    case LinkKind::Prev:
    case LinkKind::Hreflang:
      return true;
    default:
      break;
  }
  LinkStats& out = graph_.stats[s];
  add(out.outlinks);
  if (t == kNoPage) {
    if (to.authority != from.authority || to.authority == UINT32_MAX) add(out.external_outlinks);
    return true;
  }
  const End& target = to;
  if (!target.has(kFlagInternal)) add(out.external_outlinks);
  if (t == s) return true;

  LinkStats& in = graph_.stats[t];
  add(in.inlinks);
  if (link.kind != LinkKind::Hyperlink) push_compacting(graph_.other_edges, {s, t});
  if (link.kind == LinkKind::Amp) {
    push_compacting(graph_.amp_edges, {s, t});
    return true;
  }
  const bool source_html = source.has(kFlagHtml);
  auto record = [&](LinkFindingKind kind) { graph_.link_findings.push_back({s, kind, t}); };
  if (link.kind != LinkKind::Hyperlink) {
    if (!source_html) return true;
    switch (link.kind) {
      case LinkKind::Image:
        if (target.has(kFlagRobotsBlocked))
          record(LinkFindingKind::BlockedResource);
        else if (target.status == 0 || target.status >= 400)
          record(LinkFindingKind::BrokenImage);
        break;
      case LinkKind::Css:
      case LinkKind::Js:
      case LinkKind::Media:
      case LinkKind::Iframe:
        if (target.has(kFlagRobotsBlocked)) record(LinkFindingKind::BlockedResource);
        break;
      default:
        break;
    }
    return true;
  }

  const bool followed = !link.nofollow && !source.has(kFlagNofollow);
  push_compacting(graph_.hyperlink_edges, {s, t * 2 + (followed && target.has(kFlagInternal) ? 1 : 0)});
  add(followed ? in.follow_inlinks : in.nofollow_inlinks);
  add(source.has(kFlagIndexable) ? in.indexable_inlinks : in.non_indexable_inlinks);
  if (source_html && target.has(kFlagInternal)) {
    if (target.has(kFlagRedirect))
      record(LinkFindingKind::ToRedirect);
    else if (target.status >= 400 && target.status <= 499)
      record(LinkFindingKind::ToClientError);
    else if (target.status >= 500)
      record(LinkFindingKind::ToServerError);
    else if (target.status == 200 && !target.has(kFlagIndexable))
      record(LinkFindingKind::ToNonIndexable);
  }
  return true;
}

namespace {

// The URL ids the links name: a bit each, as ids are dense in practice;
// one far beyond the links seen goes to a list instead of growing the bits.
class NamedIds {
 public:
  void add(std::uint32_t id) {
    ++added_;
    if (id >= bits_.size()) {
      if (id >= 64 * (added_ + (1u << 16))) return push_compacting(far_, id);
      bits_.resize(std::max<std::size_t>(std::size_t{id} + 1, bits_.size() * 2));
    }
    bits_[id] = true;
  }
  // After the last add. A far id the bits grew past later goes to the bits.
  void seal() {
    std::erase_if(far_, [&](std::uint32_t id) {
      if (id >= bits_.size()) return false;
      bits_[id] = true;
      return true;
    });
    sort_unique(far_);
  }
  bool contains(std::int64_t id) const {
    if (id < 0 || id > UINT32_MAX) return false;
    if (static_cast<std::uint64_t>(id) < bits_.size()) return bits_[static_cast<std::size_t>(id)];
    return std::binary_search(far_.begin(), far_.end(), static_cast<std::uint32_t>(id));
  }

 private:
  std::vector<bool> bits_;
  std::vector<std::uint32_t> far_;
  std::uint64_t added_ = 0;
};

}  // namespace

static_assert(static_cast<unsigned>(LinkKind::Redirect) < 0x80, "a kind leaves the nofollow bit free");

// The links are read first and the URL texts after, only those of the ids
// the links name: a list crawl's URL table holds every listed URL, fetched
// or not, and the graph needs none that no link names. (A link written
// between the two reads may name a URL not read: it counts as a URL of no
// page, as a link to a URL the store does not know.)
core::Result<LinkRows> LinkRows::read(store::StoreReadSeam& store) {
  LinkRows rows;
  NamedIds named;
  std::unordered_map<std::string_view, std::uint32_t> sitemap_place;  // views into rows.sitemaps_
  auto st = store.all_link_ids(
      [](const store::UrlId&) { return true; },
      [&](const store::LinkIds& l) {
        constexpr std::int64_t kMost = UINT32_MAX;
        if (l.from < 0 || l.from > kMost || l.to < 0 || l.to > kMost) {
          rows.reread_ = &store;
          return false;
        }
        const auto from = static_cast<std::uint32_t>(l.from), to = static_cast<std::uint32_t>(l.to);
        named.add(from);
        named.add(to);
        if (l.kind == LinkKind::Sitemap) {
          auto it = sitemap_place.find(l.sitemap);
          if (it == sitemap_place.end()) {
            rows.sitemaps_.push_back(std::make_unique<std::string>(l.sitemap));
            it = sitemap_place.emplace(*rows.sitemaps_.back(), static_cast<std::uint32_t>(rows.sitemaps_.size() - 1))
                     .first;
          }
          rows.sitemap_of_.push_back(it->second);
        }
        if (rows.links_.empty() || rows.links_.back().from.size() == kChunk) {
          auto& chunk = rows.links_.emplace_back();
          chunk.from.reserve(kChunk);
          chunk.to.reserve(kChunk);
          chunk.kind.reserve(kChunk);
        }
        auto& chunk = rows.links_.back();
        if (l.kind == LinkKind::Hyperlink) ++rows.hyperlinks_;
        chunk.from.push_back(from);
        chunk.to.push_back(to);
        chunk.kind.push_back(static_cast<std::uint8_t>(static_cast<std::uint8_t>(l.kind) | (l.nofollow ? kNofollowBit : 0)));
        return true;
      });
  if (!st) return core::unexpected(std::move(st.error()));
  if (rows.reread_) {
    LinkRows again;
    again.reread_ = &store;
    return again;
  }
  if (rows.links_.empty()) return rows;
  named.seal();
  // Only the URLs this time: the first link ends the read.
  st = store.all_link_ids(
      [&](const store::UrlId& u) {
        if (!named.contains(u.id)) return true;
        rows.urls_.push_back({u.id, rows.keep_text(u.url)});
        return true;
      },
      [](const store::LinkIds&) { return false; });
  if (!st) return core::unexpected(std::move(st.error()));
  return rows;
}

std::string_view LinkRows::keep_text(std::string_view text) {
  // A block's buffer stays where it is when the list of blocks grows.
  if (url_blocks_.empty() || url_blocks_.back().capacity() - url_blocks_.back().size() < text.size())
    url_blocks_.emplace_back().reserve(std::max(kUrlBlock, text.size()));
  std::string& block = url_blocks_.back();
  const std::size_t at = block.size();
  block.append(text);
  return std::string_view(block).substr(at, text.size());
}

core::Status LinkRows::drain(const store::Visitor<store::UrlId>& url, const store::Visitor<store::LinkIds>& link,
                             const std::function<void(std::uint32_t, std::uint32_t)>& ahead) && {
  if (reread_) return reread_->all_link_ids(url, link);
  for (const auto& u : urls_)
    if (!url(store::UrlId{u.id, u.text})) return {};
  std::vector<std::string>().swap(url_blocks_);
  std::deque<Url>().swap(urls_);
  core::hand_back_free_memory();
  std::size_t next_sitemap = 0;
  std::size_t drained = 0;
  for (auto& chunk : links_) {
    for (std::size_t i = 0; i < chunk.from.size(); ++i) {
      if (ahead && i + kFar < chunk.to.size()) ahead(chunk.to[i + kFar], chunk.to[i + kNear]);
      const auto kind = static_cast<LinkKind>(chunk.kind[i] & ~kNofollowBit);
      std::string_view sitemap =
          kind == LinkKind::Sitemap ? std::string_view(*sitemaps_[sitemap_of_[next_sitemap++]]) : "";
      if (!link(store::LinkIds{chunk.from[i], chunk.to[i], kind, (chunk.kind[i] & kNofollowBit) != 0, sitemap}))
        return {};
    }
    chunk = Chunk();
    // The allocator keeps freed pages a while: the rows read go back to the
    // system as the edges made of them fill in, or both are held at once.
    if (++drained % kChunksHandedBack == 0) core::hand_back_free_memory();
  }
  core::hand_back_free_memory();
  return {};
}

namespace {

// With the number of hyperlinks known, their list is reserved whole: the
// part never written is never resident, and the list is not copied as it
// grows (at a million pages, 128 MiB copied into 256 MiB).
template <class Walk>
core::Result<LinkGraph> graph_of(Walk&& walk, const CrawlSnapshot& snapshot, const Progress& progress,
                                 std::size_t hyperlinks = 0) {
  LinkGraph graph;
  graph.stats.resize(snapshot.pages.size());
  graph.hyperlink_edges.reserve(hyperlinks);
  LinkVisitor visitor(graph, snapshot, progress);
  if (auto st = walk([&](const store::UrlId& u) { return visitor.visit_url(u); },
                     [&](const store::LinkIds& l) { return visitor.visit_link(l); }, visitor);
      !st)
    return core::unexpected(std::move(st.error()));
  return graph;
}

}  // namespace

core::Result<LinkGraph> build_link_graph(store::StoreReadSeam& store, const CrawlSnapshot& snapshot,
                                         const Progress& progress) {
  return graph_of([&](const auto& u, const auto& l, const LinkVisitor&) { return store.all_link_ids(u, l); }, snapshot,
                  progress);
}

core::Result<LinkGraph> build_link_graph(LinkRows&& rows, const CrawlSnapshot& snapshot, const Progress& progress) {
  const std::size_t hyperlinks = rows.hyperlinks();
  return graph_of(
      [&](const auto& u, const auto& l, const LinkVisitor& visitor) {
        return std::move(rows).drain(u, l, [&](std::uint32_t far, std::uint32_t near) { visitor.prefetch(far, near); });
      },
      snapshot, progress, hyperlinks);
}

std::vector<std::pair<std::int32_t, std::int32_t>> remap_edges(const std::vector<PagePair>& edges,
                                                               const std::vector<std::int32_t>& node_of_page) {
  std::vector<std::pair<std::int32_t, std::int32_t>> out;
  out.reserve(edges.size());
  for (const auto& [a, b] : edges) {
    if (a >= node_of_page.size() || b >= node_of_page.size()) std::abort();
    out.emplace_back(node_of_page[a], node_of_page[b]);
  }
  return out;
}

void store_link_scores(LinkGraph& graph, const CrawlSnapshot& snapshot) {
  std::vector<std::int32_t> node_of_page(snapshot.pages.size(), -1);
  std::vector<std::uint32_t> page_of_node;
  for (std::uint32_t p = 0; p < snapshot.size(); ++p) {
    if (!snapshot.pages[p].has(kFlagInternal)) continue;
    node_of_page[p] = static_cast<std::int32_t>(page_of_node.size());
    page_of_node.push_back(p);
  }
  // The followed hyperlinks to internal pages, as node pairs (a page that is
  // no node maps to -1, which the score leaves out as it leaves out every
  // edge beyond the nodes), then the hyperlinks as distinct page pairs.
  const std::size_t written = graph.hyperlink_edges.size();
  sort_unique(graph.hyperlink_edges);
  // By source node, in the pairs' order: node numbers grow with page numbers,
  // so the targets of a node come ascending and each once. At most one a
  // hyperlink; what is never written is never resident.
  linkscore::EdgesBySource follow;
  follow.offsets.assign(page_of_node.size() + 1, 0);
  follow.targets.reserve(graph.hyperlink_edges.size());
  for (auto& [a, b] : graph.hyperlink_edges) {
    const std::uint32_t t = b / 2;
    if (a >= node_of_page.size() || t >= node_of_page.size()) std::abort();
    if (b % 2 && node_of_page[a] >= 0 && node_of_page[t] >= 0 && a != t) {
      ++follow.offsets[static_cast<std::size_t>(node_of_page[a]) + 1];
      follow.targets.push_back(static_cast<std::uint32_t>(node_of_page[t]));
    }
    b = t;
  }
  for (std::size_t j = 0; j < page_of_node.size(); ++j) follow.offsets[j + 1] += follow.offsets[j];
  graph.hyperlink_edges.erase(std::unique(graph.hyperlink_edges.begin(), graph.hyperlink_edges.end()),
                              graph.hyperlink_edges.end());
  // The written part past the distinct pairs is given back when it is large;
  // a copy of the whole list beside the followed edges is not worth less.
  if (graph.hyperlink_edges.size() < written - written / 4) graph.hyperlink_edges.shrink_to_fit();

  // The distinct pairs of both sorted lists, each once.
  sort_unique(graph.other_edges);
  {
    const auto& h = graph.hyperlink_edges;
    const auto& o = graph.other_edges;
    std::size_t i = 0, j = 0;
    while (i < h.size() || j < o.size()) {
      PagePair pair;
      if (j == o.size() || (i < h.size() && h[i] < o[j])) {
        pair = h[i++];
      } else {
        pair = o[j++];
        if (i < h.size() && h[i] == pair) ++i;
      }
      add(graph.stats[pair.second].unique_inlinks);
    }
  }
  std::vector<PagePair>().swap(graph.other_edges);

  sort_unique(graph.sitemap_members);
  for (const auto& m : graph.sitemap_members) {
    auto& count = graph.stats[m.first].sitemap_count;
    if (count != UINT16_MAX) ++count;
  }
  std::vector<std::pair<std::uint32_t, std::int64_t>>().swap(graph.sitemap_members);

  for (std::uint32_t p = 0; p < snapshot.size(); ++p)
    if (snapshot.pages[p].amp_index != kNoPage) graph.amp_edges.emplace_back(p, snapshot.pages[p].amp_index);
  sort_unique(graph.amp_edges);

  const auto raw = linkscore::compute_link_scores(page_of_node.size(), follow, 100, 0.85, 1e-10);
  follow = {};
  const auto scaled = linkscore::scale_link_scores(raw);
  for (std::size_t i = 0; i < page_of_node.size(); ++i) graph.stats[page_of_node[i]].link_score = scaled[i];
}

std::string_view finding_issue_id(LinkFindingKind kind) {
  switch (kind) {
    case LinkFindingKind::ToRedirect: return "links.to_redirect";
    case LinkFindingKind::ToClientError: return "links.to_client_error";
    case LinkFindingKind::ToServerError: return "links.to_server_error";
    case LinkFindingKind::ToNonIndexable: return "links.to_non_indexable";
    case LinkFindingKind::BrokenImage: return "images.broken_images";
    case LinkFindingKind::BlockedResource: return "javascript.pages_with_blocked_resources";
  }
  std::abort();
}

void check_link_findings(const LinkGraph& graph, const CrawlSnapshot& snapshot, Findings& findings) {
  for (std::uint32_t p = 0; p < snapshot.size(); ++p) {
    const PageSummary& page = snapshot.pages[p];
    if (!page.has(kFlagInternal) || !page.has(kFlagHtml)) continue;
    const LinkStats& st = graph.stats[p];
    const std::uint64_t f = st.follow_inlinks, n = st.nofollow_inlinks;
    if (f == 0 && n > 0) add_issue(findings, "links.nofollow_inlinks_only", page.url, std::to_string(n) + " nofollow inlink(s)");
    if (f > 0 && n > 0)
      add_issue(findings, "links.follow_and_nofollow_inlinks", page.url,
                std::to_string(f) + " follow, " + std::to_string(n) + " nofollow");
    if (f + n > 0 && st.indexable_inlinks == 0)
      add_issue(findings, "links.non_indexable_inlinks_only", page.url,
                std::to_string(st.non_indexable_inlinks) + " inlink(s) from non-indexable pages");
  }
  std::vector<RelatedFinding> triples;
  triples.reserve(graph.link_findings.size());
  for (const auto& f : graph.link_findings) triples.push_back({finding_issue_id(f.kind), f.source, f.target});
  add_related_findings(findings, snapshot, std::move(triples));
}

}  // namespace brinvalk::analysis::graph
