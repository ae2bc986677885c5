// Folder tree, response-time histogram and the two graphs of the open crawl.
#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "backend/graph_tasks.hpp"
#include "backend/row_builders.hpp"
#include "backend/service_backend.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"

namespace brinvalk::backend {

using service::OpenCrawlHandle;
template <class T>
using SResult = service::Result<T>;

namespace {

// The path of a URL after its host, query included: "/" without one.
std::string node_label(std::string_view text) {
  auto scheme = text.find("://");
  std::string_view rest = scheme == std::string_view::npos ? text : text.substr(scheme + 3);
  if (auto second = rest.find("://"); second != std::string_view::npos) rest = rest.substr(0, second);
  auto slash = rest.find('/');
  if (slash == std::string_view::npos || slash + 1 == rest.size()) return "/";
  return "/" + std::string(rest.substr(slash + 1));
}

// The folder segments of a URL's path ("/a/b/page" gives a, b).
std::vector<std::string> folders_of(const std::string& url) {
  auto label = node_label(url);
  // The query is dropped first, so a slash inside it makes no folder. What follows the last slash
  // is a page and is left out: "/a/b/" and "/a/b/page" both give a, b, and "/page" gives none.
  auto path = label.substr(0, label.find_first_of("?#"));
  std::vector<std::string> out;
  std::size_t start = 1;
  for (;;) {
    auto slash = path.find('/', start);
    if (slash == std::string::npos) break;
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

// Sibling folders in the byte order of their paths, where each name ends in
// its "/": "docs-old/" before "docs/", as '-' sorts before '/'.
struct PathOrder {
  bool operator()(std::string_view a, std::string_view b) const {
    const auto n = std::min(a.size(), b.size());
    if (const int c = a.substr(0, n).compare(b.substr(0, n)); c != 0) return c < 0;
    if (a.size() == b.size()) return false;
    // One name is a prefix of the other here, so the shorter one's closing "/" (47) meets the
    // longer one's next byte: "docs" comes after "docs-old" ('-' is 45) but before "docs2" ('2' is
    // 50). Unsigned bytes keep non-ASCII characters after "/".
    if (a.size() < b.size()) return '/' < static_cast<unsigned char>(b[n]);
    return static_cast<unsigned char>(a[n]) < '/';
  }
};

struct Folder {
  std::map<std::string, Folder, PathOrder> children;
  std::uint64_t pages = 0;
};

// The root is "/"; a folder below it is its segment and "/" ("blog/").
StructureNode to_node(const std::string& name, const Folder& f) {
  StructureNode n{name, {}, f.pages};
  for (const auto& [child, sub] : f.children) n.children.push_back(to_node(child + "/", sub));
  return n;
}

SResult<Folder> folder_tree(OpenCrawlHandle& c) {
  auto rows = c.store->structure_rows();
  if (!rows) return tl::unexpected(service::error::from_store_error(rows.error()));
  Folder root;
  for (const auto& r : *rows) {
    // Each count covers a whole subtree: a page at "/blog/2020/x" adds one to the root, to blog
    // and to 2020.
    Folder* at = &root;
    ++at->pages;
    for (const auto& seg : folders_of(r.url)) {
      at = &at->children[seg];
      ++at->pages;
    }
  }
  return root;
}

// Ascending; the 11 bounds make 12 buckets, the last one open-ended. The store's query, the labels
// and the lower bounds are all taken from this array, so they stay in step.
constexpr std::uint64_t kBounds[] = {100, 200, 300, 500, 750, 1000, 1500, 2000, 3000, 5000, 10000};
// 750 -> "750", 3000 -> "3s", 1500 -> "1.5s".
std::string format_ms(std::uint64_t ms) {
  if (ms < 1000) return std::to_string(ms);
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
  // Rounded to the nearest tenth: 1250 becomes 13 tenths, "1.3s".
  auto tenths = (ms + 50) / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "s";
}

// "<100", the upper bound of each middle bucket, ">10s".
std::string bucket_label(std::size_t i) {
  constexpr auto n = std::size(kBounds);
  if (i == 0) return "<" + format_ms(kBounds[0]);
  if (i < n) return format_ms(kBounds[i]);
  return ">" + format_ms(kBounds[n - 1]);
}

}  // namespace

std::vector<StructureNode> ServiceBackend::site_structure() {
  auto tree = on_open_crawl([](OpenCrawlHandle& c) { return folder_tree(c); });
  if (!tree || tree->pages == 0) return {};
  return {to_node("/", *tree)};
}

std::vector<ResponseBucket> ServiceBackend::response_time_buckets() {
  auto buckets = on_open_crawl([](OpenCrawlHandle& c) -> SResult<std::vector<store::ResponseTimeBucket>> {
    auto b = c.store->response_time_buckets({std::begin(kBounds), std::end(kBounds)});
    if (!b) return tl::unexpected(service::error::from_store_error(b.error()));
    return std::move(*b);
  });
  if (!buckets) return {};
  std::vector<ResponseBucket> out;
  // Gives one bucket more than there are bounds; a count the store did not return is 0. Bucket 4
  // is labelled "750" and starts at kBounds[3], 500.
  for (std::size_t i = 0; i <= std::size(kBounds); ++i)
    out.push_back({bucket_label(i), i < buckets->size() ? (*buckets)[i].count : 0,
                   i == 0 ? 0 : kBounds[i - 1]});
  return out;
}

GraphData ServiceBackend::link_graph(std::uint64_t max_nodes) {
  auto id = open_crawl_id();
  if (!id) return {};
  auto pages = on_open_crawl([max_nodes](OpenCrawlHandle& c) -> SResult<std::vector<store::PageRow>> {
    store::UrlQuery q;
    q.filter = "internal.html";
    q.sort = "inlinks";
    q.descending = true;
    // Asking for 0 nodes still reads one page, and no request goes above 10000.
    q.limit = std::clamp<std::uint64_t>(max_nodes, 1, 10000);
    auto page = c.store->query_pages(q);
    if (!page) return tl::unexpected(service::error::from_store_error(page.error()));
    return std::move(page->rows);
  });
  if (!pages) return {};
  GraphData g;
  std::vector<std::string> urls;
  std::unordered_map<std::string, std::uint32_t> index;
  for (const auto& r : *pages) {
    // Node number, place in `urls` and place in the rows are the same, which lets the reads below
    // report a node by its position alone.
    auto i = static_cast<std::uint32_t>(g.nodes.size());
    index[r.url] = i;
    g.nodes.push_back({i, r.depth, static_cast<float>(r.inlinks) + 1.0f, r.status});
    g.labels.push_back(node_label(r.url));
    urls.push_back(r.url);
  }
  using Links = service::Result<std::vector<core::Link>>;
  auto reads = [](std::shared_ptr<service::Service> svc, std::string crawl_id, std::vector<std::string> urls)
      -> boost::asio::awaitable<service::Result<std::vector<std::pair<std::size_t, core::async::TaskOutcome<Links>>>>> {
    // Captures by reference, which holds because this coroutine awaits run_bounded before its
    // parameters go away.
    std::function<boost::asio::awaitable<Links>(std::size_t)> make = [&](std::size_t i) {
      return link_graph_outlinks_task(svc, crawl_id, urls[i]);
    };
    co_return co_await run_bounded<Links>(urls.size(), kGraphTasksInFlight, make);
  };
  auto done = call(reads(service(), *id, urls));
  // If the reads fail as a whole, the nodes are still returned, with no edges.
  if (!done) return g;
  // Edge groups in the order the reads finished; a failed read adds none.
  for (auto& [node, outcome] : *done) {
    if (!outcome || !*outcome) continue;
    const auto from = static_cast<std::uint32_t>(node);
    std::unordered_set<std::uint32_t> targets;
    for (const auto& target : hyperlink_targets(std::move(**outcome))) {
      auto to = index.find(target);
      // Keeps links between two different shown nodes, one edge per direction: ten links from one
      // page to another give one edge, a link back gives a second.
      if (to != index.end() && to->second != from && targets.insert(to->second).second)
        g.edges.emplace_back(from, to->second);
    }
  }
  return g;
}

GraphData ServiceBackend::structure_graph(std::uint64_t max_nodes) {
  auto tree = on_open_crawl([](OpenCrawlHandle& c) { return folder_tree(c); });
  GraphData g;
  if (!tree || tree->pages == 0 || max_nodes == 0) return g;
  // Breadth first: shallow folders before deep ones.
  struct Item {
    const Folder* folder;
    std::string path;
    std::uint32_t depth;
    std::optional<std::uint32_t> parent;
  };
  std::vector<Item> queue{{&*tree, "/", 0, std::nullopt}};
  for (std::size_t at = 0; at < queue.size() && g.nodes.size() < max_nodes; ++at) {
    // A copy, because push_back below may reallocate the queue and leave a reference dangling. The
    // folder pointers stay good, as `tree` is not changed while the queue lives.
    auto item = queue[at];
    auto i = static_cast<std::uint32_t>(g.nodes.size());
    // The square root damps large folders: 100 pages give 11, 4 pages give 3. The 200 stands where
    // link_graph puts a page's status.
    g.nodes.push_back({i, item.depth, std::sqrt(static_cast<float>(item.folder->pages)) + 1.0f, 200});
    g.labels.push_back(item.path);
    g.folder_pages.push_back(item.folder->pages);
    // Added once the child is a node itself, and a parent is numbered before its children, so the
    // node limit cannot leave an edge with a missing end.
    if (item.parent) g.edges.emplace_back(*item.parent, i);
    for (const auto& [name, sub] : item.folder->children) queue.push_back({&sub, item.path + name + "/", item.depth + 1, i});
  }
  return g;
}

}  // namespace brinvalk::backend
