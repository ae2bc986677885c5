#pragma once
// The overview filters counted on the overview panel, and the issue rows.
#include <cstdint>
#include <span>
#include <string>

#include "brinvalk/core/records/issue.hpp"

namespace brinvalk::store {

// One fixed filter over the columns of one `pages` row. An alias is a second
// key of the entry before it: found by key, not counted.
struct OverviewFilter {
  std::string key;
  std::string condition;
  bool alias = false;
};

struct OverviewCount {
  std::string key;  // an overview key or an issue id
  std::int64_t count = 0;
  bool operator==(const OverviewCount&) const = default;
};

struct IssueCount {
  std::string issue_id;
  std::int64_t count = 0;  // distinct URLs
  bool operator==(const IssueCount&) const = default;
};

// Where a page of one issue's rows ends: the next page starts after it.
struct IssueKey {
  std::int64_t url_id = 0;
  std::string detail;
  bool operator==(const IssueKey&) const = default;
};

// An issue row with its key, as the keyed issue reader returns it.
struct KeyedIssue {
  core::Issue issue;
  IssueKey key;
  bool operator==(const KeyedIssue&) const = default;
};

namespace read {

// The 45 entries in their fixed order, built once.
std::span<const OverviewFilter> overview_filters();
// The condition of the entry with this key (aliases included), or null.
const OverviewFilter* find_overview_filter(std::string_view key);
// The one statement that counts the 40 non-alias filters, built once.
const std::string& overview_query();

}  // namespace read
}  // namespace brinvalk::store
