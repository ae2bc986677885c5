/*
 * Boils a page's links down to a few facts: the next, prev and mobile targets, a count of insecure
 * resources and whether an instant refresh leaves the page. PageLinkFacts::add takes one link at a
 * time, and the other functions feed it. Links held by the page record go first; without them,
 * facts come from the store, by a query for one page or from a map filled beforehand in one pass.
 */
#include "brinvalk/core/text.hpp"
#include "brinvalk/export/util.hpp"
#include "brinvalk/store/seams.hpp"

namespace brinvalk::exports::util {

namespace {

// The delay of a refresh as browsers read it: leading digits, and a fraction
// that does not count.
bool zero_delay(std::string_view refresh) {
  // Only the start of the text decides: "0", "00;" and "0.5" give true, "05" and "5" give false.
  // ".5" counts as zero too, while an empty text gives false.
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
  // The first link of a kind wins and later ones are ignored. The target is copied, so the facts
  // can outlive the view.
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
    // Insecure only on a page served over https: other pages show no count.
    case core::LinkKind::Iframe:
      insecure_resources += to.starts_with("http://") && link.from.starts_with("https://");
      break;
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

// Most of a page's links are hyperlinks: only the kinds shown are read.
const std::vector<core::LinkKind>& shown_link_kinds() {
  // Must match the kinds handled in add: one left out here would count for links held in memory
  // but not for those read from the store.
  static const std::vector<core::LinkKind> kShown = {core::LinkKind::Next,  core::LinkKind::Prev,
                                                     core::LinkKind::MobileAlt, core::LinkKind::Image,
                                                     core::LinkKind::Css,   core::LinkKind::Js,
                                                     core::LinkKind::Media, core::LinkKind::Iframe,
                                                     core::LinkKind::MetaRefresh};
  return kShown;
}

core::Result<PageLinkFacts> page_link_facts(const core::PageRecord& page, store::StoreReadSeam& reader) {
  if (page.data && !page.data->links.empty()) return page_link_facts(page.data->links);
  PageLinkFacts facts;
  auto st = reader.outlink_views_of_kinds(page.url, shown_link_kinds(), [&](const core::LinkView& l) {
    facts.add(l);
    return true;
  });
  if (!st) return core::unexpected(std::move(st.error()));
  return facts;
}

core::Result<PageLinkFactsByUrl> read_page_link_facts(store::StoreReadSeam& reader,
                                                      const std::vector<core::LinkKind>& kinds) {
  PageLinkFactsByUrl by_url;
  auto st = reader.links_of_kinds(kinds, [&](const core::Link& l) {
    const auto view = core::LinkView::of(l);
    // Blank facts try the link first, because operator[] below would create an entry even for a
    // link that adds nothing.
    PageLinkFacts alone;
    alone.add(view);
    // A link that says nothing leaves its page's facts as they are.
    if (alone.says_anything()) by_url[l.from].add(view);
    return true;
  });
  if (!st) return core::unexpected(std::move(st.error()));
  return by_url;
}

// A URL missing from the map gets blank facts, as do kinds that were not passed to
// read_page_link_facts.
PageLinkFacts page_link_facts(const core::PageRecord& page, const PageLinkFactsByUrl& by_url) {
  if (page.data && !page.data->links.empty()) return page_link_facts(page.data->links);
  auto found = by_url.find(page.url);
  return found == by_url.end() ? PageLinkFacts{} : found->second;
}

}  // namespace brinvalk::exports::util
