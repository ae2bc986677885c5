/*
 * Finds problems in how pages point to each other through redirects, canonicals, hreflang and AMP
 * links, after the crawl. Pages are handled as indices into the snapshot, with kNoPage for a
 * target that has no entry, and the graph's stats are read with the same indices, so both must
 * come from the same set of pages. Each pass follows or compares these indices and adds what it
 * finds to the shared findings list. The hreflang and AMP passes first gather pairs of pages and
 * hand them over together at their end.
 */
#include "brinvalk/analysis/post/structure.hpp"

#include <algorithm>
#include <span>
#include <tuple>
#include <unordered_map>

#include "brinvalk/core/text.hpp"

namespace brinvalk::analysis::structure {

using namespace post;

namespace {

// Walks from each internal redirecting page to where it finally lands. The walk ends at a loop, at
// a page that is no redirect, or at a target without an entry, where only the recorded final
// status is known.
void redirects(const CrawlSnapshot& snap, Findings& findings) {
  const auto& pages = snap.pages;
  for (std::uint32_t p = 0; p < snap.size(); ++p) {
    const PageSummary& page = pages[p];
    if (!page.has(kFlagInternal) || !page.has(kFlagRedirect)) continue;
    std::uint64_t hops = 0;
    int budget = kRedirectWalkLimit;
    std::uint32_t current = p;
    std::uint32_t final_page = kNoPage;
    std::uint16_t final_status = 0;
    bool loop = false;
    for (;;) {
      // Each page brings the hops recorded for it, so they add up along the walk: if A leads to B
      // with one hop and B to C with one, A has 2 and is reported as a chain, while B has 1 and is
      // not.
      hops += pages[current].redirect_hops;
      if (pages[current].has(kFlagRedirectLoop)) {
        loop = true;
        break;
      }
      const std::uint32_t t = pages[current].redirect_index;
      if (t == kNoPage) {
        final_status = pages[current].redirect_final_status;
        break;
      }
      // Catches a cycle through the starting page. One that the walk enters further on, as in A to
      // B to C to B, never comes back to A and is stopped by the budget below, unless a page on it
      // already carries the loop flag.
      if (t == p) {
        loop = true;
        break;
      }
      if (pages[t].has(kFlagRedirect)) {
        // Counts redirecting targets reached, and the one that uses up the budget makes the walk a
        // loop. With a limit of 3, the third such target ends it, so a longer chain without a
        // cycle is reported as a loop too.
        if (--budget == 0) {
          loop = true;
          break;
        }
        current = t;
        continue;
      }
      final_page = t;
      final_status = pages[t].status;
      break;
    }
    if (loop) {
      add_issue(findings, "response_codes.redirect_loop", page.url);
      continue;
    }
    if (hops > 1) add_issue(findings, "response_codes.redirect_chain", page.url, std::to_string(hops) + " redirects");
    if (final_status >= 400) {
      std::string detail = "ends in " + std::to_string(final_status) + " ";
      // Without a final page the detail would end in a space, as in "ends in 404 ", which the trim
      // below removes.
      if (final_page != kNoPage) detail += pages[final_page].url;
      add_issue(findings, "response_codes.redirect_to_error", page.url, std::string(core::trim_unicode_ws(detail)));
    }
    if (final_page != kNoPage && pages[final_page].has(kFlagCanonicalElsewhere))
      add_issue(findings, "response_codes.redirect_canonical_chain", page.url,
                pages[final_page].url + " is canonicalised elsewhere");
  }
}

// Each page has at most one canonical edge, so the edges form paths that either end or run into a
// cycle. Cycles are marked first, as the findings below must tell a page on a loop from one that
// merely leads into it.
void canonicals(const CrawlSnapshot& snap, const graph::LinkGraph& graph, Findings& findings) {
  const auto& pages = snap.pages;
  const std::uint32_t n = snap.size();
  std::vector<std::uint32_t> edge(n, kNoPage);
  for (std::uint32_t p = 0; p < n; ++p)
    if (pages[p].has(kFlagCanonicalElsewhere)) edge[p] = pages[p].canonical_index;

  // A page's state is 0 when unvisited, 1 when on the current walk and 2 when finished. Each page
  // is walked once, so the search stays linear in the number of pages.
  std::vector<std::uint8_t> state(n, 0), on_cycle(n, 0), is_target(n, 0);
  std::vector<std::uint32_t> walk;
  for (std::uint32_t s = 0; s < n; ++s) {
    if (state[s] != 0) continue;
    std::uint32_t x = s;
    while (x != kNoPage && state[x] == 0) {
      state[x] = 1;
      walk.push_back(x);
      x = edge[x];
    }
    // State 1 means the walk has met itself, and the cycle runs from the first meeting point to
    // the walk's end. With edges 0 to 1, 1 to 2 and 2 to 1, the walk is 0, 1, 2 and stops at 1:
    // pages 1 and 2 are marked, and page 0 is later reported as a chain. Reaching state 2 closes
    // no new cycle.
    if (x != kNoPage && state[x] == 1) {
      auto from = std::find(walk.begin(), walk.end(), x);
      for (auto it = from; it != walk.end(); ++it) on_cycle[*it] = 1;
    }
    for (auto w : walk) state[w] = 2;
    walk.clear();
  }

  for (std::uint32_t s = 0; s < n; ++s) {
    const PageSummary& page = pages[s];
    const std::uint32_t c = edge[s];
    if (!page.has(kFlagInternal) || !page.has(kFlagHtml)) continue;
    // No search engine fetches it, so it cannot be indexed.
    if (page.has(kFlagCanonicalUnfetchable) && page.canonical)
      add_issue(findings, "canonicals.non_indexable_canonical", page.url, *page.canonical + " is not indexable");
    if (c == kNoPage) continue;
    const PageSummary& target = pages[c];
    // Set after the filter above, so only canonicals declared by internal HTML pages count for the
    // unlinked check at the end.
    is_target[c] = 1;
    if (on_cycle[s])
      add_issue(findings, "canonicals.canonical_loop", page.url, "loops through " + target.url);
    else if (target.has(kFlagCanonicalElsewhere))
      add_issue(findings, "canonicals.canonical_chain", page.url, target.url + " is canonicalised to another URL");
    // A target that lacks the indexable flag but is canonicalised elsewhere is not counted for
    // that alone, since the loop or chain finding already covers it. A redirect, a robots block or
    // a status other than 200 counts in either case.
    const bool not_indexable = target.has(kFlagRedirect) || target.has(kFlagRobotsBlocked) ||
                               (!target.has(kFlagIndexable) && !target.has(kFlagCanonicalElsewhere)) ||
                               target.status != 200;
    if (not_indexable) add_issue(findings, "canonicals.non_indexable_canonical", page.url, target.url + " is not indexable");
  }
  for (std::uint32_t c = 0; c < n; ++c)
    if (is_target[c] && pages[c].has(kFlagInternal) && !pages[c].has(kFlagStartUrl) && graph.stats[c].inlinks == 0)
      add_issue(findings, "canonicals.unlinked", pages[c].url, "only reachable through canonical declarations");
}

// One hreflang annotation: page `source` names page `target` for a language. The pages are
// snapshot indices; the language is a number given out by hreflang().
struct HreflangEdge {
  std::uint32_t source, target, language;
};

using EdgeRun = std::span<const HreflangEdge>;

// The edges from s to t: one per language s gives t, languages before
// x-default (the list is sorted so). Empty when s names t nowhere.
EdgeRun edges_between(const std::vector<HreflangEdge>& edges, std::uint32_t s, std::uint32_t t) {
  // Needs the list sorted by source, then target. The comparison leaves the language out, so the 0
  // in the key has no effect and the whole run for the pair is returned.
  auto [lo, hi] = std::equal_range(edges.begin(), edges.end(), HreflangEdge{s, t, 0},
                                   [](const HreflangEdge& a, const HreflangEdge& b) {
                                     return std::tie(a.source, a.target) < std::tie(b.source, b.target);
                                   });
  return {lo, hi};
}

// The languages a run names its target by: its languages, or x-default when
// that is all it says. A page that is both the English and the x-default
// version is "en", whichever of the two a page lists first.
EdgeRun naming(EdgeRun run, std::uint32_t x_default_id) {
  std::size_t n = 0;
  while (n < run.size() && run[n].language != x_default_id) ++n;
  // For the run en, x-default this gives en alone; for x-default alone it gives the run unchanged,
  // as it does for an empty run.
  return n == 0 ? run : run.first(n);
}

// One URL may stand for several languages (en-GB and en-IE): a return tag
// agrees with the page when any language it gives the page is one the page
// gives itself. `own` is a naming run, in language order: each language of
// `given` is looked up, as a page that names itself and its alternates in
// thousands of languages made a search of all pairs cost their product.
bool shares_language(EdgeRun given, EdgeRun own) {
  // The binary search needs `own` in rising language order. A naming run has it even if x-default
  // got a low number, because x-default is either cut off or the sole entry.
  for (const auto& x : given)
    if (std::binary_search(own.begin(), own.end(), x, [](const HreflangEdge& a, const HreflangEdge& b) {
          return a.language < b.language;
        }))
      return true;
  return false;
}

// Turns the annotations into a sorted edge list, so that the return tags for a pair can be found
// by binary search, then judges each pair of different pages once.
void hreflang(const CrawlSnapshot& snap, const graph::LinkGraph& graph, Findings& findings) {
  const auto& pages = snap.pages;
  std::unordered_map<std::string, std::uint32_t> languages;
  std::vector<HreflangEdge> edges;
  for (std::uint32_t s = 0; s < snap.size(); ++s) {
    for (const auto& [lang, url] : pages[s].hreflang_pairs) {
      auto t = snap.find_url_or_base(url);
      if (!t) continue;
      std::string norm = core::ascii_lowercase(core::trim_unicode_ws(lang));
      // The size is taken before the insertion, so new languages are numbered 0, 1, 2 and so on,
      // and a known one keeps its number. Lower-casing and trimming first makes "EN" and "en " one
      // language.
      auto [it, fresh] = languages.try_emplace(std::move(norm), static_cast<std::uint32_t>(languages.size()));
      edges.push_back({s, *t, it->second});
    }
  }
  const auto x_default = languages.find("x-default");
  // When no page uses x-default, the highest 32-bit value stands in, which no language's number
  // reaches, so the comparisons with it are simply false.
  const std::uint32_t x_default_id = x_default == languages.end() ? ~std::uint32_t{0} : x_default->second;
  // Sorting by source and target groups each pair; within a pair x-default goes last whatever its
  // number, as naming() relies on. Equal edges end up side by side, which the removal of
  // duplicates below needs.
  std::sort(edges.begin(), edges.end(), [x_default_id](const HreflangEdge& a, const HreflangEdge& b) {
    const bool ax = a.language == x_default_id, bx = b.language == x_default_id;
    return std::tie(a.source, a.target, ax, a.language) < std::tie(b.source, b.target, bx, b.language);
  });
  edges.erase(std::unique(edges.begin(), edges.end(),
                          [](const HreflangEdge& a, const HreflangEdge& b) {
                            return a.source == b.source && a.target == b.target && a.language == b.language;
                          }),
              edges.end());

  std::vector<std::uint8_t> is_target(snap.size(), 0);
  std::vector<RelatedFinding> triples;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const std::uint32_t s = edges[i].source, t = edges[i].target;
    if (i > 0 && edges[i - 1].source == s && edges[i - 1].target == t) continue;  // one visit per pair
    if (s == t) continue;
    is_target[t] = 1;
    const PageSummary& target = pages[t];
    // A target that did not answer 200 gets this one finding, and its return tags are not judged.
    if (target.status != 200) {
      triples.push_back({"hreflang.non_200_urls", s, t});
      continue;
    }
    if (!target.has(kFlagHtml)) continue;
    const EdgeRun back = edges_between(edges, t, s);
    // A page that does not name itself gives no language to compare with, so an empty `self` skips
    // the consistency test. If s names itself "en" and t names s just "x-default", the two share
    // nothing and the pair is inconsistent.
    const EdgeRun self = edges_between(edges, s, s);
    if (back.empty())
      triples.push_back({"hreflang.missing_return_links", s, t});
    else if (!self.empty() && !shares_language(naming(back, x_default_id), naming(self, x_default_id)))
      triples.push_back({"hreflang.inconsistent_return_links", s, t});
    if (target.has(kFlagCanonicalElsewhere)) triples.push_back({"hreflang.non_canonical_return_links", s, t});
    if (target.has(kFlagNoindex)) triples.push_back({"hreflang.noindex_return_links", s, t});
  }
  for (std::uint32_t t = 0; t < snap.size(); ++t)
    if (is_target[t] && pages[t].has(kFlagInternal) && !pages[t].has(kFlagStartUrl) && graph.stats[t].inlinks == 0)
      add_issue(findings, "hreflang.unlinked_urls", pages[t].url, "only reachable through hreflang");
  add_related_findings(findings, snap, std::move(triples));
}

// Each edge leads from page `a` to its AMP version `m`; a page that is its own AMP version is
// skipped. The canonical is tested only on a page flagged as AMP, and having none in the snapshot
// counts as not pointing back. That finding swaps the indices, as the AMP page is the one lacking
// the link.
void amp(const CrawlSnapshot& snap, const graph::LinkGraph& graph, Findings& findings) {
  std::vector<RelatedFinding> triples;
  for (const auto& [a, m] : graph.amp_edges) {
    const PageSummary& amp_page = snap.pages[m];
    if (a == m || !amp_page.has(kFlagInternal)) continue;
    if (amp_page.status != 200)
      triples.push_back({"amp.non_200", a, m});
    else if (amp_page.has(kFlagAmp) && amp_page.canonical_index != a)
      triples.push_back({"amp.missing_non_amp_return_link", m, a});
  }
  add_related_findings(findings, snap, std::move(triples));
}

}  // namespace

void analyze_structure(const CrawlSnapshot& snapshot, const graph::LinkGraph& graph, Findings& findings) {
  redirects(snapshot, findings);
  canonicals(snapshot, graph, findings);
  hreflang(snapshot, graph, findings);
  amp(snapshot, graph, findings);
}

}  // namespace brinvalk::analysis::structure
