#pragma once
// Walks one issue's stored rows in key order (URL id, then detail), a page
// of rows at a time, so that deep pages cost no more than the first.
#include <functional>
#include <string_view>

#include "brinvalk/core/records/issue.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/store/crawl_store.hpp"

namespace brinvalk::service::queries {

Status walk_issue_rows(store::CrawlStore& store, std::string_view issue_id,
                       const std::function<void(const core::Issue&)>& visit);

}  // namespace brinvalk::service::queries
