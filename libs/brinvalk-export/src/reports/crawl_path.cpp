// "How this URL was found": a breadth-first walk back over the links that
// point to the URL until a start page, then the path forwards.
#include <deque>
#include <unordered_map>

#include "brinvalk/export/util.hpp"
#include "brinvalk/store/seams.hpp"
#include "report_parts.hpp"

namespace brinvalk::exports::reports {

core::Result<TableRows> crawl_path_rows(store::StoreReadSeam& reader, std::string_view url) {
  TableRows t{{"Step", "URL", "Link Type", "Anchor Text", "Status Code", "Crawl Depth"}, {}};
  auto first = reader.page_record_by_url(url);
  if (!first) return core::unexpected(first.error());
  if (!*first) return core::unexpected(core::CoreError::other("URL not in crawl: " + std::string(url)));

  // URL to the next URL towards the traced one and the link between them.
  std::unordered_map<std::string, std::optional<std::pair<std::string, core::Link>>> came_from;
  came_from.emplace(std::string(url), std::nullopt);
  std::deque<std::string> queue{std::string(url)};
  std::optional<std::string> start;
  while (!queue.empty()) {
    std::string u = std::move(queue.front());
    queue.pop_front();
    auto record = reader.page_record_by_url(u);
    if (!record) return core::unexpected(record.error());
    if (*record && (*record)->depth == 0 && (*record)->is_internal) {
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
    t.rows.push_back(Row{step, text_cell(cur),
                         link ? Cell{std::string(util::link_kind_label(link->kind))} : empty_cell(), std::move(anchor),
                         *record ? Cell{std::int64_t{util::first_response_status(**record)}} : empty_cell(),
                         *record ? Cell{std::int64_t{(*record)->depth}} : empty_cell()});
    const auto& next = came_from.at(cur);
    if (!next) return t;
    link = &next->second;
    cur = next->first;
  }
}

}  // namespace brinvalk::exports::reports
