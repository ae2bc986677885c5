#pragma once
// The finding record the rules and analyses produce is core's Issue.
#include "brinvalk/core/records/issue.hpp"

namespace brinvalk::analysis {
using core::Issue;
}  // namespace brinvalk::analysis
