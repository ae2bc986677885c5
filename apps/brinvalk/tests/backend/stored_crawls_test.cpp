/*
 * Writes crawl files straight to a data directory, opens a backend on it and checks how stored
 * crawls are listed, opened, renamed, deleted, compared and reset. A crawl can be reached by
 * several parties at once: the backend's window, other callers of the same service, and a second
 * service or store handle that plays another program. Many tests therefore depend on who still
 * holds a file, and close the handle that made it, often by ending a block, before the backend
 * opens. Changes made behind the backend's back may show only later, so those tests poll with a
 * deadline.
 */
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "backend_fixture.hpp"
#include "brinvalk/service/crawl_files.hpp"
#include "brinvalk/service/crawl_runs.hpp"
#include "brinvalk/service/log_import.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "brinvalk/store/db.hpp"

namespace brinvalk::backend::testing {
namespace {

// Waits up to 30 s for the backend to let its crawl go; whether it did.
bool lets_go(ServiceBackend& backend) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (backend.current_crawl_id() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Asked once more after the loop, so the answer is the present state and not merely whether the
  // deadline passed.
  return !backend.current_crawl_id();
}

// Turns the answer of delete_crawl into a Result<bool>, so that a deletion has the same type as
// the other ways to end a crawl in these tests. The service and the path are taken by value
// because the coroutine's frame has to own them while it is suspended.
boost::asio::awaitable<service::Result<bool>> deleting(std::shared_ptr<service::Service> svc, fs::path path) {
  if (auto done = co_await service::crawls::delete_crawl(svc, path); !done) co_return tl::unexpected(done.error());
  co_return true;
}

// Modification time of a file in nanoseconds. Two stamps of one file differ when it was written in
// between, even within the same second as far as the file system records it.
struct FileStamp {
  std::int64_t mtime_ns;
  bool operator==(const FileStamp&) const = default;
};
FileStamp stamp(const fs::path& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  // Seconds and nanoseconds are joined in one number: 2 s and 5 ns give 2000000005. The LL factor
  // keeps the product in 64 bits.
  return {st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

// Finds a row by its crawl id, or gives null when there is none. The pointer leads into the given
// vector, so it must not be used after that vector is reassigned or destroyed.
const CrawlHistoryRow* row_named(const std::vector<CrawlHistoryRow>& rows, const std::string& id) {
  for (const auto& r : rows)
    if (r.id == id) return &r;
  return nullptr;
}

// Listing reports a settled state for crawls whose program went away, and does so without writing
// to their files. The files are made in an inner block, so that no writer is left on them when the
// backend lists them.
TEST(History, SettledStatesResumabilityAndNoFileTouched) {
  TempDir dir;
  {
    auto running = make_crawl_file(dir.path(), "left-running", pages_of("https://site.test/r", 3));
    ASSERT_TRUE(running.store->set_state(CrawlState::Running));
    // A URL left in the frontier is work still to do. The "done" crawl below has none and is not
    // resumable.
    ASSERT_TRUE(running.store->enqueue_frontier({{"https://site.test/next", 1}}));
    auto analysing = make_crawl_file(dir.path(), "left-analysing", pages_of("https://site.test/a", 2));
    ASSERT_TRUE(analysing.store->set_state(CrawlState::Analysing));
    auto capped_config = core::default_crawl_config();
    capped_config.max_urls = 500;
    // 500 pages reach the limit of 500, so the URL still waiting could not be crawled and there is
    // nothing to resume. The "short" crawl with 499 pages has room for one more and is resumable.
    auto capped = make_crawl_file(dir.path(), "capped", pages_of("https://site.test/c", 500), capped_config);
    ASSERT_TRUE(capped.store->enqueue_frontier({{"https://site.test/more", 1}}));
    auto short_of = make_crawl_file(dir.path(), "short", pages_of("https://site.test/s", 499), capped_config);
    ASSERT_TRUE(short_of.store->enqueue_frontier({{"https://site.test/more", 1}}));
    auto done = make_crawl_file(dir.path(), "done", pages_of("https://site.test/d", 2));
    auto idle = make_crawl_file(dir.path(), "idle", pages_of("https://site.test/i", 1));
    ASSERT_TRUE(idle.store->set_state(CrawlState::Idle));
    std::ofstream(dir.path() / "crawls" / "broken.brinvalk") << "not a crawl file";
  }
  // Stamps are taken after the writers are closed and before the backend opens. Keyed by file
  // name, the map also shows a file that was added or removed, not just one that was written.
  std::map<std::string, FileStamp> before;
  for (const auto& e : fs::directory_iterator(dir.path() / "crawls")) before[e.path().filename()] = stamp(e.path());

  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  auto rows = backend->crawl_history();
  ASSERT_EQ(rows.size(), 6u);  // the damaged file is left out
  EXPECT_FALSE(row_named(rows, "broken"));
  // With no program on the file, a stored Running is listed as Paused and a stored Analysing as
  // Failed, and both can be resumed. Finished and Idle are listed as stored.
  struct Case {
    const char* id;
    CrawlState state;
    bool resumable;
  } cases[] = {
      {"left-running", CrawlState::Paused, true}, {"left-analysing", CrawlState::Failed, true},
      {"capped", CrawlState::Finished, false},    {"short", CrawlState::Finished, true},
      {"done", CrawlState::Finished, false},      {"idle", CrawlState::Idle, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto* r = row_named(rows, c.id);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->state, c.state);
    EXPECT_EQ(r->resumable, c.resumable);
    EXPECT_FALSE(r->is_current);
    EXPECT_EQ(r->location, r->path);
    // The time of creation depends on when the test runs, so its shape is checked by length: 16
    // characters, a date and a time to the minute.
    EXPECT_EQ(r->created.size(), std::string("2026-11-06 09:12").size());
  }
  std::map<std::string, FileStamp> after;
  for (const auto& e : fs::directory_iterator(dir.path() / "crawls")) after[e.path().filename()] = stamp(e.path());
  EXPECT_EQ(before, after);  // no file touched, no -wal or -shm made
  EXPECT_TRUE(backend->take_pending_events().empty());
}

// The row names how each crawl was made, for a closed file and for the one
// open here alike.
TEST(History, RowsNameTheCrawlMode) {
  TempDir dir;
  auto list_config = core::default_crawl_config();
  list_config.mode = core::CrawlMode::List;
  make_crawl_file(dir.path(), "site", pages_of("https://site.test/s", 1));
  make_crawl_file(dir.path(), "list", pages_of("https://site.test/l", 1), list_config);
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  // Runs the same comparison before and after the list crawl is opened. Once it is open, its row
  // is looked up by the id the backend reports, so the check also shows that this id matches a
  // row.
  const auto check = [&](bool list_open) {
    auto rows = backend->crawl_history();
    const auto* site = row_named(rows, "site");
    const auto* list = row_named(rows, list_open ? backend->current_crawl_id().value_or("") : "list");
    ASSERT_TRUE(site && list);
    EXPECT_EQ(site->mode, CrawlModeTag::Spider);
    EXPECT_EQ(list->mode, CrawlModeTag::List);
    EXPECT_EQ(list->is_current, list_open);
  };
  check(false);
  ASSERT_TRUE(backend->open_stored_crawl((dir.path() / "crawls" / "list.brinvalk").string()));
  check(true);
}

// Another caller (an MCP agent) writes into the finished crawl the window
// shows: the revision the crawl screen polls moves, so its tables reload.
TEST(History, WritesByAnotherCallerMoveTheDataRevision) {
  TempDir dir;
  fs::path path;
  {
    path = make_crawl_file(dir.path(), "site", pages_of("https://site.test/p", 3)).path;
  }
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  ASSERT_TRUE(backend->open_stored_crawl(path.string()));
  // The same open crawl the window uses, reached through the service as another caller in this
  // process would reach it.
  auto crawl = service::crawls::get_open_crawl(*backend->service(), "site");
  ASSERT_TRUE(crawl);
  // Each answers its error text, empty when it wrote.
  using Write = std::function<std::string()>;
  const std::pair<const char*, Write> writes[] = {
      // As the command line does, through a handle of its own (first: the
      // writes below make the window's handle the file's writer); the second
      // time after two reads at once in the window, which give its readers
      // back in another order.
      {"another handle", [&] {
         // This handle closes when the function returns, so the next write starts without it.
         auto other = store::CrawlStore::open(path.string());
         if (!other) return other.error().message;
         auto done = (*other)->accept_finding("missing_title", std::nullopt, "");
         return done ? std::string() : done.error().message;
       }},
      {"another handle after two reads at once", [&] {
         {
           auto first = (*crawl)->store->take_reader();
           auto second = (*crawl)->store->take_reader();
           if (!first || !second) return std::string("no reader");
           // Assigning an error destroys the first reader now, ahead of the second. Left to the
           // end of the block they would go in the opposite order, since locals are destroyed last
           // to first.
           first = core::unexpected(core::CoreError::storage("given back"));
         }
         auto other = store::CrawlStore::open(path.string());
         if (!other) return other.error().message;
         // Takes back what the write before it accepted, so there is an entry to remove. The last
         // two writes form such a pair again, through the window's own handle.
         auto done = (*other)->remove_accepted("missing_title", std::nullopt);
         return done ? std::string() : done.error().message;
       }},
      {"clear logs", [&] {
         auto done = service::logs::clear_log_import(**crawl);
         return done ? std::string() : done.error().message;
       }},
      {"accept", [&] {
         auto done = (*crawl)->store->accept_finding("missing_title", std::nullopt, "");
         return done ? std::string() : done.error().message;
       }},
      {"unaccept", [&] {
         auto done = (*crawl)->store->remove_accepted("missing_title", std::nullopt);
         return done ? std::string() : done.error().message;
       }},
  };
  for (const auto& [what, write] : writes) {
    SCOPED_TRACE(what);
    // Read anew in each round, since the write before has already moved it. A different value is
    // enough; the test does not ask for a larger one.
    const auto before = backend->data_revision();
    ASSERT_EQ(write(), "");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The write may have returned before the backend notices it, so the revision is polled for up
    // to 30 s.
    while (backend->data_revision() == before && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(backend->data_revision(), before);
  }
  // Five writes later the page count is still 3: the revision moved without any page being added.
  EXPECT_EQ(backend->progress_snapshot().crawled, 3u);
}

// Another program on this data directory crawls the file right now (it holds
// the writer lock): its run goes on there, so the row offers no resume.
TEST(History, ACrawlRunningInAnotherProgramIsNotResumable) {
  TempDir dir;
  auto elsewhere = make_crawl_file(dir.path(), "elsewhere", pages_of("https://site.test/e", 2));
  // With a URL waiting, the crawl would have work to resume. The writer lock is thus what makes
  // the row not resumable.
  ASSERT_TRUE(elsewhere.store->enqueue_frontier({{"https://site.test/next", 1}}));
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  for (auto state : {CrawlState::Running, CrawlState::Paused, CrawlState::Analysing}) {
    SCOPED_TRACE(static_cast<int>(state));
    // The states are listed as stored, because the writer is still there. Without one, Running
    // would be listed as Paused and Analysing as Failed.
    ASSERT_TRUE(elsewhere.store->set_state(state));
    auto rows = backend->crawl_history();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, state);
    EXPECT_FALSE(rows[0].resumable);
  }
}

// Follows one crawl through open, rename and delete in the window. Its id and its row have to stay
// in step at every stage, and after the delete the backend is back to idle with no crawl.
TEST(History, OpenMarksTheCurrentRowAndDeleteForgetsIt) {
  TempDir dir;
  fs::path path;
  {
    path = make_crawl_file(dir.path(), "site", pages_of("https://site.test/p", 3)).path;
  }
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  ASSERT_TRUE(backend->open_stored_crawl(path.string()));
  EXPECT_EQ(backend->current_crawl_id(), "site");
  EXPECT_EQ(backend->crawl_state(), CrawlState::Finished);
  EXPECT_EQ(backend->data_revision(), 3u);
  ASSERT_TRUE(backend->current_crawl_config());
  auto rows = backend->crawl_history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].is_current);
  EXPECT_EQ(rows[0].pages, 3u);

  // The space, the colon and the space after it become one "-" each, which gives the double dash
  // in "My-site--new". The "!" at the end leaves nothing behind.
  auto renamed_ok = backend->rename_crawl(path.string(), "My site: new!");
  ASSERT_TRUE(renamed_ok) << renamed_ok.error();
  EXPECT_EQ(backend->current_crawl_id(), "My-site--new");
  auto renamed = backend->crawl_history();
  ASSERT_EQ(renamed.size(), 1u);
  EXPECT_TRUE(renamed[0].is_current);
  EXPECT_EQ(fs::path(renamed[0].path).filename(), "My-site--new.brinvalk");

  // The path has to come from the new listing, since the rename moved the file away from the old
  // one.
  ASSERT_TRUE(backend->delete_crawl(renamed[0].path));
  EXPECT_FALSE(backend->current_crawl_id());
  EXPECT_EQ(backend->crawl_state(), CrawlState::Idle);
  EXPECT_TRUE(backend->crawl_history().empty());
  EXPECT_FALSE(backend->open_stored_crawl((dir.path() / "crawls" / "gone.brinvalk").string()));
}

// The user opens another crawl while the deletion or renaming of the shown
// one waits for the service to let go of it: the crawl opened last stays.
TEST(History, ACrawlOpenedWhileTheShownOneIsDeletedOrRenamedStaysOpen) {
  TempDir dir;
  auto other = make_crawl_file(dir.path(), "other", pages_of("https://other.test/p", 2)).path;
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  using Change = std::function<Done(const std::string&)>;
  const std::pair<const char*, Change> changes[] = {
      {"delete", [&](const std::string& p) { return backend->delete_crawl(p); }},
      {"rename", [&](const std::string& p) { return backend->rename_crawl(p, "renamed"); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    auto shown = make_crawl_file(dir.path(), "shown", pages_of("https://site.test/p", 3)).path;
    ASSERT_TRUE(backend->open_stored_crawl(shown.string()));
    ASSERT_EQ(backend->current_crawl_id(), "shown");
    // Holding the crawl keeps the service's close waiting until it is let go.
    auto held = service::crawls::get_open_crawl(*backend->service(), "shown");
    ASSERT_TRUE(held);
    Done changed;
    std::thread worker([&] { changed = change(shown.string()); });
    // Waits until the service no longer lists the crawl as open. The change has then begun but
    // cannot end while this test holds the crawl, and that is the moment at which the other crawl
    // is opened.
    while (service::crawls::get_open_crawl(*backend->service(), "shown"))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto opened = backend->open_stored_crawl(other.string());
    // Has to come before the join: the worker waits for this hold to end, so joining first would
    // block both for good.
    held->reset();
    worker.join();
    // Results are checked after the join. An assertion that returned earlier would destroy a
    // thread that can still be joined, which ends the program, and "changed" may be read only once
    // the worker has stopped writing it.
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_EQ(backend->current_crawl_id(), "other");
    EXPECT_EQ(backend->crawl_state(), CrawlState::Finished);
    // 2 is the page count of "other"; the shown crawl has 3, so a mix-up of the two would be seen.
    EXPECT_EQ(backend->data_revision(), 2u);
    auto rows = backend->crawl_history();
    for (const auto& r : rows) EXPECT_EQ(r.is_current, r.id == "other") << r.id;
    std::error_code ec;
    fs::remove(dir.path() / "crawls" / "renamed.brinvalk", ec);
  }
}

// A data directory named in bytes that are not UTF-8: each row names its
// file byte for byte, so it opens, renames and deletes that file.
TEST(History, RowsOfADataDirectoryThatIsNotUtf8OpenTheirFiles) {
  TempDir dir;
  // The byte 0xFE never occurs in UTF-8. Replacing or dropping it anywhere on the way through the
  // rows would give a path that names no file.
  const auto odd = dir.path() / "d\xfe";
  make_crawl_file(odd, "site", pages_of("https://site.test/p", 3));
  auto backend = open_backend(odd);
  ASSERT_TRUE(backend);
  auto rows = backend->crawl_history();
  ASSERT_EQ(rows.size(), 1u);
  auto opened = backend->open_stored_crawl(rows[0].path);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(backend->current_crawl_id(), "site");
  auto renamed = backend->rename_crawl(rows[0].path, "moved");
  ASSERT_TRUE(renamed) << renamed.error();
  // Listed again because the path in the old row is gone after the rename.
  rows = backend->crawl_history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].is_current);
  auto deleted = backend->delete_crawl(rows[0].path);
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_FALSE(fs::exists(odd / "crawls" / "moved.brinvalk"));
  EXPECT_TRUE(backend->crawl_history().empty());
}

// An MCP agent or a schedule of this process closes or deletes the crawl the
// window shows: the backend lets it go, and its reads queue no notices.
TEST(History, ACrawlClosedOrDeletedByAnotherCallerIsLetGo) {
  TempDir dir;
  fs::path path;
  {
    path = make_crawl_file(dir.path(), "site", pages_of("https://site.test/p", 3)).path;
  }
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  auto let_go = [&] { return lets_go(*backend); };
  using Closing = std::function<service::Result<bool>()>;
  // The order matters: closing leaves the file in place for the second round to open, while
  // deleting removes it and so comes last.
  const std::pair<const char*, Closing> closings[] = {
      {"close", [&]() -> service::Result<bool> {
         auto closed = backend->call(service::crawls::close_crawl(backend->service(), "site"));
         if (!closed) return tl::unexpected(closed.error());
         return true;
       }},
      {"delete", [&]() -> service::Result<bool> {
         return backend->call(deleting(backend->service(), path));
       }},
  };
  for (const auto& [what, closing] : closings) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(backend->open_stored_crawl(path.string()));
    ASSERT_EQ(backend->current_crawl_id(), "site");
    (void)backend->take_pending_events();
    // The notices were emptied just before, so whatever is queued at the end of the round comes
    // from the closing or from the reads after it.
    auto done = closing();
    ASSERT_TRUE(done) << done.error().message;
    ASSERT_TRUE(let_go());
    EXPECT_EQ(backend->crawl_state(), CrawlState::Idle);
    EXPECT_EQ(backend->data_revision(), 0u);
    // With no crawl open the reads still answer, here with no rows, and the revision stands at 0.
    EXPECT_TRUE(backend->page_rows({"internal.all", "", std::nullopt}, 0, 10).rows.empty());
    (void)backend->filter_counts();
    EXPECT_TRUE(backend->take_pending_events().empty());
  }
  EXPECT_TRUE(backend->crawl_history().empty());
}

// Another program on the data directory deletes or renames the crawl the
// window shows: the window lets it go, and History lists what is on disk.
TEST(History, ACrawlDeletedOrRenamedByAnotherProgramIsLetGo) {
  TempDir dir;
  fs::path path;
  {
    path = make_crawl_file(dir.path(), "site", pages_of("https://site.test/p", 3)).path;
  }
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  service::ServiceOptions options;
  options.data_dir = dir.path();
  // A second service on the same data directory plays the other program. The backend's own service
  // takes no part in what this one does to the file.
  auto other = service::open_service(std::move(options), std::make_shared<service::SystemClock>());
  ASSERT_TRUE(other) << other.error().display();
  auto let_go = [&] { return lets_go(*backend); };

  ASSERT_TRUE(backend->open_stored_crawl(path.string()));
  // The backend only runs the coroutine here; the rename itself belongs to the other service. The
  // window is not expected to follow the file to its new name but to let the crawl go.
  auto renamed = backend->call(service::crawls::rename_crawl(*other, path, "moved"));
  ASSERT_TRUE(renamed) << renamed.error().message;
  ASSERT_TRUE(let_go());
  EXPECT_EQ(backend->crawl_state(), CrawlState::Idle);
  auto rows = backend->crawl_history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, "moved");
  EXPECT_FALSE(rows[0].is_current);

  // Opened anew under its new path, so that the deletion too meets a crawl the window shows.
  ASSERT_TRUE(backend->open_stored_crawl(rows[0].path));
  ASSERT_EQ(backend->current_crawl_id(), "moved");
  auto deleted = backend->call(deleting(*other, fs::path(rows[0].path)));
  ASSERT_TRUE(deleted) << deleted.error().message;
  ASSERT_TRUE(let_go());
  EXPECT_TRUE(backend->crawl_history().empty());
  EXPECT_TRUE(backend->take_pending_events().empty());
}

// The recent crawls hold the file once, by its canonical path, however it was reached.
TEST(History, OpeningRecordsTheCanonicalPathOnce) {
  TempDir dir;
  fs::path path;
  {
    path = make_crawl_file(dir.path(), "site", pages_of("https://site.test/p", 2)).path;
  }
  const auto link = dir.path() / "link.brinvalk";
  fs::create_symlink(path, link);
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  // Opened by link, by path and by link again: a list that compared the paths as given would hold
  // two entries. The id comes from the target, "site", not from the name of the link.
  ASSERT_TRUE(backend->open_stored_crawl(link.string()));
  ASSERT_TRUE(backend->open_stored_crawl(path.string()));
  ASSERT_TRUE(backend->open_stored_crawl(link.string()));
  EXPECT_EQ(backend->current_crawl_id(), "site");
  // The expected path is made canonical as well, since the temporary directory may itself lie
  // behind a symbolic link.
  EXPECT_EQ(service::settings::snapshot(*backend->service()).recent_crawls,
            std::vector<fs::path>{fs::canonical(path)});
}

// Browsing crawl after crawl keeps one of them open in the service, with its
// store and connections, not every crawl shown since the program started;
// a crawl another caller opened first is left open.
TEST(History, CrawlsTheWindowNoLongerShowsAreClosed) {
  TempDir dir;
  std::vector<fs::path> paths;
  for (const char* name : {"a", "b", "c", "d", "shared"})
    paths.push_back(make_crawl_file(dir.path(), name, pages_of(std::string("https://site.test/") + name, 3)).path);
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  auto open_ids = [&] { return service::crawls::list_open_crawls(*backend->service()); };
  using Ids = std::vector<std::string>;
  // Opened through the service and not by the window, which is why the window must leave it open
  // later on.
  ASSERT_TRUE(backend->call(service::crawls::open_crawl(backend->service(), paths[4])));
  // Several rounds, so that crawls closed before are opened again. In turn i = 2 the window shows
  // "c", and "b" from the turn before must be gone.
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(backend->open_stored_crawl(paths[i].string()));
      EXPECT_EQ(open_ids(), (Ids{std::string(1, char('a' + i)), "shared"}));
    }
  // Showing the shared crawl closes "d" and opens nothing new. When the window moves on to "a",
  // the shared one has to stay, since it was open before the window came to it.
  ASSERT_TRUE(backend->open_stored_crawl(paths[4].string()));
  EXPECT_EQ(open_ids(), Ids{"shared"});
  ASSERT_TRUE(backend->open_stored_crawl(paths[0].string()));
  EXPECT_EQ(open_ids(), (Ids{"a", "shared"}));

  // A comparison lets go of what it opened, not of the crawl shown.
  ASSERT_TRUE(backend->compare_crawls(paths[1].string(), paths[2].string()));
  // Here one side is the crawl being shown. It was open already and stays so, while the other side
  // is closed after the comparison.
  ASSERT_TRUE(backend->compare_crawls(paths[0].string(), paths[3].string()));
  EXPECT_EQ(open_ids(), (Ids{"a", "shared"}));

  // A renamed crawl is let go under its new id.
  ASSERT_TRUE(backend->rename_crawl(paths[0].string(), "renamed"));
  ASSERT_TRUE(backend->open_stored_crawl(paths[1].string()));
  EXPECT_EQ(open_ids(), (Ids{"b", "shared"}));

  backend->close_crawl();
  EXPECT_EQ(open_ids(), Ids{"shared"});
}

// The crawls share 350 URLs, with new titles in the newer one. The older has 150 URLs that are
// gone later and the newer 150 of its own, so both hold 500.
TEST(Compare, OlderCrawlIsTheBaselineAndRowsAreCapped) {
  TempDir dir;
  fs::path older, newer;
  {
    older = make_crawl_file(dir.path(), "older", pages_of("https://site.test/u", 500)).path;
    auto current = pages_of("https://site.test/u", 350);
    // Changed before the pages are stored, so that the shared URLs differ in their titles between
    // the two files.
    for (auto& p : current) p.data->titles = {"Changed " + p.url};
    auto extra = pages_of("https://site.test/new", 150);
    current.insert(current.end(), extra.begin(), extra.end());
    newer = make_crawl_file(dir.path(), "newer", current).path;
  }
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  auto same = backend->compare_crawls(older.string(), older.string());
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error(), "Pick two different crawls");

  auto forward = backend->compare_crawls(older.string(), newer.string());
  ASSERT_TRUE(forward) << forward.error();
  auto backward = backend->compare_crawls(newer.string(), older.string());
  ASSERT_TRUE(backward) << backward.error();
  // The same figures either way round; the answer says which one it turned.
  EXPECT_FALSE(forward->swapped);
  EXPECT_TRUE(backward->swapped);
  // Set equal on purpose, so that the comparison of the whole answers covers everything except the
  // direction asked for.
  backward->swapped = false;
  EXPECT_EQ(*forward, *backward);
  EXPECT_EQ(forward->new_urls, 150u);
  EXPECT_EQ(forward->removed_urls, 150u);
  EXPECT_EQ(forward->titles_changed, 350u);
  EXPECT_EQ(forward->baseline_urls, 500u);
  EXPECT_EQ(forward->current_urls, 500u);
  // 150 new, 150 removed and 350 with another title make 650.
  EXPECT_EQ(forward->changed_urls, 650u);
  // The 650 changes are cut to 500 rows. New and removed URLs get 100 each, which leaves 300 for
  // the others, while the totals above still count everything.
  ASSERT_EQ(forward->rows.size(), 500u);
  EXPECT_EQ(std::count_if(forward->rows.begin(), forward->rows.end(), [](auto& r) { return r.change == "New"; }), 100);
  EXPECT_EQ(std::count_if(forward->rows.begin(), forward->rows.end(), [](auto& r) { return r.change == "Removed"; }), 100);
  EXPECT_EQ(forward->rows.front().change, "title_changed");

  ASSERT_TRUE(backend->set_compare_pair(older.string(), newer.string()));
  // Taking the pair also clears it, so a second take finds nothing.
  EXPECT_EQ(backend->take_compare_pair(), std::pair(older.string(), newer.string()));
  EXPECT_FALSE(backend->take_compare_pair());
}

// The finding tiles count issues, not the plain lists (2xx, "index") that
// every added page joins.
TEST(Compare, FindingTilesCountIssuesOnly) {
  TempDir dir;
  fs::path older, newer;
  // Makes n issues of one kind for the URLs prefix0 to prefix(n-1). Two calls with the same prefix
  // overlap in their first URLs, which is what makes an issue count as kept, new or fixed.
  auto issues = [](const std::string& id, const std::string& prefix, int n) {
    std::vector<core::Issue> out;
    for (int i = 0; i < n; ++i) out.push_back({id, prefix + std::to_string(i), std::nullopt});
    return out;
  };
  {
    auto a = make_crawl_file(dir.path(), "older", pages_of("https://site.test/u", 6));
    ASSERT_TRUE(a.store->queue_issues(issues("response_codes.success_2xx", "https://site.test/u", 2)));
    ASSERT_TRUE(a.store->queue_issues(issues("canonicals.missing", "https://site.test/u", 1)));
    ASSERT_TRUE(a.store->queue_issues(issues("page_titles.missing", "https://site.test/u", 4)));
    // The issues are queued first; the flush has them written before the store is closed.
    ASSERT_TRUE(a.store->flush());
    older = a.path;
    auto b = make_crawl_file(dir.path(), "newer", pages_of("https://site.test/u", 6));
    ASSERT_TRUE(b.store->queue_issues(issues("response_codes.success_2xx", "https://site.test/u", 6)));
    ASSERT_TRUE(b.store->queue_issues(issues("canonicals.missing", "https://site.test/u", 3)));
    ASSERT_TRUE(b.store->queue_issues(issues("page_titles.missing", "https://site.test/u", 1)));
    ASSERT_TRUE(b.store->flush());
    newer = b.path;
  }
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  auto view = backend->compare_crawls(older.string(), newer.string());
  ASSERT_TRUE(view) << view.error();
  // Missing canonicals go from 1 to 3, so 2 are new. The success list grows from 2 to 6 and would
  // make it 6 if it were counted.
  EXPECT_EQ(view->issues_new, 2u);
  // Missing titles go from 4 to 1, so 3 are fixed.
  EXPECT_EQ(view->issues_fixed, 3u);
}

// A reset deletes every stored crawl, or none: one still written by another
// program, or still running here, is told before any file goes.
TEST(Reset, ACrawlInUseStopsItBeforeAnyCrawlIsDeleted) {
  TempDir dir;
  auto held = make_crawl_file(dir.path(), "held", pages_of("https://site.test/h", 2));  // keeps the file for writing
  auto other = make_crawl_file(dir.path(), "other", pages_of("https://site.test/o", 2));
  // Lets go of the writer, so that the connection below can open the file for writing.
  other.store.reset();
  {
    // Newer than the held one: listed, and so deleted, first.
    auto conn = store::open_connection(other.path.string(), store::ConnectionRole::Writer);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->exec("UPDATE meta SET value='2099-01-01T00:00:00Z' WHERE key='created_at'"));
  }
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  // A saved profile shows at the end whether the refused resets left the settings alone too.
  ASSERT_TRUE(backend->save_profile("kept", core::default_crawl_config()));
  // "other" could be deleted and comes first in the list. A reset that deleted as it went would
  // have lost it before reaching the held crawl.
  auto refused = backend->reset_settings();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find(held.path.string() + " is open for writing elsewhere"), std::string::npos)
      << refused.error();
  EXPECT_TRUE(fs::exists(other.path));
  EXPECT_TRUE(fs::exists(held.path));

  // A crawl running in this program is refused the same way, listed after two that could go.
  held.store.reset();
  {
    auto conn = store::open_connection(held.path.string(), store::ConnectionRole::Writer);
    ASSERT_TRUE(conn);
    // One year below the date of "other" and far above that of the crawl started next, so the
    // running one comes last.
    ASSERT_TRUE(conn->exec("UPDATE meta SET value='2098-01-01T00:00:00Z' WHERE key='created_at'"));
  }
  testkit::HttpServer server;
  server.routes({{"/", [] {
                    auto r = testkit::Response::html("<p>slow home</p>");
                    // The home page takes 3 s to answer, which keeps the crawl running while the
                    // reset is tried.
                    r.delay = std::chrono::milliseconds(3000);
                    return r;
                  }()}});
  auto config = site_config(server);
  // Started through the service under the name "running", not through the backend's own
  // start_crawl. The reset has to find crawls that the window did not start.
  auto started = service::crawls::start_crawl(backend->service(), config, std::string("running"), std::nullopt);
  auto id = backend->call(std::move(started));
  ASSERT_TRUE(id) << id.error().message;
  refused = backend->reset_settings();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("crawl '" + *id + "' is running; stop it first"), std::string::npos) << refused.error();
  EXPECT_TRUE(fs::exists(other.path));
  EXPECT_TRUE(fs::exists(held.path));
  const auto profiles = backend->list_profiles();
  EXPECT_NE(std::find(profiles.begin(), profiles.end(), "kept"), profiles.end());
  // The server was declared after the backend and is destroyed before it, so the backend is shut
  // down here while the server still exists.
  backend->shutdown();
}

}  // namespace
}  // namespace brinvalk::backend::testing
