/*
 * Drives a backend over temporary data folders through settings saves, profiles, factory resets
 * and the MCP server. The tests take a snapshot of the settings, edit the copy and save it, then
 * read settings.json and the desktop settings back from disk to see what was really stored.
 * run_cli and mcp_status look at the same installation from outside, as another process and a
 * network client would. Refusals are compared by their exact text, and state is checked again
 * afterwards to show that the refused call changed nothing.
 */
#include <array>
#include <cstdio>
#include <fstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "backend_fixture.hpp"
#include "brinvalk/service/profiles.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "brinvalk/store/files.hpp"
#include "brinvalk/testkit/scoped_env.hpp"

namespace brinvalk::backend::testing {
namespace {

// The command's exit code and its stdout and stderr together.
std::pair<int, std::string> run_cli(const std::string& args, const fs::path& folder = {}) {
  std::string out;
  // An empty folder means the command runs in the test's own working directory. The quotes keep a
  // folder name with blanks in one piece, and the && keeps the program from starting if the cd
  // fails.
  const std::string cd = folder.empty() ? "" : "cd '" + folder.string() + "' && ";
  FILE* p = popen((cd + std::string(BRINVALK_CLI) + " " + args + " 2>&1").c_str(), "r");
  std::array<char, 4096> buf;
  while (auto n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  // pclose waits for the shell and returns a wait status, not the exit code itself, so WEXITSTATUS
  // has to extract the code.
  int status = pclose(p);
  return {WEXITSTATUS(status), out};
}

// The status code of one MCP request with the bearer token, over a raw socket.
int mcp_status(std::uint16_t port, const std::string& token) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed connect gives -1, which no HTTP status can equal, so callers can tell it from a
  // refusal such as 401.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  std::string body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  // Content-Length is computed from the body, so the two stay in step if the JSON above changes.
  std::string req = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                    "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\n"
                    "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  (void)!write(fd, req.data(), req.size());
  // The buffer starts zeroed and at most 63 bytes are read into it, so it stays terminated for
  // atoi.
  char head[64] = {};
  auto n = read(fd, head, sizeof head - 1);
  close(fd);
  // "HTTP/1.1 " takes 9 characters and the code 3 more, so 12 bytes are the least that hold a
  // status. For "HTTP/1.1 401 Unauthorized", atoi starts at offset 9 and stops at the blank,
  // giving 401.
  if (n < 12) return -1;
  return std::atoi(head + 9);
}

// Capital hex digits fail too: the token is expected in lower case.
bool is_hex64(const std::string& s) {
  return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(Settings, SnapshotMakesOneTokenAndSaveSplitsBothStores) {
  TempDir dir;
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  auto first = backend->settings_snapshot();
  EXPECT_TRUE(is_hex64(first.mcp_token)) << first.mcp_token;
  // A second snapshot must return the stored token, not a new one; otherwise clients set up with
  // the first would be locked out whenever the settings are read. The next check shows that the
  // snapshot itself wrote the token to settings.json, before any save.
  EXPECT_EQ(backend->settings_snapshot().mcp_token, first.mcp_token);
  EXPECT_EQ(service::settings::read_settings_file(dir.path())->mcp.token, first.mcp_token);

  auto refused = first;
  // 1023 is the last port below the accepted range. The file must still hold 8765 afterwards, so
  // the check comes before anything is written.
  refused.mcp_port = 1023;
  refused.cli_enabled = false;
  auto answer = backend->save_settings(refused);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "The MCP port must be between 1024 and 65535");
  EXPECT_EQ(service::settings::read_settings_file(dir.path())->mcp.port, 8765);

  // The command line reads the switch from settings.json on its own.
  auto off = first;
  off.cli_enabled = false;
  ASSERT_TRUE(backend->save_settings(off));
  auto disabled = run_cli("--data-dir " + dir.path().string() + " doctor");
  EXPECT_NE(disabled.second.find("disabled"), std::string::npos) << disabled.second;
  auto on = first;
  on.cli_enabled = true;
  // The two stores keep the theme differently: System survives in the desktop settings, while
  // settings.json reads back as DarkTheme.
  on.theme = ThemeMode::System;
  // An import folder of blanks alone counts as not set and is stored as no value.
  on.mcp_import_dir = "   ";
  ASSERT_TRUE(backend->save_settings(on));
  auto enabled = run_cli("--data-dir " + dir.path().string() + " doctor");
  EXPECT_EQ(enabled.second.find("disabled"), std::string::npos) << enabled.second;
  auto stored = service::settings::read_settings_file(dir.path());
  EXPECT_TRUE(std::holds_alternative<core::DarkTheme>(stored->theme));
  EXPECT_FALSE(stored->mcp.import_dir);
  EXPECT_EQ(read_gui_settings(dir.path()).settings.theme, ThemeMode::System);

  // A desktop-settings write failure is answered after settings.json was saved.
  fs::remove(dir.path() / "gui-settings.json");
  // A directory standing where the file belongs makes the desktop-settings write fail. The port is
  // still 9001 in settings.json afterwards, so a failed save can leave the first of the two stores
  // changed.
  fs::create_directory(dir.path() / "gui-settings.json");
  auto port = first;
  port.mcp_port = 9001;
  port.theme = ThemeMode::Light;
  auto gui_failed = backend->save_settings(port);
  ASSERT_FALSE(gui_failed);
  EXPECT_FALSE(gui_failed.error().empty());
  EXPECT_EQ(service::settings::read_settings_file(dir.path())->mcp.port, 9001);
  fs::remove(dir.path() / "gui-settings.json");
  backend->shutdown();
}

// A data folder typed as a relative path or with blanks around it is the
// folder the save created, wherever the command line starts later.
// Another program (the command line, a script) changes settings.json: the
// next save made from a fresh snapshot keeps its change, here the CLI switch,
// the MCP port and the language.
TEST(Settings, ASaveKeepsWhatAnotherProgramChangedInTheFile) {
  TempDir dir;
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  (void)backend->settings_snapshot();
  // The snapshot above has already put a token into settings.json, so there is a file to read and
  // change here.
  auto outside = *service::settings::read_settings_file(dir.path());
  outside.cli.enabled = true;
  outside.mcp.port = 9123;
  outside.language = "de";
  ASSERT_TRUE(service::settings::write_settings_file(dir.path(), outside));
  // The snapshot must be taken after the outside write: a save stores the port and CLI switch that
  // its snapshot carries, so an older one would bring the old values back.
  auto snapshot = backend->settings_snapshot();
  EXPECT_TRUE(snapshot.cli_enabled);
  EXPECT_EQ(snapshot.mcp_port, 9123);
  // The thread count goes to the desktop settings, so this save has a change of its own while the
  // other program's values in settings.json must survive it.
  snapshot.default_config.threads = 7;
  ASSERT_TRUE(backend->save_settings(snapshot));
  auto stored = service::settings::read_settings_file(dir.path());
  EXPECT_TRUE(stored->cli.enabled);
  EXPECT_EQ(stored->mcp.port, 9123);
  EXPECT_EQ(stored->language, "de");
  EXPECT_EQ(read_gui_settings(dir.path()).settings.default_config.threads, 7u);
  backend->shutdown();
}

TEST(Settings, TypedDataFolderIsRecordedAsTheFolderItCreated) {
  // The first of each pair is what the user types, the second the folder expected on disk. Blanks
  // at the ends are dropped, the one inside "crawl data" stays.
  const std::pair<const char*, const char*> cases[] = {{"crawl-data", "crawl-data"}, {"  crawl data \t", "crawl data"}};
  for (const auto& [typed, folder] : cases) {
    SCOPED_TRACE(typed);
    // Four separate folders keep the roles apart: the backend's data, the user's home, the working
    // directory during the save, and the one the command line starts from.
    TempDir dir, home, work, elsewhere;
    // The home variables are set before the backend opens and are still in place when the command
    // line starts, so both processes look for the user's folders in the same temporary home.
    testkit::ScopedEnv h("HOME", home.path().string());
    testkit::ScopedEnv x("XDG_DATA_HOME", (home.path() / "share").string());
    auto backend = open_backend(dir.path());
    ASSERT_TRUE(backend);
    const auto before = fs::current_path();
    fs::current_path(work.path());
    auto moved = backend->settings_snapshot();
    moved.data_dir = typed;
    auto saved = backend->save_settings(moved);
    // The working directory goes back before the first assertion on the result, because a failed
    // ASSERT leaves the test at once and later tests would start inside the work folder.
    fs::current_path(before);
    ASSERT_TRUE(saved) << saved.error();
    const auto created = work.path() / folder;
    ASSERT_TRUE(fs::is_directory(created));
    // A single entry shows that no second folder with the typed blanks in its name was made beside
    // the right one.
    EXPECT_EQ(std::distance(fs::directory_iterator(work.path()), fs::directory_iterator()), 1);
    // The command line reads its switch from the data folder it finds, so the new folder needs one
    // that is on, or doctor would be refused.
    std::ofstream(created / "settings.json") << R"({"cli":{"enabled":true}})";

    // With neither this variable nor --data-dir given, the command line can find the folder only
    // through what the save recorded. It starts in another directory, so a path recorded as
    // relative would not lead to it.
    testkit::ScopedEnv d("BRINVALK_DATA_DIR", std::nullopt);
    auto [code, out] = run_cli("doctor --json", elsewhere.path());
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("\"data_dir\": \"" + created.string() + "\""), std::string::npos) << out;
    backend->shutdown();
  }
}

TEST(Settings, ProfilesSaveLoadAndRefuseBuiltInNames) {
  TempDir dir;
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  auto config = core::default_crawl_config();
  config.start_urls = {"https://shop.test/"};
  config.max_urls = 250;
  ASSERT_TRUE(backend->save_profile("My site", config));
  EXPECT_EQ(backend->load_profile("My site"), config);
  EXPECT_EQ(backend->load_profile("Quick audit"), *service::settings::builtin_profile("Quick audit"));
  // Built-in names are compared without regard to case, so "QUICK AUDIT" clashes with "Quick
  // audit".
  auto refused = backend->save_profile("QUICK AUDIT", config);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "InvalidInput: 'QUICK AUDIT' is a built-in profile: save it under another name");
  auto names = backend->list_profiles();
  // The user's own profile is listed ahead of the built-in ones.
  EXPECT_EQ(names.front(), "My site");

  // A profiles folder that cannot be listed gives an empty list.
  fs::remove_all(dir.path() / "profiles");
  std::ofstream(dir.path() / "profiles") << "not a folder";
  EXPECT_TRUE(backend->list_profiles().empty());
  backend->shutdown();
}

TEST(FactoryReset, RemovesTheInstallationsDataAndKeepsOutsideCrawls) {
  TempDir dir, elsewhere;
  for (const auto* name : {"one", "two", "three"}) make_crawl_file(dir.path(), name, pages_of("https://site.test/", 2));
  // Named like a crawl, but another program's file: it stays.
  const auto foreign = dir.path() / "crawls" / "notes.brinvalk";
  std::ofstream(foreign) << "not a crawl";
  auto outside = make_crawl_file(elsewhere.path(), "mine", pages_of("https://site.test/", 2));
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  ASSERT_TRUE(backend->save_profile("Alpha", core::default_crawl_config()));
  ASSERT_TRUE(backend->save_profile("Beta", core::default_crawl_config()));
  auto large = core::default_crawl_config();
  large.max_urls = 7;
  // save_profile refuses built-in names, so this file is written straight into the folder. Its
  // limit of 7 sets it apart from the built-in "Large site", which must be what loads again after
  // the reset.
  std::ofstream(dir.path() / "profiles" / "Large site.json") << *core::json::to_pretty(large);
  fs::create_directories(dir.path() / "exports" / "x");
  fs::create_directories(dir.path() / "logs");
  ASSERT_TRUE(backend->save_settings(backend->settings_snapshot()));
  // The open crawl lies outside the data folder: the reset has to close it, yet leave its file in
  // place.
  ASSERT_TRUE(backend->open_stored_crawl(outside.path.string()));
  // Lets go of the test's own handle on the outside crawl before the reset runs.
  outside.store.reset();

  auto reset = backend->reset_settings();
  ASSERT_TRUE(reset) << reset.error();
  EXPECT_TRUE(backend->crawl_history().empty());
  EXPECT_FALSE(backend->current_crawl_id());
  EXPECT_TRUE(fs::exists(outside.path));
  EXPECT_TRUE(fs::exists(foreign));
  EXPECT_EQ(backend->load_profile("Large site"), *service::settings::builtin_profile("Large site"));
  EXPECT_FALSE(backend->load_profile("Alpha"));
  EXPECT_FALSE(fs::exists(dir.path() / "exports"));
  EXPECT_FALSE(fs::exists(dir.path() / "logs"));
  // The crawls folder remains because the foreign file is still in it.
  EXPECT_TRUE(fs::exists(dir.path() / "crawls"));
  auto gui = read_gui_settings(dir.path());
  EXPECT_FALSE(gui.notice);
  EXPECT_TRUE(gui.settings.default_config.store_html);
  // Read straight from the file, since a settings snapshot would create a new token and hide that
  // the reset removed the old one.
  EXPECT_EQ(service::settings::read_settings_file(dir.path())->mcp.token, std::nullopt);
  backend->shutdown();
}

TEST(FactoryReset, RefusedWhileTheOpenCrawlRuns) {
  TempDir dir;
  testkit::HttpServer server;
  server.routes({{"/", testkit::Response::html("<a href=\"/slow\">slow</a>")},
                 {"/slow", [] {
                    auto r = testkit::Response::html("<p>late</p>");
                    // The two-second delay keeps the crawl running while the reset is asked for.
                    r.delay = std::chrono::seconds(2);
                    return r;
                  }()}});
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  auto config = site_config(server);
  auto id = backend->start_crawl(config);
  ASSERT_TRUE(id) << id.error();
  auto answer = backend->reset_settings();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Conflict: crawl '" + *id + "' is running; stop it first");
  backend->shutdown();
}

// A download that another program writes under <data>/mirrors (here the
// command line's, as an agent's mirror_site would) keeps its folder and its
// record; once that program has gone, its record left "running" no longer
// stops the reset.
TEST(FactoryReset, RefusedWhileAnotherProgramDownloads) {
  TempDir dir;
  testkit::HttpServer server;
  testkit::Response stalled;
  // The stalled answer keeps the download from finishing, so the child holds its folder until the
  // test kills it.
  stalled.stall = true;
  server.route("/", stalled);
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  auto on = backend->settings_snapshot();
  // The child is the command-line program, which does its work only while this switch is on in
  // settings.json.
  on.cli_enabled = true;
  ASSERT_TRUE(backend->save_settings(on));

  const auto folder = dir.path() / "mirrors" / "site";
  const std::string out = folder.string();
  std::vector<std::string> args{BRINVALK_CLI, "--data-dir", dir.path().string(), "-q",
                                "mirror",     server.url("/"), "-P",  out};
  // The pointers lead into the strings of args, so args must not change or go away before the
  // spawn. The list ends with a null pointer, as posix_spawn requires.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Ends the child even when an ASSERT leaves the test early. The pid > 0 test matters because
  // kill with -1 would signal every process the user may signal.
  struct Child {
    pid_t pid = -1;
    ~Child() {
      if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
    }
  } child;
  ASSERT_EQ(posix_spawn(&child.pid, BRINVALK_CLI, nullptr, nullptr, argv.data(), environ), 0);
  // Until the job holds its folder, or the program has ended.
  while (!store::exclusive_flock_held(folder) && waitpid(child.pid, nullptr, WNOHANG) == 0) usleep(10'000);
  // The loop above also stops when the child has exited, so the lock is checked once more to tell
  // the two endings apart.
  ASSERT_TRUE(store::exclusive_flock_held(folder));

  auto refused = backend->reset_settings();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Conflict: a website download into " + out +
                                 " is still running in another program: stop it there before resetting");
  // A refused reset must not have begun deleting: both the folder and the job record are still
  // there.
  EXPECT_TRUE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(dir.path() / "mirrors.json"));

  // SIGKILL leaves the program no chance to update its record, but its file lock goes with the
  // process. Waiting for the child makes sure it has ended before the next reset looks.
  kill(child.pid, SIGKILL);
  waitpid(child.pid, nullptr, 0);
  // The child has been reaped and its number may be given to another process, so the destructor
  // must not signal it.
  child.pid = -1;
  auto reset = backend->reset_settings();
  ASSERT_TRUE(reset) << reset.error();
  EXPECT_FALSE(fs::exists(dir.path() / "mirrors"));
  backend->shutdown();
}

TEST(McpServer, StartsOnTheSettingsPortAndARenewedTokenReplacesTheOldOneAtOnce) {
  TempDir dir;
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  auto snapshot = backend->settings_snapshot();
  snapshot.mcp_port = 0;
  EXPECT_FALSE(backend->save_settings(snapshot));  // below 1024
  EXPECT_FALSE(backend->mcp_server_status().running);

  // A port taken by another listener: the status carries the bind error.
  testkit::HttpServer taken;
  snapshot.mcp_port = taken.port();
  ASSERT_TRUE(backend->save_settings(snapshot));
  auto failed = backend->start_mcp_server();
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("cannot listen on 127.0.0.1:" + std::to_string(taken.port())), std::string::npos);
  // After a failed start the status has no address, carries the same error the call returned and
  // is not running.
  EXPECT_EQ(backend->mcp_server_status(), (McpServerStatus{"", failed.error(), false}));

  std::uint16_t port = 0;
  {
    // The probe only finds a port number that is free. Its block ends before the backend starts
    // listening, so the port is released by then.
    testkit::HttpServer probe;
    port = probe.port();
  }
  snapshot.mcp_port = port;
  ASSERT_TRUE(backend->save_settings(snapshot));
  auto started = backend->start_mcp_server();
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(started->text, "http://127.0.0.1:" + std::to_string(port) + "/mcp");
  EXPECT_TRUE(backend->mcp_server_status().running);

  auto old_token = snapshot.mcp_token;
  EXPECT_NE(mcp_status(port, old_token), 401);
  auto fresh = backend->regenerate_mcp_token();
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(is_hex64(*fresh));
  EXPECT_NE(*fresh, old_token);
  // The old token is refused on the same running server, with no restart between the renewal and
  // this request.
  EXPECT_EQ(mcp_status(port, old_token), 401);
  EXPECT_NE(mcp_status(port, *fresh), 401);
  auto snippets = backend->mcp_client_setup();
  ASSERT_FALSE(snippets.empty());
  // The setup texts must be built from the renewed token, but one that contains it is enough, as
  // not every snippet has to show it.
  bool carries = false;
  for (const auto& s : snippets) carries |= s.text.find(*fresh) != std::string::npos;
  EXPECT_TRUE(carries);

  backend->stop_mcp_server();
  EXPECT_EQ(backend->mcp_server_status(), McpServerStatus{});
  backend->shutdown();
}

}  // namespace
}  // namespace brinvalk::backend::testing
