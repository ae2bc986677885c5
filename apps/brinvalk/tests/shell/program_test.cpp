// The built program in a subprocess: backend choice, the fallback line, the
// end of the run and the screenshot script.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "../backend/backend_fixture.hpp"
#include "../backend/mcp_client.hpp"
#include "brinvalk/testkit/closed_ports.hpp"
#include "brinvalk/testkit/http_server.hpp"

namespace brinvalk::desktop::app {
namespace {

namespace fs = std::filesystem;

using backend::testing::TempDir;

struct Run {
  int exit_code = -1;
  QStringList stderr_lines;
};

// Offscreen, with a private runtime folder and data directory.
QProcessEnvironment program_environment(const TempDir& dir, const std::map<QString, QString>& vars,
                                        const QStringList& unset) {
  auto env = QProcessEnvironment::systemEnvironment();
  fs::create_directories(dir.path() / "runtime");
  fs::permissions(dir.path() / "runtime", fs::perms::owner_all);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString((dir.path() / "runtime").string()));
  env.insert("HOME", QString::fromStdString(dir.path().string()));
  env.insert("BRINVALK_DATA_DIR", QString::fromStdString((dir.path() / "data").string()));
  env.insert("BRINVALK_SCREENSHOT", QString::fromStdString((dir.path() / "shots").string()));
  env.insert("BRINVALK_SCRIPT", "quit");
  env.remove("BRINVALK_BACKEND");
  env.remove("APPIMAGE");
  env.remove("DBUS_SESSION_BUS_ADDRESS");
  for (const auto& [k, v] : vars) env.insert(k, v);
  for (const auto& k : unset) env.remove(k);
  return env;
}

// Runs brinvalk to its end.
Run run_program(const TempDir& dir, const std::map<QString, QString>& vars, const QStringList& unset = {},
                const fs::path& cwd = {}) {
  QProcess p;
  p.setProcessEnvironment(program_environment(dir, vars, unset));
  if (!cwd.empty()) p.setWorkingDirectory(QString::fromStdString(cwd.string()));
  p.start(BRINVALK_DESKTOP, {});
  EXPECT_TRUE(p.waitForFinished(60000));
  Run r;
  r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  const auto err = QString::fromUtf8(p.readAllStandardError());
  r.stderr_lines = err.split('\n', Qt::SkipEmptyParts);
  return r;
}

TEST(Program, MockInAnyCaseRunsTheDemoSilently) {
  for (const char* value : {"mock", "MOCK", "mOcK"}) {
    TempDir dir;
    auto r = run_program(dir, {{"BRINVALK_BACKEND", value}});
    EXPECT_EQ(r.exit_code, 0) << value;
    EXPECT_TRUE(r.stderr_lines.isEmpty()) << value << ": " << r.stderr_lines.join("|").toStdString();
    EXPECT_FALSE(fs::exists(dir.path() / "data")) << value;  // the demo touches no folder
  }
}

TEST(Program, OtherValuesTryTheLiveService) {
  for (const char* value : {" mock", "mocks", ""}) {
    TempDir dir;
    auto r = run_program(dir, {{"BRINVALK_BACKEND", value}});
    EXPECT_EQ(r.exit_code, 0) << value;
    EXPECT_TRUE(fs::exists(dir.path() / "data")) << value;
    ASSERT_EQ(r.stderr_lines.size(), 1) << value << ": " << r.stderr_lines.join("|").toStdString();
    EXPECT_TRUE(r.stderr_lines[0].startsWith("brinvalk: auto-update is off (")) << value;
  }
}

// MCP saved as on: the server starts beside the window's first background
// jobs. Its start once released the backend twice and freed it under the
// window, so every start died before the window showed.
TEST(Program, StartsEveryTimeWithTheMcpServerSavedAsOn) {
  for (int run = 0; run < 8; ++run) {
    TempDir dir;
    fs::create_directories(dir.path() / "data");
    const int port = 20000 + (::getpid() * 7 + run * 131) % 20000;
    std::ofstream(dir.path() / "data" / "settings.json")
        << R"({"cli":{"enabled":true},"mcp":{"enabled":true,"port":)" << port << "}}";
    auto r = run_program(dir, {{"BRINVALK_SCRIPT", "screen=settings;ssec=mcp;wait=1500;quit"}});
    ASSERT_EQ(r.exit_code, 0) << "start " << run << ": " << r.stderr_lines.join("|").toStdString();
  }
}

TEST(Program, DataDirectoryThatIsAFileFallsBackToDemoData) {
  TempDir dir;
  const auto file = dir.path() / "not-a-folder";
  std::ofstream(file) << "x";
  auto r = run_program(dir, {{"BRINVALK_DATA_DIR", QString::fromStdString(file.string())}});
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_EQ(r.stderr_lines.size(), 1) << r.stderr_lines.join("|").toStdString();
  EXPECT_TRUE(r.stderr_lines[0].startsWith("brinvalk: could not start the service ("));
  EXPECT_TRUE(r.stderr_lines[0].endsWith("); falling back to demo data"));
}

// A relative data_dir.txt names a folder beside it, not one in the folder
// the program was started from.
TEST(Program, ARelativePointerFileIsTakenFromItsOwnFolder) {
  TempDir dir;
  const auto def = dir.path() / ".local" / "share" / "Brinvalk";
  fs::create_directories(def);
  std::ofstream(def / "data_dir.txt") << "moved\n";
  fs::create_directories(dir.path() / "elsewhere");
  auto r = run_program(dir, {}, {"BRINVALK_DATA_DIR", "XDG_DATA_HOME"}, dir.path() / "elsewhere");
  EXPECT_EQ(r.exit_code, 0) << r.stderr_lines.join("|").toStdString();
  EXPECT_TRUE(fs::is_directory(def / "moved" / "crawls"));
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere" / "moved"));
}

// No display to open the window on: one line says so and the program exits,
// instead of Qt aborting it.
TEST(Program, NoDisplayEndsWithTheOpenWindowLine) {
  TempDir dir;
  auto r = run_program(dir, {{"QT_QPA_PLATFORM", "xcb"}}, {"DISPLAY", "WAYLAND_DISPLAY"});
  EXPECT_GT(r.exit_code, 0) << r.stderr_lines.join("|").toStdString();
  ASSERT_FALSE(r.stderr_lines.isEmpty());
  EXPECT_TRUE(r.stderr_lines.last().startsWith("brinvalk: open window: ")) << r.stderr_lines.join("|").toStdString();
}

// A crawl that renders JavaScript, started from the window: the program's
// service has its browser (here the machine's), and the page's script ran.
TEST(Program, CrawlsWithJavaScriptRendering) {
  TempDir dir;
  testkit::HttpServer server;
  server.route("/", testkit::Response::html("<title>T</title><script>fetch('/script-ran')</script>"));
  server.route("/script-ran", testkit::Response::text("ok"));
  fs::create_directories(dir.path() / "data");
  std::ofstream(dir.path() / "data" / "gui-settings.json") << R"({"default_config":{"render":"java_script"}})";
  auto r = run_program(dir, {{"BRINVALK_CHROME", "/usr/lib/chromium/chromium"},
                             {"BRINVALK_SCRIPT", "url=" + QString::fromStdString(server.url("/")) +
                                                     ";start;waitcrawl=30000;quit"}});
  EXPECT_EQ(r.exit_code, 0);
  const auto ended = r.stderr_lines.filter("[crawl ended]");
  ASSERT_EQ(ended.size(), 1) << r.stderr_lines.join("|").toStdString();
  EXPECT_TRUE(ended[0].startsWith("[crawl ended] state=finished crawled=1 ")) << ended[0].toStdString();
  EXPECT_GE(server.request_count("/script-ran"), 1u);
}

using backend::testing::header_value;
using backend::testing::mcp_post;

// The command line of a process that names `folder`, or nothing.
std::string process_naming(const fs::path& folder) {
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream in(e.path() / "cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (cmdline.find(folder.string()) == std::string::npos) continue;
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    return e.path().filename().string() + ": " + cmdline;
  }
  return {};
}

// The same, once the processes that end by themselves when their browser is
// gone (Chromium's crash handlers, in sessions of their own) have: nothing
// when none stays for 10 s.
std::string process_staying_naming(const fs::path& folder) {
  std::string found = process_naming(folder);
  for (int i = 0; i < 200 && !found.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    found = process_naming(folder);
  }
  return found;
}

// The browser profile folders in `tmp`.
int browser_folders(const fs::path& tmp) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(tmp))
    if (e.path().filename().string().starts_with("brinvalk-chromium-")) ++n;
  return n;
}

// Whether, within `tries` looks 50 ms apart, the browser renders /busy: its
// profile folder is there and the page was asked for twice (the fetch, then
// the browser).
bool rendering_started(const testkit::HttpServer& server, const fs::path& tmp, int tries) {
  for (int i = 0; i < tries; ++i) {
    if (browser_folders(tmp) > 0 && server.request_count("/busy") >= 2) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A crawl an agent started through the window's MCP server still renders
// when the window quits, and does not end within the wait Quit gives it: its
// browser, and the browser's folders in the temporary folder, end with the
// program.
TEST(Program, QuitEndsTheBrowserOfACrawlThatOutlastsItsWait) {
  TempDir dir;
  testkit::HttpServer server;
  server.route("/busy", testkit::Response::html("<title>busy</title><script>for (;;) {}</script>"));
  const fs::path tmp = dir.path() / "tmp";
  fs::create_directories(tmp);
  fs::create_directories(dir.path() / "data");
  std::uint16_t port = 0;
  {
    testkit::ClosedPorts free_port(1);  // released before the program binds it
    port = free_port.ports[0];
  }
  std::ofstream(dir.path() / "data" / "settings.json")
      << R"({"cli":{"enabled":true},"mcp":{"enabled":true,"port":)" << port << "}}";
  QProcess p;
  p.setProcessEnvironment(program_environment(dir,
                                              {{"BRINVALK_CHROME", "/usr/lib/chromium/chromium"},
                                               {"TMPDIR", QString::fromStdString(tmp.string())},
                                               {"BRINVALK_SCRIPT", "wait=15000;quit"}},
                                              {}));
  p.start(BRINVALK_DESKTOP, {});
  ASSERT_TRUE(p.waitForStarted());
  std::string token, session;
  for (int i = 0; i < 200 && session.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(dir.path() / "data" / "settings.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    token = QJsonDocument::fromJson(QByteArray::fromStdString(text))
                .object()["mcp"]
                .toObject()["token"]
                .toString()
                .toStdString();
    if (token.empty()) continue;
    auto init = mcp_post(port, token, "",
                         R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26",)"
                         R"("capabilities":{},"clientInfo":{"name":"test","version":"1"}}})");
    session = header_value(init, "mcp-session-id");
  }
  ASSERT_FALSE(session.empty());
  (void)mcp_post(port, token, session, R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  auto started = mcp_post(port, token, session,
                          R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"start_crawl",)"
                          R"("arguments":{"urls":[")" +
                              server.url("/busy") + R"("],"mode":"list","render_js":true}}})");
  ASSERT_NE(started.find("crawl_id"), std::string::npos) << started;
  ASSERT_TRUE(rendering_started(server, tmp, 200));
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_EQ(browser_folders(tmp), 0);
  EXPECT_EQ(process_staying_naming(tmp), "");
}

// Ctrl-C in a terminal or the session's SIGTERM quits as the Quit action
// does: the window's rendering crawl is stopped and its browser ends, with
// nothing of it left in the temporary folder.
TEST(Program, TerminationQuitsAsTheQuitActionDoes) {
  TempDir dir;
  testkit::HttpServer server;
  server.route("/busy", testkit::Response::html("<title>busy</title><script>for (;;) {}</script>"));
  const fs::path tmp = dir.path() / "tmp";
  fs::create_directories(tmp);
  fs::create_directories(dir.path() / "data");
  std::ofstream(dir.path() / "data" / "gui-settings.json") << R"({"default_config":{"render":"java_script"}})";
  QProcess p;
  p.setProcessEnvironment(program_environment(
      dir,
      {{"BRINVALK_CHROME", "/usr/lib/chromium/chromium"},
       {"TMPDIR", QString::fromStdString(tmp.string())},
       {"BRINVALK_SCRIPT", "url=" + QString::fromStdString(server.url("/busy")) + ";start;wait=120000;quit"}},
      {}));
  p.start(BRINVALK_DESKTOP, {});
  ASSERT_TRUE(p.waitForStarted());
  ASSERT_TRUE(rendering_started(server, tmp, 400));
  p.terminate();
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_EQ(browser_folders(tmp), 0);
  EXPECT_EQ(process_staying_naming(tmp), "");
}

// A crawl that ends before the wait begins still ends the wait as finished,
// not after the whole limit as a time-out.
TEST(Program, WaitForACrawlThatAlreadyEndedReportsItsEnd) {
  TempDir dir;
  testkit::HttpServer server;
  server.route("/", testkit::Response::html("<title>T</title><a href='/b'>b</a>"));
  server.route("/b", testkit::Response::html("<title>B</title>"));
  auto r = run_program(dir, {{"BRINVALK_SCRIPT", "url=" + QString::fromStdString(server.url("/")) +
                                                     ";start;wait=3000;waitcrawl=20000;quit"}});
  EXPECT_EQ(r.exit_code, 0);
  const auto ended = r.stderr_lines.filter("[crawl ended]");
  ASSERT_EQ(ended.size(), 1) << r.stderr_lines.join("|").toStdString();
  EXPECT_TRUE(ended[0].startsWith("[crawl ended] state=finished crawled=2 ")) << ended[0].toStdString();
}

TEST(Program, DefaultScriptTakesOneShotAndQuits) {
  TempDir dir;
  auto r = run_program(dir, {{"BRINVALK_BACKEND", "mock"}}, {"BRINVALK_SCRIPT"});
  EXPECT_EQ(r.exit_code, 0);
  const auto shot = dir.path() / "shots" / "shot.png";
  EXPECT_EQ(r.stderr_lines, (QStringList{"[shot shot] screen=Crawl", "saved " + QString::fromStdString(shot.string())}));
  QImage image(QString::fromStdString(shot.string()));
  EXPECT_EQ(image.size(), QSize(1480, 920));
}

TEST(Program, EveryStagingStepIsKnown) {
  TempDir dir;
  const auto out = QString::fromStdString(dir.path().string());
  const QString script = "dialog=shortcuts;closedialog;dialog=about;closedialog;dialog=export;exportview=" + out +
                         ";filters=0;filters=1;tab=response_codes;dtab=12;ai-export-dialog;closedialog;aiexport=" + out +
                         "/fix.zip;fitcols;fit=ai;fit=1;logsimport= a.log , b.log,;logs=0;imported=0;dl=url:a:b;"
                         "dl=open;dl=close;dl=tweak;dl=scroll:250.5;dl=preset:4;dl=preset:-1;dl=other;mcpclient=+3;"
                         "mcpclient=x;vmode=1;sort=2;waitcrawl=1;shot=end;quit";
  auto r = run_program(dir, {{"BRINVALK_BACKEND", "mock"}, {"BRINVALK_SCRIPT", script}});
  EXPECT_EQ(r.exit_code, 0);
  for (const auto& line : r.stderr_lines) EXPECT_FALSE(line.startsWith("unknown script step")) << line.toStdString();
  EXPECT_TRUE(fs::exists(dir.path() / "shots" / "end.png"));  // the script ran to its end
}

TEST(Program, ShotSizeUnknownStepsAndTheScreenName) {
  TempDir dir;
  auto r = run_program(dir, {{"BRINVALK_BACKEND", "mock"},
                             {"BRINVALK_SHOT_SIZE", "1280x800"},
                             {"BRINVALK_SCRIPT", "Wait=5;screen=history;shot=small;quit;shot=never"}});
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_EQ(r.stderr_lines.size(), 3) << r.stderr_lines.join("|").toStdString();
  EXPECT_EQ(r.stderr_lines[0], "unknown script step Wait");
  EXPECT_EQ(r.stderr_lines[1], "[shot small] screen=History");
  EXPECT_EQ(QImage(QString::fromStdString((dir.path() / "shots" / "small.png").string())).size(), QSize(1280, 800));
  EXPECT_FALSE(fs::exists(dir.path() / "shots" / "never.png"));
}

TEST(Program, ScrollBenchmarkReportsItsFrames) {
  TempDir dir;
  auto r = run_program(dir, {{"BRINVALK_BACKEND", "mock"}, {"BRINVALK_SCRIPT", "fps=1;fps=x;quit"}});
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_EQ(r.stderr_lines.size(), 2) << r.stderr_lines.join("|").toStdString();
  const QRegularExpression one(R"(^scroll benchmark: \d+ frames in 1s = \d+ fps, [1-9]\d* jumps$)");
  const QRegularExpression three(R"(^scroll benchmark: \d+ frames in 3s = \d+ fps, [1-9]\d* jumps$)");  // the default
  EXPECT_TRUE(one.match(r.stderr_lines[0]).hasMatch()) << r.stderr_lines[0].toStdString();
  EXPECT_TRUE(three.match(r.stderr_lines[1]).hasMatch()) << r.stderr_lines[1].toStdString();
}

// Clicks and keys as a user's: an open modal dialog keeps them from the window
// behind it, and a click puts the keys into the field clicked.
TEST(Program, WindowInputStepsActAsAUsersInput) {
  TempDir dir;
  // The sidebar's History entry, outside the about dialog; the pages table's
  // search box.
  const QString script =
      "dialog=about;click=46,326;texts=blocked;closedialog;click=46,326;texts=free;"
      "screen=crawl;wait=300;click=1237,172;type=ab/é;texts=typed;quit";
  auto r = run_program(dir, {{"BRINVALK_BACKEND", "mock"}, {"BRINVALK_SCRIPT", script}});
  EXPECT_EQ(r.exit_code, 0);
  const auto screen_of = [&](const QString& name) {
    const auto lines = r.stderr_lines.filter("[texts " + name + "]");
    return lines.isEmpty() ? QString() : lines.front().section("screen=", 1).section(' ', 0, 0);
  };
  EXPECT_EQ(screen_of("blocked"), "Crawl");
  EXPECT_EQ(screen_of("free"), "History");
  EXPECT_FALSE(r.stderr_lines.filter("pages-table/empty-title: No URLs match your search").isEmpty())
      << r.stderr_lines.join("\n").toStdString();
}

// A wheel over a label scrolls the page the label sits in, as a user's does.
TEST(Program, WheelStepScrollsThePageUnderIt) {
  TempDir dir;
  // A label of the crawl defaults' thresholds, a page taller than the window.
  auto r = run_program(dir, {{"BRINVALK_BACKEND", "mock"},
                             {"BRINVALK_SCRIPT", "config=11;shot=before;wheel=440,741,0,-3000;shot=after;quit"}});
  EXPECT_EQ(r.exit_code, 0);
  const auto shot = [&](const char* name) {
    return QImage(QString::fromStdString((dir.path() / "shots" / (std::string(name) + ".png")).string()));
  };
  ASSERT_FALSE(shot("before").isNull());
  EXPECT_NE(shot("before"), shot("after"));
}

TEST(Program, IdleStepsTimeTheWorkBetweenThem) {
  TempDir dir;
  auto r = run_program(dir, {{"BRINVALK_BACKEND", "mock"}, {"BRINVALK_SCRIPT", "idle=first;sort=1;idle=sorted;quit"}});
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_EQ(r.stderr_lines.size(), 2) << r.stderr_lines.join("|").toStdString();
  const QRegularExpression line(R"(^\[idle (\w+)\] ms=\d+ rss_kb=[1-9]\d* hwm_kb=[1-9]\d* monotonic=\d+$)");
  for (int i = 0; i < 2; ++i) {
    const auto m = line.match(r.stderr_lines[i]);
    ASSERT_TRUE(m.hasMatch()) << r.stderr_lines[i].toStdString();
    EXPECT_EQ(m.captured(1), i == 0 ? "first" : "sorted");
  }
}

}  // namespace
}  // namespace brinvalk::desktop::app
