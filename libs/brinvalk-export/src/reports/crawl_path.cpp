// "How this URL was found": a breadth-first walk back over the links that
// point to the URL until a start page, then the path forwards.
#include <deque>
#include <unordered_map>

#include "brinvalk/export/util.hpp"
#include "brinvalk/store/seams.hpp"
#include "report_parts.hpp"
#include "start_pages.hpp"
#include "brinvalk/store/read/url_lookup.hpp"

namespace brinvalk::exports::reports {

namespace {

// URL to the next URL towards the traced one and the link between them.
using CameFrom = std::unordered_map<std::string, std::optional<std::pair<std::string, core::Link>>>;

// Back from the URL through an inlinker one crawl depth nearer a start page
// at each step: a page's depth is one more than the page it was found on, so
// this is a shortest path, found by reading a few pages per step. Without
// such an inlinker at some step, no start page.
core::Result<std::optional<std::string>> back_by_depth(store::StoreReadSeam& reader, const StartPages& starts,
                                                       const core::PageRecord& first, CameFrom& came_from) {
  std::string cur = first.url;
  std::uint32_t depth = first.depth;
  bool start = starts.contains(first);
  while (depth != 0) {
    auto links = reader.inlinks_of(cur);
    if (!links) return core::unexpected(links.error());
    bool stepped = false;
    for (auto& l : *links) {
      if (l.kind == core::LinkKind::Sitemap || l.from == cur || came_from.contains(l.from)) continue;
      auto record = reader.page_record_by_url(l.from);
      if (!record) return core::unexpected(record.error());
      if (!*record || (*record)->depth + 1 != depth) continue;
      depth = (*record)->depth;
      start = starts.contains(**record);
      std::string from = l.from;
      came_from.emplace(from, std::pair(cur, std::move(l)));
      cur = std::move(from);
      stepped = true;
      break;
    }
    if (!stepped) return std::nullopt;
  }
  if (!start) return std::nullopt;
  return cur;
}

}  // namespace

core::Result<TableRows> crawl_path_rows(store::StoreReadSeam& reader, std::string_view given) {
  TableRows t{{"Step", "URL", "Link Type", "Anchor Text", "Status Code", "Crawl Depth"}, {}};
  auto stored = store::url_as_stored(reader, given);
  if (!stored) return core::unexpected(stored.error());
  const std::string& url = *stored;
  auto first = reader.page_record_by_url(url);
  if (!first) return core::unexpected(first.error());
  if (!*first) return core::unexpected(core::CoreError::other("URL not in crawl: " + std::string(given)));

  const StartPages starts(reader);
  CameFrom came_from;
  came_from.emplace(std::string(url), std::nullopt);
  auto by_depth = back_by_depth(reader, starts, **first, came_from);
  if (!by_depth) return core::unexpected(by_depth.error());
  std::optional<std::string> start = std::move(*by_depth);
  // Depths that do not lead back (a page found through a redirect, a list
  // crawl, a sitemap seed): every inlink is followed back, nearest first.
  std::deque<std::string> queue;
  if (!start) {
    came_from.clear();
    came_from.emplace(std::string(url), std::nullopt);
    queue.emplace_back(url);
  }
  while (!queue.empty()) {
    std::string u = std::move(queue.front());
    queue.pop_front();
    auto record = reader.page_record_by_url(u);
    if (!record) return core::unexpected(record.error());
    if (*record && starts.contains(**record)) {
      start = u;
      break;
    }
    auto links = reader.inlinks_of(u);
    if (!links) return core::unexpected(links.error());
    for (auto& l : *links) {
      if (l.kind == core::LinkKind::Sitemap || l.from == u || came_from.contains(l.from)) continue;
      std::string from = l.from;
      queue.push_back(from);
      came_from.emplace(std::move(from), std::pair(u, std::move(l)));
    }
  }
  if (!start) return t;

  std::string cur = *start;
  const core::Link* link = nullptr;
  for (std::int64_t step = 1;; ++step) {
    auto record = reader.page_record_by_url(cur);
    if (!record) return core::unexpected(record.error());
    Cell anchor = empty_cell();
    if (link) anchor = !link->anchor.empty() ? text_cell(link->anchor) : text_cell(link->alt);
    t.rows.push_back(make_row(step, text_cell(cur),
                         link ? Cell{std::string(util::link_kind_label(link->kind))} : empty_cell(), std::move(anchor),
                         *record ? Cell{std::int64_t{util::first_response_status(**record)}} : empty_cell(),
                         *record ? Cell{std::int64_t{(*record)->depth}} : empty_cell()));
    const auto& next = came_from.at(cur);
    if (!next) return t;
    link = &next->second;
    cur = next->first;
  }
}

}  // namespace brinvalk::exports::reports
