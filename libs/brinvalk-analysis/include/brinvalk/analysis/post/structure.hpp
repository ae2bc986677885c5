#pragma once
// Site structure: redirect loops, chains and errors; canonical loops, chains
// and targets; hreflang return links; AMP pairs.
#include "brinvalk/analysis/post/findings.hpp"
#include "brinvalk/analysis/post/link_graph.hpp"
#include "brinvalk/analysis/post/snapshot.hpp"

namespace brinvalk::analysis::structure {

// Moves onto redirecting pages after which a redirect walk counts as a loop.
inline constexpr int kRedirectWalkLimit = 64;

void analyze_structure(const post::CrawlSnapshot& snapshot, const graph::LinkGraph& graph, post::Findings& findings);

}  // namespace brinvalk::analysis::structure
