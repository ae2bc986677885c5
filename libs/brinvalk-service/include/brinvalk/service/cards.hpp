#pragma once
// The AI-page cards of an open crawl: building them from the stored pages,
// one filtered page of them, a user's decision on a proposed property, and
// the cards export folder.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/core/config/cards_export_options.hpp"
#include "brinvalk/service/collectors.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/service.hpp"
#include "brinvalk/store/cards/card_query.hpp"
#include "brinvalk/store/crawl_store.hpp"

namespace brinvalk::service::cards {

struct CardsBuilt {
  std::uint64_t cards = 0;
  std::uint64_t without_html = 0;  // pages whose HTML the crawl did not keep
};

struct CardsPage {
  std::vector<core::Card> rows;
  std::uint64_t total = 0;
  std::uint64_t offset = 0;
  std::uint64_t without_html = 0;
};

enum class Decision : std::uint8_t { Accept, Reject };

// What a card build carries from page to page.
struct CardBuild {
  explicit CardBuild(const std::atomic<bool>& cancel_request) : cancel(cancel_request) {}
  const std::atomic<bool>& cancel;
  bool cancelled = false;
  PriorityValues priorities;  // by URL, from the imported priority column
  BotHitTotals bot_hits;      // by URL
  std::vector<core::Card> cards;
  // Agent proposals the page no longer bears out, saved as stale.
  std::vector<core::CardProperty> stale_agent_properties;
  std::uint64_t without_html = 0;
  std::optional<core::CoreError> failed;
};

// The step of one page record, in store order: false ends the walk (a
// cancel request, the card cap, a store failure). Pages other than
// internal, indexable HTML pages answered 200 are passed over.
bool build_card_for_page(CardBuild& build, store::CrawlStore& store, const core::PageRecord& page);

// Whether the crawl kept the page's HTML: a rendered text, or a body that
// reads as UTF-8.
bool has_stored_html(const std::optional<store::PageHtml>& html);

// Exact names, as the command line spells them.
std::optional<store::CardFilter> parse_card_filter(std::string_view name);
std::optional<store::CardSort> parse_card_column(std::string_view name);

// Blocking bodies; `cancel` is read once per page.
Result<CardsBuilt> build_cards_blocking(store::CrawlStore& store, const std::atomic<bool>& cancel);
Result<CardsPage> cards_page_blocking(store::CrawlStore& store, const store::CardQuery& query);
Status decide_property_blocking(store::CrawlStore& store, std::string_view url, std::string_view key,
                                Decision decision);
// After a change of a card's properties: its row in the cards table (the
// counts that `cards list` filters on) is worked out again from them, its
// page-wide values kept. Nothing to do before the cards are built.
Status refresh_card_row(store::CrawlStore& store, std::string_view url);
// The card of one internal, indexable HTML page answered 200, built afresh
// from the page and its stored properties; with `published`, only the
// properties that go into the exported files.
Result<core::PageCard> card_detail_blocking(store::CrawlStore& store, std::string_view url, bool published);
// The options of the crawl's last cards export; none when there is none or
// it no longer reads.
Result<std::optional<core::CardsExportOptions>> export_defaults_blocking(store::CrawlStore& store);
// Fills the content selectors from the crawl's configuration when empty,
// writes the folder, then keeps the folder and options in the crawl file.
Result<std::uint64_t> export_cards_blocking(store::CrawlStore& store, core::CardsExportOptions options,
                                            const std::filesystem::path& folder, const std::atomic<bool>& cancel);

// The operations on an open crawl, each on the blocking pool. build and
// export clear the service's card-job cancel flag first.
boost::asio::awaitable<Result<CardsBuilt>> build_cards(std::shared_ptr<Service> service, std::string crawl_id);
boost::asio::awaitable<Result<CardsPage>> query_cards(std::shared_ptr<Service> service, std::string crawl_id,
                                                      store::CardQuery query);
boost::asio::awaitable<Status> decide_property(std::shared_ptr<Service> service, std::string crawl_id, std::string url,
                                               std::string key, Decision decision);
boost::asio::awaitable<Result<std::uint64_t>> export_cards(std::shared_ptr<Service> service, std::string crawl_id,
                                                           core::CardsExportOptions options,
                                                           std::filesystem::path folder);

}  // namespace brinvalk::service::cards
