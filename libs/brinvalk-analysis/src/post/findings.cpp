/*
 * Turns what the checks observe into issues: one function appends a single issue, the other folds
 * triples of issue, page and related page into one issue per issue and page, with the related URLs
 * as its detail.
 */
#include "brinvalk/analysis/post/findings.hpp"

#include <algorithm>

namespace brinvalk::analysis::post {

void add_issue(Findings& findings, std::string_view issue_id, std::string_view url, std::optional<std::string> detail) {
  findings.push_back(core::Issue{std::string(issue_id), std::string(url), std::move(detail)});
}

void add_related_findings(Findings& findings, const CrawlSnapshot& snapshot, std::vector<RelatedFinding> triples) {
  // string_view compares its bytes as unsigned values, a prefix first.
  std::sort(triples.begin(), triples.end());
  // Repeated triples go first, so that the count in the detail is of distinct related pages.
  triples.erase(std::unique(triples.begin(), triples.end()), triples.end());
  std::vector<std::string_view> related;
  for (std::size_t i = 0; i < triples.size();) {
    std::size_t j = i;
    related.clear();
    for (; j < triples.size() && triples[j].issue_id == triples[i].issue_id && triples[j].page == triples[i].page; ++j)
      if (triples[j].related != kNoPage) related.push_back(snapshot.pages[triples[j].related].url);
    std::optional<std::string> detail;
    if (!related.empty()) {
      std::string d;
      // Five related pages give "5 URLs, e.g. " and three URLs, while three or fewer are listed in
      // full without a count.
      if (related.size() > 3) d = std::to_string(related.size()) + " URLs, e.g. ";
      for (std::size_t k = 0; k < std::min<std::size_t>(related.size(), 3); ++k) {
        if (k) d += ", ";
        d += related[k];
      }
      detail = std::move(d);
    }
    add_issue(findings, triples[i].issue_id, snapshot.pages[triples[i].page].url, std::move(detail));
    i = j;
  }
}

}  // namespace brinvalk::analysis::post
