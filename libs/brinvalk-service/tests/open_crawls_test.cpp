#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <fstream>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/service/crawl_files.hpp"
#include "brinvalk/service/crawl_list.hpp"
#include "brinvalk/service/crawl_names.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "brinvalk/store/db.hpp"
#include "brinvalk/store/sqlite/connection.hpp"
#include "support.hpp"

namespace brinvalk::service::crawls {
namespace {

using service::testing::TempDir;
namespace fs = std::filesystem;

std::shared_ptr<store::CrawlStore> new_store(const fs::path& path) {
  fs::create_directories(path.parent_path());
  auto config = core::default_crawl_config();
  config.start_urls = {"https://site.test/"};
  auto s = store::CrawlStore::create(path.string(), config);
  EXPECT_TRUE(s) << (s ? "" : s.error().display());
  return s ? *s : nullptr;
}

// Another process that takes hold of something (`take`: true once it holds
// it) and keeps it until released, then runs `let_go` and exits.
class HeldElsewhere {
 public:
  explicit HeldElsewhere(const std::function<bool()>& take, const std::function<void()>& let_go = {}) {
    if (::pipe(ready_) != 0 || ::pipe(release_) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      char byte = 0;
      (void)!::write(ready_[1], take() ? "1" : "0", 1);
      (void)!::read(release_[0], &byte, 1);
      if (let_go) let_go();
      ::_exit(0);
    }
    char byte = 0;
    held_ = child_ > 0 && ::read(ready_[0], &byte, 1) == 1 && byte == '1';
  }
  ~HeldElsewhere() { release(); }
  HeldElsewhere(const HeldElsewhere&) = delete;
  HeldElsewhere& operator=(const HeldElsewhere&) = delete;
  bool held() const { return held_; }
  // Lets go and waits for the process to end.
  void release() {
    if (child_ > 0) {
      (void)!::write(release_[1], "x", 1);
      ::waitpid(child_, nullptr, 0);
      child_ = -1;
    }
    for (int* fd : {&ready_[0], &ready_[1], &release_[0], &release_[1]})
      if (*fd >= 0) ::close(std::exchange(*fd, -1));
  }

 private:
  int ready_[2] = {-1, -1}, release_[2] = {-1, -1};
  pid_t child_ = -1;
  bool held_ = false;
};

// Column 0 of the first row of `sql` in the SQLite file at `path`, opened
// read-only; what went wrong instead when that fails.
std::string first_text(const std::string& path, const std::string& sql) {
  auto db = store::sqlite::Connection::open(path, SQLITE_OPEN_READONLY);
  if (!db) return "cannot open: " + db.error().message;
  auto value = db->query_value<std::string>(sql);
  if (!value) return "cannot query: " + value.error().message;
  return value->value_or("no row");
}

class OpenCrawls : public ::testing::Test {
 protected:
  TempDir tmp;
  std::shared_ptr<Service> svc = service::testing::open_test_service(tmp / "data");
  core::async::Runtime rt{{.worker_threads = 2, .blocking_threads = 2}};

  template <class T>
  T run(boost::asio::awaitable<T> work) {
    auto out = rt.block_on(std::move(work));
    EXPECT_TRUE(out);
    return std::move(*out);
  }
};

TEST_F(OpenCrawls, IdsComeFromStemsAndStayUnique) {
  std::vector<std::string> ids;
  for (const char* dir : {"one", "two", "three"}) {
    auto path = tmp / dir / "site-a.brinvalk";
    auto h = register_open_crawl(*svc, path, new_store(path));
    ASSERT_TRUE(h);
    ids.push_back((*h)->id);
    EXPECT_EQ((*h)->plugin_db_path, path.string() + "-plugins.db");
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"site-a", "site-a-2", "site-a-3"}));

  auto odd = tmp / "one" / "\xff\xfe.brinvalk";
  auto h = register_open_crawl(*svc, odd, new_store(odd));
  ASSERT_TRUE(h);
  EXPECT_EQ((*h)->id, "crawl");

  EXPECT_EQ(list_open_crawls(*svc), (std::vector<std::string>{"crawl", "site-a", "site-a-2", "site-a-3"}));
  auto missing = get_open_crawl(*svc, "SITE-A");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ServiceErrorKind::NotFound);
  EXPECT_EQ(missing.error().message, "crawl 'SITE-A' is not open (use open_crawl with its path)");
}

TEST_F(OpenCrawls, OpeningTwiceGivesTheSameCrawlAndRecordsItOnce) {
  auto path = tmp / "files" / "shop.brinvalk";
  new_store(path).reset();
  auto rx = subscribe_events(*svc);
  auto id = run(open_crawl(svc, path));
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, "shop");
  auto again = run(open_crawl(svc, tmp / "files" / ".." / "files" / "shop.brinvalk"));
  EXPECT_EQ(again, id);
  auto ev = rx.try_recv();
  ASSERT_TRUE(ev);
  EXPECT_EQ(std::get<event::CrawlOpened>(*ev).crawl_id, "shop");
  EXPECT_FALSE(rx.try_recv());
  EXPECT_EQ(settings::snapshot(*svc).recent_crawls, (std::vector<fs::path>{fs::canonical(path)}));

  auto none = run(open_crawl(svc, tmp / "nope.brinvalk"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, ServiceErrorKind::NotFound);
  EXPECT_EQ(none.error().message, (tmp / "nope.brinvalk").string() + " does not exist");
  auto folder = run(open_crawl(svc, tmp / "files"));
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, ServiceErrorKind::InvalidInput);
  EXPECT_EQ(folder.error().message,
            (tmp / "files").string() + " is a folder, not a crawl file: pass the path of a .brinvalk file");
  // A NUL would cut the name short, here to the file already open.
  auto cut = run(open_crawl(svc, fs::path(path.string() + std::string("\0.x", 3))));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, ServiceErrorKind::Io);
  EXPECT_EQ(cut.error().message, "file name contained an unexpected NUL byte");
}

TEST_F(OpenCrawls, AHardLinkOrSymlinkOpensTheCrawlAlreadyOpen) {
  auto path = tmp / "files" / "shop.brinvalk";
  new_store(path).reset();
  auto id = run(open_crawl(svc, path));
  ASSERT_TRUE(id);
  fs::create_hard_link(path, tmp / "hard.brinvalk");
  fs::create_symlink(path, tmp / "soft.brinvalk");
  EXPECT_EQ(run(open_crawl(svc, tmp / "hard.brinvalk")), id);
  EXPECT_EQ(run(open_crawl(svc, tmp / "soft.brinvalk")), id);
  EXPECT_EQ(list_open_crawls(*svc), std::vector<std::string>{*id});
  // No second connection left its log files under the other name.
  EXPECT_FALSE(fs::exists(tmp / "hard.brinvalk-wal"));
  EXPECT_FALSE(fs::exists(tmp / "hard.brinvalk-plugins.db"));
}

TEST_F(OpenCrawls, CloseWaitsForHoldersAndGivesUp) {
  auto path = tmp / "files" / "shop.brinvalk";
  new_store(path).reset();
  auto id = *run(open_crawl(svc, path));
  auto held = *get_open_crawl(*svc, id);
  auto busy = run(close_crawl(svc, id, CloseWait{3, std::chrono::milliseconds(1)}));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().message, "crawl 'shop' is still in use");
  EXPECT_TRUE(get_open_crawl(*svc, id));

  held->starting = true;
  auto running = run(close_crawl(svc, id));
  ASSERT_FALSE(running);
  EXPECT_EQ(running.error().message, "crawl 'shop' is running; stop it first");
  held->starting = false;
  held.reset();

  auto rx = subscribe_events(*svc);
  auto closed = run(close_crawl(svc, id));
  ASSERT_TRUE(closed);
  EXPECT_EQ(*closed, fs::canonical(path));
  EXPECT_FALSE(get_open_crawl(*svc, id));
  EXPECT_EQ(std::get<event::CrawlClosed>(*rx.try_recv()).crawl_id, "shop");
  // The id is free again.
  EXPECT_EQ(run(open_crawl(svc, path)), id);
}

// While a close waits for a holder, its id stays taken: another crawl of the
// same stem opened meanwhile gets an id of its own, so the close's answer
// (its CrawlClosed, or a refusal that puts the crawl back) is about the crawl
// it was asked for.
TEST_F(OpenCrawls, AnIdStaysTakenWhileItsCloseWaits) {
  auto first = tmp / "one" / "shop.brinvalk";
  auto second = tmp / "two" / "shop.brinvalk";
  new_store(first).reset();
  new_store(second).reset();
  auto id = *run(open_crawl(svc, first));
  ASSERT_EQ(id, "shop");
  auto held = *get_open_crawl(*svc, id);
  auto rx = subscribe_events(*svc);
  auto closing = rt.spawn(close_crawl(svc, id, CloseWait{100000, std::chrono::milliseconds(1)}));
  for (int i = 0; i < 5000 && get_open_crawl(*svc, id); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_FALSE(get_open_crawl(*svc, id));

  EXPECT_EQ(run(open_crawl(svc, second)), "shop-2");
  held.reset();
  auto closed = closing.blocking_join();
  ASSERT_TRUE(closed && *closed);
  EXPECT_EQ(**closed, fs::canonical(first));
  EXPECT_FALSE(get_open_crawl(*svc, id));
  EXPECT_EQ((*get_open_crawl(*svc, "shop-2"))->path, fs::canonical(second));
  std::vector<ServiceEvent> events;
  while (auto ev = rx.try_recv()) events.push_back(std::move(*ev));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<event::CrawlOpened>(events[0]).crawl_id, "shop-2");
  EXPECT_EQ(std::get<event::CrawlClosed>(events[1]).crawl_id, "shop");
}

}  // namespace
}  // namespace brinvalk::service::crawls

namespace brinvalk::service::crawls {
namespace {

// Deleting or renaming a crawl that is open closes it first, and succeeds.
TEST_F(OpenCrawls, DeleteAndRenameCloseAnOpenCrawl) {
  auto path = svc->data_dir() / "crawls" / "site.brinvalk";
  ASSERT_TRUE(new_store(path));  // written and closed again
  auto id = run(open_crawl(svc, path));
  ASSERT_TRUE(id);
  auto renamed = run(rename_crawl(svc, path, "other name"));
  ASSERT_TRUE(renamed) << renamed.error().message;
  EXPECT_EQ(renamed->filename(), "other-name.brinvalk");
  // It is open again, at its new path only.
  const auto open_ids = list_open_crawls(*svc);
  ASSERT_EQ(open_ids.size(), 1u);
  EXPECT_EQ((*get_open_crawl(*svc, open_ids[0]))->path, fs::canonical(*renamed));
  auto reopened = run(open_crawl(svc, *renamed));
  ASSERT_TRUE(reopened);
  EXPECT_EQ(*reopened, open_ids[0]);
  auto deleted = run(delete_crawl(svc, *renamed));
  ASSERT_TRUE(deleted) << deleted.error().message;
  EXPECT_FALSE(fs::exists(*renamed));
  EXPECT_FALSE(get_open_crawl(*svc, *reopened));
}

}  // namespace
}  // namespace brinvalk::service::crawls

namespace brinvalk::service::crawls {
namespace {

// A crawl file that a live crawl elsewhere still writes (here a store handle
// outside the service, as another program's crawl would be) keeps its name
// and its files; once that writer lets go, both work.
TEST_F(OpenCrawls, DeleteAndRenameRefuseAFileWrittenElsewhere) {
  auto path = svc->data_dir() / "crawls" / "live.brinvalk";
  auto writer = new_store(path);
  ASSERT_TRUE(writer);
  const std::string refusal = fs::canonical(path).string() +
                              " is open for writing elsewhere (a crawl running or open in another program); "
                              "stop or close it there first";
  auto renamed_away = run(rename_crawl(svc, path, "moved"));
  ASSERT_FALSE(renamed_away);
  EXPECT_EQ(renamed_away.error().kind, ServiceErrorKind::Conflict);
  EXPECT_EQ(renamed_away.error().message, refusal);
  auto deleted = run(delete_crawl(svc, path));
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().kind, ServiceErrorKind::Conflict);
  EXPECT_EQ(deleted.error().message, refusal);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_FALSE(fs::exists(path.parent_path() / "moved.brinvalk"));

  writer.reset();
  auto renamed = run(rename_crawl(svc, path, "moved"));
  ASSERT_TRUE(renamed);
  EXPECT_TRUE(run(delete_crawl(svc, *renamed)));
  EXPECT_FALSE(fs::exists(*renamed));
}

// Another program that has the crawl open only to read it (a desktop or an
// MCP server showing it) holds its "-wal" and "-shm" under the current name:
// moved or removed under it, they would stay behind as strays, and its next
// write would find no file. Once it has closed the file, both work.
TEST_F(OpenCrawls, DeleteAndRenameRefuseAFileReadInAnotherProcess) {
  auto path = svc->data_dir() / "crawls" / "shown.brinvalk";
  ASSERT_TRUE(new_store(path));
  sqlite3* db = nullptr;
  HeldElsewhere reader(
      [&] {
        return sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
               sqlite3_exec(db, "SELECT COUNT(*) FROM pages", nullptr, nullptr, nullptr) == SQLITE_OK;
      },
      [&] { sqlite3_close(db); });
  ASSERT_TRUE(reader.held());
  const std::string refusal = fs::canonical(path).string() + " is open in another program; close it there first";
  auto renamed_away = run(rename_crawl(svc, path, "moved"));
  auto deleted = run(delete_crawl(svc, path));
  reader.release();

  ASSERT_FALSE(renamed_away);
  EXPECT_EQ(renamed_away.error().kind, ServiceErrorKind::Conflict);
  EXPECT_EQ(renamed_away.error().message, refusal);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message, refusal);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_FALSE(fs::exists(path.parent_path() / "moved.brinvalk"));

  auto renamed = run(rename_crawl(svc, path, "moved"));
  ASSERT_TRUE(renamed);
  EXPECT_TRUE(run(delete_crawl(svc, *renamed)));
  EXPECT_FALSE(fs::exists(*renamed));
}

}  // namespace
}  // namespace brinvalk::service::crawls

namespace brinvalk::service::crawls {
namespace {

// A crawl another program writes (its writer lock held there) closes here at
// once: the close waits for this process's own last holder of the file, not
// for that program's run to end.
TEST_F(OpenCrawls, ClosingACrawlAnotherProgramWritesWaitsForNothingOfIts) {
  auto path = svc->data_dir() / "crawls" / "live.brinvalk";
  new_store(path).reset();
  HeldElsewhere writer([&] {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd >= 0 && ::flock(fd, LOCK_EX) == 0;
  });
  ASSERT_TRUE(writer.held());
  auto id = *run(open_crawl(svc, path));
  auto rx = subscribe_events(*svc);
  // Long enough that a close waiting for the other program's lock cannot end
  // while it holds it.
  auto closing = rt.spawn(close_crawl(svc, id, CloseWait{100000, std::chrono::milliseconds(1)}));
  bool closed_meanwhile = false;
  for (int i = 0; i < 30000 && !closed_meanwhile; ++i) {
    while (auto ev = rx.try_recv())
      if (std::holds_alternative<event::CrawlClosed>(*ev)) closed_meanwhile = true;
    if (!closed_meanwhile) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  writer.release();
  auto closed = closing.blocking_join();
  EXPECT_TRUE(closed_meanwhile);
  ASSERT_TRUE(closed && *closed);
  EXPECT_EQ(**closed, fs::canonical(path));
}

// Opens of one file at the same moment give its one crawl id.
TEST_F(OpenCrawls, OpensAtOnceShareOneHandle) {
  auto path = tmp / "files" / "shop.brinvalk";
  new_store(path).reset();
  auto ids = rt.block_on([&]() -> boost::asio::awaitable<std::vector<std::string>> {
    std::vector<core::async::Task<Result<std::string>>> opens;
    for (int i = 0; i < 8; ++i) opens.push_back(core::async::RuntimeHandle::current()->spawn(open_crawl(svc, path)));
    std::vector<std::string> out;
    for (auto& o : opens) {
      auto r = co_await o.join();
      out.push_back(!r ? "lost" : *r ? **r : (*r).error().message);
    }
    co_return out;
  }());
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, std::vector<std::string>(8, "shop"));
  EXPECT_EQ(list_open_crawls(*svc), std::vector<std::string>{"shop"});
}

}  // namespace
}  // namespace brinvalk::service::crawls

namespace brinvalk::service::crawls {
namespace {

// A crawl file removed behind the service's back: deleting the open crawl
// still clears what it left beside it. The companions of a path that was
// never open stay, since nothing shows they belong to a crawl.
TEST_F(OpenCrawls, DeletingAnOpenCrawlWhoseFileIsGoneRemovesItsCompanions) {
  auto path = svc->data_dir() / "crawls" / "gone.brinvalk";
  new_store(path).reset();
  auto id = run(open_crawl(svc, path));
  ASSERT_TRUE(id);
  const auto canonical = fs::canonical(path);
  fs::remove(canonical);
  auto companion = [&](const fs::path& p, std::string_view suffix) { return fs::path(p.string() + std::string(suffix)); };
  for (std::string_view suffix : {"-wal", "-shm", "-plugins.db"})
    if (!fs::exists(companion(canonical, suffix))) std::ofstream(companion(canonical, suffix)) << "x";

  auto deleted = run(delete_crawl(svc, path));
  ASSERT_TRUE(deleted) << deleted.error().message;
  EXPECT_FALSE(get_open_crawl(*svc, *id));
  for (std::string_view suffix : {"-wal", "-shm", "-plugins.db"})
    EXPECT_FALSE(fs::exists(companion(canonical, suffix))) << suffix;

  auto stranger = svc->data_dir() / "crawls" / "never-open.brinvalk";
  std::ofstream(companion(stranger, "-plugins.db")) << "x";
  EXPECT_TRUE(run(delete_crawl(svc, stranger)));
  EXPECT_TRUE(fs::exists(companion(stranger, "-plugins.db")));
}

}  // namespace
}  // namespace brinvalk::service::crawls

namespace brinvalk::service::crawls {
namespace {

// A crawl deleted while its plugin database could not be removed left it
// under its name: a crawl renamed to that name, with no plugin data of its
// own, does not take it (nor its log) for its own.
TEST_F(OpenCrawls, RenameOntoANameADeletedCrawlLeftPluginDataUnderTakesNone) {
  const auto crawls = svc->data_dir() / "crawls";
  auto path = crawls / "site.brinvalk";
  ASSERT_TRUE(new_store(path));
  for (const char* left : {"-plugins.db", "-plugins.db-wal", "-secrets.json"})
    std::ofstream((crawls / "shop.brinvalk").string() + left) << "left";
  auto renamed = run(rename_crawl(svc, path, "shop"));
  ASSERT_TRUE(renamed) << renamed.error().message;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(crawls)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"shop.brinvalk"});
}

// A program that ended without closing its plugin database (a second Ctrl-C,
// a crash) leaves committed rows in its "-wal": they move with the rename.
TEST_F(OpenCrawls, RenameKeepsWhatThePluginDatabaseLogHolds) {
  auto path = svc->data_dir() / "crawls" / "site.brinvalk";
  ASSERT_TRUE(new_store(path));
  const std::string plugin_db = path.string() + "-plugins.db";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(plugin_db.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                           "CREATE TABLE probe(x); INSERT INTO probe VALUES('kept');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close(db);
  }
  ASSERT_GT(fs::file_size(plugin_db + "-wal"), 0u);
  auto renamed = run(rename_crawl(svc, path, "moved"));
  ASSERT_TRUE(renamed) << renamed.error().message;
  EXPECT_FALSE(fs::exists(plugin_db + "-wal"));

  EXPECT_EQ(first_text(renamed->string() + "-plugins.db", "SELECT x FROM probe"), "kept");
}

// A crawl's writer killed mid-commit leaves its plugin database with a
// rollback journal: a rename rolls the commit back before the file moves
// (moved alone, it was read half written under the new name), and a delete
// takes the journal too (left, it was rolled into the plugin database of
// the next crawl of that name).
TEST_F(OpenCrawls, APluginDatabaseLeftMidCommitIsRolledBackByARenameAndGoesWithADelete) {
  for (const bool rename : {true, false}) {
    SCOPED_TRACE(rename ? "rename" : "delete");
    auto path = svc->data_dir() / "crawls" / "site.brinvalk";
    ASSERT_TRUE(new_store(path));
    const std::string plugin_db = path.string() + "-plugins.db";
    // Rows rewritten in place by a commit larger than its page cache: some
    // of the file's own pages are written before the commit ends.
    const std::string cut_off =
        "import os, sqlite3, sys\n"
        "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
        "c.execute('CREATE TABLE IF NOT EXISTS probe(x)'); c.execute('BEGIN')\n"
        "for i in range(3000): c.execute('INSERT INTO probe VALUES(?)', ('kept',))\n"
        "c.execute('COMMIT')\n"
        "c.execute('PRAGMA journal_mode=DELETE'); c.execute('PRAGMA cache_size=2'); c.execute('BEGIN IMMEDIATE')\n"
        "c.execute(\"UPDATE probe SET x = 'ghost ' || rowid\")\n"
        "os._exit(0)\n";
    const auto script = tmp / "cut_off.py";
    std::ofstream(script) << cut_off;
    ASSERT_EQ(std::system(("python3 '" + script.string() + "' '" + plugin_db + "'").c_str()), 0);
    ASSERT_GT(fs::file_size(plugin_db + "-journal"), 0u);
    if (!rename) {
      ASSERT_TRUE(run(delete_crawl(svc, path)));
      EXPECT_FALSE(fs::exists(plugin_db + "-journal"));
      continue;
    }
    auto renamed = run(rename_crawl(svc, path, "moved"));
    ASSERT_TRUE(renamed) << renamed.error().message;
    EXPECT_FALSE(fs::exists(plugin_db + "-journal"));
    EXPECT_EQ(first_text(renamed->string() + "-plugins.db",
                         "SELECT (SELECT group_concat(integrity_check) FROM pragma_integrity_check) || ' ' || "
                         "count(*) || ' ' || sum(x = 'kept') FROM probe"),
              "ok 3000 3000");
    ASSERT_TRUE(run(delete_crawl(svc, *renamed)));
  }
}

// An open of the file while a delete or a rename closes its crawl (here
// while the close waits for a read that still holds the store) registers
// the crawl again: its files stay, and the crawl stays open, where the
// delete went on and removed the file of an open crawl.
TEST_F(OpenCrawls, AnOpenDuringADeleteOrRenameKeepsTheFiles) {
  auto path = svc->data_dir() / "crawls" / "site.brinvalk";
  ASSERT_TRUE(new_store(path));
  auto until = [](auto done) {
    for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  };
  for (std::string_view undone : {"deleted", "renamed"}) {
    auto id = run(open_crawl(svc, path));
    ASSERT_TRUE(id);
    std::weak_ptr<OpenCrawlHandle> closing = *get_open_crawl(*svc, *id);
    auto read = closing.lock()->store;
    auto ending = rt.spawn([](std::shared_ptr<Service> svc, fs::path path, bool rename) -> boost::asio::awaitable<Status> {
      if (!rename) co_return co_await delete_crawl(svc, path);
      auto moved = co_await rename_crawl(svc, path, "moved");
      co_return moved ? Status{} : unexpected(moved.error());
    }(svc, path, undone == "renamed"));
    ASSERT_TRUE(until([&] { return closing.expired(); })) << undone;
    EXPECT_EQ(run(open_crawl(svc, path)), id);
    read.reset();
    auto ended = ending.blocking_join();
    ASSERT_TRUE(ended);
    ASSERT_FALSE(*ended) << undone;
    EXPECT_EQ(ended->error().message, "crawl 'site' was opened again meanwhile; nothing was " + std::string(undone));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path.parent_path() / "moved.brinvalk"));
    EXPECT_TRUE(get_open_crawl(*svc, *id));
  }
}

// Open here while another program writes it: the refused deletion or rename
// closes the crawl only for the moment of the attempt, so the window that
// shows it keeps reading it under the same id.
TEST_F(OpenCrawls, ARefusedDeleteOrRenameLeavesTheCrawlOpen) {
  auto path = svc->data_dir() / "crawls" / "live.brinvalk";
  auto writer = new_store(path);
  ASSERT_TRUE(writer);
  auto id = run(open_crawl(svc, path));
  ASSERT_TRUE(id);
  EXPECT_FALSE(run(delete_crawl(svc, path)));
  EXPECT_TRUE(get_open_crawl(*svc, *id)) << "after the refused delete";
  EXPECT_FALSE(run(rename_crawl(svc, path, "moved")));
  EXPECT_TRUE(get_open_crawl(*svc, *id)) << "after the refused rename";
  EXPECT_TRUE(fs::exists(path));
}

}  // namespace
}  // namespace brinvalk::service::crawls

namespace brinvalk::service::crawls {
namespace {

// A schedule compares each run with its baseline crawl, named by its stem: a
// rename moves the baseline along, so the next run still compares and alerts.
TEST_F(OpenCrawls, RenameMovesTheBaselineOfSchedules) {
  auto path = svc->data_dir() / "crawls" / "weekly-base.brinvalk";
  ASSERT_TRUE(new_store(path));
  auto other = svc->data_dir() / "crawls" / "other.brinvalk";
  ASSERT_TRUE(new_store(other));
  auto outside = tmp / "elsewhere" / "weekly-base.brinvalk";
  ASSERT_TRUE(new_store(outside));
  ASSERT_TRUE(settings::update_settings(*svc, [](core::Settings& s) {
    for (auto [id, baseline] : {std::pair{"a", "weekly-base"}, std::pair{"b", "other"}}) {
      core::Schedule schedule;
      schedule.id = id;
      schedule.baseline_crawl = baseline;
      s.schedules.push_back(schedule);
    }
  }));
  auto baselines = [&] {
    std::vector<std::optional<std::string>> out;
    for (const auto& s : settings::snapshot(*svc).schedules) out.push_back(s.baseline_crawl);
    return out;
  };
  using Baselines = std::vector<std::optional<std::string>>;

  // A file of the same stem outside the crawls folder is not any schedule's baseline.
  ASSERT_TRUE(run(rename_crawl(svc, outside, "moved away")));
  EXPECT_EQ(baselines(), (Baselines{"weekly-base", "other"}));

  ASSERT_TRUE(run(rename_crawl(svc, path, "January baseline")));
  EXPECT_EQ(baselines(), (Baselines{"January-baseline", "other"}));
}

// A rename cut short once the crawl file has moved (a kill between the moves;
// here a folder takes the plugin database's new name, so the next move fails
// where a kill would stop it) is finished by whatever meets the crawl next:
// its plugin database and credentials follow it, and so does the schedule
// that compares with it. Deleting it takes them too, none left under the old name.
TEST_F(OpenCrawls, ARenameCutShortIsFinishedByTheNextOpenListOrDelete) {
  using Next = std::function<void(const fs::path&)>;
  const std::pair<const char*, Next> nexts[] = {
      {"open", [&](const fs::path& p) { EXPECT_TRUE(run(open_crawl(svc, p))); }},
      {"list", [&](const fs::path&) { EXPECT_TRUE(run(list_crawls(svc))); }},
      {"delete", [&](const fs::path& p) { EXPECT_TRUE(run(delete_crawl(svc, p))); }},
  };
  for (const auto& [what, next] : nexts) {
    SCOPED_TRACE(what);
    const auto crawls = svc->data_dir() / "crawls";
    auto path = crawls / "site.brinvalk";
    ASSERT_TRUE(new_store(path));
    const std::string plugin_db = path.string() + "-plugins.db";
    {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(plugin_db.c_str(), &db), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE probe(x)", nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
    }
    std::ofstream(path.string() + "-secrets.json") << "{}";
    ASSERT_TRUE(settings::update_settings(*svc, [](core::Settings& s) {
      core::Schedule schedule;
      schedule.id = "weekly";
      schedule.baseline_crawl = "site";
      s.schedules = {schedule};
    }));
    const auto moved = crawls / "moved.brinvalk";
    fs::create_directories(moved.string() + "-plugins.db/taken");

    ASSERT_FALSE(run(rename_crawl(svc, path, "moved")));
    ASSERT_TRUE(fs::exists(moved));
    ASSERT_TRUE(fs::exists(plugin_db));
    fs::remove_all(moved.string() + "-plugins.db");

    next(moved);
    EXPECT_FALSE(fs::exists(plugin_db));
    EXPECT_FALSE(fs::exists(path.string() + "-secrets.json"));
    if (std::string_view(what) == "delete") {
      EXPECT_EQ(std::distance(fs::directory_iterator(crawls), fs::directory_iterator()), 0);
      continue;
    }
    EXPECT_TRUE(fs::exists(moved.string() + "-secrets.json"));
    EXPECT_FALSE(fs::exists(moved.string() + "-renamed-from"));
    EXPECT_EQ(settings::snapshot(*svc).schedules.at(0).baseline_crawl, "moved");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((moved.string() + "-plugins.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "SELECT x FROM probe", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    for (const auto& id : list_open_crawls(*svc)) ASSERT_TRUE(run(close_crawl(svc, id)));
    ASSERT_TRUE(run(delete_crawl(svc, moved)));
  }
}

}  // namespace
}  // namespace brinvalk::service::crawls

namespace brinvalk::service::crawls {
namespace {

// A blocking job that lets go of its handle late, after the caller could
// have dropped its own and ended the process.
struct HeldLate {
  std::shared_ptr<OpenCrawlHandle> crawl;
  HeldLate(const HeldLate&) = delete;
  HeldLate(HeldLate&&) = default;
  explicit HeldLate(std::shared_ptr<OpenCrawlHandle> c) : crawl(std::move(c)) {}
  ~HeldLate() {
    if (crawl) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
};

// The command line ends its process without destructors once its command
// returns: a store still held by a pool thread then never closes, and what
// it wrote stays in the "-wal" beside the file.
TEST_F(OpenCrawls, AWriteOnTheBlockingPoolLeavesNoLogOnceTheCallerLetsGo) {
  auto path = tmp / "files" / "shop.brinvalk";
  new_store(path).reset();
  bool log_left = true;
  bool plugin_log_left = true;
  auto work = [&](std::shared_ptr<Service> own) -> boost::asio::awaitable<bool> {
    auto id = co_await open_crawl(own, path);
    if (!id) co_return false;
    auto held = HeldLate(*get_open_crawl(*own, *id));
    auto job = [held = std::move(held)]() { return held.crawl->store->set_cards_meta("without_html", "3"); };
    auto wrote = co_await core::async::run_blocking(std::move(job));
    own.reset();
    log_left = fs::exists(path.string() + "-wal") || fs::exists(path.string() + "-shm");
    plugin_log_left = fs::exists(path.string() + "-plugins.db-wal");
    co_return wrote && *wrote;
  };
  EXPECT_TRUE(run(work(service::testing::open_test_service(tmp / "own"))));
  EXPECT_FALSE(log_left);
  EXPECT_FALSE(plugin_log_left);
  auto reopened = store::CrawlStore::open(path.string());
  ASSERT_TRUE(reopened);
  EXPECT_EQ((*reopened)->cards_meta("without_html").value_or(std::nullopt), "3");
}

}  // namespace
}  // namespace brinvalk::service::crawls

namespace brinvalk::service::crawls {
namespace {

// A start killed before its crawl file stood left an empty placeholder and a
// hidden half-built file: no listing showed them, so no name could delete
// them. A listing removes them; a start still under way keeps both of its.
TEST_F(OpenCrawls, AListingRemovesWhatAKilledStartLeft) {
  const auto folder = svc->data_dir() / "crawls";
  fs::create_directories(folder);
  auto file = [&](const std::string& name, std::string_view bytes) {
    std::ofstream(folder / name) << bytes;
    return folder / name;
  };
  const auto killed = file("20270104-120000-killed.brinvalk", "");
  const auto half = file(".20270104-120000-killed.brinvalk.00112233445566aa.creating", "SQLite format 3");
  const auto journal = file(half.filename().string() + "-journal", "x");
  const auto orphan = file(".gone.brinvalk.00112233445566bb.creating-wal", "x");

  auto live = claim_crawl_file(folder, "20270104-120001-live");
  ASSERT_TRUE(live);
  const auto building = folder / ("." + live->filename().string() + ".00112233445566cc.creating");
  int fd = ::open(building.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(store::hold_while_made(fd, building.string()));

  auto listed = run(list_crawls(svc));
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
  for (const auto& gone : {killed, half, journal, orphan}) EXPECT_FALSE(fs::exists(gone)) << gone;
  EXPECT_TRUE(fs::exists(*live));
  EXPECT_TRUE(fs::exists(building));

  ::close(fd);
  settle_claim(*live);
  (void)run(list_crawls(svc));
  EXPECT_FALSE(fs::exists(*live));
  EXPECT_FALSE(fs::exists(building));
}

}  // namespace
}  // namespace brinvalk::service::crawls
