/*
 * Exercises the settings file through a full cycle: loading, changing, announcing, and sharing it
 * between several services or processes on one data directory. Changes enter by save_settings with
 * a patch or by update_settings with a callback, and the tests then compare three views: the
 * returned value, the in-memory snapshot and the file read afresh. Two services opened on the same
 * folder stand for two programs, since the file is what connects them. Broken, unreadable and
 * half-written files are planted to show which are moved aside, which block a change and which are
 * cleaned up. Tests that alter the default logger, the environment or the working folder depend on
 * putting it back, as these belong to the whole process.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <tuple>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "brinvalk/plugins/host.hpp"
#include "brinvalk/service/data_dir.hpp"
#include "brinvalk/service/plugins.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "brinvalk/store/secrets.hpp"
#include "support.hpp"

namespace brinvalk::service::settings {
namespace {

using service::testing::TempDir;
namespace fs = std::filesystem;

// Gives the permission bits alone. The struct starts zeroed, so a path that cannot be examined
// yields 0 and fails a comparison with 0600 instead of passing by chance.
unsigned file_mode(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(SettingsStore, BrokenFileIsMovedAsideAndTheNextChangeWritesAFreshOne) {
  TempDir tmp;
  service::testing::write_text(tmp / "settings.json", "{");
  std::ostringstream log;
  // The default logger is shared by the whole process, so it is swapped just for the opening and
  // put back before the first check can end the test.
  auto previous = spdlog::default_logger();
  auto capture = std::make_shared<spdlog::logger>("t", std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
  // Level and message without a timestamp, so the captured text starts with exactly "warning
  // settings file".
  capture->set_pattern("%l %v");
  spdlog::set_default_logger(capture);
  auto svc = service::testing::open_test_service(tmp.path());
  spdlog::set_default_logger(previous);
  auto warning = "warning settings file " + (tmp / "settings.json").string() + " is invalid (";
  // rfind with position 0 can match only at the start, which makes it a prefix test. The parser's
  // own words inside the parentheses are left unchecked.
  EXPECT_EQ(log.str().rfind(warning, 0), 0u) << log.str();
  EXPECT_NE(log.str().find("); using defaults\n"), std::string::npos) << log.str();
  EXPECT_TRUE(fs::exists(tmp / "settings.json.broken"));
  EXPECT_FALSE(fs::exists(tmp / "settings.json"));
  EXPECT_EQ(service::testing::read_text(tmp / "settings.json.broken"), "{");
  EXPECT_EQ(snapshot(*svc).issue_exclude_patterns, core::default_settings().issue_exclude_patterns);

  SettingsPatch patch;
  patch.language = std::optional<std::string>("de");
  ASSERT_TRUE(save_settings(*svc, patch));
  auto stored = read_settings_file(tmp.path());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->language, "de");
}

TEST(SettingsStore, FileBrokenWhileRunningIsKeptBeforeAChangeReplacesIt) {
  TempDir tmp;
  auto svc = service::testing::open_test_service(tmp.path());
  // Puts "fr" both in the file and in memory. The next line destroys the file's copy, so memory is
  // then the one place that still has it.
  ASSERT_TRUE(update_settings(*svc, [](core::Settings& s) { s.language = "fr"; }));
  service::testing::write_text(tmp / "settings.json", "{\"theme\": ");
  std::ostringstream log;
  auto previous = spdlog::default_logger();
  auto capture = std::make_shared<spdlog::logger>("t", std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
  capture->set_pattern("%l %v");
  spdlog::set_default_logger(capture);
  // This change has to read the file first, finds it broken, and therefore builds on the settings
  // in memory.
  auto written = update_settings(*svc, [](core::Settings& s) { s.cli.enabled = true; });
  spdlog::set_default_logger(previous);
  ASSERT_TRUE(written);
  // Not the defaults: the log says what happened to the file and what replaced it.
  EXPECT_EQ(log.str().rfind("warning settings file " + (tmp / "settings.json").string() + " is invalid (", 0), 0u)
      << log.str();
  EXPECT_NE(log.str().find("); kept it as " + (tmp / "settings.json.broken").string() +
                           " and the settings in use are written in its place\n"),
            std::string::npos)
      << log.str();
  EXPECT_EQ(log.str().find("using defaults"), std::string::npos) << log.str();
  EXPECT_EQ(service::testing::read_text(tmp / "settings.json.broken"), "{\"theme\": ");
  auto stored = read_settings_file(tmp.path());
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->cli.enabled);
  EXPECT_EQ(stored->language, "fr");  // from the in-memory copy
}

// A file that cannot be read may hold every setting: a change is refused
// rather than written over it with the defaults.
TEST(SettingsStore, AChangeIsRefusedWhileTheFileCannotBeRead) {
  TempDir tmp;
  auto svc = service::testing::open_test_service(tmp.path());
  ASSERT_TRUE(update_settings(*svc, [](core::Settings& s) { s.language = "fr"; }));
  const auto file = tmp / "settings.json";
  const auto kept = service::testing::read_text(file);
  // Used for both unreadable states below. An ASSERT inside a lambda leaves only the lambda, so
  // the test itself goes on after a failure here.
  auto refused = [&] {
    auto written = update_settings(*svc, [](core::Settings& s) { s.cli.enabled = true; });
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message.rfind("settings file " + file.string() + " cannot be read (", 0), 0u)
        << written.error().message;
    // Unreadable is not the same as broken: the contents are unknown, so the file stays under its
    // own name.
    EXPECT_FALSE(fs::exists(tmp / "settings.json.broken"));
  };
  fs::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  refused();
  EXPECT_TRUE(fs::is_fifo(file));
  // Permission bits do not stop root, so the mode 0 case below would be read normally and the
  // change accepted.
  if (::geteuid() == 0) return;  // root reads any file
  fs::remove(file);
  // The text is restored while the file is still writable; only then is its mode set to 0.
  service::testing::write_text(file, kept);
  ::chmod(file.c_str(), 0);
  refused();
  ::chmod(file.c_str(), 0600);
  // The mode goes back to 0600 first because this comparison has to read the file itself.
  EXPECT_EQ(service::testing::read_text(file), kept);
}

TEST(SettingsStore, EachBrokenFileIsKeptUnderItsOwnName) {
  TempDir tmp;
  // Three different broken texts, so each kept copy can be matched to the round that produced it.
  const std::vector<std::string> texts = {"{", "[", "{\"theme\": "};
  for (const auto& text : texts) {
    service::testing::write_text(tmp / "settings.json", text);
    load_settings(tmp.path());
    EXPECT_FALSE(fs::exists(tmp / "settings.json"));
  }
  // The first copy takes the plain name and numbering starts with the second: ".broken",
  // ".broken.1", ".broken.2". An earlier copy is not overwritten.
  EXPECT_EQ(service::testing::read_text(tmp / "settings.json.broken"), texts[0]);
  EXPECT_EQ(service::testing::read_text(tmp / "settings.json.broken.1"), texts[1]);
  EXPECT_EQ(service::testing::read_text(tmp / "settings.json.broken.2"), texts[2]);
}

TEST(SettingsStore, WrittenFileIsPrivatePrettyAndNamesTheDataDirectory) {
  TempDir tmp;
  // Starts out readable by everyone (0644), so the 0600 expected later must come from the write
  // and cannot be carried over from the old file.
  service::testing::write_text(tmp / "settings.json", "{}");
  ::chmod((tmp / "settings.json").c_str(), 0644);
  auto svc = service::testing::open_test_service(tmp.path());
  // The callback's value does not reach the file: the written data_dir is the folder the file lies
  // in, as checked below.
  ASSERT_TRUE(update_settings(*svc, [](core::Settings& s) { s.data_dir = "/elsewhere"; }));
  EXPECT_EQ(file_mode(tmp / "settings.json"), 0600u);
  auto text = service::testing::read_text(tmp / "settings.json");
  // Pins the layout: two-space indentation with "theme" first. The next check adds that no newline
  // follows the closing brace.
  EXPECT_EQ(text.rfind("{\n  \"theme\": ", 0), 0u) << text;
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(read_settings_file(tmp.path())->data_dir, tmp.path());
  // No temporary file stays behind.
  for (const auto& e : fs::directory_iterator(tmp.path()))
    EXPECT_EQ(e.path().extension() == ".tmp", false) << e.path();
}

// A writer killed halfway (here by the file size limit, whose signal ends
// the process in the middle of a write) leaves its temporary file behind,
// private when the file is, and a later write in that folder removes it (one
// named by no process, once an hour old): none pile up in the data folder,
// credentials among them.
TEST(SettingsStore, WhatAWriterKilledMidwayLeavesTheNextWriteRemoves) {
  using Write = std::function<Status(const fs::path& folder, std::size_t size)>;
  // The password's length sets the size of the credentials file, so the same size argument works
  // for this writer as for the plain text ones.
  auto with_password = [](std::size_t size) {
    auto config = core::default_crawl_config();
    config.auth = core::HttpAuth{"user", std::string(size, 'p')};
    return config;
  };
  // Each row has a label, whether the file must be private, and the write itself. The mirror list
  // is the one row whose mode is not checked.
  const std::tuple<const char*, bool, Write> writers[] = {
      {"settings", true,
       [](const fs::path& d, std::size_t n) { return write_file_atomic(d / "settings.json", std::string(n, ' '), true); }},
      {"mirror list", false,
       [](const fs::path& d, std::size_t n) { return write_file_atomic(d / "mirrors.json", std::string(n, ' '), false); }},
      {"credentials", true,
       [&](const fs::path& d, std::size_t n) -> Status {
         // The store reports its own error type; it is converted so that the three writers share
         // one signature.
         if (auto ok = store::write_secrets((d / "site.brinvalk").string(), with_password(n)); !ok)
           return unexpected(error::from_store_error(ok.error()));
         return {};
       }},
  };
  for (const auto& [what, private_file, write] : writers) {
    SCOPED_TRACE(what);
    TempDir tmp;
    // The write runs in a child because the signal ends the whole process; the parent stays alive
    // to look at what was left.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // SIGXFSZ dumps core by default, hence the core limit of 0. The file limit of 4096 bytes is
      // far below the 1 << 20 = 1048576 bytes asked for, so the write is cut off partway. A child
      // that survived would reach _exit(0) and fail the signal check in the parent.
      const rlimit no_core{0, 0}, small{4096, 4096};
      ::setrlimit(RLIMIT_CORE, &no_core);
      ::setrlimit(RLIMIT_FSIZE, &small);
      (void)write(tmp.path(), 1 << 20);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(tmp.path())) left.push_back(e.path());
    // Exactly one entry: the temporary file, with no second file beside it.
    ASSERT_EQ(left.size(), 1u);
    if (private_file) EXPECT_EQ(file_mode(left[0]), 0600u);
    // Two hours back puts the leftover past the one-hour age without any waiting.
    fs::last_write_time(left[0], fs::file_time_type::clock::now() - std::chrono::hours(2));

    // The limits were set in the child alone, so this small write in the parent completes.
    ASSERT_TRUE(write(tmp.path(), 10));
    left.clear();
    for (const auto& e : fs::directory_iterator(tmp.path())) left.push_back(e.path());
    ASSERT_EQ(left.size(), 1u);
    // One file again, and its name does not start with a dot, so the survivor is the finished file
    // and the leftover is gone.
    EXPECT_NE(left[0].filename().native().front(), '.') << left[0];
  }
}

TEST(SettingsStore, PatchIsCheckedBeforeAnythingIsWritten) {
  TempDir tmp;
  auto svc = service::testing::open_test_service(tmp.path());
  struct Case {
    SettingsPatch patch;
    std::string error;
  };
  // One invalid member per case. The third leaves its text empty, which skips the message check
  // and tests just the error kind.
  std::vector<Case> refused(3);
  refused[0].patch.mcp_port = 0;
  refused[0].error = "MCP port must be between 1 and 65535";
  // One blank pattern is enough to refuse the whole list, even with a valid one before it.
  refused[1].patch.issue_exclude_patterns = std::vector<std::string>{"/ok", "  "};
  refused[1].error = "empty exclude pattern";
  core::Schedule bad;
  // An interval of zero hours is refused.
  bad.spec = core::EveryHoursSpec{0};
  refused[2].patch.schedules = std::vector<core::Schedule>{bad};
  for (const auto& c : refused) {
    auto r = save_settings(*svc, c.patch);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ServiceErrorKind::InvalidInput);
    if (!c.error.empty()) {
      EXPECT_EQ(r.error().message, c.error);
    }
  }
  // Nothing in this test has saved successfully so far, so a missing file shows that the refusals
  // came before any write.
  EXPECT_FALSE(fs::exists(tmp / "settings.json"));

  // Both ends of the allowed range are accepted; 0, just below it, was refused above.
  for (std::uint16_t port : {1, 65535}) {
    SettingsPatch ok;
    ok.mcp_port = port;
    auto r = save_settings(*svc, ok);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(snapshot(*svc).mcp.port, port);
  }
}

TEST(SettingsStore, SaveAppliesOnlyGivenMembersAndAnnouncesTheChange) {
  TempDir tmp;
  auto svc = service::testing::open_test_service(tmp.path());
  ASSERT_TRUE(update_settings(*svc, [](core::Settings& s) {
    s.default_profile = "Mine";
    s.language = "de";
  }));
  // Subscribing after the setup change means the event received below can only come from the save.
  auto rx = subscribe_events(*svc);
  SettingsPatch patch;
  // An empty inner optional still counts as given, so it clears "Mine". Language is not set in the
  // patch at all, and "de" survives.
  patch.default_profile = std::optional<std::string>();  // cleared
  patch.mcp_enabled = true;
  auto saved = save_settings(*svc, patch);
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->default_profile);
  EXPECT_EQ(saved->language, "de");
  EXPECT_TRUE(saved->mcp.enabled);
  auto ev = rx.try_recv();
  ASSERT_TRUE(ev);
  EXPECT_TRUE(std::holds_alternative<event::SettingsChanged>(*ev));
}

TEST(SettingsStore, SavedDisabledListSwitchesTheLoadedPluginsAtOnce) {
  TempDir tmp;
  auto svc = service::testing::open_test_service(tmp.path());
  // Asks the plugin host afresh on each call, so a result shows the state at that moment and not
  // an earlier copy.
  auto enabled = [&] {
    std::map<std::string, bool> out;
    for (const auto& p : svc->plugins->list_plugins()) out[p.id] = p.enabled;
    return out;
  };
  ASSERT_TRUE(enabled().at("eeat"));
  SettingsPatch off;
  // An id that matches no loaded plugin is accepted and does not keep the others from being
  // switched.
  off.disabled_plugins = std::vector<std::string>{"eeat", "not_loaded"};
  ASSERT_TRUE(save_settings(*svc, off));
  EXPECT_FALSE(enabled().at("eeat"));
  EXPECT_TRUE(enabled().at("heading_structure"));
  SettingsPatch on;
  // The given list replaces the stored one, so an empty list turns "eeat" back on. Leaving the
  // member out would be a different request: no change.
  on.disabled_plugins = std::vector<std::string>{};
  ASSERT_TRUE(save_settings(*svc, on));
  EXPECT_TRUE(enabled().at("eeat"));
}

// Plugins switched by another program on the data directory (the command
// line while the desktop runs, or the desktop beside the background
// service) are switched here too once its settings are read again.
TEST(SettingsStore, PluginsSwitchedByAnotherProgramFollowItsSettings) {
  TempDir tmp;
  // Each service has its own plugin host and in-memory settings, so a switch in one can reach the
  // other only through the file.
  auto mine = service::testing::open_test_service(tmp.path());
  auto theirs = service::testing::open_test_service(tmp.path());
  auto enabled = [&](const std::string& id) {
    for (const auto& p : mine->plugins->list_plugins())
      if (p.id == id) return p.enabled;
    // An unknown id is recorded as a failure here; without that, the false returned below would
    // look like a disabled plugin.
    ADD_FAILURE() << id << " not loaded";
    return false;
  };
  ASSERT_TRUE(plugins::disable_plugin(*theirs, "eeat"));
  // The reload both notices the foreign write and passes the new list on to the plugin host.
  ASSERT_TRUE(reload_if_changed(*mine));
  EXPECT_FALSE(enabled("eeat"));
  // A change of its own reads the file too: the other program's switch comes with it.
  ASSERT_TRUE(plugins::disable_plugin(*theirs, "heading_structure"));
  ASSERT_TRUE(update_settings(*mine, [](core::Settings& s) { s.language = "nl"; }));
  EXPECT_FALSE(enabled("heading_structure"));
  ASSERT_TRUE(plugins::enable_plugin(*theirs, "eeat"));
  ASSERT_TRUE(reload_if_changed(*mine));
  EXPECT_TRUE(enabled("eeat"));
  // Enabling "eeat" took only that id off the list, so the other switch made earlier still holds.
  EXPECT_FALSE(enabled("heading_structure"));
  // A plugin that nobody switched stays on through all the reloads.
  EXPECT_TRUE(enabled("thin_content_by_template"));
}

// A plugin switched off after repeated failures stays off when the user
// switches another one: the settings' list holds the user's switches only.
TEST(SettingsStore, SwitchingOnePluginLeavesOneSwitchedOffForFailuresOff) {
  TempDir tmp;
  auto svc = service::testing::open_test_service(tmp.path());
  // The script raises an error on every page, so each run below counts as a failure.
  ASSERT_TRUE(svc->plugins->install_plugin("//! id = \"fails\"\n//! name = \"Fails\"\nfunction on_page(p) error('boom') end\n",
                                           std::nullopt, std::nullopt));
  core::PageRecord page;
  page.url = "http://127.0.0.1/";
  // Twenty failing pages are enough for the host to switch the plugin off, as the check on its
  // enabled flag confirms.
  for (int i = 0; i < 20; ++i) svc->plugins->run_on_page(page);
  auto fails = [&] {
    for (const auto& p : svc->plugins->list_plugins())
      if (p.id == "fails") return p;
    ADD_FAILURE() << "fails not loaded";
    return brinvalk::plugins::PluginInfo{};
  };
  ASSERT_FALSE(fails().enabled);
  // Applying the new list must not turn on every plugin missing from it: "fails" is not listed,
  // yet it has to stay off with its reason intact.
  ASSERT_TRUE(plugins::disable_plugin(*svc, "eeat"));
  EXPECT_FALSE(fails().enabled);
  EXPECT_TRUE(fails().disabled_reason);
  // The user's own switch turns it on.
  ASSERT_TRUE(plugins::enable_plugin(*svc, "fails"));
  EXPECT_TRUE(fails().enabled);
}

TEST(SettingsStore, McpTokenIsMadeOnceAndKept) {
  TempDir tmp;
  auto svc = service::testing::open_test_service(tmp.path());
  auto token = ensure_mcp_token(*svc);
  ASSERT_TRUE(token);
  EXPECT_EQ(token->size(), 64u);
  // isxdigit also accepts A to F, so upper case is ruled out separately. 64 such digits stand for
  // 32 bytes.
  EXPECT_TRUE(std::all_of(token->begin(), token->end(), [](char c) { return std::isxdigit(c) && !std::isupper(c); }));
  struct stat before {};
  ::stat((tmp / "settings.json").c_str(), &before);
  EXPECT_EQ(ensure_mcp_token(*svc), token);
  struct stat after {};
  ::stat((tmp / "settings.json").c_str(), &after);
  // A write that renames a new file into place would change the inode, so an equal inode shows
  // that the second call wrote nothing.
  EXPECT_EQ(before.st_ino, after.st_ino);

  // Another process's token is taken over, not replaced.
  TempDir other;
  // Both are opened before a token exists, so the second has none in memory and must find the
  // first one's in the file.
  auto first = service::testing::open_test_service(other.path());
  auto second = service::testing::open_test_service(other.path());
  auto t1 = ensure_mcp_token(*first);
  EXPECT_EQ(ensure_mcp_token(*second), t1);
  // Unlike ensure_mcp_token, this replaces a token that already exists and stores the new one.
  auto t2 = regenerate_mcp_token(*second);
  ASSERT_TRUE(t2);
  EXPECT_NE(*t2, *t1);
  EXPECT_EQ(read_settings_file(other.path())->mcp.token, *t2);

  // A token left blank by hand is replaced: no server starts with it.
  for (std::string blank : {"", " \t "}) {
    TempDir edited;
    service::testing::write_text(edited / "settings.json", "{\"mcp\": {\"token\": \"" + blank + "\"}}");
    auto svc = service::testing::open_test_service(edited.path());
    auto made = ensure_mcp_token(*svc);
    ASSERT_TRUE(made) << made.error().display();
    EXPECT_EQ(made->size(), 64u);
    EXPECT_EQ(read_settings_file(edited.path())->mcp.token, *made);
  }
}

TEST(SettingsStore, RecentCrawlsFromTwoProcessesBothLand) {
  TempDir tmp;
  // Opening once before the forks sets up the folder, so the children compete over the settings
  // file and not over creating the directory.
  ASSERT_TRUE(service::testing::open_test_service(tmp.path()));
  std::vector<pid_t> children;
  for (char who : {'a', 'b'}) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child has to leave through _exit; otherwise it would carry on with the parent's loop and
    // checks. Status 2 marks a service that did not open.
    if (pid == 0) {
      ServiceOptions o;
      o.data_dir = tmp.path();
      auto svc = open_service(o, std::make_shared<SystemClock>());
      if (!svc) ::_exit(2);
      // Eight paths from each child make 16, below the list's limit of 20, so none may be dropped
      // for lack of room.
      for (int i = 0; i < 8; ++i) add_recent_crawl(**svc, std::string("/crawls/") + who + std::to_string(i));
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto stored = read_settings_file(tmp.path());
  ASSERT_TRUE(stored);
  // If either process wrote from an outdated copy, it would erase entries of the other and the
  // count would fall below 16.
  EXPECT_EQ(stored->recent_crawls.size(), 16u);
  for (char who : {'a', 'b'})
    for (int i = 0; i < 8; ++i) {
      fs::path p = std::string("/crawls/") + who + std::to_string(i);
      EXPECT_NE(std::find(stored->recent_crawls.begin(), stored->recent_crawls.end(), p), stored->recent_crawls.end())
          << p;
    }
}

TEST(SettingsStore, RecentCrawlListMovesRepeatsToTheFrontAndKeepsTwenty) {
  core::Settings s;
  // Pushes /c/0 to /c/20, one more than fits. New entries go to the front, so /c/0 falls off and
  // /c/1 is last.
  for (int i = 0; i < 21; ++i) push_recent_crawl(s, "/c/" + std::to_string(i));
  ASSERT_EQ(s.recent_crawls.size(), 20u);
  EXPECT_EQ(s.recent_crawls.front(), "/c/20");
  EXPECT_EQ(s.recent_crawls.back(), "/c/1");
  // fs::path compares by elements, so "/c//5" equals "/c/5". The old entry is replaced, the size
  // stays 20, and the new spelling is the one kept.
  push_recent_crawl(s, "/c//5");
  EXPECT_EQ(s.recent_crawls.size(), 20u);
  EXPECT_EQ(s.recent_crawls.front(), "/c//5");
  EXPECT_EQ(std::count(s.recent_crawls.begin(), s.recent_crawls.end(), fs::path("/c/5")), 1);  // the same path
  // A trailing separator and an inner "." name the same file; letter case,
  // a leading "." and ".." do not.
  push_recent_crawl(s, "/c/./7/");
  EXPECT_EQ(s.recent_crawls.front(), "/c/./7/");
  // fs::path itself treats "/c/./7/" and "/c/7" as different, so a count of 0 proves that the old
  // spelling was removed and not merely matched by the new one.
  EXPECT_EQ(std::count(s.recent_crawls.begin(), s.recent_crawls.end(), fs::path("/c/7")), 0);
  core::Settings t;
  // Four spellings that stay four entries, because none is reduced to another.
  for (std::string p : {"a/x", "./a/x", "A/x", "a/../a/x"}) push_recent_crawl(t, p);
  EXPECT_EQ(t.recent_crawls.size(), 4u);
  // Dropping the inner "." and the trailing separator gives "./a/x", the second entry above. That
  // one is replaced, so the count remains 4.
  push_recent_crawl(t, "./a/./x/");
  EXPECT_EQ(t.recent_crawls.size(), 4u);
  EXPECT_EQ(t.recent_crawls.front(), "./a/./x/");
}

TEST(SettingsStore, ReloadSeesOnlyAnotherProcesssWrite) {
  TempDir tmp;
  auto mine = service::testing::open_test_service(tmp.path());
  auto theirs = service::testing::open_test_service(tmp.path());
  EXPECT_FALSE(reload_if_changed(*mine));  // no file yet
  ASSERT_TRUE(update_settings(*mine, [](core::Settings& s) { s.language = "nl"; }));
  // A service's own write does not count as a change to be reloaded.
  EXPECT_FALSE(reload_if_changed(*mine));
  // This service was opened before "nl" was written. Its update reads the file first, which is why
  // the language is still there after the reload below.
  ASSERT_TRUE(update_settings(*theirs, [](core::Settings& s) { s.cli.enabled = true; }));
  EXPECT_TRUE(reload_if_changed(*mine));
  EXPECT_TRUE(snapshot(*mine).cli.enabled);
  EXPECT_EQ(snapshot(*mine).language, "nl");
  // The first reload took note of the file's state, so a second one without a new write reports
  // nothing.
  EXPECT_FALSE(reload_if_changed(*mine));
}

TEST(SettingsStore, MovingTheDataDirectoryWritesOrRemovesThePointer) {
  TempDir home;
  // Sends the default folder and its pointer file into a temporary home, so the test does not
  // touch the user's own.
  service::testing::ScopedEnv xdg("XDG_DATA_HOME", home.path().string());
  TempDir tmp;
  auto svc = service::testing::open_test_service(tmp.path());
  auto target = home / "moved" / "here";
  SettingsPatch patch;
  patch.data_dir = target;
  auto saved = save_settings(*svc, patch);
  ASSERT_TRUE(saved) << saved.error().display();
  EXPECT_EQ(saved->data_dir, target);
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(service::testing::read_text(data_dir_pointer_path()), target.string());
  // The returned settings name the new folder, but the file in the old one keeps naming the folder
  // it lies in. The move is carried by the pointer.
  EXPECT_EQ(read_settings_file(tmp.path())->data_dir, tmp.path());

  // Choosing the default folder needs no pointer, so the existing one is removed.
  patch.data_dir = default_data_dir();
  ASSERT_TRUE(save_settings(*svc, patch));
  EXPECT_FALSE(fs::exists(data_dir_pointer_path()));
  // The running service stays on the folder it was opened with; the choice is for later starts.
  EXPECT_EQ(snapshot(*svc).data_dir, tmp.path());
}

// A relative choice names the folder it was made in; the pointer records
// that folder, so a program started from anywhere else finds it.
TEST(SettingsStore, ARelativeDataDirectoryIsRecordedAsTheFolderItMade) {
  TempDir home;
  service::testing::ScopedEnv xdg("XDG_DATA_HOME", home.path().string());
  service::testing::ScopedEnv var("BRINVALK_DATA_DIR", std::nullopt);
  TempDir tmp;
  auto svc = service::testing::open_test_service(tmp.path());
  // The working folder belongs to the whole process. It is restored before the first ASSERT, since
  // a failed one returns at once and would leave later tests inside a deleted folder.
  const auto cwd = fs::current_path();
  fs::current_path(home.path());
  SettingsPatch patch;
  patch.data_dir = fs::path("chosen") / "here";
  const auto saved = save_settings(*svc, patch);
  // Resolving from a different folder is the point: a pointer holding just "chosen/here" would now
  // lead below tmp instead of home.
  fs::current_path(tmp.path());
  const auto found = resolve_data_dir();
  fs::current_path(cwd);
  ASSERT_TRUE(saved) << saved.error().display();
  EXPECT_TRUE(fs::is_directory(home / "chosen" / "here"));
  EXPECT_EQ(found, home / "chosen" / "here");
}

// The pointer is read as UTF-8 text: a folder named in other bytes, given
// whole or reached from a working folder so named, is refused before
// anything is made or written, never recorded as a different folder.
TEST(SettingsStore, ADataDirectoryThatIsNotUtf8IsRefused) {
  TempDir home;
  service::testing::ScopedEnv xdg("XDG_DATA_HOME", home.path().string());
  TempDir tmp;
  auto svc = service::testing::open_test_service(tmp.path());
  // The byte 0xfe never occurs in valid UTF-8.
  const auto odd = home / "caf\xfe";
  fs::create_directories(odd);
  const auto cwd = fs::current_path();
  // The first choice contains the odd byte itself. The second is plain "data" and becomes invalid
  // only when joined to the working folder.
  for (const fs::path& choice : {odd / "data", fs::path("data")}) {
    fs::current_path(odd);
    SettingsPatch patch;
    patch.data_dir = choice;
    const auto saved = save_settings(*svc, patch);
    fs::current_path(cwd);
    ASSERT_FALSE(saved) << choice;
    EXPECT_EQ(saved.error().message, "path contains invalid UTF-8 characters");
    EXPECT_FALSE(fs::exists(data_dir_pointer_path()));
    EXPECT_FALSE(fs::exists(odd / "data"));
  }
}

}  // namespace
}  // namespace brinvalk::service::settings

namespace brinvalk::service::settings {
namespace {

// A settings file that is no regular file is refused at once: a FIFO would
// otherwise hold the program until something writes into it.
TEST(SettingsStore, ASettingsFileThatIsNoRegularFileIsRefused) {
  service::testing::TempDir tmp;
  // The pipe has no writer, so the check returning at all shows that it did not wait for one.
  ASSERT_EQ(::mkfifo((tmp / "settings.json").c_str(), 0600), 0);
  auto checked = check_settings_file(tmp.path());
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message,
            "settings file " + (tmp / "settings.json").string() + " cannot be read (Invalid argument)");
}

}  // namespace
}  // namespace brinvalk::service::settings
