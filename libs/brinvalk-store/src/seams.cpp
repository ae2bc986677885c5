/*
 * Gives URLs running ids and supplies fallback reads for stores that offer only whole links.
 * all_link_ids derives ids from two passes over all_links, and the outlink views are built on
 * outlinks_of. A visitor that returns false ends a read early, which still counts as success.
 */
#include "brinvalk/store/seams.hpp"

#include <algorithm>

namespace brinvalk::store {

// The size is taken before the insert, so ids run 1, 2, 3 in order of first sight: a, b, a gives
// 1, 2 and again 1, the last not fresh.
UrlNumbering::Numbered UrlNumbering::number(const std::string& text) {
  auto [it, fresh] = ids_.try_emplace(text, static_cast<std::int64_t>(ids_.size() + 1));
  return {it->second, fresh};
}

std::optional<std::int64_t> UrlNumbering::find(const std::string& text) const {
  auto it = ids_.find(text);
  if (it == ids_.end()) return std::nullopt;
  return it->second;
}

// For readers without URL ids: two passes over all_links.
core::Status StoreReadSeam::all_link_ids(const Visitor<UrlId>& url, const Visitor<LinkIds>& link) {
  UrlNumbering ids;
  bool go_on = true;
  auto number = [&](const std::string& text) {
    if (auto n = ids.number(text); n.fresh) go_on = url(UrlId{n.id, text});
  };
  // Every URL is handed out before the first link, so a link's ids are already known to the
  // receiver.
  if (auto st = all_links([&](const core::Link& l) {
        number(l.from);
        if (go_on) number(l.to);
        return go_on;
      });
      !st || !go_on)
    return st;
  // A link written between the two reads names a URL not given: it is left out.
  return all_links([&](const core::Link& l) {
    auto from = ids.find(l.from), to = ids.find(l.to);
    if (!from || !to) return true;
    const bool sitemap = l.kind == core::LinkKind::Sitemap;
    // The sitemap text is a view into the visited link and must be copied to outlast the call.
    return link(LinkIds{*from, *to, l.kind, l.nofollow, sitemap ? std::string_view(l.from) : ""});
  });
}

core::Status StoreReadSeam::outlink_views(std::string_view url, const Visitor<core::LinkView>& visit) {
  auto links = outlinks_of(url);
  if (!links) return core::unexpected(std::move(links.error()));
  for (const auto& l : *links)
    if (!visit(core::LinkView::of(l))) break;
  return {};
}

core::Status StoreReadSeam::outlink_views_of_kinds(std::string_view url, const std::vector<core::LinkKind>& kinds,
                                                   const Visitor<core::LinkView>& visit) {
  return outlink_views(url, [&](const core::LinkView& l) {
    // A link of another kind yields true: skipped, not the end.
    return std::find(kinds.begin(), kinds.end(), l.kind) == kinds.end() || visit(l);
  });
}

core::Status StoreReadSeam::for_each_query_url(const UrlQuery&, const Visitor<std::string>&) {
  return core::unexpected(core::CoreError::storage("this reader cannot select pages by a filter"));
}

}  // namespace brinvalk::store
