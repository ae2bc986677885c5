// The AI pages screen: the cards of the open crawl, their proposals and
// export, the recommendation test scenarios and runs, and copying that work
// over from an earlier crawl of the same site.
#include "backend/path_texts.hpp"
#include "backend/service_backend.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/service/card_copy.hpp"
#include "brinvalk/service/card_tests.hpp"
#include "brinvalk/service/cards.hpp"

namespace brinvalk::backend {

using service::OpenCrawlHandle;

namespace {

// The window's plain numbers are checked against the last known enumerator before they are cast. A
// number out of range leaves that field as CardQuery constructs it, so an enumerator added after
// BotHits or BuiltAt is ignored until the bound here moves too.
store::CardQuery store_query(const CardsQuery& q) {
  store::CardQuery s;
  s.search = q.search;
  s.offset = q.offset;
  s.limit = q.limit;
  s.descending = q.descending;
  if (q.kind <= 1) s.kind = static_cast<core::CardKind>(q.kind);
  if (q.filter <= static_cast<std::uint8_t>(store::CardFilter::BotHits)) s.filter = static_cast<store::CardFilter>(q.filter);
  if (q.sort <= static_cast<std::uint8_t>(store::CardSort::BuiltAt)) s.sort = static_cast<store::CardSort>(q.sort);
  return s;
}

}  // namespace

Expected<CardsBuilt> ServiceBackend::build_cards() {
  auto id = open_crawl_id();
  if (!id) return tl::unexpected(id.error());
  // The exchange sets the flag and returns its former value in one step, so of two calls at once
  // only one starts a build. It comes after the check for an open crawl, so that early return
  // cannot leave the flag set.
  if (card_build_running_.exchange(true)) return tl::unexpected(std::string("The cards are being built already."));
  auto built = call(service::cards::build_cards(service_, *id));
  // Cleared before the result is looked at, so that a build that returns an error can be tried
  // again.
  card_build_running_ = false;
  if (!built) return tl::unexpected(service_error_text(built.error()));
  return CardsBuilt{built->cards, built->without_html};
}

Expected<CardsPage> ServiceBackend::query_cards(CardsQuery query) {
  auto id = open_crawl_id();
  if (!id) return tl::unexpected(id.error());
  auto page = call(service::cards::query_cards(service_, *id, store_query(query)));
  if (!page) return tl::unexpected(service_error_text(page.error()));
  return CardsPage{std::move(page->rows), page->total, page->offset, page->without_html};
}

Expected<core::PageCard> ServiceBackend::card_detail(std::string url, bool published) {
  auto card = on_open_crawl(
      [url, published](OpenCrawlHandle& c) { return service::cards::card_detail_blocking(*c.store, url, published); });
  if (!card) return tl::unexpected(card.error().text());
  return std::move(*card);
}

Done ServiceBackend::decide_card_proposal(std::string url, std::string key, bool accept) {
  auto id = open_crawl_id();
  if (!id) return tl::unexpected(id.error());
  auto decision = accept ? service::cards::Decision::Accept : service::cards::Decision::Reject;
  if (auto ok = call(service::cards::decide_property(service_, *id, url, key, decision)); !ok)
    return tl::unexpected(service_error_text(ok.error()));
  return {};
}

std::optional<CardsExportOptions> ServiceBackend::cards_export_defaults() {
  auto options = on_open_crawl([](OpenCrawlHandle& c) { return service::cards::export_defaults_blocking(*c.store); });
  // No open crawl and a failed read both end here as nullopt; the reason is not passed on.
  if (!options) return std::nullopt;
  return std::move(*options);
}

Expected<std::uint64_t> ServiceBackend::export_cards(CardsExportOptions options, std::string folder) {
  auto id = open_crawl_id();
  if (!id) return tl::unexpected(id.error());
  // A typed "~/…" is the home folder, as for a download's folder.
  auto target = expand_home(core::trim_unicode_ws(folder));
  auto files = call(service::cards::export_cards(service_, *id, std::move(options), std::move(target)));
  if (!files) return tl::unexpected(service_error_text(files.error()));
  return *files;
}

Expected<std::vector<core::CardScenario>> ServiceBackend::card_scenarios() {
  auto list = on_open_crawl([](OpenCrawlHandle& c) { return service::cards::list_scenarios(c); });
  if (!list) return tl::unexpected(list.error().text());
  return std::move(*list);
}

Expected<core::CardScenario> ServiceBackend::save_card_scenario(core::CardScenario scenario) {
  auto id = open_crawl_id();
  if (!id) return tl::unexpected(id.error());
  // Checked before anything is stored: a scenario that is refused never reaches the save below,
  // and the caller gets the reason as text.
  auto checked = service::cards::checked_scenario(std::move(scenario), core::DateTime::now());
  if (!checked) return tl::unexpected(service_error_text(checked.error()));
  // The lambda takes its own copy, since the checked scenario is still needed afterwards: it is
  // moved out to the caller, who thus holds what was saved rather than what was sent in.
  auto saved = on_open_crawl([s = *checked](OpenCrawlHandle& c) { return service::cards::save_scenarios(c, {s}); });
  if (!saved) return tl::unexpected(saved.error().text());
  return std::move(*checked);
}

Done ServiceBackend::delete_card_scenario(std::string id) {
  auto done = on_open_crawl([id](OpenCrawlHandle& c) { return service::cards::delete_scenario(c, id); });
  if (!done) return tl::unexpected(done.error().text());
  return {};
}

Expected<std::vector<core::CardRun>> ServiceBackend::card_test_results() {
  auto runs = on_open_crawl([](OpenCrawlHandle& c) { return service::cards::list_runs(c); });
  if (!runs) return tl::unexpected(runs.error().text());
  return std::move(*runs);
}

Expected<CopiedFromCrawl> ServiceBackend::copy_cards_from_crawl(std::string path) {
  auto id = open_crawl_id();
  if (!id) return tl::unexpected(id.error());
  auto copied = call(service::cards::copy_from_crawl(service_, *id, path));
  // The path names the crawl to copy from and the id the open crawl; on success the caller gets
  // the numbers of properties and scenarios copied.
  if (!copied) return tl::unexpected(service_error_text(copied.error()));
  return CopiedFromCrawl{copied->properties, copied->scenarios};
}

}  // namespace brinvalk::backend
