#pragma once
// The link graph of a finished crawl: every stored link read once and reduced
// to per-page counters, page-index pair lists and link findings; then unique
// inlinks, sitemap counts and link scores; then the link findings.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "brinvalk/analysis/post/findings.hpp"
#include "brinvalk/analysis/post/snapshot.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/core/records/link.hpp"
#include "brinvalk/store/seams.hpp"

namespace brinvalk::analysis::graph {

using post::kNoPage;
using PagePair = std::pair<std::uint32_t, std::uint32_t>;

struct LinkStats {
  std::optional<double> link_score;  // 0 to 100, internal pages only
  std::uint32_t inlinks = 0;         // counted links from other pages
  std::uint32_t unique_inlinks = 0;
  std::uint32_t outlinks = 0;
  std::uint32_t external_outlinks = 0;
  std::uint32_t follow_inlinks = 0;       // followed hyperlinks
  std::uint32_t nofollow_inlinks = 0;
  std::uint32_t indexable_inlinks = 0;    // hyperlinks from indexable pages
  std::uint32_t non_indexable_inlinks = 0;
  std::uint16_t sitemap_count = 0;        // distinct sitemaps listing the page, at most 65535
};

enum class LinkFindingKind : std::uint8_t {
  ToRedirect, ToClientError, ToServerError, ToNonIndexable, BrokenImage, BlockedResource,
};

struct LinkFinding {
  std::uint32_t source = kNoPage;
  LinkFindingKind kind = LinkFindingKind::ToRedirect;
  std::uint32_t target = kNoPage;
};

struct LinkGraph {
  std::vector<LinkStats> stats;  // one per snapshot page
  std::vector<PagePair> amp_edges;
  std::vector<std::pair<std::uint32_t, std::int64_t>> sitemap_members;  // (page, id of the sitemap URL)
  // Counted links between two pages: the hyperlinks and the others, apart,
  // so that no third list holds both for the unique inlinks. While the links
  // are visited a hyperlink's target is held as t × 2 + 1 when the link is
  // followed and the target internal (the link score's edges), else t × 2
  // (page indexes stay below 2^31: no snapshot of that many pages is held);
  // store_link_scores makes the list the distinct pairs (s, t), sorted.
  std::vector<PagePair> hyperlink_edges;
  std::vector<PagePair> other_edges;
  std::vector<LinkFinding> link_findings;
  std::unordered_map<std::string, std::uint32_t> sitemap_sizes;  // sitemap URL to its link records
  bool has_sitemap_links = false;
  // (listed URL, sitemap URL) of the URLs a sitemap lists on another host
  // than its own, that the crawl holds as no internal page.
  std::vector<std::pair<std::string, std::string>> off_host_listed;
};

// The text after the first "://" (all of it without one) up to the first
// "/", "?" or "#"; nothing is parsed or lower-cased.
std::string_view url_authority(std::string_view url);

// The per-link step: every URL is given once with its id, before the links
// that name it; then each link by the ids of its ends.
class LinkVisitor {
 public:
  LinkVisitor(LinkGraph& graph, const post::CrawlSnapshot& snapshot, post::Progress progress);
  // Both always true (go on).
  bool visit_url(const store::UrlId& url);
  bool visit_link(const store::LinkIds& link);
  // A link by its texts; its URLs are numbered here.
  bool visit_link(const core::Link& link);
  // Asks the memory for what the visits of links to URL ids `far` and, sooner,
  // `near` will read: on a large site each of those reads missed the caches.
  void prefetch(std::uint32_t far, std::uint32_t near) const;

 private:
  // A URL as the links need it: its page, and its authority by number; the
  // page's flags and status beside them, so that a link's target costs one
  // read of this table and none of the page summaries, which are hundreds of
  // bytes each and missed the cache on nearly every link of a large site.
  struct End {
    std::uint32_t page = kNoPage;
    std::uint32_t authority = UINT32_MAX;
    std::uint16_t flags = 0;
    std::uint16_t status = 0;
    bool has(std::uint16_t flag) const { return (flags & flag) != 0; }
  };
  const End& end_of(std::int64_t id) const;

  LinkGraph& graph_;
  const post::CrawlSnapshot& snapshot_;
  post::Progress progress_;
  std::uint64_t count_ = 0;
  std::vector<End> ends_;                              // by id, where ids are dense
  std::unordered_map<std::int64_t, End> sparse_ends_;  // the others
  std::unordered_map<std::string, std::uint32_t> authorities_;
  store::UrlNumbering text_ids_;  // for links given by text
  // The texts of URLs that are no page, on no host of an internal page: a
  // sitemap may list them on another host than its own.
  std::unordered_set<std::string_view> internal_authorities_;  // views into the snapshot
  std::unordered_map<std::int64_t, std::string> outside_texts_;
};

// The rows of the store's all_link_ids, held in memory: read while the
// pages are still being summarised (the graph needs the summaries, the
// reading does not), visited once they are. Ids are held in 32 bits; a
// store with a larger one is read again when visited.
class LinkRows {
 public:
  static core::Result<LinkRows> read(store::StoreReadSeam& store);
  // The rows in the order read, as all_link_ids gives them, each released
  // once visited: the graph's lists grow as the rows go, so the two are not
  // held whole at once.
  // With `ahead`, each link is preceded by ahead(to of the link kFar on,
  // to of the link kNear on) for those in the same chunk.
  core::Status drain(const store::Visitor<store::UrlId>& url, const store::Visitor<store::LinkIds>& link,
                     const std::function<void(std::uint32_t, std::uint32_t)>& ahead = {}) &&;
  static constexpr std::size_t kFar = 16, kNear = 8;
  // The hyperlinks among the rows (0 when they are read again from the store).
  std::size_t hyperlinks() const { return hyperlinks_; }

 private:
  // 9 bytes a link, in three lists a chunk (a struct of the four fields
  // takes 12): the ends, and the kind with the nofollow flag in its top bit.
  // The sitemap of a sitemap link is kept apart.
  struct Chunk {
    std::vector<std::uint32_t> from, to;
    std::vector<std::uint8_t> kind;
  };
  static constexpr std::uint8_t kNofollowBit = 0x80;
  // The URL texts one after another in blocks that never move, not one
  // allocation each: one string grown by doubling held up to three times the
  // texts while it moved them, on a site whose links name a million long URLs.
  struct Url {
    std::int64_t id = 0;
    std::string_view text;  // in url_blocks_
  };
  std::string_view keep_text(std::string_view text);
  static constexpr std::size_t kChunk = std::size_t{1} << 16;  // links a chunk
  static constexpr std::size_t kChunksHandedBack = 64;            // freed chunks between hand-backs
  static constexpr std::size_t kUrlBlock = std::size_t{1} << 20;  // bytes of URL text a block
  std::vector<std::string> url_blocks_;
  std::deque<Url> urls_;
  std::vector<Chunk> links_;  // in chunks of kChunk, released one by one
  std::vector<std::uint32_t> sitemap_of_;  // per sitemap link, in order: its source's place in sitemaps_
  std::vector<std::unique_ptr<std::string>> sitemaps_;  // each source once; held apart so views stay valid
  store::StoreReadSeam* reread_ = nullptr;              // set when an id did not fit
  std::size_t hyperlinks_ = 0;
};

// Streams every stored link through a LinkVisitor; the store's error ends it.
core::Result<LinkGraph> build_link_graph(store::StoreReadSeam& store, const post::CrawlSnapshot& snapshot,
                                         const post::Progress& progress);
// The same from rows read before, which it releases as it goes.
core::Result<LinkGraph> build_link_graph(LinkRows&& rows, const post::CrawlSnapshot& snapshot,
                                         const post::Progress& progress);

// Unique inlinks, sitemap counts, AMP pairs and link scores; releases the
// edge lists that nothing reads later.
void store_link_scores(LinkGraph& graph, const post::CrawlSnapshot& snapshot);

// The inlink findings of internal HTML pages, then the grouped link findings.
void check_link_findings(const LinkGraph& graph, const post::CrawlSnapshot& snapshot, post::Findings& findings);

// The issue id of each link-finding kind.
std::string_view finding_issue_id(LinkFindingKind kind);

// Each pair mapped through the page-to-node table; -1 passes through.
std::vector<std::pair<std::int32_t, std::int32_t>> remap_edges(const std::vector<PagePair>& edges,
                                                               const std::vector<std::int32_t>& node_of_page);

}  // namespace brinvalk::analysis::graph
