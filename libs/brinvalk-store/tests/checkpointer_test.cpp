#include "brinvalk/store/write/checkpointer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "brinvalk/store/sqlite/connection.hpp"
#include "temp_dir.hpp"

using namespace brinvalk::store;

namespace {

sqlite::Connection open_writer(const std::string& path) {
  auto c = sqlite::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  EXPECT_TRUE(c);
  EXPECT_TRUE(c->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=0;"
                      "CREATE TABLE t(k INTEGER PRIMARY KEY, v BLOB);"));
  return std::move(*c);
}

// Rows [from, to) of 3,000 bytes each in one transaction.
void commit_rows(sqlite::Connection& writer, int from, int to) {
  ASSERT_TRUE(writer.exec("BEGIN"));
  for (int k = from; k < to; ++k)
    ASSERT_TRUE(writer.execute("INSERT INTO t(k, v) VALUES(?1, zeroblob(3000))", k));
  ASSERT_TRUE(writer.exec("COMMIT"));
}

// Whether the file itself (not only its log) reaches `size` bytes within a
// generous wait: only a checkpoint writes pages into it.
bool file_reaches(const std::string& path, std::uintmax_t size) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < give_up) {
    if (std::filesystem::file_size(path) >= size) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace

// Logs shorter than the copy size wait for more commits before they are
// copied, but the last commits of a run still reach the file without
// another write to set them off.
TEST(Checkpointer, ShortAndLongLogsReachTheFileWithoutAnotherCommit) {
  for (const int rows : {20, 3000}) {
    SCOPED_TRACE(rows);
    TempDir dir;
    const std::string path = dir.file("c.db");
    auto writer = open_writer(path);
    auto checkpointer = write::Checkpointer::start(path, kWalAutocheckpointPages, 1000);
    ASSERT_TRUE(checkpointer);
    const auto before = std::filesystem::file_size(path);
    ASSERT_NO_FATAL_FAILURE(commit_rows(writer, 0, rows));
    (*checkpointer)->committed(write::log_pages_written(writer));
    EXPECT_TRUE(file_reaches(path, before + static_cast<std::uintmax_t>(rows) * 3000));
  }
}

// A writer that commits every few seconds is not quiet between its commits:
// its short log waits for more commits (or for the copy size) instead of
// being copied after each, which copied the leaves every commit touches
// once per commit.
TEST(Checkpointer, AShortLogWaitsPastTheWritersNextCommit) {
  TempDir dir;
  const std::string path = dir.file("c.db");
  auto writer = open_writer(path);
  auto checkpointer = write::Checkpointer::start(path, kWalAutocheckpointPages, 1000);
  ASSERT_TRUE(checkpointer);
  const auto before = std::filesystem::file_size(path);
  ASSERT_NO_FATAL_FAILURE(commit_rows(writer, 0, 20));
  (*checkpointer)->committed(write::log_pages_written(writer), std::chrono::minutes(10));
  // Twice the wait of a writer that commits every second.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(std::filesystem::file_size(path), before);
  // A log that reaches the copy size is copied at once.
  ASSERT_NO_FATAL_FAILURE(commit_rows(writer, 20, 3000));
  (*checkpointer)->committed(write::log_pages_written(writer), std::chrono::minutes(10));
  EXPECT_TRUE(file_reaches(path, before + 3000u * 3000));
}

// A crawl's later groups rewrite most of the URLs' index each: its log may
// hold the scale's multiple of the copy size before it is copied at once.
TEST(Checkpointer, AScaledLogIsCopiedAtOnceOnlyPastItsScaledSize) {
  TempDir dir;
  const std::string path = dir.file("c.db");
  auto writer = open_writer(path);
  auto checkpointer = write::Checkpointer::start(path, kWalAutocheckpointPages, 1000);
  ASSERT_TRUE(checkpointer);
  (*checkpointer)->set_scale(4);
  const auto before = std::filesystem::file_size(path);
  // Some 3,000 pages: past the copy size, short of four times it.
  ASSERT_NO_FATAL_FAILURE(commit_rows(writer, 0, 3000));
  (*checkpointer)->committed(write::log_pages_written(writer), std::chrono::minutes(10));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(std::filesystem::file_size(path), before);
  ASSERT_NO_FATAL_FAILURE(commit_rows(writer, 3000, 4500));
  (*checkpointer)->committed(write::log_pages_written(writer), std::chrono::minutes(10));
  EXPECT_TRUE(file_reaches(path, before + 4500u * 3000));
}

// Past the copy size each commit asked for another copy, and the pages every
// commit touches were copied into the file once per commit: a copy now waits
// for half the copy size's pages more.
TEST(Checkpointer, ALogPastItsCopySizeIsCopiedAgainOnlyAfterHalfOfItMore) {
  TempDir dir;
  const std::string path = dir.file("c.db");
  auto writer = open_writer(path);
  auto checkpointer = write::Checkpointer::start(path, kWalAutocheckpointPages, 1000);
  ASSERT_TRUE(checkpointer);
  // The size the file has once the whole log is in it.
  auto copied_size = [&] {
    auto pages = writer.query_value<std::int64_t>("PRAGMA page_count");
    EXPECT_TRUE(pages && *pages);
    return static_cast<std::uintmax_t>(pages && *pages ? **pages : 0) * 4096u;
  };
  ASSERT_NO_FATAL_FAILURE(commit_rows(writer, 0, 1200));
  (*checkpointer)->committed(write::log_pages_written(writer), std::chrono::minutes(10));
  const auto copied = copied_size();
  ASSERT_TRUE(file_reaches(path, copied));
  // The log has not started afresh (no batch began), so it is still past
  // the copy size.
  ASSERT_NO_FATAL_FAILURE(commit_rows(writer, 1200, 1300));
  (*checkpointer)->committed(write::log_pages_written(writer), std::chrono::minutes(10));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(std::filesystem::file_size(path), copied);
  ASSERT_NO_FATAL_FAILURE(commit_rows(writer, 1300, 1800));
  (*checkpointer)->committed(write::log_pages_written(writer), std::chrono::minutes(10));
  EXPECT_TRUE(file_reaches(path, copied_size()));
}
