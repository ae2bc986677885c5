#include "brinvalk/export/util.hpp"
#include "brinvalk/store/seams.hpp"

namespace brinvalk::exports::util {

void PageLinkFacts::add(core::LinkKind kind, std::string_view to) {
  auto first = [&](std::optional<std::string>& slot) {
    if (!slot) slot = std::string(to);
  };
  switch (kind) {
    case core::LinkKind::Next: first(next); break;
    case core::LinkKind::Prev: first(prev); break;
    case core::LinkKind::MobileAlt: first(mobile_alt); break;
    case core::LinkKind::Image:
    case core::LinkKind::Css:
    case core::LinkKind::Js:
    case core::LinkKind::Media:
    case core::LinkKind::Iframe: insecure_resources += to.starts_with("http://"); break;
    default: break;
  }
}

PageLinkFacts page_link_facts(const std::vector<core::Link>& links) {
  PageLinkFacts facts;
  for (const auto& l : links) facts.add(l.kind, l.to);
  return facts;
}

core::Result<PageLinkFacts> page_link_facts(const core::PageRecord& page, store::StoreReadSeam& reader) {
  if (page.data && !page.data->links.empty()) return page_link_facts(page.data->links);
  PageLinkFacts facts;
  // Most of a page's links are hyperlinks: only the kinds shown are read.
  static const std::vector<core::LinkKind> kShown = {core::LinkKind::Next,  core::LinkKind::Prev,
                                                     core::LinkKind::MobileAlt, core::LinkKind::Image,
                                                     core::LinkKind::Css,   core::LinkKind::Js,
                                                     core::LinkKind::Media, core::LinkKind::Iframe};
  auto st = reader.outlink_views_of_kinds(page.url, kShown, [&](const core::LinkView& l) {
    facts.add(l.kind, l.to);
    return true;
  });
  if (!st) return core::unexpected(std::move(st.error()));
  return facts;
}

}  // namespace brinvalk::exports::util
