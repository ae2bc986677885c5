#pragma once
// What an AI agent does with the cards of an open crawl: reading one page's
// card with its text, gathering the cards of every card page, proposing
// properties backed by quotes, and answering a recommendation test. All
// block: run them on the blocking pool.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/card_tests.hpp"
#include "brinvalk/core/cards.hpp"
#include "brinvalk/core/records/page_record.hpp"
#include "brinvalk/core/time.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/store/crawl_store.hpp"

namespace brinvalk::service::cards {

using core::cards::is_card_page;

struct CardOfPage {
  core::PageCard card;
  std::string text;  // the page text the quotes are checked against
};
// "<url> is not in this crawl" (NotFound), "this URL has no card: cards are
// built for internal, indexable HTML pages" (InvalidInput).
Result<CardOfPage> card_of_page(store::CrawlStore& store, std::string_view url);

// The cards of the first kMaxPageCards card pages in record order; a page
// whose stored properties cannot be read gets none.
Result<std::vector<core::PageCard>> collect_page_cards(store::CrawlStore& store);

struct Proposal {
  std::string key, value, quote;
};
struct ProposalResult {
  std::string key;
  std::optional<std::string> reason;  // none: accepted
};
// Each proposal checked against the card as read; the accepted ones are
// stored as proposed agent properties in one transaction.
Result<std::vector<ProposalResult>> propose_properties(store::CrawlStore& store, std::string_view url,
                                                       const std::vector<Proposal>& proposals,
                                                       const std::optional<std::string>& proposed_by,
                                                       core::DateTime now);

inline constexpr std::size_t kMaxCardRuns = 100;
struct RecommendationAnswer {
  std::string scenario_id;
  std::string run_label;
  std::vector<core::Recommendation> products;  // best first
  std::vector<std::string> missing;
};
// Scores the answer against the scenario and puts it into the newest run
// with the label (a new run when there is none). `runs_lock` is held from
// the first read to the write.
Status record_recommendation(store::CrawlStore& store, std::mutex& runs_lock, const RecommendationAnswer& answer,
                             core::DateTime now);

}  // namespace brinvalk::service::cards
