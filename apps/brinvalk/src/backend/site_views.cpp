// Folder tree, response-time histogram and the two graphs of the open crawl.
#include <algorithm>
#include <map>
#include <unordered_map>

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

struct Folder {
  std::map<std::string, Folder> children;
  std::uint64_t pages = 0;
};

StructureNode to_node(const std::string& name, const Folder& f) {
  StructureNode n{name, {}, f.pages};
  for (const auto& [child, sub] : f.children) n.children.push_back(to_node(child, sub));
  return n;
}

SResult<Folder> folder_tree(OpenCrawlHandle& c) {
  auto rows = c.store->structure_rows();
  if (!rows) return tl::unexpected(service::error::from_store_error(rows.error()));
  Folder root;
  for (const auto& r : *rows) {
    Folder* at = &root;
    ++at->pages;
    for (const auto& seg : folders_of(r.url)) {
      at = &at->children[seg];
      ++at->pages;
    }
  }
  return root;
}

constexpr std::uint64_t kBounds[] = {100, 200, 300, 500, 750, 1000, 1500, 2000, 3000, 5000, 10000};
constexpr std::string_view kBucketLabels[] = {"<100ms",     "100-200ms",  "200-300ms", "300-500ms",
                                              "500-750ms",  "750ms-1s",   "1-1.5s",    "1.5-2s",
                                              "2-3s",       "3-5s",       "5-10s",     ">10s"};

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
  for (std::size_t i = 0; i < std::size(kBucketLabels); ++i)
    out.push_back({std::string(kBucketLabels[i]), i < buckets->size() ? (*buckets)[i].count : 0,
                   i == 0 ? 0 : kBounds[i - 1]});
  return out;
}

GraphData ServiceBackend::link_graph(std::uint64_t max_nodes) {
  auto graph = on_open_crawl([max_nodes](OpenCrawlHandle& c) -> SResult<GraphData> {
    store::UrlQuery q;
    q.filter = "internal.html";
    q.sort = "inlinks";
    q.descending = true;
    q.limit = std::clamp<std::uint64_t>(max_nodes, 1, 10000);
    auto page = c.store->query_pages(q);
    if (!page) return tl::unexpected(service::error::from_store_error(page.error()));
    GraphData g;
    std::unordered_map<std::string, std::uint32_t> index;
    std::uint32_t most = 1;
    for (const auto& r : page->rows) most = std::max(most, r.inlinks);
    for (const auto& r : page->rows) {
      auto i = static_cast<std::uint32_t>(g.nodes.size());
      index.emplace(r.url, i);
      g.nodes.push_back({i, r.depth, 1.0f + 9.0f * static_cast<float>(r.inlinks) / static_cast<float>(most), r.status});
      g.labels.push_back(node_label(r.url));
    }
    for (const auto& r : page->rows) {
      auto links = c.store->outlinks_of(r.url);
      if (!links) return tl::unexpected(service::error::from_store_error(links.error()));
      for (const auto& target : hyperlink_targets(std::move(*links))) {
        auto to = index.find(target);
        if (to != index.end() && to->second != index[r.url]) g.edges.emplace_back(index[r.url], to->second);
      }
    }
    std::sort(g.edges.begin(), g.edges.end());
    g.edges.erase(std::unique(g.edges.begin(), g.edges.end()), g.edges.end());
    return g;
  });
  return graph ? std::move(*graph) : GraphData{};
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
    auto item = queue[at];
    auto i = static_cast<std::uint32_t>(g.nodes.size());
    g.nodes.push_back({i, item.depth, 1.0f + static_cast<float>(item.folder->pages), 200});
    g.labels.push_back(item.path);
    if (item.parent) g.edges.emplace_back(*item.parent, i);
    for (const auto& [name, sub] : item.folder->children) queue.push_back({&sub, item.path + name + "/", item.depth + 1, i});
  }
  return g;
}

}  // namespace brinvalk::backend
