// The browser never outlives the program that started it, leaves nothing
// outside its profile folder, and opens no port another process could
// drive it through.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "brinvalk/core/url_list_file.hpp"
#include "brinvalk/render/devtools/browser_process.hpp"
#include "devtools/profile_dir.hpp"
#include "renderer_fixture.hpp"

extern char** environ;

namespace brinvalk::render::renderer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The processes whose process group is `group`.
std::vector<int> group_members(int group) {
  std::vector<int> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const auto name = e.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    const std::string stat = core::url_list::read_file_bytes(e.path() / "stat").value_or(std::string());
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    int ppid = 0, pgrp = 0;
    rest >> state >> ppid >> pgrp;
    if (pgrp == group && state != "Z") out.push_back(std::stoi(name));
  }
  return out;
}

std::vector<fs::path> profiles_in(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with("brinvalk-chromium-")) out.push_back(e.path());
  return out;
}

// Run by the test below as a process of its own: renders a page that never
// settles and says its browser's pid.
TEST(RendererChild, RendersUntilKilled) {
  const char* url = std::getenv("BRINVALK_TEST_RENDER_URL");
  const char* profiles = std::getenv("BRINVALK_TEST_PROFILES");
  if (!url || !profiles) GTEST_SKIP() << "started by KilledProgramTakesItsBrowserAlong";
  core::async::Runtime rt{{.worker_threads = 2, .blocking_threads = 2}};
  RenderOptions o = default_render_options();
  o.browser = browser::Path{chrome()};
  o.profile_parent_dir = profiles;
  auto r = rt.block_on(start_renderer(std::move(o)));
  ASSERT_TRUE(r && *r);
  auto renderer = **r;
  std::cout << "browser " << renderer->browser_pid() << std::endl;
  auto task = rt.spawn(render_url(*renderer, url));
  std::this_thread::sleep_for(10min);
}

TEST_F(Renderer, KilledProgramTakesItsBrowserAlong) {
  site.route("/busy", testkit::Response::html("<title>busy</title><script>for (;;) {}</script>"));
  test::TempDir profiles;
  std::string url_env = "BRINVALK_TEST_RENDER_URL=" + site.url("/busy");
  std::string profiles_env = "BRINVALK_TEST_PROFILES=" + profiles.path.string();
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("TMPDIR=")) env.emplace_back(*e);
  env.push_back(url_env);
  env.push_back(profiles_env);
  // The browser's own temporary folders go there too.
  env.push_back("TMPDIR=" + profiles.path.string());
  std::vector<char*> cenv;
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=RendererChild.RendersUntilKilled";
  char* argv[] = {self.data(), filter.data(), nullptr};
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t child = -1;
  ASSERT_EQ(::posix_spawn(&child, self.c_str(), &actions, nullptr, argv, cenv.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  struct Reap {
    pid_t pid;
    bool reaped = false;
    void now() {
      if (std::exchange(reaped, true)) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    ~Reap() { now(); }
  } reap{child};
  ::close(out[1]);
  FILE* said = ::fdopen(out[0], "r");
  int browser = -1;
  char line[256];
  while (browser < 0 && std::fgets(line, sizeof line, said)) std::sscanf(line, "browser %d", &browser);
  std::fclose(said);
  ASSERT_GT(browser, 0);
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (site.request_count("/busy") == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  ASSERT_EQ(site.request_count("/busy"), 1u);
  ASSERT_FALSE(group_members(browser).empty());

  // Reaped, so that its files are closed: the browser may see the program
  // gone before the program's lock on the folder is let go.
  reap.now();
  // The browser goes at once; its helpers when they see it gone.
  deadline = std::chrono::steady_clock::now() + 10s;
  while (!group_members(browser).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(group_members(browser).empty()) << ::testing::PrintToString(group_members(browser));
  auto stale = profiles_in(profiles.path);
  ASSERT_EQ(stale.size(), 1u);

  // The next start clears the dead run's folder, and the folder of its
  // single-instance socket beside it.
  auto o = options();
  o.profile_parent_dir = profiles.path;
  auto r = start(o);
  ASSERT_TRUE(r);
  auto now = profiles_in(profiles.path);
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now[0], stale[0]);
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(profiles.path))
    if (e.path() != now[0]) beside.push_back(e.path().filename().string());
  EXPECT_TRUE(beside.empty()) << ::testing::PrintToString(beside);
  (void)rt.block_on(close_renderer(*r));
  EXPECT_TRUE(profiles_in(profiles.path).empty());
}

// What a launch of `spec` says, run in a child process set up by `prepare`
// (limits and environment stay the child's).
std::string launch_in_child(const devtools::LaunchSpec& spec, const std::function<void()>& prepare) {
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    ::close(out[0]);
    prepare();
    auto launched = devtools::BrowserProcess::launch(spec);
    const std::string text = launched ? std::string("launched") : launched.error().display();
    (void)!::write(out[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return text;
}

// A profile folder that cannot be written (a full disk; here files may not
// grow past a byte) says which file and why, not "Input/output error".
TEST(BrowserLaunch, UnwritableProfileSaysWhy) {
  test::TempDir profiles;
  devtools::LaunchSpec spec;
  spec.executable = "/bin/true";
  spec.profile_parent = profiles.path;
  const std::string text = launch_in_child(spec, [] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit one{1, 1};
    ::setrlimit(RLIMIT_FSIZE, &one);
  });
  EXPECT_TRUE(text.starts_with("io: cannot write " + profiles.path.string())) << text;
  EXPECT_NE(text.find("Preferences: File too large"), std::string::npos) << text;
  EXPECT_TRUE(profiles_in(profiles.path).empty());
}

// A TMPDIR that names a file or nothing is an I/O error naming it; it was
// an exception that surfaced as "could not launch Chromium: worker thread failed".
TEST(BrowserLaunch, UnusableTemporaryFolderSaysWhich) {
  test::TempDir dir;
  const fs::path file = dir.path / "a-file";
  { std::ofstream(file) << "x"; }
  devtools::LaunchSpec spec;
  spec.executable = "/bin/true";
  for (const fs::path& tmpdir : {file, dir.path / "missing"}) {
    const std::string text = launch_in_child(spec, [&] { ::setenv("TMPDIR", tmpdir.c_str(), 1); });
    EXPECT_TRUE(text.starts_with("io: cannot use the temporary folder TMPDIR=" + tmpdir.string() + ": ")) << text;
  }
}

// The program exits (Ctrl-C) while a launch still fills its profile folder:
// the launch goes on, writes its files and starts its browser. The exit
// waits for that browser, kills it and removes the folder after it, instead
// of removing the folder first and leaving the launch to make it again.
TEST(BrowserLaunch, ExitDuringALaunchLeavesNeitherFolderNorBrowser) {
  test::TempDir profiles;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto dir = devtools::ProfileDir::create(profiles.path);
    if (!dir) ::_exit(10);
    std::thread exiting(devtools::remove_held_profiles);
    // New folders are refused once the exit has begun.
    bool begun = false;
    for (int i = 0; i < 10000 && !begun; ++i) {
      begun = !devtools::ProfileDir::create(profiles.path);
      if (!begun) std::this_thread::sleep_for(1ms);
    }
    if (!begun) ::_exit(11);
    // What the launch does next: its files, then the browser in a group of its own.
    std::error_code ec;
    fs::create_directories(dir->path() / "Default", ec);
    (void)devtools::write_profile_file(dir->path() / "Default" / "Preferences", "{}");
    const pid_t browser = ::fork();
    if (browser == 0) {
      ::setpgid(0, 0);
      ::pause();
      ::_exit(0);
    }
    ::setpgid(browser, browser);
    dir->used_by(browser);
    exiting.join();
    int code = fs::exists(dir->path()) ? 1 : 0;
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 5000 && done == 0; ++i) {
      done = ::waitpid(browser, &status, WNOHANG);
      if (done == 0) std::this_thread::sleep_for(1ms);
    }
    if (done != browser) {
      code |= 2;
      ::kill(-browser, SIGKILL);
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  const int code = WEXITSTATUS(status);
  EXPECT_EQ(code & 1, 0) << "the folder was made again after the exit removed it";
  EXPECT_EQ(code & 2, 0) << "the browser outlived the exit";
  EXPECT_LT(code, 10) << code;
  EXPECT_TRUE(profiles_in(profiles.path).empty());
}

// A long run in one tab keeps one page's processes: the browser keeps no
// page it left (each in a renderer process of its own, some 150 MB) for a
// way back that nobody takes.
TEST_F(Renderer, PagesLeftBehindKeepNoProcesses) {
  auto o = options();
  o.max_pages = 1;
  auto r = start(o);
  ASSERT_TRUE(r);
  (void)render(*r, "/");
  const auto first = group_members(r->browser_pid()).size();
  for (int i = 0; i < 12; ++i) {
    auto f = render(*r, "/?page=" + std::to_string(i));
    ASSERT_TRUE(f.rendered_html) << ::testing::PrintToString(f.console_log);
  }
  EXPECT_LE(group_members(r->browser_pid()).size(), first + 1);
  (void)rt.block_on(close_renderer(*r));
}

// The renderer processes of the browser whose process group is `group`.
std::vector<int> renderer_processes(int group) {
  std::vector<int> out;
  for (int pid : group_members(group)) {
    const std::string cmdline =
        core::url_list::read_file_bytes("/proc/" + std::to_string(pid) + "/cmdline").value_or(std::string());
    if (cmdline.find("--type=renderer") != std::string::npos) out.push_back(pid);
  }
  return out;
}

// A tab whose renderer died answers nothing more: its page fails at once,
// not after each command left has waited out its limit. The page is rendered
// once more in a new tab of the same browser; a second death fails it, and
// the browser goes on with the next page.
TEST_F(Renderer, CrashedTabIsRenderedOnceMoreThenFailsAtOnce) {
  struct Case {
    int kills;
    bool renders;
  };
  for (const Case& c : {Case{1, true}, Case{2, false}}) {
    SCOPED_TRACE(c.kills);
    testkit::HttpServer server;
    server.route("/crash", testkit::Response::html("<title>crash</title><img src=\"/held.png\">"));
    testkit::Response held;
    held.stall = true;
    std::vector<testkit::Response> images(c.kills, held);
    images.push_back(testkit::Response::text("png", 200, "image/png"));
    server.route_sequence("/held.png", images);
    server.route("/", testkit::Response::html(kPage));
    auto o = options();
    o.command_timeout = 120s;
    o.navigation_timeout = 120s;
    o.settle_timeout = 120s;
    auto r = start(o);
    ASSERT_TRUE(r);
    const int browser = r->browser_pid();
    core::FetchResult f;
    f.url = server.url("/crash");
    f.status = 200;
    auto rendering = rt.spawn(render_with_pool(*r, f));
    auto killed = std::chrono::steady_clock::now();
    for (int kill = 1; kill <= c.kills; ++kill) {
      auto deadline = std::chrono::steady_clock::now() + 30s;
      while (server.request_count("/held.png") < std::size_t(kill) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
      ASSERT_EQ(server.request_count("/held.png"), std::size_t(kill));
      auto renderers = renderer_processes(browser);
      ASSERT_FALSE(renderers.empty());
      killed = std::chrono::steady_clock::now();
      for (int pid : renderers) ::kill(pid, SIGKILL);
    }
    (void)rendering.blocking_join();
    EXPECT_LT(std::chrono::steady_clock::now() - killed, 60s);
    EXPECT_EQ(server.request_count("/crash"), 2u);
    EXPECT_EQ(r->browser_pid(), browser);  // no relaunch for a tab
    if (c.renders) {
      EXPECT_TRUE(f.rendered_html) << ::testing::PrintToString(f.console_log);
      EXPECT_TRUE(f.console_log.empty()) << ::testing::PrintToString(f.console_log);
    } else {
      EXPECT_FALSE(f.rendered_html);
      ASSERT_EQ(f.console_log.size(), 1u);
      EXPECT_NE(f.console_log[0].find("the page's tab crashed"), std::string::npos) << f.console_log[0];
    }
    core::FetchResult next;
    next.url = server.url("/");
    next.status = 200;
    (void)rt.block_on(render_with_pool(*r, next));
    EXPECT_TRUE(next.rendered_html);
    (void)rt.block_on(close_renderer(*r));
  }
}

TEST_F(Renderer, BrowserWritesNothingInTheHomeFolder) {
  // A page the server sends as a download: the browser would save it in
  // ~/Downloads.
  site.route("/attachment", testkit::Response::html("<title>saved</title>")
                                .with_header("Content-Disposition", "attachment; filename=saved.html"));
  test::TempDir home;
  test::ScopedEnv set_home("HOME", home.path.string());
  test::ScopedEnv no_config("XDG_CONFIG_HOME", std::nullopt);
  auto r = start(options());
  ASSERT_TRUE(r);
  EXPECT_TRUE(render(*r, "/").rendered_html);
  EXPECT_FALSE(render(*r, "/attachment").rendered_html);
  (void)rt.block_on(close_renderer(*r));
  EXPECT_FALSE(fs::exists(home.path / ".config" / "chromium"));
  std::vector<std::string> written;
  for (const auto& e : fs::recursive_directory_iterator(home.path)) written.push_back(e.path().string());
  EXPECT_TRUE(written.empty()) << ::testing::PrintToString(written);
}

// The inodes of the TCP sockets listening on this machine.
std::set<std::string> listening_sockets() {
  std::set<std::string> out;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream lines(core::url_list::read_file_bytes(table).value_or(std::string()));
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::vector<std::string> f;
      for (std::string x; fields >> x;) f.push_back(x);
      if (f.size() > 9 && f[3] == "0A") out.insert(f[9]);
    }
  }
  return out;
}

// A DevTools port, even on 127.0.0.1, lets any local user open file:// pages
// in the crawl's browser, or read pages fetched with the crawl's logins: no
// process of the browser listens on one while it renders.
TEST_F(Renderer, TheBrowserListensOnNoPort) {
  auto r = start(options());
  ASSERT_TRUE(r);
  ASSERT_TRUE(render(*r, "/").rendered_html);
  const auto listening = listening_sockets();
  const auto members = group_members(r->browser_pid());
  ASSERT_FALSE(members.empty());
  std::vector<std::string> found;
  for (int pid : members) {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
      const std::string target = fs::read_symlink(fd.path(), ec).string();
      if (target.starts_with("socket:[") && listening.contains(target.substr(8, target.size() - 9)))
        found.push_back(std::to_string(pid) + " " + target);
    }
  }
  EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
  (void)rt.block_on(close_renderer(*r));
}

}  // namespace
}  // namespace brinvalk::render::renderer
