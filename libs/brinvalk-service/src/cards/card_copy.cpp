/*
 * Carries card work from one crawl to another of the same site: accepted properties, checked again
 * on the target's pages, and scenarios, which arrive as drafts. The source is opened for the copy
 * when it is not open yet and closed afterwards. The store work runs as one blocking job,
 * properties before scenarios.
 */
#include "brinvalk/service/card_copy.hpp"

#include <algorithm>

#include "brinvalk/analysis/card_values.hpp"
#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/service/card_tests.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/service/service.hpp"

namespace brinvalk::service::cards {

namespace asio = boost::asio;

// Only the first start URL decides the host, and a port is not part of it. None when there is no
// start URL, or when the first one does not parse or has no host.
std::optional<std::string> crawl_site_host(const core::CrawlConfig& config) {
  if (config.start_urls.empty()) return std::nullopt;
  auto url = core::Url::parse(config.start_urls.front());
  if (!url || !url->has_host()) return std::nullopt;
  return std::string(url->hostname());
}

// Answers true for a skipped property as well, so the answer says nothing about whether it was
// kept.
bool keep_accepted_property(std::vector<core::CardProperty>& kept, const core::CardProperty& property) {
  if (property.status == core::CardPropertyStatus::Accepted) kept.push_back(property);
  return true;
}

Result<std::uint64_t> copy_accepted_properties(store::CrawlStore& to, std::vector<core::CardProperty> accepted,
                                               core::DateTime now) {
  std::vector<core::CardProperty> kept;
  for (auto& prop : accepted) {
    auto page = to.page_record_by_url(prop.url);
    if (!page) return unexpected(error::from_store_error(page.error()));
    // A property whose page the target lacks, or holds without data, is left out: there is no text
    // to check its evidence against.
    if (!*page || !(*page)->data) continue;
    // Acceptance rested on a quote from the source's page, so it holds only where the target's
    // text still contains that quote. Otherwise the property is copied as stale.
    prop.status = analysis::cards::text_contains((*page)->data->text, prop.evidence)
                      ? core::CardPropertyStatus::Accepted
                      : core::CardPropertyStatus::Stale;
    prop.updated_at = now;
    kept.push_back(std::move(prop));
  }
  if (!kept.empty())
    if (auto ok = to.save_card_props(kept); !ok) return unexpected(error::from_store_error(ok.error()));
  // Stale copies count too. Of five accepted properties, with one page absent and one quote gone,
  // four are saved and counted: three accepted and one stale.
  return kept.size();
}

Result<std::uint64_t> copy_scenarios(store::CrawlStore& to, std::vector<core::CardScenario> scenarios,
                                     core::DateTime now) {
  for (auto& s : scenarios) {
    // Each copy gets its own id and becomes a draft, which record_recommendation refuses until it
    // is activated. Scenarios are saved one at a time, so an error leaves the earlier ones in the
    // target.
    s.id = new_scenario_id();
    s.draft = true;
    s.updated_at = now;
    if (auto ok = to.save_card_scenario(s); !ok) return unexpected(error::from_store_error(ok.error()));
  }
  return scenarios.size();
}

namespace {

// The ids are references into the caller's frame, so this must be awaited while they live, as
// copy_from_crawl does.
asio::awaitable<Result<CopiedCounts>> copy_between(std::shared_ptr<Service> service, const std::string& crawl_id,
                                                   const std::string& source_id) {
  auto source = crawls::get_open_crawl(*service, source_id);
  if (!source) co_return unexpected(source.error());
  auto target = crawls::get_open_crawl(*service, crawl_id);
  if (!target) co_return unexpected(target.error());
  // The job holds its own copies of both handles, since it runs away from this coroutine.
  auto job = [from = *source, to = *target]() -> Result<CopiedCounts> {
    auto same_site = [&] { return crawl_site_host(from->store->config()) == crawl_site_host(to->store->config()); };
    const auto not_same = ServiceError::invalid_input("the two crawls are not the same site");
    if (!same_site()) return unexpected(not_same);
    std::vector<core::CardProperty> accepted;
    auto read =
        from->store->all_card_props([&](const core::CardProperty& p) { return keep_accepted_property(accepted, p); });
    if (!read) return unexpected(error::from_store_error(read.error()));
    CopiedCounts counts;
    auto props = copy_accepted_properties(*to->store, std::move(accepted), core::DateTime::now());
    if (!props) return unexpected(props.error());
    counts.properties = *props;
    if (!same_site()) return unexpected(not_same);
    auto scenarios = from->store->list_card_scenarios();
    if (!scenarios) return unexpected(error::from_store_error(scenarios.error()));
    auto copied = copy_scenarios(*to->store, std::move(*scenarios), core::DateTime::now());
    if (!copied) return unexpected(copied.error());
    counts.scenarios = *copied;
    return counts;
  };
  co_return job_result(co_await core::async::run_blocking(std::move(job)));
}

}  // namespace

asio::awaitable<Result<CopiedCounts>> copy_from_crawl(std::shared_ptr<Service> service, std::string crawl_id,
                                                      std::filesystem::path source) {
  // Taken before the source is opened; afterwards the list could not tell whether it had been open
  // already.
  auto open_before = crawls::list_open_crawls(*service);
  auto source_id = co_await crawls::open_crawl(service, source);
  if (!source_id) co_return unexpected(source_id.error());
  // A crawl the user already had open stays open. One opened for the copy is closed even when the
  // copy failed, and the copy's result is what the caller gets.
  bool opened_here = std::find(open_before.begin(), open_before.end(), *source_id) == open_before.end();
  auto copied = co_await copy_between(service, crawl_id, *source_id);
  // A source still running cannot be closed; it stays open.
  if (opened_here) (void)co_await crawls::close_crawl(service, *source_id);
  co_return copied;
}

}  // namespace brinvalk::service::cards
