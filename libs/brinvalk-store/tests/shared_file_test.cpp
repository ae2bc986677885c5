// One crawl file used by several handles and processes: one writer at a time,
// readers elsewhere that never make it fail.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "store_fixture.hpp"

using namespace brinvalk;
using namespace brinvalk::store;

namespace {

// A child process; it is killed if the test ends without waiting for it.
struct Child {
  pid_t pid = -1;
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  int wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

// Data or the end waits on the pipe.
bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

}  // namespace

TEST(SharedFile, OneWriterAtATime) {
  TempDir dir;
  std::string path = dir.file("crawl.brinvalk");
  *CrawlStore::create(path, core::default_crawl_config());

  // Another process, started before this one has threads, tries to write
  // when told to and answers 'w' (writes), 'e' (error) or 'r' (refused)
  // followed by the refusal its write gets.
  int go[2], verdict[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(verdict), 0);
  Child child;
  child.pid = fork();
  ASSERT_GE(child.pid, 0);
  if (child.pid == 0) {
    close(go[1]);
    close(verdict[0]);
    char byte;
    if (::read(go[0], &byte, 1) != 1) _exit(1);
    std::string answer = "e";
    if (auto other = CrawlStore::open(path))
      if (auto claimed = (*other)->claim_writer()) {
        answer = *claimed ? "w" : "r";
        if (auto st = (*other)->set_state(core::CrawlState::Running); !st) answer += st.error().display();
      }
    const auto size = static_cast<ssize_t>(answer.size());
    _exit(::write(verdict[1], answer.data(), answer.size()) == size ? 0 : 1);
  }
  close(go[0]);
  close(verdict[1]);

  auto first = *CrawlStore::open(path);
  ASSERT_TRUE(first->queue_page(make_page("https://s/a")));
  ASSERT_TRUE(first->flush());
  EXPECT_TRUE(first->has_writer());

  // A second handle reads what the first wrote but cannot write.
  auto second = CrawlStore::open(path);
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_FALSE((*second)->has_writer());
  EXPECT_TRUE(*(*second)->page_row_by_url("https://s/a"));
  EXPECT_FALSE(*(*second)->claim_writer());
  auto refused = (*second)->set_state(core::CrawlState::Running);
  ASSERT_FALSE(refused);
  const std::string refusal = "storage: " + path +
                              " is open for writing elsewhere (a crawl running or open in another program); stop "
                              "or close it there first";
  EXPECT_EQ(refused.error().display(), refusal);
  ASSERT_TRUE((*second)->queue_page(make_page("https://s/b")));  // buffered only
  EXPECT_FALSE((*second)->flush());

  // Once the first lets go, the second writes, buffered rows included.
  first.reset();
  EXPECT_TRUE(*(*second)->claim_writer());
  ASSERT_TRUE((*second)->flush());
  EXPECT_EQ((*second)->page_count(), 2u);

  // The other process is refused the same way while the second writes.
  ASSERT_EQ(::write(go[1], "1", 1), 1);
  close(go[1]);
  std::string answer;
  char buf[256];
  for (ssize_t n; (n = ::read(verdict[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  close(verdict[0]);
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(answer, "r" + refusal);
}

// A handle that let its writer go keeps reading and writing after another
// program opens the file and closes it: that program's SQLite still sees
// this one's readers and leaves the log where they need it.
TEST(SharedFile, ReleasedWriterKeepsItsReadersAgainstAnotherProgramsClose) {
  TempDir dir;
  std::string path = dir.file("crawl.brinvalk");
  // The other program, started before this one has threads: it reads the
  // file when told to and closes it.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  Child other;
  other.pid = fork();
  ASSERT_GE(other.pid, 0);
  if (other.pid == 0) {
    close(go[1]);
    char byte;
    if (::read(go[0], &byte, 1) != 1) _exit(1);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) _exit(2);
    const int rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    _exit(sqlite3_close(db) == SQLITE_OK && rc == SQLITE_OK ? 0 : 3);
  }
  close(go[0]);

  auto store = *CrawlStore::create(path, core::default_crawl_config());
  ASSERT_TRUE(store->queue_page(make_page("https://s/a")));
  ASSERT_TRUE(store->flush());
  ASSERT_TRUE(*store->page_row_by_url("https://s/a"));
  ASSERT_TRUE(store->release_writer());
  ASSERT_TRUE(*store->page_row_by_url("https://s/a"));

  ASSERT_EQ(::write(go[1], "1", 1), 1);
  close(go[1]);
  ASSERT_EQ(other.wait(), 0);

  auto read = store->page_row_by_url("https://s/a");
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_TRUE(*read);
  ASSERT_TRUE(store->queue_page(make_page("https://s/b")));
  auto written = store->flush();
  ASSERT_TRUE(written) << written.error().display();
  auto again = store->page_row_by_url("https://s/b");
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_TRUE(*again);
}

// A process reading the crawl in a loop, opening and dropping its handle
// each time, beside the writer: every write and every read succeeds. The
// writer goes on until the reader has finished many rounds while it wrote.
TEST(SharedFile, ReadersElsewhereNeverFailTheWriter) {
  constexpr int kTrials = 4;
  constexpr int kReaderRounds = 40;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    TempDir dir;
    std::string path = dir.file("crawl.brinvalk");
    {
      auto store = *CrawlStore::create(path, core::default_crawl_config());
      ASSERT_TRUE(store->queue_page(make_page("https://s/start")));
    }
    // rounds: the reader writes a byte per finished round, or its error.
    int rounds[2], stop[2];
    ASSERT_EQ(pipe(rounds), 0);
    ASSERT_EQ(pipe(stop), 0);
    Child reader;
    reader.pid = fork();
    ASSERT_GE(reader.pid, 0);
    if (reader.pid == 0) {
      close(rounds[0]);
      close(stop[1]);
      auto fail = [&](const std::string& what) {
        std::string text = "E" + what;
        (void)!::write(rounds[1], text.data(), text.size());
        _exit(1);
      };
      while (!readable(stop[0])) {
        auto store = CrawlStore::open(path);
        if (!store) fail("open: " + store.error().display());
        auto s = *store;
        if (auto r = s->query_pages(UrlQuery{}); !r) fail("pages: " + r.error().display());
        if (auto r = s->issue_counts(); !r) fail("issue counts: " + r.error().display());
        if (auto r = s->overview_counts(); !r) fail("overview: " + r.error().display());
        if (auto r = s->page_row_by_url("https://s/start"); !r) fail("start page: " + r.error().display());
        else if (!*r) fail("start page not found");
        if (auto r = s->crawl_state(); !r) fail("state: " + r.error().display());
        store = {};
        s.reset();
        if (::write(rounds[1], ".", 1) != 1) _exit(2);
      }
      _exit(0);
    }
    close(rounds[1]);
    close(stop[0]);

    auto store = CrawlStore::open(path);
    ASSERT_TRUE(store) << store.error().display();
    auto& w = *store;
    int seen = 0;
    std::string reader_error;
    for (int batch = 0; batch < 5000 && seen < kReaderRounds && reader_error.empty(); ++batch) {
      std::vector<FrontierEntry> next;
      for (int i = 0; i < 20; ++i) next.push_back({"https://s/" + std::to_string(batch) + "/" + std::to_string(i), 1});
      ASSERT_TRUE(w->enqueue_frontier(next));
      auto claimed = w->claim_frontier_batch(20);
      ASSERT_TRUE(claimed) << claimed.error().display();
      for (const auto& e : *claimed)
        ASSERT_TRUE(w->queue_page_with(make_page(e.url, 1), make_links(e.url, 10), {}));
      auto flushed = w->flush();
      ASSERT_TRUE(flushed) << flushed.error().display();
      auto state = w->set_state(core::CrawlState::Running);
      ASSERT_TRUE(state) << state.error().display();
      char buf[256];
      while (reader_error.empty() && readable(rounds[0])) {
        ssize_t n = ::read(rounds[0], buf, sizeof buf);
        if (n <= 0) {
          reader_error = "the reader ended";
          break;
        }
        std::string got(buf, static_cast<std::size_t>(n));
        if (auto e = got.find('E'); e != std::string::npos) reader_error = got.substr(e + 1);
        else seen += static_cast<int>(got.size());
      }
    }
    // The reader goes on through the writer's close, whose index builds
    // change the schema many times in a row.
    auto closed_ok = w->close();
    EXPECT_TRUE(closed_ok) << closed_ok.error().display();
    close(stop[1]);
    const int reader_exit = reader.wait();
    // What the reader said after the writer's last look, closing included.
    for (char buf[256];;) {
      ssize_t n = ::read(rounds[0], buf, sizeof buf);
      if (n <= 0) break;
      std::string got(buf, static_cast<std::size_t>(n));
      if (auto e = got.find('E'); e != std::string::npos && reader_error.empty()) reader_error = got.substr(e + 1);
    }
    EXPECT_EQ(reader_exit, 0) << reader_error;
    close(rounds[0]);
    EXPECT_EQ(reader_error, "");
    EXPECT_GE(seen, kReaderRounds);
  }
}

// A handle that only reads sees the pages and queued URLs another handle
// writes after it was opened.
TEST(SharedFile, AReadingHandleCountsWhatIsWrittenLater) {
  TempDir dir;
  std::string path = dir.file("crawl.brinvalk");
  auto writer = *CrawlStore::create(path, core::default_crawl_config());
  ASSERT_TRUE(writer->queue_page(make_page("https://s/a")));
  ASSERT_TRUE(writer->flush());
  auto reader = *CrawlStore::open(path);
  EXPECT_EQ(reader->page_count(), 1u);
  EXPECT_EQ(reader->pending_frontier_count(), 0u);

  ASSERT_TRUE(writer->queue_page(make_page("https://s/b")));
  ASSERT_TRUE(writer->queue_page(make_page("https://s/c")));
  ASSERT_TRUE(writer->enqueue_frontier({{"https://s/d", 1}, {"https://s/e", 1}}));
  ASSERT_TRUE(writer->flush());
  EXPECT_EQ(reader->page_count(), 3u);
  EXPECT_EQ(reader->pending_frontier_count(), 2u);
  EXPECT_EQ(reader->frontier_in_progress(), 0);
  EXPECT_FALSE(reader->has_writer());
}

// What another handle or program writes counts as an edit whichever pooled
// reader looks next: after two queries at once the pool hands back the
// other connection first, which saw nothing change.
TEST(SharedFile, AReadingHandleCountsEditsWhicheverReaderLooks) {
  TempDir dir;
  std::string path = dir.file("crawl.brinvalk");
  auto writer = *CrawlStore::create(path, core::default_crawl_config());
  ASSERT_TRUE(writer->queue_page(make_page("https://s/a")));
  ASSERT_TRUE(writer->flush());
  auto reader = *CrawlStore::open(path);
  EXPECT_EQ(reader->page_count(), 1u);
  {
    auto first = reader->take_reader();
    auto second = reader->take_reader();
    ASSERT_TRUE(first && second);
    first = core::unexpected(core::CoreError::storage("given back"));  // the second goes back last
  }
  const auto before = reader->edit_count();
  ASSERT_TRUE(writer->set_state(core::CrawlState::Finished));
  EXPECT_EQ(reader->page_count(), 1u);
  EXPECT_EQ(reader->edit_count(), before + 1);
  EXPECT_EQ(reader->page_count(), 1u);
  EXPECT_EQ(reader->edit_count(), before + 1);
}
