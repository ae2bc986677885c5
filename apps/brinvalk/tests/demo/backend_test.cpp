/*
 * Drives the demo backend through its public calls and checks its crawl lifecycle, history, table
 * queries, comparisons and findings. Tests that follow a run take a receiver before they start it,
 * because a receiver gets only later events, then block on it until a closing event arrives and
 * read the backend's state after that. The helpers drain a receiver, recognise single events and
 * fold a stream into strings that can be compared as one list. Expected figures are either
 * literals tied to the sample data or recomputed from the generator, so a change to the generator
 * shows up here. Every test builds its own backend, so run numbers and history start afresh.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <variant>
#include <vector>

#include "backend/demo/canned.hpp"
#include "backend/demo/demo_backend.hpp"
#include "backend/demo/generator.hpp"
#include "backend/demo/hash.hpp"

namespace demo = brinvalk::backend::demo;
using brinvalk::backend::CrawlEvent;
using brinvalk::backend::CrawlEventReceiver;
using brinvalk::backend::TableQuery;
using brinvalk::core::CrawlState;

namespace {

// The events up to and including the first that `last` accepts.
template <class Pred>
std::vector<CrawlEvent> events_until(CrawlEventReceiver& rx, Pred last) {
  // Events already taken are gone from the receiver, so a second call on it carries on where the
  // first stopped. The loop also ends when the receiver yields nothing, and the result may then
  // lack a match or be empty.
  std::vector<CrawlEvent> out;
  while (auto e = rx.blocking_recv()) {
    out.push_back(std::move(*e));
    // The predicate looks at the stored element because the event has already been moved out of e.
    // A predicate that always returns true therefore takes exactly one event.
    if (last(out.back())) break;
  }
  return out;
}

bool is_log(const CrawlEvent& e, std::string_view text) {
  // The value is a variant, so get_if tests the kind and gives access in one step; an event of
  // another kind yields null and counts as no match.
  const auto* log = std::get_if<CrawlEvent::Log>(&e.value);
  return log != nullptr && log->message == text;
}
bool is_state(const CrawlEvent& e, CrawlState s) {
  const auto* st = std::get_if<CrawlEvent::State>(&e.value);
  return st != nullptr && st->state == s;
}

// A compact trace: progress and page events folded, the rest named.
std::vector<std::string> trace(const std::vector<CrawlEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    std::string item;
    // States are written as the enumerator's number, so the expected traces depend on the order of
    // CrawlState. An event of a kind not listed here would appear as an empty string.
    if (const auto* s = std::get_if<CrawlEvent::State>(&e.value)) item = "state " + std::to_string(int(s->state));
    else if (std::holds_alternative<CrawlEvent::Progress>(e.value) || std::holds_alternative<CrawlEvent::PageWritten>(e.value)) item = "tick";
    else if (const auto* p = std::get_if<CrawlEvent::Phase>(&e.value)) item = "phase " + p->text;
    else if (const auto* l = std::get_if<CrawlEvent::Log>(&e.value)) item = "log " + l->message;
    // Only neighbours are folded: progress, page, progress, page becomes a single "tick", while
    // ticks on both sides of a phase stay two entries. This keeps the trace independent of how
    // many ticks a run takes.
    if (!out.empty() && out.back() == item) continue;
    out.push_back(item);
  }
  return out;
}

brinvalk::core::CrawlConfig config_for(std::string url, std::optional<std::uint64_t> limit) {
  // Starting from the defaults means that only the start list and the page limit differ between
  // runs; a limit of nullopt sets no cap.
  auto c = brinvalk::core::default_crawl_config();
  c.start_urls = {std::move(url)};
  c.max_urls = limit;
  return c;
}

const std::string kRoot = demo::shop_root();

}  // namespace

TEST(DemoBackend, FreshBackendShowsTheCannedCrawl) {
  demo::DemoBackend b;
  EXPECT_EQ(b.kind_name(), "mock");
  EXPECT_EQ(b.crawl_state(), CrawlState::Finished);
  EXPECT_EQ(b.data_revision(), 4800U);
  EXPECT_EQ(b.progress_snapshot().crawled, 4800U);
  std::vector<std::optional<std::uint8_t>> health;
  for (const auto& row : b.crawl_history()) health.push_back(row.health);
  // The whole column is compared at once, which fixes the number of rows and their order as well
  // as the values.
  EXPECT_EQ(health, (std::vector<std::optional<std::uint8_t>>{75, 72, 83, 100, 70}));
  EXPECT_EQ(b.crawl_history()[0].path, "~/.local/share/Brinvalk/crawls/c-2026-11-06-1.brinvalk");
  // With zero as the first argument the score still has to be defined: 100 when the second is zero
  // too, and 0 when it is 3.
  EXPECT_EQ(demo::history_health(0, 0), 100);
  EXPECT_EQ(demo::history_health(0, 3), 0);
  const auto token = b.settings_snapshot().mcp_token;
  EXPECT_EQ(token.size(), 32U);
  // The search for a character outside the set must find none, so the 32 characters are all
  // lower-case hex digits.
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  // No settings file to reset: the reset succeeds and changes nothing.
  const auto before = b.settings_snapshot();
  EXPECT_TRUE(b.reset_settings());
  EXPECT_EQ(b.settings_snapshot().mcp_token, before.mcp_token);
  EXPECT_EQ(b.settings_snapshot().data_dir, before.data_dir);
  EXPECT_FALSE(b.system_chrome_path());
  // Its findings include the rendered checks, so it never reads as a text-only crawl.
  EXPECT_TRUE(b.crawl_renders_javascript());
  // The sample settings: CLI and system Chrome off, autosave and quit confirmation on, system theme.
  const auto flags = std::array{before.cli_enabled, before.use_system_chrome, before.autosave, before.confirm_on_quit};
  // One array comparison reports all four flags together when any of them differs.
  EXPECT_EQ(flags, (std::array{false, false, true, true}));
  EXPECT_EQ(before.theme, brinvalk::backend::ThemeMode::System);
  EXPECT_FALSE(before.mcp_enabled);
  EXPECT_FALSE(before.mcp_import_dir);
}

TEST(DemoBackend, TokenFollowsTheInjectedClock) {
  // Both backends get the same frozen instant, so equal tokens show that nothing particular to one
  // instance goes into them.
  const auto fixed = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)); };
  demo::DemoBackend a(fixed), b(fixed);
  EXPECT_EQ(a.settings_snapshot().mcp_token, b.settings_snapshot().mcp_token);
}

TEST(DemoBackend, StartCrawlRefusesWhatIsNotAnHttpUrl) {
  demo::DemoBackend b;
  auto none = brinvalk::core::default_crawl_config();
  // An empty start list has its own message, separate from the one for a malformed address.
  none.start_urls.clear();
  EXPECT_EQ(b.start_crawl(none).error(), "Enter a URL to crawl");
  // The scheme is matched with its case, so upper-case HTTPS is refused, and the message repeats
  // the input unchanged.
  EXPECT_EQ(b.start_crawl(config_for("HTTPS://x.example/", 5)).error(), "'HTTPS://x.example/' is not an http(s) URL");
  EXPECT_EQ(b.start_crawl(config_for("https:/", 5)).error(), "'https:/' is not an http(s) URL");
  EXPECT_EQ(b.crawl_history().size(), 5U);  // nothing changed
  EXPECT_EQ(b.start_crawl(config_for("https://", 5)).value(), "c-live-1");
}

TEST(DemoBackend, CrawlEventsComeInLifecycleOrder) {
  demo::DemoBackend b;
  // The receiver has to exist before the start, or the first state event would be missed.
  auto rx = b.take_event_receiver();
  ASSERT_EQ(b.start_crawl(config_for(kRoot, 5)).value(), "c-live-1");
  // The wait is for the log line and not for the finished state, because the log comes last. The
  // backend's figures are read only after the run has nothing more to send.
  const auto events = events_until(rx, [](const CrawlEvent& e) { return is_log(e, "Crawl finished"); });
  // State 3 opens the analysis and state 4 closes it. The second tick lies between the last phase
  // and state 4, so progress is reported once more after the phases.
  EXPECT_EQ(trace(events), (std::vector<std::string>{"state 1", "log Crawl started: " + kRoot, "tick", "state 3",
                                                      "phase Internal Rank", "phase Duplicates",
                                                      "phase Hreflang return links", "phase Orphan pages", "tick",
                                                      "state 4", "log Crawl finished"}));
  EXPECT_EQ(b.crawl_state(), CrawlState::Finished);
  // A limit of 5 still ends at 10 pages here; progress, revision and the history row must all
  // agree on that number.
  EXPECT_EQ(b.progress_snapshot().crawled, 10U);
  EXPECT_EQ(b.data_revision(), 10U);
  const auto history = b.crawl_history();
  EXPECT_EQ(history.front().id, "c-live-1");
  EXPECT_EQ(history.front().pages, 10U);
  EXPECT_EQ(b.recent_urls(), std::vector<std::string>{kRoot});
  // The id of the open crawl is separate from the id of the history row: the row says c-live-1
  // while this call gives a dated id.
  EXPECT_EQ(b.current_crawl_id(), "c-2026-11-17-1");
}

// Each receiver handed out gets the events emitted after it was taken.
TEST(DemoBackend, EveryReceiverGetsTheLaterEvents) {
  demo::DemoBackend b;
  auto first = b.take_event_receiver();
  // Only the first receiver exists at this point, so the pause reaches it alone; the resume below
  // reaches both.
  b.pause_crawl();
  auto second = b.take_event_receiver();
  b.resume_crawl();
  const auto seen_first = events_until(first, [](const CrawlEvent& e) { return is_state(e, CrawlState::Running); });
  // The first receiver stops at the running state, and two events up to there means that nothing
  // came between pause and resume.
  ASSERT_EQ(seen_first.size(), 2U);
  EXPECT_TRUE(is_state(seen_first[0], CrawlState::Paused));
  const auto seen_second = events_until(second, [](const CrawlEvent&) { return true; });
  ASSERT_EQ(seen_second.size(), 1U);
  EXPECT_TRUE(is_state(seen_second[0], CrawlState::Running));
  {
    // The receiver is destroyed at the closing brace, which leaves the backend with one whose
    // reader has gone when the next event is sent.
    auto dropped = b.take_event_receiver();
  }
  b.stop_crawl();
  b.pause_crawl();  // a dropped receiver does not block the others
  // The first receiver was drained up to the running state, so its next event being the pause also
  // shows that stop_crawl sends nothing when no crawl was started.
  EXPECT_TRUE(is_state(events_until(first, [](const CrawlEvent&) { return true; }).front(), CrawlState::Paused));
}

TEST(DemoBackend, StopSkipsTheAnalysisPhases) {
  demo::DemoBackend b;
  auto rx = b.take_event_receiver();
  // Without a limit the run is long enough to be still under way when it is stopped.
  ASSERT_TRUE(b.start_crawl(config_for(kRoot, std::nullopt)));
  // Waiting for a written page makes sure the stop hits a crawl that has really begun.
  events_until(rx, [](const CrawlEvent& e) { return std::holds_alternative<CrawlEvent::PageWritten>(e.value); });
  b.stop_crawl();
  // This list may still open with events sent before the stop, which does no harm: the loop only
  // forbids phases and the analysing state.
  const auto events = events_until(rx, [](const CrawlEvent& e) { return is_log(e, "Crawl finished"); });
  for (const auto& e : events) {
    EXPECT_FALSE(std::holds_alternative<CrawlEvent::Phase>(e.value));
    EXPECT_FALSE(is_state(e, CrawlState::Analysing));
  }
  // The finished state must come directly before the closing log line, which is the last element.
  EXPECT_TRUE(is_state(events[events.size() - 2], CrawlState::Finished));
  EXPECT_LT(b.progress_snapshot().crawled, 4800U);
}

TEST(DemoBackend, SecondStartEndsTheFirstRunQuietly) {
  demo::DemoBackend b;
  auto rx = b.take_event_receiver();
  // The first run has no limit, so only the second start can bring it to an end this early.
  ASSERT_EQ(b.start_crawl(config_for("https://first.example/", std::nullopt)).value(), "c-live-1");
  ASSERT_EQ(b.start_crawl(config_for(kRoot, 5)).value(), "c-live-2");
  // The replaced run must not send its own closing log. If it did, the wait could end on that one,
  // before the second run had reached its 10 pages.
  const auto events = events_until(rx, [](const CrawlEvent& e) { return is_log(e, "Crawl finished"); });
  const auto history = b.crawl_history();
  // History and recent addresses both put the newest first, so the replaced run moves to index 1
  // and keeps its row.
  EXPECT_EQ(history[0].id, "c-live-2");
  EXPECT_EQ(history[0].pages, 10U);
  EXPECT_EQ(history[1].id, "c-live-1");
  EXPECT_EQ(b.recent_urls(), (std::vector<std::string>{kRoot, "https://first.example/"}));
  // Closing consumes a run number too.
  b.close_crawl();
  EXPECT_EQ(b.crawl_state(), CrawlState::Idle);
  EXPECT_EQ(b.data_revision(), 0U);
  // Numbers 1 and 2 went to the two starts and 3 to the close, so the next start gets 4.
  EXPECT_EQ(b.start_crawl(config_for(kRoot, 5)).value(), "c-live-4");
}

// A slow run counts no page for its first ticks; each tick still names one.
TEST(DemoBackend, EveryTickNamesAPage) {
  demo::DemoBackend b;
  auto rx = b.take_event_receiver();
  auto config = config_for(kRoot, std::nullopt);
  // One request per second keeps the page count at zero over the first ticks, the case in which a
  // tick might have no page to name.
  config.max_rps = 1.0;
  ASSERT_TRUE(b.start_crawl(config));
  int progress = 0, pages = 0;
  // The predicate runs once for each received event, so it can keep the counters as well as decide
  // when to stop.
  events_until(rx, [&](const CrawlEvent& e) {
    if (std::holds_alternative<CrawlEvent::Progress>(e.value)) ++progress;
    if (const auto* p = std::get_if<CrawlEvent::PageWritten>(&e.value)) {
      ++pages;
      EXPECT_EQ(p->url, kRoot);
      EXPECT_EQ(p->status, 200);
    }
    return pages == 3;
  });
  // Three of each by the time the third page arrives means that the progress event comes before
  // the page event within a tick; the other way round this would be 2.
  EXPECT_EQ(progress, 3);
  // The run has no limit and would otherwise still be going, so it is closed explicitly.
  b.close_crawl();
}

// A resumed crawl's figures land in the first history row, as every run's do.
TEST(DemoBackend, ResumedCrawlRunsOnAndWritesTheFirstRow) {
  demo::DemoBackend b;
  auto rx = b.take_event_receiver();
  ASSERT_TRUE(b.resume_stored_crawl("c-2026-10-21-3"));
  events_until(rx, [](const CrawlEvent& e) { return is_log(e, "Crawl finished"); });
  EXPECT_EQ(b.crawl_state(), CrawlState::Finished);
  // The revision is 3920 with this crawl open, as the history test shows, so resuming it adds 3000
  // pages.
  EXPECT_EQ(b.data_revision(), 6920U);
  const auto first = b.crawl_history().front();
  // The row keeps the id of the crawl already listed first, although another one was resumed; only
  // its figures are replaced.
  EXPECT_EQ(first.id, "c-2026-11-06-1");
  EXPECT_EQ(first.pages, 6920U);
  // Size follows from the page count at 2400 bytes a page: 6920 pages give 16,608,000 bytes.
  EXPECT_EQ(first.size_bytes, 6920U * 2400);
  EXPECT_EQ(first.state, CrawlState::Finished);
  // Its findings are a quarter of its pages now (1730): half their gap to
  // the other's 0, plus less than 20.
  const auto cmp = b.compare_crawls("c-2026-11-06-1", "c-2026-10-21-3").value();
  EXPECT_GE(cmp.issues_new, 865U);
  EXPECT_LT(cmp.issues_new, 885U);
}

TEST(DemoBackend, FilterCountsEqualTheRowCountOfEveryFilter) {
  demo::DemoBackend b;
  const auto counts = b.filter_counts();
  ASSERT_EQ(counts.size(), 181U);
  // Counts come from one call over all filters and page_count from a query for each, so this ties
  // the two paths together. The id is printed to name the filter that disagrees.
  for (const auto& [id, count] : counts) EXPECT_EQ(b.page_count({id, "", std::nullopt}), count) << id;
  // A filter known to have hits keeps the comparison above from passing on zeros alone.
  EXPECT_GT(counts.at("response_codes.client_error_4xx"), 0U);
  EXPECT_EQ(counts.at("logs.all"), 0U);
}

TEST(DemoBackend, TableQueries) {
  demo::DemoBackend b;
  const auto all = b.page_indexes({"internal.all", "", std::nullopt});
  std::vector<std::uint32_t> internal;
  for (std::uint32_t i = 0; i < 4800; ++i)
    if (demo::page_traits_for_index(i).internal) internal.push_back(i);
  // Without a sort the view lists page indexes in ascending order, just as the loop collects them.
  // The results are pointers, so they are dereferenced to compare contents.
  EXPECT_EQ(*all, internal);
  EXPECT_EQ(*b.page_indexes({"internal.all", "PRODUCTS", std::nullopt}),
            *b.page_indexes({"internal.all", "products", std::nullopt}));
  // Rules out that the two spellings were equal only because both found nothing.
  EXPECT_FALSE(b.page_indexes({"internal.all", "products", std::nullopt})->empty());
  // An unknown filter id is not an error: it falls back to the full internal list.
  EXPECT_EQ(*b.page_indexes({"no.such_filter", "", std::nullopt}), *all);

  // The flag is true for ascending. Column 21 is the response time, as the loop below confirms.
  const brinvalk::backend::TableSort by_time{21, true}, by_time_desc{21, false};
  const auto up = b.page_indexes({"internal.all", "", by_time});
  const auto down = b.page_indexes({"internal.all", "", by_time_desc});
  ASSERT_EQ(up->size(), all->size());
  // Descending is the exact mirror of ascending, ties included: two pages of equal time at indexes
  // 7 and 9 come as 7, 9 one way and 9, 7 the other.
  EXPECT_TRUE(std::equal(up->begin(), up->end(), down->rbegin()));
  for (std::size_t k = 1; k < up->size(); ++k) {
    const auto a = demo::page_traits_for_index((*up)[k - 1]), c = demo::page_traits_for_index((*up)[k]);
    // Index breaks ties, so the order is total and strict and paging through it cannot repeat or
    // skip a row.
    ASSERT_TRUE(a.response_ms < c.response_ms || (a.response_ms == c.response_ms && a.index < c.index));
  }

  // Offset 2 with a limit of 3 covers view positions 2 to 4, while the total still counts every
  // match.
  const auto rows = b.page_rows({"internal.all", "", std::nullopt}, 2, 3);
  EXPECT_EQ(rows.total, all->size());
  ASSERT_EQ(rows.rows.size(), 3U);
  EXPECT_EQ(rows.rows[0].url, demo::page_url_for_index((*all)[2]));
  // An offset past the end gives an empty page, not an error.
  EXPECT_TRUE(b.page_rows({"internal.all", "", std::nullopt}, all->size() + 5, 10).rows.empty());
}

TEST(DemoBackend, QueryCacheKeepsTheSixNewest) {
  demo::DemoBackend b;
  const TableQuery first{"internal.html", "", std::nullopt};
  // Holding on to this pointer matters: while the old list is alive, a recomputed one cannot land
  // at the same address, so the pointer comparisons below mean what they say.
  const auto cached = b.page_indexes(first);
  EXPECT_EQ(b.page_indexes(first), cached);  // one computation
  std::shared_ptr<const std::vector<std::uint32_t>> newest;
  // Six further queries after the first make seven. The first is the oldest both by insertion and
  // by last use, so the check holds for either rule of eviction.
  for (const char* search : {"a", "b", "c", "d", "e", "f"}) newest = b.page_indexes({"internal.html", search, std::nullopt});
  EXPECT_EQ(b.page_indexes({"internal.html", "f", std::nullopt}), newest);
  EXPECT_NE(b.page_indexes(first), cached);  // the seventh query evicted it
}

TEST(DemoBackend, HistoryOperationsAndComparison) {
  demo::DemoBackend b;
  // The first argument is the baseline, with 4800 pages, and the second the current crawl, with
  // 4511.
  const auto once = b.compare_crawls("c-2026-11-06-1", "c-2026-10-02-1").value();
  EXPECT_EQ(once.baseline_urls, 4800U);
  EXPECT_EQ(once.current_urls, 4511U);
  // The figures of one SplitMix64 step over the two page counts.
  EXPECT_EQ((std::array<std::uint64_t, 7>{once.new_urls, once.removed_urls, once.titles_changed, once.content_changed,
                                          once.status_changed, once.issues_new, once.issues_fixed}),
            (std::array<std::uint64_t, 7>{2, 296, 114, 257, 63, 88, 35}));
  // Only summary figures exist in the demo: no address is listed as changed, even though titles
  // and content report changes.
  EXPECT_EQ(once.changed_urls, 0U);
  EXPECT_TRUE(once.rows.empty());
  EXPECT_EQ(b.compare_crawls("c-2026-11-06-1", "c-2026-10-02-1").value(), once);
  EXPECT_EQ(b.compare_crawls("c-2026-11-06-1", "c-2026-11-06-1").error(), "Pick two different crawls");
  // Lookup comes before the check for equal ids, so an unknown id given twice is reported as not
  // found.
  EXPECT_EQ(b.compare_crawls("x", "x").error(), "First crawl not found");
  EXPECT_EQ(b.compare_crawls("c-2026-11-06-1", "x").error(), "Second crawl not found");

  ASSERT_TRUE(b.open_stored_crawl("c-2026-11-04-2"));
  // Opening a stored crawl sets the revision to that crawl's own figure, and its stored state
  // becomes the current one: finished here, paused for the next.
  EXPECT_EQ(b.data_revision(), 21330U);
  EXPECT_EQ(b.crawl_state(), CrawlState::Finished);
  EXPECT_EQ(b.progress_snapshot().memory_bytes, 90'000'000U);
  ASSERT_TRUE(b.open_stored_crawl("c-2026-10-21-3"));
  EXPECT_EQ(b.crawl_state(), CrawlState::Paused);
  EXPECT_EQ(b.open_stored_crawl("nope").error(), "Crawl not found");
  ASSERT_TRUE(b.delete_crawl("c-2026-10-21-3"));
  // The deleted crawl was the open one; the revision still reads 3920 afterwards and does not drop
  // to 0.
  EXPECT_EQ(b.data_revision(), 3920U);
  EXPECT_EQ(b.delete_crawl("c-2026-10-21-3").error(), "Crawl not found");
  EXPECT_EQ(b.rename_crawl("nope", "x").error(), "Crawl not found");
  // A name is the id until renamed; any name is taken as it is, an empty one too.
  EXPECT_EQ(b.crawl_history()[1].name, "c-2026-11-04-2");
  ASSERT_TRUE(b.rename_crawl("c-2026-11-04-2", " Spring audit "));
  EXPECT_EQ(b.crawl_history()[1].name, " Spring audit ");
  EXPECT_EQ(b.crawl_history()[1].id, "c-2026-11-04-2");
  ASSERT_TRUE(b.rename_crawl("c-2026-11-04-2", ""));
  EXPECT_EQ(b.crawl_history()[1].name, "");
}

TEST(DemoBackend, StagedAnalysisOfAMillionPages) {
  demo::DemoBackend b;
  auto rx = b.take_event_receiver();
  b.demo_stage_analysis(1'000'000);
  // Takes a single event, which has to be the analysing state: the staged run starts with the
  // analysis and sends no running state first.
  const auto first = events_until(rx, [](const CrawlEvent&) { return true; });
  EXPECT_TRUE(is_state(first[0], CrawlState::Analysing));
  events_until(rx, [](const CrawlEvent& e) { return is_state(e, CrawlState::Finished); });
  EXPECT_EQ(b.crawl_state(), CrawlState::Finished);
  const auto counts = b.filter_counts();
  const TableQuery all{"internal.all", "", std::nullopt};
  const std::uint64_t n = b.page_count(all);
  EXPECT_EQ(n, counts.at("internal.all"));
  const auto view = b.page_indexes(all);
  // Reads the last ten rows, where a paging slip over a long list would show. The subtraction is
  // unsigned, so it needs at least ten matches.
  const auto rows = b.page_rows(all, n - 10, 10);
  ASSERT_EQ(rows.rows.size(), 10U);
  for (std::size_t k = 0; k < 10; ++k) EXPECT_EQ(rows.rows[k].url, demo::page_url_for_index((*view)[n - 10 + k]));
}

// The crawl screen counts the filters as soon as the revision moves: the
// staged crawl still ends finished, with the same counts.
TEST(DemoBackend, StagedAnalysisFinishesWhenCountedMeanwhile) {
  demo::DemoBackend b;
  auto rx = b.take_event_receiver();
  b.demo_stage_analysis(2000);
  // Counted straight after the call, without waiting for the analysis to end, so the count may
  // overlap with it.
  const auto meanwhile = b.filter_counts();
  events_until(rx, [](const CrawlEvent& e) { return is_state(e, CrawlState::Finished); });
  EXPECT_EQ(b.crawl_state(), CrawlState::Finished);
  EXPECT_EQ(b.filter_counts(), meanwhile);
  EXPECT_EQ(meanwhile.at("internal.all"), b.page_count({"internal.all", "", std::nullopt}));
}

TEST(DemoBackend, FindingsAndHealth) {
  demo::DemoBackend b;
  auto ranked = b.findings_overview();
  ASSERT_TRUE(ranked.priority);
  ASSERT_FALSE(ranked.rows.empty());
  // Neighbouring rows may have equal sums; the order only must not rise.
  for (std::size_t k = 1; k < ranked.rows.size(); ++k)
    EXPECT_GE(*ranked.rows[k - 1].priority_sum, *ranked.rows[k].priority_sum);
  // Without an active import there is no priority data, so the sums disappear and the order
  // changes to errors first.
  b.set_active_import(std::nullopt);
  const auto plain = b.findings_overview();
  EXPECT_FALSE(plain.priority);
  bool seen_other = false;
  for (const auto& row : plain.rows) {
    EXPECT_FALSE(row.priority_sum);
    // One pass is enough to check the grouping: once a row of another kind has been seen, no error
    // may follow.
    if (row.kind != brinvalk::analysis::FilterKind::Error) seen_other = true;
    else EXPECT_FALSE(seen_other) << "errors come first";
  }
  const auto health = b.health_summary().value();
  // The summary is based on the HTML pages, not on every address of the crawl.
  EXPECT_EQ(health.pages, b.filter_counts().at("internal.html"));
  EXPECT_LE(health.pages_with_errors, health.pages);
}

// The stand-in priority sum is count / 10 in full precision plus the first
// SplitMix64 output seeded with the count, modulo 2000.
TEST(DemoBackend, PrioritySumOfAFindingFollowsItsCount) {
  // Pins the generator itself. A finding with a count of 10 thus gets 10 / 10 + 1466 = 1467.
  EXPECT_EQ(demo::SplitMix64(10).next() % 2000, 1466U);
  demo::DemoBackend b;
  const auto ranked = b.findings_overview();
  ASSERT_TRUE(ranked.priority);
  bool uneven = false;
  for (const auto& row : ranked.rows) {
    ASSERT_TRUE(row.priority_sum) << row.id;
    const double expected = static_cast<double>(row.count) / 10.0 +
                            static_cast<double>(demo::SplitMix64(row.count).next() % 2000);
    EXPECT_DOUBLE_EQ(*row.priority_sum, expected) << row.id << " " << row.count;
    // A count that is a multiple of 10 gives the same sum with whole-number division. Only one
    // such as 25, which adds 2.5, shows that the fraction is kept.
    if (row.count % 10 != 0) uneven = true;
  }
  EXPECT_TRUE(uneven) << "no count that shows the fractional tenth";
}
