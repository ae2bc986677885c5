/*
 * Runs SQLite in WAL mode through the log-writing VFS and checks what other connections see after
 * commits, a rollback and a killed process. The writer is opened with log_write_vfs(), while
 * readers and the checkpointer name no VFS, so the log it writes has to be readable by them too.
 * The tests compare row counts and integrity_check across connections to one file. Automatic
 * checkpoints are off, so frames stay in the log until an explicit checkpoint or a last close
 * copies them.
 */
#include "brinvalk/store/sqlite/log_write_vfs.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "brinvalk/store/sqlite/connection.hpp"
#include "temp_dir.hpp"

using namespace brinvalk::store::sqlite;

namespace {

// The page size is set before WAL mode because SQLite cannot change it afterwards. A positive
// cache_size counts pages: 2000 pages of 16 KiB hold about 32 MB, 16 pages just 256 KiB. The index
// on v stores each blob a second time, so inserts write more frames.
Connection open_writer(const std::string& path, int cache_pages) {
  auto c = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, log_write_vfs());
  EXPECT_TRUE(c);
  EXPECT_TRUE(c->exec("PRAGMA page_size=16384; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                      "PRAGMA wal_autocheckpoint=0; PRAGMA cache_size=" +
                      std::to_string(cache_pages) + ";"
                      "CREATE TABLE IF NOT EXISTS t(k INTEGER PRIMARY KEY, v BLOB);"
                      "CREATE INDEX IF NOT EXISTS t_v ON t(v);"));
  return std::move(*c);
}

Connection open_plain(const std::string& path, int flags) {
  auto c = Connection::open(path, flags);
  EXPECT_TRUE(c);
  return std::move(*c);
}

// Gives -1 for a failed query or no value; the counts and sums compared here cannot be negative,
// so that fails the comparison.
std::int64_t value(Connection& c, const std::string& sql) {
  auto v = c.query_value<std::int64_t>(sql);
  EXPECT_TRUE(v) << sql;
  return v && *v ? **v : -1;
}

std::string text(Connection& c, const std::string& sql) {
  auto v = c.query_value<std::string>(sql);
  return v && *v ? **v : std::string();
}

// Commits of a few bytes to many frames, each checked from other connections
// at once, with checkpoints between them that start the log afresh.
TEST(LogWriteVfs, EveryCommitIsInTheFileWhenOtherConnectionsLearnOfIt) {
  ASSERT_NE(log_write_vfs(), nullptr);
  TempDir dir;
  const std::string path = dir.file("a.db");
  Connection writer = open_writer(path, 2000);
  Connection reader = open_plain(path, SQLITE_OPEN_READONLY);
  Connection checkpointer = open_plain(path, SQLITE_OPEN_READWRITE);
  std::int64_t rows = 0, bytes = 0;
  const int sizes[] = {1, 3, 40, 400, 2500, 7};
  // Six sizes against a checkpoint every fourth round put the checkpoints after commits of 400, 3
  // and 7 rows in turn.
  for (int round = 0; round < 24; ++round) {
    const int n = sizes[round % 6];
    const int len = 10 + round * 37;
    ASSERT_TRUE(writer.exec("BEGIN; WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<" +
                            std::to_string(n) + ") INSERT INTO t(v) SELECT randomblob(" + std::to_string(len) +
                            ") FROM c; COMMIT;"));
    rows += n;
    bytes += static_cast<std::int64_t>(n) * len;
    EXPECT_EQ(value(reader, "SELECT count(*) FROM t"), rows) << round;
    EXPECT_EQ(value(reader, "SELECT sum(length(v)) FROM t"), bytes) << round;
    if (round % 4 == 3) {
      int log = -1, copied = -1;
      ASSERT_EQ(sqlite3_wal_checkpoint_v2(checkpointer.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied),
                SQLITE_OK);
      // Equal counts mean the whole log was copied, which is what lets the next commit start it
      // afresh. The reader's queries have ended, so no old snapshot holds the copy back.
      EXPECT_EQ(log, copied);
    }
  }
  EXPECT_EQ(text(reader, "PRAGMA integrity_check"), "ok");
  writer.close();
  Connection again = open_plain(path, SQLITE_OPEN_READONLY);
  EXPECT_EQ(value(again, "SELECT count(*) FROM t"), rows);
  EXPECT_EQ(text(again, "PRAGMA integrity_check"), "ok");
}

// A transaction larger than the page cache writes frames before its commit;
// it reads them back, and a rollback leaves only what was committed.
TEST(LogWriteVfs, SpilledFramesAreReadBackAndRolledBack) {
  TempDir dir;
  const std::string path = dir.file("a.db");
  Connection writer = open_writer(path, 16);
  Connection reader = open_plain(path, SQLITE_OPEN_READONLY);
  ASSERT_TRUE(writer.exec("INSERT INTO t(v) VALUES(x'01'),(x'02')"));
  ASSERT_TRUE(writer.exec("BEGIN; WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<4000) "
                          "INSERT INTO t(v) SELECT randomblob(300) FROM c;"));
  // 4000 blobs of 300 bytes in table and index come to about 2.4 MB against a 256 KiB cache, so
  // this count has to fetch spilled frames.
  EXPECT_EQ(value(writer, "SELECT count(*) FROM t WHERE length(v)=300"), 4000);
  EXPECT_EQ(value(reader, "SELECT count(*) FROM t"), 2);
  ASSERT_TRUE(writer.exec("ROLLBACK"));
  ASSERT_TRUE(writer.exec("INSERT INTO t(v) VALUES(x'03')"));
  EXPECT_EQ(value(reader, "SELECT count(*) FROM t"), 3);
  EXPECT_EQ(value(writer, "SELECT count(*) FROM t"), 3);
  EXPECT_EQ(text(reader, "PRAGMA integrity_check"), "ok");
}

// Killed between commits, the writer loses nothing it had committed.
TEST(LogWriteVfs, AKilledWriterKeepsItsCommits) {
  TempDir dir;
  const std::string path = dir.file("a.db");
  { open_writer(path, 2000); }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    // A SQLite connection must not be carried across a fork, so the child opens its own.
    Connection writer = open_writer(path, 2000);
    for (std::int32_t i = 1;; ++i) {
      if (!writer.exec("BEGIN; WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<100) "
                       "INSERT INTO t(v) SELECT randomblob(200) FROM c; COMMIT;"))
        _exit(1);
      // Sent after COMMIT has returned, so the number read by the parent cannot run ahead of the
      // commits.
      if (write(fds[1], &i, sizeof i) != sizeof i) _exit(1);
    }
  }
  // With the parent's write end open, read would block for good if the child ended early.
  close(fds[1]);
  std::int32_t committed = 0;
  while (committed < 50 && read(fds[0], &committed, sizeof committed) == sizeof committed) {
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(fds[0]);
  ASSERT_GE(committed, 50);
  Connection reopened = open_plain(path, SQLITE_OPEN_READWRITE);
  EXPECT_EQ(text(reopened, "PRAGMA integrity_check"), "ok");
  const std::int64_t rows = value(reopened, "SELECT count(*) FROM t");
  // The child may commit more before the signal lands, so this is a lower bound; a remainder would
  // mean half a transaction.
  EXPECT_GE(rows, 100 * committed);
  EXPECT_EQ(rows % 100, 0);
}

}  // namespace
