#include "brinvalk/core/text.hpp"
#include "brinvalk/export/util.hpp"
#include "brinvalk/store/seams.hpp"

namespace brinvalk::exports::util {

namespace {

// The delay of a refresh as browsers read it: leading digits, and a fraction
// that does not count.
bool zero_delay(std::string_view refresh) {
  std::size_t i = 0;
  while (i < refresh.size() && core::is_unicode_whitespace(static_cast<unsigned char>(refresh[i]))) ++i;
  const std::size_t start = i;
  while (i < refresh.size() && refresh[i] == '0') ++i;
  if (i < refresh.size() && refresh[i] >= '1' && refresh[i] <= '9') return false;
  return i > start || (i < refresh.size() && refresh[i] == '.');
}

}  // namespace

void PageLinkFacts::add(const core::LinkView& link) {
  const core::LinkKind kind = link.kind;
  const std::string_view to = link.to;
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
    case core::LinkKind::MetaRefresh:
      // A delay alone reloads the page itself.
      if (link.rel && zero_delay(*link.rel) && !to.empty() && without_fragment(to) != without_fragment(link.from))
        instant_refresh = true;
      break;
    default: break;
  }
}

PageLinkFacts page_link_facts(const std::vector<core::Link>& links) {
  PageLinkFacts facts;
  for (const auto& l : links) facts.add(core::LinkView::of(l));
  return facts;
}

core::Result<PageLinkFacts> page_link_facts(const core::PageRecord& page, store::StoreReadSeam& reader) {
  if (page.data && !page.data->links.empty()) return page_link_facts(page.data->links);
  PageLinkFacts facts;
  // Most of a page's links are hyperlinks: only the kinds shown are read.
  static const std::vector<core::LinkKind> kShown = {core::LinkKind::Next,  core::LinkKind::Prev,
                                                     core::LinkKind::MobileAlt, core::LinkKind::Image,
                                                     core::LinkKind::Css,   core::LinkKind::Js,
                                                     core::LinkKind::Media, core::LinkKind::Iframe,
                                                     core::LinkKind::MetaRefresh};
  auto st = reader.outlink_views_of_kinds(page.url, kShown, [&](const core::LinkView& l) {
    facts.add(l);
    return true;
  });
  if (!st) return core::unexpected(std::move(st.error()));
  return facts;
}

}  // namespace brinvalk::exports::util
