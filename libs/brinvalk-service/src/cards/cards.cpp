/*
 * Builds one summary row for each card page of a crawl, keeps the rows in the store, and pages
 * through, updates and exports them. The functions ending in _blocking do the store work on the
 * calling thread; the coroutines at the end look up the open crawl and hand that work to
 * run_blocking. Builds and exports share the service's single card_job_cancel flag. A decision on
 * a property refreshes just that page's row, and only if a build has already made one.
 */
#include "brinvalk/service/cards.hpp"
#include "brinvalk/service/card_agent.hpp"

#include <fmt/format.h>

#include <charconv>

#include "brinvalk/analysis/cards.hpp"
#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/export/cards.hpp"
#include "brinvalk/service/collectors.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/store/read/url_lookup.hpp"

namespace brinvalk::service::cards {

namespace {

ServiceError store_error(const core::CoreError& e) { return error::from_store_error(e); }

// Decimal digits with an optional "+"; 0 for anything else.
std::uint64_t meta_count(const std::optional<std::string>& text) {
  if (!text) return 0;
  std::string_view s = *text;
  // from_chars accepts no plus sign, so one is taken off here. With "++5" a sign is left over and
  // the result is 0.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // from_chars stops at the first character that is no digit without reporting an error, so the
  // end is compared too: "12x" gives 0, not 12. A number too large for 64 bits sets ec and also
  // gives 0.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return 0;
  return n;
}

}  // namespace

// Names are matched exactly, case included. An unknown name gives nullopt, which leaves the
// refusal to the caller.
std::optional<store::CardFilter> parse_card_filter(std::string_view name) {
  using F = store::CardFilter;
  if (name == "all") return F::All;
  if (name == "products") return F::Products;
  if (name == "missing" || name == "missing_fields") return F::Missing;
  if (name == "not_found") return F::NotFound;
  if (name == "feed_ready" || name == "feed-ready") return F::FeedReady;
  if (name == "proposals") return F::Proposals;
  if (name == "bot_hits") return F::BotHits;
  return std::nullopt;
}

// Some columns go by two names, such as "rank" and "internal_rank". Matching is exact, and an
// unknown name gives nullopt.
std::optional<store::CardSort> parse_card_column(std::string_view name) {
  using S = store::CardSort;
  if (name == "kind" || name == "type") return S::Kind;
  if (name == "url") return S::Url;
  if (name == "title") return S::Title;
  if (name == "missing_openai") return S::MissingOpenai;
  if (name == "missing_merchant") return S::MissingMerchant;
  if (name == "not_found") return S::NotFound;
  if (name == "internal_rank" || name == "rank") return S::InternalRank;
  if (name == "priority") return S::Priority;
  if (name == "bot_hits") return S::BotHits;
  if (name == "built_at" || name == "built") return S::BuiltAt;
  return std::nullopt;
}

// Rendered text that is not empty is enough by itself. The raw body counts only when it is not
// empty and is valid UTF-8.
bool has_stored_html(const std::optional<store::PageHtml>& html) {
  if (!html) return false;
  if (html->rendered && !html->rendered->empty()) return true;
  return !html->body.empty() && core::is_valid_utf8(html->body);
}

// The visitor of the page walk: true goes on to the next page, false stops. The reason for a stop
// is left in `build`, as `cancelled` or `failed`. Reaching kMaxPageCards sets neither, so the
// build then ends normally with the cards made so far.
bool build_card_for_page(CardBuild& build, store::CrawlStore& store, const core::PageRecord& page) {
  // Relaxed order is enough, since the flag stands alone and no other data is read on the strength
  // of it.
  if (build.cancel.load(std::memory_order_relaxed)) {
    build.cancelled = true;
    return false;
  }
  if (!is_card_page(page)) return true;
  if (build.cards.size() >= kMaxPageCards) return false;
  auto stored = store.card_props_for_url(page.url);
  if (!stored) {
    build.failed = stored.error();
    return false;
  }
  core::PageCard card = analysis::cards::build_page_card(page, *stored);
  // Agent properties that came out stale are only gathered here. build_cards_blocking saves them
  // after the walk, so a cancelled or failed walk changes none in the store.
  for (const auto& p : card.properties)
    if (p.status == core::CardPropertyStatus::Stale && p.source == core::CardPropertySource::Agent)
      build.stale_agent_properties.push_back(p);
  auto html = store.page_html_by_url(page.url);
  if (!html) {
    build.failed = html.error();
    return false;
  }
  // Carries what is looked up apart from the card's properties. A page found in neither map keeps
  // the default priority and bot hits.
  core::Card base;
  base.has_html = has_stored_html(*html);
  if (!base.has_html) ++build.without_html;
  base.internal_rank = page.link_score;
  if (auto p = build.priorities.find(page.url); p != build.priorities.end()) base.priority = p->second;
  if (auto h = build.bot_hits.find(page.url); h != build.bot_hits.end()) base.bot_hits = h->second;
  build.cards.push_back(core::cards::summarize_card(card, base));
  return true;
}

// Works in three steps: load the bot hits and priorities into maps, walk the pages, then write.
// The maps are filled first so that each page needs just a lookup, and nothing is written before
// the walk has ended without failure or cancellation.
Result<CardsBuilt> build_cards_blocking(store::CrawlStore& store, const std::atomic<bool>& cancel) {
  BotHitTotals hits;
  if (auto ok = store.all_bot_hits([&](const core::BotHit& row) { return add_bot_hits(hits, row); }); !ok)
    return unexpected(store_error(ok.error()));
  PriorityValues priorities;
  auto priority = store.import_priority();
  if (!priority) return unexpected(store_error(priority.error()));
  if (*priority) {
    auto columns = store.import_columns((*priority)->source);
    if (!columns) return unexpected(store_error(columns.error()));
    for (std::size_t i = 0; i < columns->size(); ++i) {
      // Imported values refer to their column by its index in the source's column list, so the
      // chosen name is turned into an index here. If no column has that name, the map stays empty
      // and the cards get no imported priority.
      if ((*columns)[i].name != (*priority)->column) continue;
      PriorityColumn column{(*priority)->source, static_cast<std::uint16_t>(i)};
      auto ok = store.all_import_values(
          [&](const store::ImportValue& row) { return take_priority_value(priorities, column, row); });
      if (!ok) return unexpected(store_error(ok.error()));
      break;
    }
  }

  CardBuild build(cancel);
  build.bot_hits = std::move(hits);
  build.priorities = std::move(priorities);
  auto walked = store.for_each_page_record(
      [&](const core::PageRecord& page) { return build_card_for_page(build, store, page); });
  if (!walked) return unexpected(store_error(walked.error()));
  // A stop asked for by the visitor is not an error of the walk itself, so its two reasons are
  // checked separately, before the first write.
  if (build.failed) return unexpected(store_error(*build.failed));
  if (build.cancelled) return unexpected(ServiceError::conflict("card build cancelled"));
  if (!build.stale_agent_properties.empty())
    if (auto ok = store.save_card_props(build.stale_agent_properties); !ok) return unexpected(store_error(ok.error()));
  if (auto ok = store.replace_cards(build.cards); !ok) return unexpected(store_error(ok.error()));
  if (auto ok = store.set_cards_meta("without_html", std::to_string(build.without_html)); !ok)
    return unexpected(store_error(ok.error()));
  return CardsBuilt{build.cards.size(), build.without_html};
}

Result<CardsPage> cards_page_blocking(store::CrawlStore& store, const store::CardQuery& query) {
  CardsPage page;
  page.offset = query.offset;
  auto meta = store.cards_meta("without_html");
  if (!meta) return unexpected(store_error(meta.error()));
  page.without_html = meta_count(*meta);
  auto any = store.has_cards();
  if (!any) return unexpected(store_error(any.error()));
  // Without any cards the query is skipped. The empty page still carries the offset and the
  // without_html count.
  if (!*any) return page;
  auto rows = store.query_cards_page(query);
  if (!rows) return unexpected(store_error(rows.error()));
  page.rows = std::move(rows->cards);
  page.total = rows->total;
  return page;
}

// Call it after the properties are saved, since the card is built again from the store. A URL that
// has no row is a success and gets none: rows are first made by a full build.
Status refresh_card_row(store::CrawlStore& store, std::string_view url) {
  auto row = store.card_row(url);
  if (!row) return unexpected(store_error(row.error()));
  if (!*row) return {};
  auto card = card_of_page(store, url);
  if (!card) return unexpected(card.error());
  // The old row serves as the base, where build_card_for_page passes has_html, rank, priority and
  // bot hits, so these are not gathered again.
  if (auto ok = store.save_card_row(core::cards::summarize_card(card->card, **row)); !ok)
    return unexpected(store_error(ok.error()));
  return {};
}

Status decide_property_blocking(store::CrawlStore& store, std::string_view given, std::string_view key,
                                Decision decision) {
  auto stored = store::url_as_stored(store, given);
  if (!stored) return unexpected(store_error(stored.error()));
  // From here on the URL is used as the store spells it, not as it was given.
  const std::string& url = *stored;
  auto props = store.card_props_for_url(url);
  if (!props) return unexpected(store_error(props.error()));
  for (auto& p : *props) {
    // The first property with this key is decided, whatever its present status, so an earlier
    // decision can be changed.
    if (p.key != key) continue;
    p.status = decision == Decision::Accept ? core::CardPropertyStatus::Accepted : core::CardPropertyStatus::Rejected;
    p.updated_at = core::DateTime::now();
    // Saved before the refresh, which would otherwise summarize the old status.
    if (auto ok = store.save_card_props({p}); !ok) return unexpected(store_error(ok.error()));
    return refresh_card_row(store, url);
  }
  return unexpected(ServiceError::not_found(fmt::format("{} has no proposed property '{}'", url, key)));
}

Result<std::uint64_t> export_cards_blocking(store::CrawlStore& store, core::CardsExportOptions options,
                                            const std::filesystem::path& folder, const std::atomic<bool>& cancel) {
  core::CrawlConfig config = store.config();
  // Include and exclude fall back to the crawl's selectors independently of each other. The
  // filled-in options are also what is stored below, so export_defaults_blocking later returns the
  // selectors that were really used.
  if (options.content_include.empty()) options.content_include = config.content_include_selectors;
  if (options.content_exclude.empty()) options.content_exclude = config.content_exclude_selectors;
  auto result = exports::cards::export_cards(store, options, folder, cancel);
  if (!result) return unexpected(store_error(result.error()));
  // Both entries are written only after the export has succeeded; a failed one leaves those of the
  // export before it.
  if (auto ok = store.set_cards_meta("last_export", core::lossy_utf8(folder.native())); !ok)
    return unexpected(store_error(ok.error()));
  auto json = core::json::to_compact(options);
  if (!json) return unexpected(ServiceError::internal("export options: " + json.error().display()));
  if (auto ok = store.set_cards_meta("export_options", *json); !ok) return unexpected(store_error(ok.error()));
  return result->files;
}

boost::asio::awaitable<Result<CardsBuilt>> build_cards(std::shared_ptr<Service> service, std::string crawl_id) {
  // Cleared before the job is handed over and not inside it: an old cancel does not stop this
  // build, while one that arrives as the job waits for its thread still counts.
  service->card_job_cancel = false;
  auto crawl = crawls::get_open_crawl(*service, crawl_id);
  if (!crawl) co_return unexpected(crawl.error());
  // The job holds its own copies of the service pointer and the crawl handle, which keeps the
  // store and the cancel flag alive while the worker uses them.
  auto job = [service, crawl = *crawl]() { return build_cards_blocking(*crawl->store, service->card_job_cancel); };
  co_return job_result(co_await core::async::run_blocking(std::move(job)));
}

boost::asio::awaitable<Result<CardsPage>> query_cards(std::shared_ptr<Service> service, std::string crawl_id,
                                                      store::CardQuery query) {
  auto crawl = crawls::get_open_crawl(*service, crawl_id);
  if (!crawl) co_return unexpected(crawl.error());
  auto job = [crawl = *crawl, query]() { return cards_page_blocking(*crawl->store, query); };
  co_return job_result(co_await core::async::run_blocking(std::move(job)));
}

boost::asio::awaitable<Status> decide_property(std::shared_ptr<Service> service, std::string crawl_id, std::string url,
                                               std::string key, Decision decision) {
  auto crawl = crawls::get_open_crawl(*service, crawl_id);
  if (!crawl) co_return unexpected(crawl.error());
  // The job returns Result<bool> to have a value to carry; the `true` is dropped below and only an
  // error is passed on.
  auto job = [crawl = *crawl, url, key, decision]() -> Result<bool> {
    if (auto ok = decide_property_blocking(*crawl->store, url, key, decision); !ok) return unexpected(ok.error());
    return true;
  };
  auto done = job_result(co_await core::async::run_blocking(std::move(job)));
  if (!done) co_return unexpected(done.error());
  co_return Status{};
}

boost::asio::awaitable<Result<std::uint64_t>> export_cards(std::shared_ptr<Service> service, std::string crawl_id,
                                                           core::CardsExportOptions options,
                                                           std::filesystem::path folder) {
  service->card_job_cancel = false;
  // Bad options are refused before the crawl is looked up or a thread is taken.
  if (auto ok = core::check_cards_export(options); !ok) co_return unexpected(ServiceError::invalid_input(ok.error()));
  auto crawl = crawls::get_open_crawl(*service, crawl_id);
  if (!crawl) co_return unexpected(crawl.error());
  auto job = [service, crawl = *crawl, options = std::move(options), folder = std::move(folder)]() {
    // The lambda is not mutable, so `options` is const here and is copied into the parameter that
    // export_cards_blocking completes.
    return export_cards_blocking(*crawl->store, options, folder, service->card_job_cancel);
  };
  co_return job_result(co_await core::async::run_blocking(std::move(job)));
}

}  // namespace brinvalk::service::cards
