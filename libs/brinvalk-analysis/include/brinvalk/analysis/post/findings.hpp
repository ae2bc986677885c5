#pragma once
// How the post-crawl phases report: one list of findings per run, filled
// only through these two helpers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/analysis/post/snapshot.hpp"
#include "brinvalk/core/records/issue.hpp"

namespace brinvalk::analysis::post {

using Findings = std::vector<core::Issue>;

// Appends one finding; equal findings are not looked for.
void add_issue(Findings& findings, std::string_view issue_id, std::string_view url,
               std::optional<std::string> detail = std::nullopt);

// A finding about `page` that names `related` (kNoPage: none).
struct RelatedFinding {
  std::string_view issue_id;  // a fixed text
  std::uint32_t page = kNoPage;
  std::uint32_t related = kNoPage;

  auto operator<=>(const RelatedFinding&) const = default;
};

// One finding per issue id and page, in id, then page order; the detail lists
// the related pages' URLs: up to three joined with ", ", beyond that their
// number, " URLs, e.g. " and the first three.
void add_related_findings(Findings& findings, const CrawlSnapshot& snapshot, std::vector<RelatedFinding> triples);

}  // namespace brinvalk::analysis::post
