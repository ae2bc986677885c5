/*
 * One macro line per read generates the override, so the class body is little more than a list of
 * signatures. A test's fake store derives from the class and redefines the reads it needs. A read
 * reached by surprise comes back as an ordinary error result, not as an empty success, so it shows
 * in the caller's error path.
 */
#pragma once
// A read seam whose every read fails with "unused": a test overrides only
// the reads its case makes.
#include "brinvalk/store/seams.hpp"

namespace brinvalk::exports::test {

class UnusedReads : public store::StoreReadSeam {
 public:
// The arguments are the return type, the method name and then the parameter types, which stay
// unnamed because the body ignores them. The single return statement serves both Status and
// Result<T>, since tl::unexpected converts to either. `override` makes the build fail when a
// signature here drifts from the one in the base class.
#define BRINVALK_UNUSED(ret, name, ...) \
  ret name(__VA_ARGS__) override { return tl::unexpected(core::CoreError::other("unused")); }
  BRINVALK_UNUSED(core::Result<std::uint64_t>, flush_and_count)
  BRINVALK_UNUSED(core::Status, for_each_page_record, const store::Visitor<core::PageRecord>&)
  BRINVALK_UNUSED(core::Result<std::optional<core::PageRecord>>, page_record_by_url, std::string_view)
  BRINVALK_UNUSED(core::Status, all_links, const store::Visitor<core::Link>&)
  BRINVALK_UNUSED(core::Result<std::vector<core::Link>>, inlinks_of, std::string_view)
  BRINVALK_UNUSED(core::Result<std::vector<core::Link>>, outlinks_of, std::string_view)
  BRINVALK_UNUSED(core::Result<std::vector<core::Issue>>, all_issues)
  BRINVALK_UNUSED(core::Status, all_link_opportunities, const store::Visitor<store::LinkOpportunity>&)
  BRINVALK_UNUSED(core::Result<std::optional<core::SiteFacts>>, site_facts)
  BRINVALK_UNUSED(core::Result<std::optional<std::uint8_t>>, health_score_value)
  using Counts = core::Result<std::optional<std::pair<std::uint64_t, std::uint64_t>>>;
  // The alias is needed because the preprocessor splits macro arguments at commas and does not
  // respect angle brackets: the comma inside std::pair would cut the return type in two.
  BRINVALK_UNUSED(Counts, health_counts)
  BRINVALK_UNUSED(core::Result<std::vector<store::ImportSource>>, list_import_sources)
  BRINVALK_UNUSED(core::Result<std::vector<store::ImportColumn>>, import_columns, std::string_view)
  BRINVALK_UNUSED(core::Status, all_import_values, const store::Visitor<store::ImportValue>&)
  BRINVALK_UNUSED(core::Status, import_values_of_url, std::string_view, const store::Visitor<store::ImportValue>&)
  BRINVALK_UNUSED(core::Result<std::optional<store::ImportRef>>, import_priority)
  BRINVALK_UNUSED(core::Result<std::optional<store::LogImportRecord>>, read_log_import)
  BRINVALK_UNUSED(core::Status, all_bot_hits, const store::Visitor<core::BotHit>&)
  BRINVALK_UNUSED(core::Status, all_bot_days, const store::Visitor<core::BotDay>&)
  BRINVALK_UNUSED(core::Status, list_cards, const store::Visitor<core::Card>&)
  BRINVALK_UNUSED(core::Result<std::vector<core::CardProperty>>, card_props_for_url, std::string_view)
  BRINVALK_UNUSED(core::Status, all_card_props, const store::Visitor<core::CardProperty>&)
  BRINVALK_UNUSED(core::Result<std::vector<core::CardScenario>>, list_card_scenarios)
  BRINVALK_UNUSED(core::Result<std::vector<core::CardRun>>, list_card_runs)
  BRINVALK_UNUSED(core::Result<std::optional<store::PageHtml>>, page_html_by_url, std::string_view)
  BRINVALK_UNUSED(core::Result<std::optional<std::string>>, screenshot_by_url, std::string_view)
#undef BRINVALK_UNUSED
};

}  // namespace brinvalk::exports::test
