// The workers: claim frontier entries, fetch, process and queue
// what the page leads to, and hand the page to the writer.
#include <spdlog/spdlog.h>
#include <utility>

#include "brinvalk/core/cancel_scope.hpp"
#include "brinvalk/crawler/process.hpp"
#include "engine/spilled_body.hpp"
#include "engine/worker_context.hpp"
#include "seams/request_gate.hpp"

namespace brinvalk::crawler::engine {

namespace {

bool is_2xx(std::uint16_t status) { return status >= 200 && status <= 299; }

// Each request at debug level (brinvalk-cli -vv).
void log_fetch(const core::FetchResult& f) {
  if (!spdlog::should_log(spdlog::level::debug)) return;
  std::string to = f.final_url.empty() || f.final_url == f.url ? std::string() : " (" + f.final_url + ")";
  if (f.status != 0)
    spdlog::debug("GET {}{} -> {} in {} ms", f.url, to, f.status, f.response_ms);
  else
    spdlog::debug("GET {}{} -> no response after {} ms: {}", f.url, to, f.response_ms,
                  f.error ? f.error->second : std::string("unknown error"));
}

using Abandoned = std::shared_ptr<std::atomic<bool>>;

// What the worker that claimed a URL waits for: the page fetched (the
// worker goes on while it is processed), or the URL set aside to wait; and
// later, the URL's end.
enum class Handoff { Working, Fetched, Parked };
struct UrlStage {
  explicit UrlStage(std::shared_ptr<WorkerWake> w) : worker(std::move(w)) {}
  std::atomic<Handoff> handoff{Handoff::Working};
  std::atomic<bool> ended{false};
  const std::shared_ptr<WorkerWake> worker;
};
using Handed = std::shared_ptr<UrlStage>;

void hand_off(UrlStage& stage, Handoff to) {
  Handoff working = Handoff::Working;
  if (stage.handoff.compare_exchange_strong(working, to)) stage.worker->poke();
}

void end_stage(UrlStage& stage) {
  stage.ended = true;
  Handoff working = Handoff::Working;
  stage.handoff.compare_exchange_strong(working, Handoff::Fetched);
  stage.worker->poke();
}

// Counts a claimed URL in flight until released once, by its task's end or
// by the worker that dropped the task.
class InFlight {
 public:
  explicit InFlight(CrawlerState& c) : c_(c) { ++c_.in_flight; }
  void release() {
    if (released_.exchange(true)) return;
    --c_.in_flight;
    c_.wake.notify_waiters();
  }

 private:
  CrawlerState& c_;
  std::atomic<bool> released_{false};
};
using InFlightPtr = std::shared_ptr<InFlight>;

struct ReleaseOnExit {
  InFlightPtr flight;
  Handed handed;
  ~ReleaseOnExit() {
    end_stage(*handed);
    flight->release();
  }
};

// The places of one URL: a processing place, handed over by the worker,
// which took it before the claim, and a network place, taken on the
// request's thread right before the request; an outside check also needs an
// outside-check place. Waiting for a place or for time, the URL holds none
// (the wait for a network place excepted: a worker's URL waits there at
// most), and the first such wait sets it aside, so that its worker goes on
// with other URLs.
class UrlSlot final : public FetchSlot, public RequestGate {
 public:
  UrlSlot(WorkerContext& w, Handed handed) : w_(w), handed_(std::move(handed)) {}
  ~UrlSlot() override {
    release();
    release_processing();
    if (aside_) --w_.crawler->set_aside;
  }
  UrlSlot(const UrlSlot&) = delete;
  UrlSlot& operator=(const UrlSlot&) = delete;

  // From now on an outside-check place is needed too; taken now if one is free.
  void as_outside_check() {
    outside_ = true;
    outside_held_ = w_.outside_checks.try_acquire();
  }
  void give_back() override {
    release();
    release_processing();
    if (!aside_) ++w_.crawler->set_aside;
    aside_ = true;
    hand_off(*handed_, Handoff::Parked);
  }
  // What runs where the fetch ended (see process_url).
  std::function<void(core::FetchResult&)> then;
  void fetched(core::FetchResult& result) override {
    if (then) then(result);
  }
  const std::atomic<bool>* dropped() const override { return &w_.crawler->requests_dropped; }
  bool held_through_pause() override { return std::exchange(paused_, false); }
  // In the order the worker takes them: a URL that waits for its outside
  // check holds no place another URL waits for. The network place follows
  // in before_request.
  asio::awaitable<void> take() override {
    if (outside_ && !outside_held_) {
      give_back();
      co_await w_.outside_checks.acquire();
      outside_held_ = true;
    }
    co_await come_back();
    co_await take_processing();
  }
  // A URL set aside (up to kParkedPerWorker a worker) makes no request while
  // the crawl is paused: otherwise the parked ones would go on fetching
  // through the whole pause.
  asio::awaitable<void> come_back() {
    if (!aside_) co_return;
    CrawlerState& c = *w_.crawler;
    for (;;) {
      auto [control, version] = c.control.snapshot();
      if (control != CrawlControl::Pause) break;
      paused_ = true;
      co_await c.control.changed(version);
    }
    aside_ = false;
    --c.set_aside;
  }
  void before_request() override {
    if (network_held_) return;
    w_.network.blocking_acquire();
    network_held_ = true;
    ++w_.crawler->fetching;
  }
  asio::awaitable<void> take_processing() {
    if (!processing_held_) {
      co_await w_.processing_slots.acquire();
      processing_held_ = true;
    }
  }
  // The network and outside-check places.
  void release() {
    if (network_held_) {
      --w_.crawler->fetching;
      w_.network.release();
    }
    if (outside_held_) w_.outside_checks.release();
    network_held_ = outside_held_ = false;
  }
  void release_processing() {
    if (processing_held_) w_.processing_slots.release();
    processing_held_ = false;
  }

 private:
  WorkerContext& w_;
  Handed handed_;
  bool outside_ = false;
  bool processing_held_ = true;
  bool network_held_ = false;
  bool outside_held_ = false;
  bool aside_ = false;  // counted in set_aside
  bool paused_ = false;
};

// One claimed URL, from scope decision to the writer. Once abandoned (a stop
// came first) it does nothing more when its current wait ends. `handed`
// tells the worker when the page is fetched (its processing no longer needs
// the worker), when the URL is set aside to wait, or when the task ends.
asio::awaitable<void> process_url(std::shared_ptr<WorkerContext> w, FrontierEntry entry, DepthHold hold,
                                  Abandoned abandoned, Handed handed, InFlightPtr flight) {
  ReleaseOnExit release{std::move(flight), handed};
  UrlSlot slot(*w, handed);
  CrawlerState& c = *w->crawler;
  const CrawlContext& ctx = *w->processing;
  const core::CrawlConfig& config = *ctx.base_config;
  const std::string& url = entry.url;

  const ScopeDecision scope = scope_decision(ctx, url);
  // Only a crawled page leads on: deeper URLs need not wait for this one.
  if (scope != ScopeDecision::Crawl || ctx.list_mode) hold.release();
  spdlog::trace("taking {} at depth {}", url, entry.depth);
  if (scope == ScopeDecision::Skip) {
    spdlog::trace("skipping {}: out of scope", url);
    auto done_job = [store = c.store, url] { return store->mark_urls_done({url}); };
    (void)co_await async::run_blocking(std::move(done_job));
    co_return;
  }
  const bool internal = ctx.list_mode || ctx.url_seam->is_internal_url(url, config);
  if (!admit_url(c, entry.depth, internal)) co_return;  // the entry waits until in-flight ones are put back

  bool blocked = false, robots_report = false;
  if (internal && config.robots != core::RobotsMode::Ignore) {
    const bool allowed = co_await w->fetch->fetch_robots(url, &c.requests_dropped);
    if (*abandoned) co_return;
    if (!allowed) {
      spdlog::trace("robots.txt disallows {}", url);
      if (config.robots == core::RobotsMode::Respect) blocked = true;
      else robots_report = true;
    }
  }

  // An outside check of a host known not to resolve is answered at once;
  // any other waits for an outside-check place.
  core::FetchResult fetched;
  std::optional<core::FetchResult> known;
  if (!internal && !blocked) known = w->fetch->known_result(url);
  if (!internal && !known) slot.as_outside_check();
  if (blocked) {
    fetched.url = url;
    fetched.final_url = url;
    if (auto why = w->fetch->robots_refusal(url))
      fetched.error = std::pair{core::FetchErrorKind::BlockedByRobots, "Blocked by robots.txt: " + *why};
  } else if (known) {
    fetched = std::move(*known);
  }
  // A fetch that followed redirects answered with its target, but the page
  // is recorded as the first redirect, and the target is crawled, and
  // rendered, as its own page: rendering it here would hand the target's
  // console, measurements and audit to the redirect.
  auto needs_render = [&](const core::FetchResult& f) {
    return config.render != core::RenderMode::TextOnly && scope == ScopeDecision::Crawl && !blocked &&
           is_2xx(f.status) && f.redirect_chain.empty() &&
           process::resource_kind_from_mime(f.content_type, url) == core::ResourceType::Html;
  };
  auto process_job = [w, url, depth = entry.depth, scope, blocked, robots_report](core::FetchResult fetch) {
    // A stop drops the page: the plugin hooks it runs end at once.
    core::CancelScope dropped(&w->crawler->requests_dropped);
    const process::KnownUrl known = [&w](std::string_view u, std::uint32_t d) { return w->queued(u, d); };
    return process::process_page(*w->processing, url, depth, scope, std::move(fetch), blocked, robots_report, known);
  };
  // A page below a megabyte that needs no rendering, and finds room in the
  // large-page budget if it needs it, is processed in the fetch's own
  // blocking job: one hand-over between threads less per page.
  std::optional<async::JobOutcome<process::ProcessedPage>> processed;
  if (!blocked && !known) {
    slot.then = [&](core::FetchResult& f) {
      if (*abandoned || needs_render(f) || f.body.size() >= kLargestPageBytes) return;
      const int kib = large_page_kib(f.body.size());
      if (kib > 0 && !w->large_pages.try_acquire(kib)) return;  // waits for the budget below
      SlotGuard large_guard(kib > 0 ? &w->large_pages : nullptr, kib);
      slot.release();
      hand_off(*handed, Handoff::Fetched);
      log_fetch(f);
      auto job = [&] { return process_job(std::move(f)); };
      processed = async::run_here(job);
      slot.release_processing();
    };
    co_await slot.take();
    if (*abandoned) co_return;
    fetched = co_await w->fetch->fetch_page_in_slot(url, slot);
    if (*abandoned) co_return;
    if (!processed) log_fetch(fetched);
  }

  if (!processed) {
    if (needs_render(fetched)) {
      // The browser's work needs no core here.
      slot.release_processing();
      co_await w->render->render_page(fetched);
      if (*abandoned) co_return;
    }
    slot.release();
    const std::size_t size = std::max(fetched.body.size(), fetched.rendered_html ? fetched.rendered_html->size() : 0);
    const int kib = large_page_kib(size);
    AsyncSlots& budget = w->large_page_budget(size);
    // The worker waits with its large page rather than fetching more, and
    // a body of a megabyte or more waits on disk: pages fetched faster than
    // processed would otherwise queue up here, each holding up to
    // max_page_bytes.
    std::optional<SpilledBody> spilled;
    if (kib > 0 && !budget.try_acquire(kib)) {
      // Large pages wait for each other, not for a core: waiting, they keep
      // no place the site's other pages need.
      slot.release_processing();
      if (fetched.body.size() >= kLargestPageBytes) {
        auto spill_job = [body = std::move(fetched.body)]() mutable {
          auto file = SpilledBody::spill(body);
          return std::pair{std::move(file), std::move(body)};
        };
        auto out = co_await async::run_blocking(std::move(spill_job));
        if (*abandoned) co_return;
        if (!out) {
          report_error(c, "setting aside the body of " + url + " panicked: " + out.error().message);
          co_return;
        }
        if (out->first) {
          spilled.emplace(std::move(*out->first));
        } else {
          spdlog::debug("{}: body kept in memory while it waits: {}", url, out->first.error().display());
          fetched.body = std::move(out->second);
        }
      }
      co_await budget.acquire(kib);
    }
    SlotGuard large_guard(kib > 0 ? &budget : nullptr, kib);
    if (*abandoned) co_return;
    if (spilled) {
      auto back_job = [file = std::move(*spilled)]() mutable { return file.take_back(); };
      auto body = step_result(co_await async::run_blocking(std::move(back_job)));
      if (*abandoned) co_return;
      if (!body) {
        report_error(c, "reading back the body of " + url + ": " + body.error().display());
        co_return;
      }
      fetched.body = std::move(*body);
    }
    hand_off(*handed, Handoff::Fetched);
    co_await slot.take_processing();
    if (*abandoned) co_return;
    auto job = [process_job, fetch = std::move(fetched)]() mutable { return process_job(std::move(fetch)); };
    processed = co_await async::run_blocking(std::move(job));
    slot.release_processing();
  }
  // Once the stop has dropped requests, the page's hooks may have been cut
  // short: the page is left for the resumed crawl rather than stored half.
  if (*abandoned || c.requests_dropped.load()) co_return;
  if (!*processed) {
    report_error(c, "processing " + url + " panicked: " + processed->error().display());
    co_return;
  }

  // The next URLs travel with the page: the writer queues those of many
  // pages in one frontier write, before it stores them, so the worker never
  // waits for the store's writer here.
  auto next = w->not_yet_queued(std::move((*processed)->next_urls));
  const bool leads_on = !next.empty();
  if (!leads_on) hold.release();
  if (leads_on) ++c.unqueued;
  const std::size_t rows = row_units((*processed)->page.links, next);
  const int units = backlog_units(rows);
  co_await c.writer_backlog.acquire(units);
  if (*abandoned) {
    c.writer_backlog.release(units);
    if (leads_on) --c.unqueued;
    co_return;
  }
  WriterMessage page{WriterMessage::Page{std::move((*processed)->page), std::move(next), std::move(hold), units, rows}};
  auto sent = co_await w->writer->send(std::move(page));
  if (!sent) {
    c.writer_backlog.release(units);
    if (leads_on) --c.unqueued;
    report_error(c, "writer stopped unexpectedly");
  }
}

// A fetched page still being processed while its worker goes on.
struct Tail {
  async::Task<void> task;
  Abandoned abandoned;
  InFlightPtr flight;
  Handed stage;
};
// Oldest first.
using Tails = std::deque<Tail>;

bool is_stop(CrawlControl v) { return v == CrawlControl::Stop; }

// Drops a URL's task at a stop: its URL is no longer in flight at once, and
// the task is waited for, for it ends only once the blocking job it waits on
// (a request, a parse) has returned. The run ends after its work has ended.
asio::awaitable<void> abandon(async::Task<void>& task, std::atomic<bool>& abandoned, InFlight& flight) {
  abandoned = true;
  task.abort();
  flight.release();
  (void)co_await task.join();
}

// Waits for the worker's oldest page in processing, dropping it at a stop.
asio::awaitable<void> finish_tail(CrawlerState& c, Tails& tails) {
  if (tails.empty()) co_return;
  Tail t = std::move(tails.front());
  tails.pop_front();
  UrlStage& stage = *t.stage;
  auto ended_or_stop = [&] { return stage.ended.load() || stop_requested(c); };
  co_await stage.worker->wait_until(ended_or_stop);
  if (!stage.ended.load()) {
    co_await abandon(t.task, *t.abandoned, *t.flight);
    co_return;
  }
  const auto outcome = co_await t.task.join();
  if (!outcome && !outcome.error().cancelled) report_error(c, "crawl worker failed: " + outcome.error().message);
}

asio::awaitable<void> finish_tails(CrawlerState& c, Tails& tails) {
  while (!tails.empty()) co_await finish_tail(c, tails);
}

// A worker's URLs in processing, those it set aside while they wait, and
// what wakes it when one of them moves on.
struct WorkerTails {
  Tails processing;
  Tails parked;
  std::shared_ptr<WorkerWake> wake;
};

// Takes the outcome of the URLs that have ended.
asio::awaitable<void> reap_ended(CrawlerState& c, Tails& tails) {
  for (auto it = tails.begin(); it != tails.end();) {
    if (!it->task.is_finished()) {
      ++it;
      continue;
    }
    Tails ended;
    ended.push_back(std::move(*it));
    it = tails.erase(it);
    co_await finish_tail(c, ended);
  }
}

// Runs the URL's processing, abandoning it at its current waiting point as
// soon as a stop is requested (a fetch in progress is dropped, a blocking
// job's result discarded); nothing is then stored for the URL. Returns once
// the page is fetched: the worker fetches its next URL while this one and
// up to `max_tails` - 1 before it are processed on the blocking pool (page
// processing takes longer than a fetch from a fast server, so fewer pages
// in processing would leave cores idle). Returns too once the URL is set
// aside to wait; it then ends on its own task, up to kParkedPerWorker of
// them per worker.
asio::awaitable<void> process_until_stop(std::shared_ptr<WorkerContext> w, ClaimedEntry claimed, InFlightPtr flight,
                                         WorkerTails& tails) {
  CrawlerState& c = *w->crawler;
  auto rt = async::RuntimeHandle::current();
  auto abandoned = std::make_shared<std::atomic<bool>>(false);
  auto handed = std::make_shared<UrlStage>(tails.wake);
  auto task = rt->spawn(process_url(w, std::move(claimed.entry), std::move(claimed.hold), abandoned, handed, flight));
  // The task's outcome is taken once, by finish_tail.
  auto set_or_stop = [&] { return handed->handoff.load() != Handoff::Working || stop_requested(c); };
  co_await tails.wake->wait_until(set_or_stop);
  const Handoff handoff = handed->handoff.load();
  if (handoff == Handoff::Working) {
    co_await abandon(task, *abandoned, *flight);
    co_await finish_tails(c, tails.processing);
    co_await finish_tails(c, tails.parked);
    co_return;
  }
  Tail tail{std::move(task), std::move(abandoned), std::move(flight), std::move(handed)};
  if (handoff == Handoff::Parked) {
    co_await reap_ended(c, tails.parked);
    while (tails.parked.size() >= kParkedPerWorker) co_await finish_tail(c, tails.parked);
    tails.parked.push_back(std::move(tail));
    co_return;
  }
  // Waiting for the oldest page held up its worker's fetches behind one
  // slow page: the ended ones go first.
  if (tails.processing.size() >= w->max_tails) co_await reap_ended(c, tails.processing);
  while (tails.processing.size() >= w->max_tails) co_await finish_tail(c, tails.processing);
  tails.processing.push_back(std::move(tail));
}


// Up to claim_batch entries, no deeper than the depth gate lets through.
auto claim_job(WorkerContext& w) {
  return [store = w.crawler->store, n = w.claim_batch, deepest = w.crawler->depth_gate.deepest_claimable()] {
    return store->claim_frontier_batch(n, deepest);
  };
}

// Puts the claimed entries on the worker context's list, each held in the
// depth gate until it has led on. When the gate kept every waiting URL
// back, the writer is told to queue the next URLs it holds: the ones the
// workers wait for may be among them.
asio::awaitable<void> keep_claimed(WorkerContext& w, std::vector<FrontierEntry> claimed) {
  CrawlerState& c = *w.crawler;
  c.claimed_ahead += claimed.size();
  for (auto& e : claimed) {
    const std::uint32_t depth = e.depth;
    w.claimed.push_back({std::move(e), DepthHold(w.crawler, depth)});
  }
  if (claimed.empty() && c.store->pending_frontier_count() > 0 && !c.claims_gated.exchange(true)) {
    WriterMessage nudge{WriterMessage::QueueNext{}};
    (void)co_await w.writer->send(std::move(nudge));
  }
}

// Claims more entries onto the worker context's list; false when the store
// failed (reported).
asio::awaitable<bool> claim_more(WorkerContext& w) {
  CrawlerState& c = *w.crawler;
  auto job = claim_job(w);
  auto claimed = step_result(co_await async::run_blocking(std::move(job)));
  if (!claimed) {
    report_error(c, "frontier read failed: " + claimed.error().display());
    co_return false;
  }
  co_await keep_claimed(w, std::move(*claimed));
  co_return true;
}

// The next entries, claimed beside the workers while they go on with the
// ones left: a claim waits for the store's writer, which may be in the
// middle of a batch. Started under claim_lock with `refilling` set.
asio::awaitable<void> refill_claims(std::shared_ptr<WorkerContext> w) {
  CrawlerState& c = *w->crawler;
  auto job = claim_job(*w);
  auto claimed = step_result(co_await async::run_blocking(std::move(job)));
  co_await w->claim_lock.lock();
  w->refilling = false;
  if (claimed) {
    co_await keep_claimed(*w, std::move(*claimed));
  } else {
    report_error(c, "frontier read failed: " + claimed.error().display());
  }
  w->claim_lock.unlock();
  c.wake.notify_waiters();
}

asio::awaitable<void> crawl_worker_loop(std::shared_ptr<WorkerContext> w, WorkerTails& tails) {
  CrawlerState& c = *w->crawler;
  for (;;) {
    auto [control, version] = c.control.snapshot();
    if (control == CrawlControl::Stop) co_return;
    if (control == CrawlControl::Pause) {
      co_await c.control.changed(version);
      continue;
    }
    if (c.url_limit_reached.load()) co_return;
    if (!tails.parked.empty()) co_await reap_ended(c, tails.parked);

    // A processing place first, handed to the URL claimed; set-aside URLs
    // that come back to the network take theirs the same way.
    auto stopped = [&c] { return stop_requested(c); };
    if (!co_await w->processing_slots.acquire_unless(stopped)) co_return;
    std::optional<SlotGuard> processing(std::in_place, &w->processing_slots);

    co_await w->claim_lock.lock();
    if (c.control.get() != CrawlControl::None) {
      w->claim_lock.unlock();
      continue;
    }
    if (w->claimed.empty() && !w->refilling) {
      // Under the lock, so a failure is reported before the next worker looks.
      if (!co_await claim_more(*w)) {
        w->claim_lock.unlock();
        co_return;
      }
    }
    if (!w->claimed.empty()) {
      ClaimedEntry entry = std::move(w->claimed.front());
      w->claimed.pop_front();
      --c.claimed_ahead;
      auto flight = std::make_shared<InFlight>(c);  // counted before the lock is let go
      // Running low: more are claimed beside the workers, before the list
      // runs dry.
      if (w->claimed.size() < w->claim_batch && !w->refilling && c.store->pending_frontier_count() > 0) {
        w->refilling = true;
        w->refill = async::RuntimeHandle::current()->spawn(refill_claims(w));
      }
      w->claim_lock.unlock();
      processing->dismiss();
      co_await process_until_stop(w, std::move(entry), std::move(flight), tails);
      continue;
    }
    // The writer may have queued URLs after this worker's claim came back
    // empty and before it read the counters: those URLs are pending now.
    if (w->refilling || c.in_flight.load() > 0 || c.unqueued.load() > 0 || c.store->pending_frontier_count() > 0) {
      auto ticket = c.wake.ticket();
      w->claim_lock.unlock();
      processing.reset();
      co_await c.wake.wait_for(ticket, c.tuning.idle_poll_interval);
      continue;
    }
    // The ticket first: seeds handed over, or the reading's end, after it wake this worker.
    auto ticket = c.wake.ticket();
    std::vector<std::uint32_t> seeds;
    bool reading;
    {
      std::lock_guard lock(w->seeds_mu);
      seeds = std::exchange(w->sitemap_seeds, {});
      reading = w->sitemaps_reading;
    }
    if (seeds.empty()) {
      w->claim_lock.unlock();
      if (!reading) {
        c.wake.notify_waiters();
        co_return;
      }
      processing.reset();
      co_await c.wake.wait_for(ticket, c.tuning.idle_poll_interval);
      continue;
    }
    // All of them go to the frontier before the lock is let go, as one
    // list would; their texts are copied out a piece at a time, for the
    // sitemaps may have listed millions.
    const std::span<const std::uint32_t> all(seeds);
    const std::size_t most = std::max<std::size_t>(1, c.tuning.sitemap_seed_piece);
    bool queued = true;
    for (std::size_t at = 0; queued && at < all.size(); at += most) {
      std::vector<std::string> urls = w->processing->sitemap_urls(all.subspan(at, std::min(most, all.size() - at)));
      std::vector<FrontierEntry> entries;
      entries.reserve(urls.size());
      for (auto& u : urls) entries.push_back(FrontierEntry{std::move(u), 0});
      auto seed_job = [store = c.store, entries = std::move(entries)]() mutable {
        return store->enqueue_frontier(std::move(entries));
      };
      auto added = step_result(co_await async::run_blocking(std::move(seed_job)));
      if (!added) report_error(c, "frontier write failed: " + added.error().display());
      queued = added.has_value();
    }
    w->claim_lock.unlock();
    if (!queued) co_return;
  }
}


}  // namespace

// Every way out of the loop first waits for the pages still in processing:
// the run's writer is finished once the workers are.
asio::awaitable<void> crawl_worker(std::shared_ptr<WorkerContext> w, std::shared_ptr<WorkerWake> wake) {
  WorkerTails tails;
  tails.wake = std::move(wake);
  co_await crawl_worker_loop(w, tails);
  co_await finish_tails(*w->crawler, tails.processing);
  co_await finish_tails(*w->crawler, tails.parked);
}

asio::awaitable<void> wake_workers_at_stop(std::shared_ptr<WorkerContext> w) {
  (void)co_await w->crawler->control.wait_until(is_stop);
  for (const auto& wake : w->wakes) wake->poke();
  w->processing_slots.wake();
}

}  // namespace brinvalk::crawler::engine
