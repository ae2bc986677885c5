#pragma once
// axe-core 4.14.0, built in from third_party/axe-core (MPL-2.0), and the
// script that runs it over a document.
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/json/value.hpp"
#include "brinvalk/core/records/perf.hpp"

namespace brinvalk::render::axe {

// The library's source; empty when the build has none.
std::string_view source();
// An async function's call returning the trimmed results as JSON text.
std::string run_script(const std::vector<std::string>& tags);
// One element of the results' "violations", whatever its shape: missing
// texts are empty, a missing impact is "minor"; the element count is
// "node_count" (the rule's elements before the run script cut them), else
// the length of "nodes".
core::AxeViolation violation_from_json(const core::json::Value& v);

}  // namespace brinvalk::render::axe
