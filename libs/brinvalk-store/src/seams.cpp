#include "brinvalk/store/seams.hpp"

#include <string>
#include <unordered_map>

namespace brinvalk::store {

// For readers without URL ids: the texts are numbered in order of first sight.
core::Status StoreReadSeam::all_link_ids(const Visitor<UrlId>& url, const Visitor<LinkIds>& link) {
  std::unordered_map<std::string, std::int64_t> ids;
  bool go_on = true;
  auto id_of = [&](const std::string& text) {
    auto [it, fresh] = ids.try_emplace(text, static_cast<std::int64_t>(ids.size() + 1));
    if (fresh) go_on = url(UrlId{it->second, text});
    return it->second;
  };
  if (auto st = all_links([&](const core::Link& l) {
        id_of(l.from);
        if (go_on) id_of(l.to);
        return go_on;
      });
      !st || !go_on)
    return st;
  // A link written between the two reads names a URL not given: it is left out.
  return all_links([&](const core::Link& l) {
    auto from = ids.find(l.from), to = ids.find(l.to);
    if (from == ids.end() || to == ids.end()) return true;
    const bool sitemap = l.kind == core::LinkKind::Sitemap;
    return link(LinkIds{from->second, to->second, l.kind, l.nofollow, sitemap ? std::string_view(l.from) : ""});
  });
}

}  // namespace brinvalk::store
