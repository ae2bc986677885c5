/*
 * Small steps that gather store rows into maps, lists and counts, plus a check on the import
 * column used for priority. The collectors keep no state of their own: everything lives in the
 * container or counter passed in. Those that return bool answer true even for a row they skip, and
 * only add_page_card can answer false, once its limit is passed.
 */
#include "brinvalk/service/collectors.hpp"

#include <algorithm>

#include "brinvalk/analysis/cards.hpp"
#include "brinvalk/service/card_agent.hpp"

namespace brinvalk::service::cards {

bool add_bot_hits(BotHitTotals& totals, const core::BotHit& row) {
  // Hits are summed because a URL can come in several rows: rows of 3 and 4 hits give 7.
  totals[row.url] += row.hits;
  return true;
}

bool take_priority_value(PriorityValues& values, const PriorityColumn& column, const store::ImportValue& row) {
  // A row without a number adds no entry, which keeps "no value" apart from zero. A later matching
  // row for the same URL replaces the earlier one.
  if (row.source == column.source && row.position == column.position && row.number) values[row.url] = *row.number;
  return true;
}

bool group_card_prop(CardPropsByUrl& props, const core::CardProperty& row) {
  props[row.url].push_back(row);
  return true;
}

bool add_page_card(PageCards& out, store::CrawlStore& store, const core::PageRecord& page) {
  if (!is_card_page(page)) return true;
  // Counted before the test, so the first card page over the limit takes seen to kMaxPageCards + 1
  // while cards stays at the limit; that tells a cut list from one that is exactly full.
  if (++out.seen > kMaxPageCards) return false;
  auto stored = store.card_props_for_url(page.url);
  out.cards.push_back(
      analysis::cards::build_page_card(page, stored ? *stored : std::vector<core::CardProperty>{}));
  return true;
}

}  // namespace brinvalk::service::cards

namespace brinvalk::service::queries {

void count_unexcluded_url(std::uint64_t& count, const ExclusionSet& exclusions, const std::string& url) {
  if (!exclusions.is_excluded(url)) ++count;
}

Result<std::uint64_t> count_issue_group_urls(const ExclusionSet& exclusions, store::CrawlStore& store,
                                             const std::vector<std::string>& issue_ids) {
  // Without exclusions the store can count by itself; otherwise each URL has to be walked and
  // tested against the patterns.
  if (exclusions.empty()) {
    auto n = store.count_urls_with_issues(issue_ids);
    if (!n) return unexpected(error::from_store_error(n.error()));
    // Clamped before the cast, since a negative count would turn into a huge unsigned one.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(*n, 0));
  }
  std::uint64_t count = 0;
  auto walked =
      store.urls_with_issues(issue_ids, [&](const std::string& url) { count_unexcluded_url(count, exclusions, url); });
  if (!walked) return unexpected(error::from_store_error(walked.error()));
  return count;
}

}  // namespace brinvalk::service::queries

namespace brinvalk::service::import {

bool priority_column_missing(std::string_view source, const std::vector<store::ImportColumn>& columns,
                             const std::optional<core::ImportPriority>& priority) {
  // A priority that is unset or belongs to another source is not reported as missing. For the
  // matching source, an empty column list is.
  if (!priority || priority->source != source) return false;
  return std::none_of(columns.begin(), columns.end(),
                      [&](const store::ImportColumn& c) { return c.name == priority->column; });
}

}  // namespace brinvalk::service::import
