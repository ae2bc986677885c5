/*
 * Lets a test run a whole crawl in-process and choose where the store or the analysis breaks. The
 * harness builds a crawl file, a fetch client and a crawler over one shared store handle, starts
 * the run and gathers its events until a finished or failed state arrives. The fault store can sit
 * between crawler and file through a wrapping hook, while the harness keeps the unwrapped handle
 * for reading results back. Settings and hooks must be in place before the crawler is built, since
 * they are read at that moment. The remaining helpers wait for a state, name states, write a page
 * of links and count rows from a second connection.
 */
#pragma once
// A crawl against a loopback fixture site: a real crawl file in a temporary
// folder, the real fetch client (site.test and other.test resolve to the test
// server), and a runtime of its own. Events are collected until the run ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "brinvalk/core/url/url_utils.hpp"
#include "brinvalk/crawler/client_seams.hpp"
#include "brinvalk/crawler/crawler.hpp"
#include "brinvalk/fetch/client.hpp"
#include "brinvalk/store/crawl_store.hpp"
#include "brinvalk/store/db.hpp"
#include "brinvalk/testkit/http_server.hpp"

namespace brinvalk::crawler::test {

namespace fs = std::filesystem;

// Forwards to another store and fails the chosen operations.
class FaultyStore final : public StoreSeam {
 public:
  explicit FaultyStore(std::shared_ptr<StoreSeam> inner) : inner_(std::move(inner)) {}
  // A negative value switches this off. With 2, two pages pass and bring it down to 0; it then
  // stays at 0, so the third page and the ones after it fail.
  std::atomic<int> fail_queue_page_after{-1};  // this many pages pass, then each fails
  // Empty switches the check off. This is a plain string without a lock, so set it before the
  // crawl starts to call the store.
  std::string fail_url;                        // this page fails, every time it is offered
  std::atomic<bool> fail_claims{false};
  std::atomic<int> pages_offered{0};
  // The default of -1 matches no call, because indexes start at 0. Just the one chosen call fails;
  // later ones pass through again.
  std::atomic<int> fail_sitemap_call{-1};  // the call of write_sitemap_urls (from 0) that fails
  std::chrono::milliseconds first_flush_delay{0};  // the first flush takes this long
  // Started is raised on entry and ended just before the return, so the two differ while a flush
  // is under way.
  std::atomic<int> flushes_started{0}, flushes_ended{0};
  std::atomic<int> fail_link_call{-1};  // the call of queue_links (from 0) that fails
  // A full disk: pages are taken as into a buffer but never reach the file,
  // and flush() fails.
  std::atomic<bool> fail_flushes{false};
  // Guards the two vectors below, which the store calls append to; a test that reads them during a
  // run must hold it too.
  std::mutex calls_mu;
  std::vector<std::size_t> link_calls;  // rows per queue_links call, the failed one included
  std::vector<std::size_t> sitemap_calls;  // rows per write_sitemap_urls call, likewise

  core::Status queue_page(const core::PageRecord& r) override {
    // Counted before the failure checks, so refused pages are included. A page refused by its URL
    // returns before the countdown and uses up none of the allowed pages.
    ++pages_offered;
    if (!fail_url.empty() && r.url == fail_url) return core::unexpected(core::CoreError::storage("disk full"));
    int left = fail_queue_page_after.load();
    if (left == 0) return core::unexpected(core::CoreError::storage("disk full"));
    if (left > 0) --fail_queue_page_after;
    // Reports success without passing the page on, so the caller learns of the loss from flush()
    // and not from here.
    if (fail_flushes) return {};
    return inner_->queue_page(r);
  }
  core::Result<std::vector<FrontierEntry>> claim_frontier_batch(std::uint64_t max,
                                                                std::uint32_t deepest = UINT32_MAX) override {
    // The inner store isn't asked at all, so a failed claim leaves its frontier as it was.
    if (fail_claims) return core::unexpected(core::CoreError::storage("database is locked"));
    return inner_->claim_frontier_batch(max, deepest);
  }

  // Everything else passes through.
  template <class T>
  using V = store::Visitor<T>;
  core::Status queue_links(const std::vector<core::Link>& l) override {
    {
      // The lock covers the bookkeeping and is released before the inner store is called, so a
      // slow write doesn't hold up a test reading the sizes.
      std::lock_guard lock(calls_mu);
      link_calls.push_back(l.size());
      // The size was pushed first, so size minus one is this call's index: on the second call the
      // vector holds 2 entries and the index is 1, which fails when fail_link_call is 1. The
      // failed rows are not forwarded.
      if (static_cast<int>(link_calls.size()) - 1 == fail_link_call.load())
        return core::unexpected(core::CoreError::storage("disk full"));
    }
    return inner_->queue_links(l);
  }
  core::Status queue_issues(const std::vector<core::Issue>& i) override { return inner_->queue_issues(i); }
  core::Status clear_issues(std::optional<std::string_view> p) override { return inner_->clear_issues(p); }
  core::Status replace_link_opportunities(const std::vector<store::LinkOpportunity>& o) override {
    return inner_->replace_link_opportunities(o);
  }
  core::Status set_site_facts(const core::SiteFacts& f) override { return inner_->set_site_facts(f); }
  core::Status write_import_values(const store::ImportSource& s, const std::vector<store::ImportColumn>& c,
                                   const std::vector<store::ImportValue>& v) override {
    return inner_->write_import_values(s, c, v);
  }
  core::Status delete_import_source(std::string_view n) override { return inner_->delete_import_source(n); }
  core::Status set_import_priority(const std::optional<store::ImportRef>& p) override {
    return inner_->set_import_priority(p);
  }
  core::Status write_log_import(const store::LogImportRecord& r, const std::vector<core::BotHit>& h,
                                const std::vector<core::BotDay>& d) override {
    return inner_->write_log_import(r, h, d);
  }
  core::Status clear_log_import() override { return inner_->clear_log_import(); }
  core::Status replace_cards(const std::vector<core::Card>& c) override { return inner_->replace_cards(c); }
  core::Status save_card_props(const std::vector<core::CardProperty>& p) override { return inner_->save_card_props(p); }
  core::Status save_card_scenario(const core::CardScenario& s) override { return inner_->save_card_scenario(s); }
  core::Status delete_card_scenario(std::string_view id) override { return inner_->delete_card_scenario(id); }
  core::Status save_card_run(const core::CardRun& r) override { return inner_->save_card_run(r); }
  core::Status replace_findings(const std::vector<std::string>& p, const std::vector<core::Issue>& i,
                                const std::optional<std::vector<store::LinkOpportunity>>& o) override {
    return inner_->replace_findings(p, i, o);
  }
  core::Result<std::uint64_t> flush_and_count() override { return inner_->flush_and_count(); }
  core::Result<std::uint64_t> flush_and_count_limited() override { return inner_->flush_and_count_limited(); }
  core::Result<std::optional<core::PageRecord>> page_record_by_url(std::string_view u) override {
    return inner_->page_record_by_url(u);
  }
  core::Status for_each_page_record(const V<core::PageRecord>& v) override { return inner_->for_each_page_record(v); }
  core::Status all_links(const V<core::Link>& v) override { return inner_->all_links(v); }
  core::Result<std::vector<core::Link>> inlinks_of(std::string_view u) override { return inner_->inlinks_of(u); }
  core::Result<std::vector<core::Link>> outlinks_of(std::string_view u) override { return inner_->outlinks_of(u); }
  core::Result<std::vector<core::Issue>> all_issues() override { return inner_->all_issues(); }
  core::Status all_link_opportunities(const V<store::LinkOpportunity>& v) override {
    return inner_->all_link_opportunities(v);
  }
  core::Result<std::optional<core::SiteFacts>> site_facts() override { return inner_->site_facts(); }
  core::Result<std::optional<std::uint8_t>> health_score_value() override { return inner_->health_score_value(); }
  std::optional<store::PluginIssueDefinition> plugin_issue_def(std::string_view id) override {
    return inner_->plugin_issue_def(id);
  }
  core::Result<std::optional<std::pair<std::uint64_t, std::uint64_t>>> health_counts() override {
    return inner_->health_counts();
  }
  core::Result<std::vector<store::ImportSource>> list_import_sources() override { return inner_->list_import_sources(); }
  core::Result<std::vector<store::ImportColumn>> import_columns(std::string_view s) override {
    return inner_->import_columns(s);
  }
  core::Status all_import_values(const V<store::ImportValue>& v) override { return inner_->all_import_values(v); }
  core::Status import_values_of_url(std::string_view u, const V<store::ImportValue>& v) override {
    return inner_->import_values_of_url(u, v);
  }
  core::Result<std::optional<store::ImportRef>> import_priority() override { return inner_->import_priority(); }
  core::Result<std::optional<store::LogImportRecord>> read_log_import() override { return inner_->read_log_import(); }
  core::Status all_bot_hits(const V<core::BotHit>& v) override { return inner_->all_bot_hits(v); }
  core::Status all_bot_days(const V<core::BotDay>& v) override { return inner_->all_bot_days(v); }
  core::Status list_cards(const V<core::Card>& v) override { return inner_->list_cards(v); }
  core::Result<std::vector<core::CardProperty>> card_props_for_url(std::string_view u) override {
    return inner_->card_props_for_url(u);
  }
  core::Status all_card_props(const V<core::CardProperty>& v) override { return inner_->all_card_props(v); }
  core::Result<std::vector<core::CardScenario>> list_card_scenarios() override { return inner_->list_card_scenarios(); }
  core::Result<std::vector<core::CardRun>> list_card_runs() override { return inner_->list_card_runs(); }
  core::Result<std::optional<store::PageHtml>> page_html_by_url(std::string_view u) override {
    return inner_->page_html_by_url(u);
  }
  core::Result<std::optional<std::string>> screenshot_by_url(std::string_view u) override {
    return inner_->screenshot_by_url(u);
  }
  core::Result<std::uint64_t> enqueue_frontier(std::vector<FrontierEntry> e) override {
    return inner_->enqueue_frontier(std::move(e));
  }
  core::Status reset_in_progress() override { return inner_->reset_in_progress(); }
  std::uint64_t pending_frontier_count() override { return inner_->pending_frontier_count(); }
  core::Result<bool> is_known_url(std::string_view u) override { return inner_->is_known_url(u); }
  core::Status mark_urls_done(const std::vector<std::string>& u) override { return inner_->mark_urls_done(u); }
  std::uint64_t crawl_file_size() override { return inner_->crawl_file_size(); }
  std::uint64_t stored_page_count() override { return inner_->stored_page_count(); }
  core::Result<std::uint64_t> stored_error_page_count() override { return inner_->stored_error_page_count(); }
  core::Status write_sitemap_urls(const std::vector<SitemapUrl>& u, const std::vector<core::Link>& l) override {
    {
      std::lock_guard lock(calls_mu);
      // Records the number of sitemap URLs alone; the links that come with them are not counted in
      // sitemap_calls or link_calls.
      sitemap_calls.push_back(u.size());
      if (static_cast<int>(sitemap_calls.size()) - 1 == fail_sitemap_call.load())
        return core::unexpected(core::CoreError::storage("disk full"));
    }
    return inner_->write_sitemap_urls(u, l);
  }
  core::Status flush() override {
    // The post-increment yields the old value, so just one call can see 0 and sleep, even if
    // several flushes start together. The sleep falls between the two counters, which gives a test
    // time to observe a flush in progress.
    if (flushes_started++ == 0) std::this_thread::sleep_for(first_flush_delay);
    // When failing, the inner flush is not called. The explicit Status gives both branches of the
    // conditional the same type.
    auto st = fail_flushes ? core::Status(core::unexpected(core::CoreError::storage("disk full"))) : inner_->flush();
    // Raised after a failed flush as well, so it counts calls that came back and not successful
    // ones.
    ++flushes_ended;
    return st;
  }
  core::Status prepare_close() override { return inner_->prepare_close(); }
  core::Status defer_lookup_indexes() override { return inner_->defer_lookup_indexes(); }
  core::Status build_lookup_indexes() override { return inner_->build_lookup_indexes(); }
  core::Status close() override { return inner_->close(); }
  core::Status set_state(core::CrawlState s) override { return inner_->set_state(s); }
  core::Status set_sitemaps_unread(bool unread) override { return inner_->set_sitemaps_unread(unread); }

 private:
  std::shared_ptr<StoreSeam> inner_;
};

// Post-crawl work that reports two phases and can fail.
class PhasedAnalysis final : public AnalysisSeam {
 public:
  // Unset means success. The failure is returned after both phases are reported, so a test sees
  // the phases and then the error.
  std::optional<std::string> fail_with;
  // Unlike fail_with, this leaves analyse_page as an exception and not as an error status.
  std::optional<std::string> throw_on_page;  // every page's rules throw this
  std::vector<core::Issue> analyse_page(const core::PageRecord&, const core::CrawlConfig&) override {
    if (throw_on_page) throw std::runtime_error(*throw_on_page);
    return {};
  }
  core::Status crawl_finished(StoreSeam&, const core::CrawlConfig&, PhaseSink& phases) override {
    phases.report("links", 50);
    phases.report("plugins", 100);
    if (fail_with) return core::unexpected(core::CoreError::other(*fail_with));
    return {};
  }
};

// The first state at or past `at_least` that the run reports; the events
// before it are dropped.
inline CrawlState state_from(CrawlEventReceiver& rx, CrawlState at_least) {
  for (;;) {
    // Blocks until something arrives; a receive that yields no event is skipped and the wait goes
    // on.
    auto ev = rx.blocking_recv();
    if (!ev) continue;
    // The comparison relies on the order of the enum's values. Waiting for Analysing also ends on
    // Finished or Failed, so a run that jumps over the wanted state still releases the caller.
    if (auto* s = std::get_if<CrawlEvent::State>(&ev->value); s && s->state >= at_least) return s->state;
  }
}

inline std::string state_word(CrawlState s) {
  // Indexed by the enum's numeric value, so the words must stay in the order of CrawlState, and a
  // new state needs its word at the same position.
  static const char* words[] = {"idle", "running", "paused", "analysing", "finished", "failed"};
  return words[static_cast<int>(s)];
}

// Set the public fields first, then call run(), or make() when the crawler is needed before the
// start. The fixture server is held by reference and must outlive the harness.
class CrawlHarness {
 public:
  explicit CrawlHarness(testkit::HttpServer& server) : server_(server) {
    // The process id separates test processes running side by side and the counter separates
    // harnesses within one process: process 4711 gets brinvalk-crawl-4711-1, then
    // brinvalk-crawl-4711-2.
    dir_ = fs::temp_directory_path() / ("brinvalk-crawl-" + std::to_string(::getpid()) + "-" + std::to_string(++counter()));
    fs::create_directories(dir_);
    config = core::default_crawl_config();
    config.user_agent = "BrinvalkTest/1.0";
    config.timeout_secs = 5;
    config.threads = 2;
    config.start_urls = {site("/")};
  }
  ~CrawlHarness() {
    // A run still going is stopped and waited for, so that no task is left
    // behind when the runtime goes.
    if (crawler_) {
      engine::stop_crawl(*crawler_);
      // Waits at most about ten seconds (1000 rounds of 10 ms), so a run that doesn't stop can't
      // hang the destructor in this loop.
      for (int i = 0; i < 1000; ++i) {
        auto s = engine::current_state(*crawler_);
        if (s != CrawlState::Running && s != CrawlState::Paused && s != CrawlState::Analysing) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    // The order matters: the crawler and both store handles are let go while the runtime still
    // exists, and the folder is removed last, after the users of the crawl file.
    crawler_.reset();
    store_.reset();
    raw_store_.reset();
    runtime_.shutdown();
    fs::remove_all(dir_);
  }

  std::string site(std::string_view path) const { return "http://site.test:" + std::to_string(server_.port()) + std::string(path); }

  // Makes the crawl file (once) and a crawler over it.
  Crawler& make() {
    // A second make() keeps the open store and its wrapper and builds just a new crawler. Changes
    // to config made in between reach the new client and crawler, but not the create call that
    // wrote the file.
    if (!raw_store_) {
      auto s = store::CrawlStore::create((dir_ / "crawl.brinvalk").string(), config);
      if (!s) throw std::runtime_error(s.error().display());
      raw_store_ = *s;
      // raw_store_ stays unwrapped, so pages() reads the file's contents without passing through
      // an injected fault. Both pointers share one store.
      store_ = raw_store_;
      if (wrap_store) store_ = wrap_store(store_);
    }
    fetch::ClientTestHooks hooks;
    // Each entry reads host:port:address, for instance site.test:8080:127.0.0.1. It matches that
    // port alone, which is why site() puts the server's port into its URLs.
    hooks.resolve.push_back("site.test:" + std::to_string(server_.port()) + ":127.0.0.1");
    hooks.resolve.push_back("other.test:" + std::to_string(server_.port()) + ":127.0.0.1");
    hooks.lookup = lookup;
    auto client = fetch::build_http_client(config, std::nullopt, hooks);
    CrawlSeams seams = make_crawl_seams(std::move(client), std::make_shared<PageParserSeam>(), analysis, render);
    if (wrap_url) seams.url = wrap_url(seams.url);
    // emplace destroys an earlier crawler first, so references returned by a previous make() are
    // no longer valid.
    crawler_.emplace(engine::new_crawler(store_, config, std::move(seams), tuning));
    crawler_->with_runtime(runtime_.handle());
    return *crawler_;
  }

  // Lets go of the crawler and the store's handle, then opens the crawl file again.
  void reopen() {
    // A weak pointer watches the old store without keeping it alive; it expires once the last
    // shared owner is gone. The loop below gives that up to a minute, in steps of 10 ms.
    std::weak_ptr<store::CrawlStore> old = raw_store_;
    crawler_.reset();
    store_.reset();
    raw_store_.reset();
    // The run's last task may still hold the handle, and with it the writer.
    for (int i = 0; i < 6000 && !old.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto s = store::CrawlStore::open((dir_ / "crawl.brinvalk").string());
    if (!s) throw std::runtime_error(s.error().display());
    // No crawler is built here. The next run() or make() finds raw_store_ set and builds one over
    // the reopened file.
    raw_store_ = *s;
    store_ = raw_store_;
    // The hook runs again and may return a new wrapper, so a test that kept a pointer to the
    // earlier one should take the new one from its hook.
    if (wrap_store) store_ = wrap_store(store_);
  }

  // Runs the crawler and collects its events until the run has ended.
  core::Status run() {
    if (!crawler_) make();
    // Subscribing comes before the start so that the first events are not missed. A repeated run
    // replaces the old receiver with a fresh one.
    rx_.emplace(subscribe_crawl_events(*crawler_));
    auto st = engine::run_crawler(*crawler_);
    // A run that failed to start is returned at once, without entering the wait for an end state.
    if (!st) return st;
    wait_end();
    return {};
  }

  // Needs the receiver that run() creates. The closing state is stored in events before the
  // return, so it is the last entry of the trace.
  void wait_end() {
    for (;;) {
      auto ev = rx_->blocking_recv();
      if (!ev) continue;
      events.push_back(*ev);
      if (auto* s = std::get_if<CrawlEvent::State>(&ev->value);
          s && (s->state == CrawlState::Finished || s->state == CrawlState::Failed))
        return;
    }
  }

  // "running", "page 200 http://…", "analysing", "warn: …", …
  std::vector<std::string> trace() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      // Kinds of event not matched in this chain leave no line, so the trace can be shorter than
      // events.
      if (auto* s = std::get_if<CrawlEvent::State>(&e.value)) out.push_back(state_word(s->state));
      else if (auto* p = std::get_if<CrawlEvent::PageWritten>(&e.value))
        out.push_back("page " + std::to_string(p->status) + " " + p->url);
      else if (auto* l = std::get_if<CrawlEvent::Log>(&e.value)) out.push_back(l->level + ": " + l->message);
      else if (auto* ph = std::get_if<CrawlEvent::Phase>(&e.value)) out.push_back("phase " + ph->text);
    }
    return out;
  }
  std::vector<std::string> lines_starting(std::string_view prefix) const {
    std::vector<std::string> out;
    for (auto& t : trace())
      if (t.starts_with(prefix)) out.push_back(t);
    return out;
  }

  // Stored pages by URL.
  std::map<std::string, core::PageRecord> pages() {
    std::map<std::string, core::PageRecord> out;
    (void)raw_store_->flush();
    auto st = raw_store_->for_each_page_record([&](const core::PageRecord& r) {
      // Keyed by URL, so the map is sorted by URL and a second record with the same URL would
      // replace the first.
      out[r.url] = r;
      return true;
    });
    if (!st) throw std::runtime_error(st.error().display());
    return out;
  }

  core::CrawlConfig config;
  // Read at each make(); a change after that has no effect on the crawler already built.
  EngineTuning tuning;
  // Names other than site.test and other.test: by default none resolves
  // (no test asks a name server).
  fetch::NameLookup lookup = [](const std::string&) { return std::vector<std::string>{}; };
  std::shared_ptr<AnalysisSeam> analysis = std::make_shared<NoAnalysis>();
  std::shared_ptr<RenderSeam> render = std::make_shared<NoRender>();
  // Both wrap hooks are empty by default, which leaves the real seam in place. A hook receives the
  // real seam and returns the one to use, and can keep its own pointer to it so the test can
  // switch faults during the run.
  std::function<std::shared_ptr<StoreSeam>(std::shared_ptr<StoreSeam>)> wrap_store;
  std::function<std::shared_ptr<UrlSeam>(std::shared_ptr<UrlSeam>)> wrap_url;
  // Not cleared between runs: a second run() on the same harness appends to the events of the
  // first.
  std::vector<CrawlEvent> events;
  core::async::Runtime& runtime() { return runtime_; }
  // Valid only after make() or run(), and not between reopen() and the next of these, when the
  // optional is empty.
  Crawler& crawler() { return *crawler_; }
  store::CrawlStore& raw_store() { return *raw_store_; }

 private:
  // A static inside the function gives one count for the whole process, shared by all harnesses,
  // without a definition in a source file.
  static int& counter() {
    static int n = 0;
    return n;
  }
  testkit::HttpServer& server_;
  fs::path dir_;
  core::async::Runtime runtime_{core::async::RuntimeOptions{4, 16, "crawl-test", "crawl-block"}};
  std::shared_ptr<store::CrawlStore> raw_store_;
  std::shared_ptr<StoreSeam> store_;
  std::optional<Crawler> crawler_;
  std::optional<CrawlEventReceiver> rx_;
};

// A page linking to the given paths.
inline testkit::Response links_page(const std::vector<std::string>& paths, std::string extra = {}) {
  std::string body = "<html><body>";
  // The path goes in unescaped, as target and as link text: "/a" gives <a href="/a">/a</a>. With
  // no paths and no extra, the body is empty.
  for (const auto& p : paths) body += "<a href=\"" + p + "\">" + p + "</a> ";
  return testkit::Response::html(body + extra + "</body></html>");
}

}  // namespace brinvalk::crawler::test

namespace brinvalk::crawler::test {

// A count read through a separate connection (what is committed).
inline std::int64_t count_rows(const std::string& path, const std::string& sql) {
  // Rows the crawl's own connection has written but not yet committed are not seen here, so this
  // tells what has reached the file, unlike pages(), which flushes first.
  auto c = store::open_connection(path, store::ConnectionRole::Peek);
  if (!c) throw std::runtime_error(c.error().display());
  auto v = c->query_value<std::int64_t>(sql);
  // The result has two layers, the query's success and a value that may be absent. If either is
  // missing the answer is -1, which no real count can be, so it stays distinct from 0.
  return v && *v ? **v : -1;
}

}  // namespace brinvalk::crawler::test
