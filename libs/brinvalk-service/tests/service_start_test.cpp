/*
 * Starts the service on throwaway data directories prepared in different ways and checks what is
 * left on disk, in the service object and in the returned error. Tests that expect a working start
 * go through testing::open_test_service; the two that examine a refused start fill in
 * ServiceOptions and call open_service themselves. Whatever a test plants (files, links, pipes)
 * has to be there before that call, because the start is what reacts to it. The last test covers
 * event delivery on a service already running.
 */
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/service/data_dir.hpp"
#include "support.hpp"

namespace brinvalk::service {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

TEST(ServiceStart, EmptyDataDirectoryGetsItsFoldersAndNoSettingsFile) {
  TempDir tmp;
  auto dir = tmp / "nested" / "data";
  auto svc = testing::open_test_service(dir);
  ASSERT_TRUE(svc);
  for (const char* sub : {"crawls", "profiles", "logs", "plugins"}) EXPECT_TRUE(fs::is_directory(dir / sub)) << sub;
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
  EXPECT_FALSE(fs::exists(dir / "plugin-state"));
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: 0700 gives the owner full access
  // and others none.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(svc->settings.data_dir, dir);
  EXPECT_EQ(svc->settings.issue_exclude_patterns, core::default_settings().issue_exclude_patterns);
  EXPECT_FALSE(svc->settings_mtime);
}

// Another program opening the same new data directory at that moment
// loaded the folder while it was being filled, and crawled without the
// plugins: the folder arrives whole, by a rename, with nothing left beside it.
TEST(ServiceStart, PluginsFolderAppearsWithItsPluginsInIt) {
  TempDir tmp;
  // Non-blocking mode is what ends the read loop below: once the queue is empty, read returns -1,
  // where a blocking descriptor would hang the test.
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The watch has to exist before the service opens, since inotify reports only what happens after
  // it is added.
  ASSERT_GE(::inotify_add_watch(fd, tmp.path().c_str(), IN_CREATE | IN_MOVED_TO), 0);
  ASSERT_TRUE(testing::open_test_service(tmp.path()));
  std::uint32_t plugins_events = 0;
  alignas(inotify_event) char buf[64 * 1024];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
    for (char* p = buf; p < buf + n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(p);
      if (ev->len > 0 && std::string(ev->name) == "plugins") plugins_events |= ev->mask;
      // Records vary in size: len counts the name with its padding, so the next header starts
      // after the fixed part plus len. An event without a name has len 0.
      p += sizeof(inotify_event) + ev->len;
    }
  }
  ::close(fd);
  // Both bits were collected over the whole start, so a folder made under its final name would add
  // IN_CREATE and fail this.
  EXPECT_EQ(plugins_events & (IN_CREATE | IN_MOVED_TO), static_cast<std::uint32_t>(IN_MOVED_TO));
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(tmp.path())) entries.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"crawls", "logs", "plugins", "profiles"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "plugins"), fs::directory_iterator()), 3);
}

TEST(ServiceStart, PluginsEntryThatIsAFileIsLeftAlone) {
  TempDir tmp;
  testing::write_text(tmp / "plugins", "not a folder");
  ASSERT_TRUE(testing::open_test_service(tmp.path()));
  EXPECT_TRUE(fs::is_regular_file(tmp / "plugins"));
}

TEST(ServiceStart, FolderThatCannotBeCreatedFailsWithTheSystemText) {
  TempDir tmp;
  testing::write_text(tmp / "crawls", "a file where a folder belongs");
  ServiceOptions options;
  options.data_dir = tmp.path();
  auto svc = open_service(options, std::make_shared<SystemClock>());
  ASSERT_FALSE(svc);
  EXPECT_EQ(svc.error().kind, ServiceErrorKind::Io);
  EXPECT_NE(svc.error().message.find("(os error"), std::string::npos) << svc.error().message;
}

TEST(ServiceStart, DataDirectoryThatIsAFileIsNamedInTheError) {
  TempDir tmp;
  testing::write_text(tmp / "data", "a file where the data directory belongs");
  // Both names lead to the same regular file. The error has to show the path as it was given, so
  // the link case expects the link's name and not its target.
  fs::create_symlink(tmp / "data", tmp / "link");
  for (const char* name : {"data", "link"}) {
    ServiceOptions options;
    options.data_dir = tmp / name;
    auto svc = open_service(options, std::make_shared<SystemClock>());
    ASSERT_FALSE(svc) << name;
    EXPECT_EQ(svc.error().message, "cannot create " + (tmp / name).string() + ": Not a directory (os error 20)");
  }
}

TEST(ServiceStart, RunningMirrorJobsBecomeInterruptedAndBrokenListsAreIgnored) {
  TempDir tmp;
  core::MirrorJob running;
  running.id = "m1";
  running.status = core::MirrorJobStatus::Running;
  // Copied from the running job, so the two differ only in id and status.
  core::MirrorJob done = running;
  done.id = "m2";
  done.status = core::MirrorJobStatus::Completed;
  auto text = *core::json::to_pretty(std::vector<core::MirrorJob>{running, done});
  testing::write_text(tmp / "mirrors.json", text);
  auto svc = testing::open_test_service(tmp.path());
  ASSERT_EQ(svc->mirror_jobs.size(), 2u);
  EXPECT_EQ(svc->mirror_jobs[0].status, core::MirrorJobStatus::Interrupted);
  EXPECT_EQ(svc->mirror_jobs[1].status, core::MirrorJobStatus::Completed);
  // The file still holds the old text byte for byte: the change to Interrupted is made in memory
  // and the start does not write it back.
  EXPECT_EQ(testing::read_text(tmp / "mirrors.json"), text);

  TempDir other;
  testing::write_text(other / "mirrors.json", "[");
  auto svc2 = testing::open_test_service(other.path());
  EXPECT_TRUE(svc2->mirror_jobs.empty());
}

// A pipe in place of a file the start reads (put there by mistake or by a
// tool) is not waited on: the start goes on with that file's default.
TEST(ServiceStart, PipesInPlaceOfItsFilesDoNotHoldTheStart) {
  TempDir home, tmp;
  testing::ScopedEnv xdg("XDG_DATA_HOME", home.path().string());
  testing::ScopedEnv var("BRINVALK_DATA_DIR", std::nullopt);
  fs::create_directories(home / "Brinvalk");
  // Nothing opens the writing end, so an ordinary blocking open for reading would wait here
  // forever.
  ASSERT_EQ(::mkfifo((home / "Brinvalk" / "data_dir.txt").c_str(), 0600), 0);
  EXPECT_EQ(settings::resolve_data_dir(), home / "Brinvalk");

  auto dir = tmp / "data";
  fs::create_directories(dir / "plugin-state");
  for (const auto& file : {dir / "settings.json", dir / "mirrors.json", dir / "plugin-state" / "plugins.json"})
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0) << file;
  auto svc = testing::open_test_service(dir);
  ASSERT_TRUE(svc);
  EXPECT_TRUE(svc->mirror_jobs.empty());
  EXPECT_FALSE(svc->settings.cli.enabled);
}

TEST(ServiceStart, EventsReachOnlySubscribersThatExistedAtTheSend) {
  TempDir tmp;
  auto svc = testing::open_test_service(tmp.path());
  broadcast_event(*svc, event::CrawlOpened{"lost"});
  auto rx = subscribe_events(*svc);
  broadcast_event(*svc, event::CrawlClosed{"seen"});
  auto got = rx.try_recv();
  ASSERT_TRUE(got);
  ASSERT_TRUE(std::holds_alternative<event::CrawlClosed>(*got));
  EXPECT_EQ(std::get<event::CrawlClosed>(*got).crawl_id, "seen");
  // An empty queue after one event shows that "lost" was not delivered late either.
  EXPECT_FALSE(rx.try_recv());
}

}  // namespace
}  // namespace brinvalk::service
