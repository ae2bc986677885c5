// One card for display, and the options of the last cards export.
#include <fmt/format.h>

#include "brinvalk/analysis/cards.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/service/card_agent.hpp"
#include "brinvalk/service/cards.hpp"

namespace brinvalk::service::cards {

// Builds the card afresh from the page record and its stored properties; the saved card row is not
// read. A URL without a page record gives not_found, a page that is_card_page turns down gives
// invalid_input.
Result<core::PageCard> card_detail_blocking(store::CrawlStore& store, std::string_view url, bool published) {
  auto page = store.page_record_by_url(url);
  if (!page) return unexpected(error::from_store_error(page.error()));
  if (!*page) return unexpected(ServiceError::not_found(fmt::format("{} is not in this crawl", url)));
  const auto& p = **page;
  if (!is_card_page(p))
    return unexpected(
        ServiceError::invalid_input("this URL has no card: cards are built for internal, indexable HTML pages"));
  auto stored = store.card_props_for_url(url);
  if (!stored) return unexpected(error::from_store_error(stored.error()));
  auto card = analysis::cards::build_page_card(p, *stored);
  // The published view keeps only what filled_card_properties selects. It hands back pointers, so
  // the properties are copied before the assignment replaces the vector they were picked from.
  if (published) {
    std::vector<core::CardProperty> kept;
    for (const auto* prop : core::cards::filled_card_properties(card.properties)) kept.push_back(*prop);
    card.properties = std::move(kept);
  }
  return card;
}

Result<std::optional<core::CardsExportOptions>> export_defaults_blocking(store::CrawlStore& store) {
  auto text = store.cards_meta("export_options");
  if (!text) return unexpected(error::from_store_error(text.error()));
  if (!*text) return std::optional<core::CardsExportOptions>();
  auto options = core::json::from_text<core::CardsExportOptions>(**text);
  // Text that does not parse counts as no saved options, as a missing entry does; only a failed
  // store read is an error.
  if (!options) return std::optional<core::CardsExportOptions>();
  return std::optional(std::move(*options));
}

}  // namespace brinvalk::service::cards
