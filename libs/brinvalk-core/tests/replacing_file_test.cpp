#include "brinvalk/core/replacing_file.hpp"

#include <cerrno>
#include <csignal>

#include <sys/wait.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <optional>

#include <gtest/gtest.h>

#include "brinvalk/testkit/sync_log.hpp"

namespace fs = std::filesystem;
using namespace brinvalk::core;

namespace {

struct Folder {
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "brinvalk-replacing-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// The id of a process that has ended.
pid_t ended_process() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

void touch(const fs::path& p) { std::ofstream(p) << "x"; }

// Only the temporary files of writers that are gone go: never a running
// one's (this process, init), nor anything named otherwise, nor a link.
TEST(StaleTemporaries, OnlyThoseOfEndedWritersGo) {
  Folder dir, outside;
  const std::string dead = std::to_string(ended_process());
  const std::string self = std::to_string(::getpid());
  const std::vector<std::string> stay = {
      ".b.csv.tmp-" + self + "-3", ".c.xlsx.tmp-1-0",      "a.csv.tmp-" + dead + "-0", ".d.tmp-" + dead,
      ".e.tmp-" + dead + "-x",     ".f.tmp-" + dead + "-", ".tmp-" + dead + "-0",      "report.csv",
      ".g.tmp-" + dead + "-journal", ".h.db.tmp-" + self + "-1-journal",
      // Named by a random id: only one untouched for an hour goes.
      ".settings.json.0123456789abcdef0123456789abcdef.tmp", ".i.json.0123456789abcdef0123456789abcdeg.tmp",
  };
  for (const auto& name : stay) touch(dir.path / name);
  touch(dir.path / (".a.csv.tmp-" + dead + "-0"));
  touch(dir.path / (".a.tmp-9.csv.tmp-" + dead + "-12"));
  // A database's side files, left by a killed copy into a temporary file.
  for (const char* side : {"-journal", "-wal", "-shm"}) touch(dir.path / (".s.brinvalk.tmp-" + dead + "-4" + side));
  for (const char* old : {".profile.json.00000000000000000000000000000000.tmp", ".j.json.0123456789abcdef0123456789abcdeg.tmp"}) {
    touch(dir.path / old);
    fs::last_write_time(dir.path / old, fs::file_time_type::clock::now() - std::chrono::hours(2));
  }
  touch(outside.path / "kept");
  fs::create_symlink(outside.path / "kept", dir.path / (".link.tmp-" + dead + "-0"));
  fs::create_directories(dir.path / "deep" / "er");
  touch(dir.path / "deep" / "er" / (".p.html.tmp-" + dead + "-7"));
  fs::create_symlink(outside.path, dir.path / "deep" / "out");
  touch(outside.path / (".q.tmp-" + dead + "-0"));

  EXPECT_EQ(remove_stale_temporaries(dir.path), 6u);
  std::set<std::string> want(stay.begin(), stay.end());
  want.insert({".link.tmp-" + dead + "-0", "deep", ".j.json.0123456789abcdef0123456789abcdeg.tmp"});
  EXPECT_EQ(names_in(dir.path), want);
  EXPECT_EQ(remove_stale_temporaries_below(dir.path), 1u);
  EXPECT_TRUE(fs::is_empty(dir.path / "deep" / "er"));
  EXPECT_TRUE(fs::exists(outside.path / (".q.tmp-" + dead + "-0"))) << "links are not followed";
  EXPECT_EQ(remove_stale_temporaries(dir.path / "missing"), 0u);
}

// The first file written in a folder clears what a killed writer left there.
TEST(StaleTemporaries, WritingInAFolderClearsThemFirst) {
  Folder dir;
  const auto left = dir.path / (".pages.csv.tmp-" + std::to_string(ended_process()) + "-0");
  touch(left);
  ASSERT_TRUE(replace_file(dir.path / "links.csv", "a\n"));
  EXPECT_FALSE(fs::exists(left));
  EXPECT_EQ(names_in(dir.path), std::set<std::string>{"links.csv"});
}

// A write that fails names the file it was for (the target, not the
// temporary file), with the system's text.
// Ctrl-C or SIGTERM in the middle of a write ends the process as before,
// and takes the half-written temporary file along; the old file stays.
TEST(ReplacingFile, ASignalThatEndsTheProcessRemovesItsTemporaryFile) {
  // A fresh process: a test before this one in the same run may have put
  // its own handler on these signals, which the file then leaves alone.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The fresh process runs this test again from its start: it works in the
  // folder this one made and looks at (a folder of its own would be left
  // behind by its death, and looked at by nobody).
  constexpr const char* kFolderVar = "BRINVALK_TEST_SIGNAL_FOLDER";
  std::optional<Folder> own;
  if (!std::getenv(kFolderVar)) ::setenv(kFolderVar, own.emplace().path.c_str(), 1);
  const fs::path base = std::getenv(kFolderVar);
  for (int sig : {SIGTERM, SIGINT}) {
    struct {
      fs::path path;
    } dir{base / std::to_string(sig)};
    fs::create_directories(dir.path);
    std::ofstream(dir.path / "big.xlsx") << "old";
    EXPECT_EXIT(
        {
          auto out = ReplacingFile::create(dir.path / "big.xlsx");
          if (!out || !out->write(std::string(200000, 'x'))) ::_exit(1);
          ::raise(sig);
          ::_exit(0);
        },
        testing::KilledBySignal(sig), "");
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"big.xlsx"}) << sig;
    std::ifstream in(dir.path / "big.xlsx");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
  }
  if (own) ::unsetenv(kFolderVar);
}

TEST(ReplacingFile, AFailedWriteNamesItsFile) {
  auto full = ReplacingFile::create("/dev/full");
  ASSERT_TRUE(full);
  ASSERT_TRUE(full->write("x"));
  auto st = full->commit();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "cannot write /dev/full: No space left on device");
  EXPECT_EQ(st.error().os_error, ENOSPC);
  EXPECT_EQ(st.error().kind, ErrorKind::Io);
  auto missing = replace_file("/nonexistent-folder/x.csv", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "cannot write /nonexistent-folder/x.csv: No such file or directory");
  // A folder, or a name that ends in "/", is refused as one; nothing is made in it.
  Folder dir;
  for (const auto& target : {dir.path, fs::path(dir.path.string() + "/")}) {
    auto folder = replace_file(target, "x");
    ASSERT_FALSE(folder) << target;
    EXPECT_EQ(folder.error().message, "cannot write " + target.string() + ": Is a directory");
    EXPECT_EQ(folder.error().os_error, EISDIR);
  }
  EXPECT_TRUE(fs::is_empty(dir.path));
  // A link to a folder is replaced, as any link is; the folder stays as it was.
  Folder other;
  fs::create_directory_symlink(other.path, dir.path / "link");
  ASSERT_TRUE(replace_file(dir.path / "link", "x"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path / "link")));
  EXPECT_TRUE(fs::is_empty(other.path));
}

// An export, a plugin's state or a crawl's credentials survive a power cut:
// the new file is on the disk before it takes the old one's name, and the
// folder's entry is synced after, whether it replaces a file or makes one.
TEST(ReplacingFile, IsOnTheDiskBeforeItTakesTheName) {
  Folder dir;
  const std::string big(ReplacingFile::kBufferSize * 3 + 7, 'b');
  for (const auto& [name, old_content, content] :
       {std::tuple{"report.csv", std::optional<std::string>("old rows"), std::string("new rows")},
        std::tuple{"new.csv", std::optional<std::string>(), big}}) {
    SCOPED_TRACE(name);
    const fs::path target = dir.path / name;
    if (old_content) std::ofstream(target) << *old_content;
    brinvalk::testkit::SyncLog log(target);
    ASSERT_TRUE(replace_file(target, content));
    EXPECT_TRUE(log.replaced_durably(content));
  }
}

// A name that leads to a file the process has open (/dev/stdout, /dev/fd/N)
// is written through that descriptor, at its offset and in its append mode;
// the link stays a link and no temporary file is left beside it.
TEST(ReplacingFile, NamesOfOpenFilesAreWrittenThrough) {
  Folder dir;
  const fs::path out = dir.path / "out.txt";
  int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "before\n", 7), 7);
  const std::string fd_name = "/proc/self/fd/" + std::to_string(fd);
  fs::create_symlink(fd_name, dir.path / "stdout");
  ASSERT_TRUE(replace_file(dir.path / "stdout", "data\n"));
  ASSERT_TRUE(replace_file("/dev/fd/" + std::to_string(fd), "more\n"));
  ASSERT_TRUE(replace_file(fd_name, "last\n"));
  ::close(fd);
  EXPECT_TRUE(fs::is_symlink(dir.path / "stdout"));
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "before\ndata\nmore\nlast\n");
  EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"out.txt", "stdout"}));
}

}  // namespace

namespace {

// A target whose name is near the folder entry limit is written too: the
// temporary file's longer name is cut for it, and none stays behind.
TEST(ReplacingFile, NamesUpToTheEntryLimitAreWritten) {
  Folder dir;
  std::string letters;
  for (int i = 0; i < 62; ++i) letters += "\U0001D400";  // 248 bytes
  for (const std::string& name : {letters + ".md", std::string(255, 'x')}) {
    ASSERT_TRUE(replace_file(dir.path / name, "a\n")) << name.size();
    ASSERT_TRUE(replace_file(dir.path / name, "b\n")) << "replacing it";
  }
  EXPECT_EQ(names_in(dir.path), (std::set<std::string>{letters + ".md", std::string(255, 'x')}));
  std::ifstream in(dir.path / std::string(255, 'x'));
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "b\n");
}

}  // namespace

namespace {

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A file its owner made private stays private when it is written again, and
// one open to others stays open; a new file follows the umask. Through a
// link, the new file takes the mode of the file the link led to.
TEST(ReplacingFile, AReplacedFileKeepsItsPermissions) {
  Folder dir;
  const mode_t old_mask = ::umask(022);
  for (mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0664}, mode_t{0755}}) {
    const fs::path p = dir.path / ("out-" + std::to_string(mode) + ".csv");
    ASSERT_TRUE(replace_file(p, "a\n"));
    ASSERT_EQ(::chmod(p.c_str(), mode), 0);
    ASSERT_TRUE(replace_file(p, "b\n"));
    EXPECT_EQ(mode_of(p), mode) << std::oct << mode;
  }
  ASSERT_TRUE(replace_file(dir.path / "new.csv", "a\n"));
  EXPECT_EQ(mode_of(dir.path / "new.csv"), 0644u);
  ASSERT_TRUE(replace_file(dir.path / "private.csv", "a\n"));
  ASSERT_EQ(::chmod((dir.path / "private.csv").c_str(), 0600), 0);
  fs::create_symlink(dir.path / "private.csv", dir.path / "link.csv");
  ASSERT_TRUE(replace_file(dir.path / "link.csv", "b\n"));
  EXPECT_FALSE(fs::is_symlink(dir.path / "link.csv"));
  EXPECT_EQ(mode_of(dir.path / "link.csv"), 0600u);
  ::umask(old_mask);
}

}  // namespace
