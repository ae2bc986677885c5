#pragma once
// One finding or filter membership of one page: the record the store keeps.
#include "brinvalk/core/records/issue.hpp"

namespace brinvalk::analysis {

using Issue = core::Issue;

}  // namespace brinvalk::analysis
