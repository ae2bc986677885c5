#pragma once
// The JSON forms of the query commands: a page of the URL table and a page of
// one finding's URLs (the service's record).
#include <cstdint>
#include <string>
#include <vector>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/records/issue.hpp"
#include "brinvalk/service/issue_summary.hpp"
#include "brinvalk/store/codec/records_json.hpp"

namespace brinvalk::cli::forms {

struct UrlRowPage {
  std::vector<store::PageRow> rows;
  std::uint64_t total = 0;
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
};

}  // namespace brinvalk::cli::forms

BRINVALK_JSON_RECORD(brinvalk::core::Issue)
BRINVALK_JSON_RECORD(brinvalk::cli::forms::UrlRowPage)
BRINVALK_JSON_RECORD(brinvalk::service::queries::IssueUrlPage)
