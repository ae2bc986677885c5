#include "brinvalk/store/write/log_backstop.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "temp_dir.hpp"

using namespace brinvalk::store;

// None of the writer's own copies while the log is shorter than the mark;
// past it the log is copied into the file and starts afresh, so that a
// writer alone keeps it near the mark. One-row commits of 3,000 bytes write
// a frame or two each.
TEST(LogBackstop, CopiesTheLogOnceItHoldsTheMark) {
  TempDir dir;
  const std::string path = dir.file("b.db");
  write::LogBackstop backstop;  // outlives the connection
  auto writer = sqlite::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(
      writer->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                   "CREATE TABLE t(k INTEGER PRIMARY KEY, v BLOB);"));
  backstop.install(*writer, 40);
  const auto before = std::filesystem::file_size(path);
  for (int k = 0; k < 10; ++k) ASSERT_TRUE(writer->execute("INSERT INTO t(k, v) VALUES(?1, zeroblob(3000))", k));
  EXPECT_EQ(std::filesystem::file_size(path), before);
  for (int k = 10; k < 400; ++k) ASSERT_TRUE(writer->execute("INSERT INTO t(k, v) VALUES(?1, zeroblob(3000))", k));
  EXPECT_GT(std::filesystem::file_size(path), before + 100 * 3000);
  // 4,096-byte pages, a 24-byte header each, the log's own 32 bytes.
  EXPECT_LE(std::filesystem::file_size(path + "-wal"), 48u * (4096 + 24) + 32);
}
