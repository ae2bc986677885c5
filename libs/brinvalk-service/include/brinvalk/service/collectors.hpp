#pragma once
// Row steps that fold a crawl file's rows into per-URL maps or counts, and
// the issue-group count that the health score uses.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/cards.hpp"
#include "brinvalk/core/records/bot_hits.hpp"
#include "brinvalk/core/records/crawl_meta.hpp"
#include "brinvalk/core/records/page_record.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/exclusions.hpp"
#include "brinvalk/store/crawl_store.hpp"

namespace brinvalk::service::cards {

using BotHitTotals = std::map<std::string, std::uint64_t>;
using PriorityValues = std::map<std::string, double>;
using CardPropsByUrl = std::map<std::string, std::vector<core::CardProperty>>;

// Adds the row's hits to its URL's total.
bool add_bot_hits(BotHitTotals& totals, const core::BotHit& row);

// The number of a value of the priority column, by URL.
struct PriorityColumn {
  std::string source;
  std::uint16_t position = 0;
};
bool take_priority_value(PriorityValues& values, const PriorityColumn& column, const store::ImportValue& row);

bool group_card_prop(CardPropsByUrl& props, const core::CardProperty& row);

// At most this many cards are built in one walk.
inline constexpr std::uint64_t kMaxPageCards = 20000;
struct PageCards {
  std::vector<core::PageCard> cards;
  std::uint64_t seen = 0;  // qualifying pages seen
};
// Internal, parsed, status 200 and indexable pages get a card; stops after
// kMaxPageCards. The stored properties of the URL are read from the store.
bool add_page_card(PageCards& out, store::CrawlStore& store, const core::PageRecord& page);

}  // namespace brinvalk::service::cards

namespace brinvalk::service::queries {

void count_unexcluded_url(std::uint64_t& count, const ExclusionSet& exclusions, const std::string& url);

// Distinct internal HTML pages carrying any of the ids that no pattern excludes.
Result<std::uint64_t> count_issue_group_urls(const ExclusionSet& exclusions, store::CrawlStore& store,
                                             const std::vector<std::string>& issue_ids);

}  // namespace brinvalk::service::queries

namespace brinvalk::service::import {

// True when the priority names this source and none of its columns.
bool priority_column_missing(std::string_view source, const std::vector<store::ImportColumn>& columns,
                             const std::optional<core::ImportPriority>& priority);

}  // namespace brinvalk::service::import
