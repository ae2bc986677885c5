// Crawl files as the program meets them: on read-only media, damaged, or
// written by another process.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/store/crawl_store.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "cli_env.hpp"

namespace brinvalk::cli::test {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using testkit::Response;

void small_site(testkit::HttpServer& server) {
  server.routes({
      {"/", Response::html(html_page("Home", "<a href=\"/a\">a</a> <a href=\"/gone\">gone</a>"))},
      {"/a", Response::html(html_page("Page A", "<a href=\"/\">home</a>"))},
  });
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file under `dir` with its content.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = read_all(e.path());
  return out;
}

bool runs(const std::vector<std::string>& argv) { return run_process(argv).code == 0; }

// One `mcp` session: the answers of the given tool calls, by their request id (2, 3, ...).
std::map<int, json::Value> mcp_answers(const DataDir& data,
                                       const std::vector<std::pair<std::string, std::string>>& calls) {
  std::string input =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"0"}}})"
      "\n";
  int id = 2;
  for (const auto& [name, args] : calls)
    input += R"({"jsonrpc":"2.0","id":)" + std::to_string(id++) + R"(,"method":"tools/call","params":{"name":")" +
             name + R"(","arguments":)" + args + "}}\n";
  auto session = run_mcp(data, input);
  std::map<int, json::Value> answers;
  for (const auto& l : lines_of(session.out)) {
    auto v = json::parse(l);
    if (!v || !v->find("result") || !v->find("id")) continue;
    auto text_of = v->find("result")->find("content");
    if (!text_of) continue;
    if (auto inner = json::parse(text_of->as_array()[0].find("text")->as_string()))
      answers[static_cast<int>(v->find("id")->as_uint())] = *inner;
  }
  EXPECT_EQ(answers.size(), calls.size()) << session.out << session.err;
  return answers;
}

// Ways to see a data directory that this process cannot write.
enum class View { ReadOnlyMount, OtherUsersFiles };

// The program on `data` seen through `view`, with --data-dir the folder it
// sees. A read-only mount is a bind mount in a mount namespace of its own;
// another user's files are the same files read as the user nobody.
struct ReadOnlyView {
  const DataDir& data;
  View view;

  std::filesystem::path dir() const {
    return view == View::ReadOnlyMount ? data.root() / "media" : data.dir();
  }
  std::string folder_error() const {
    return view == View::ReadOnlyMount ? "Read-only file system" : "Permission denied";
  }
  // With `below`, --data-dir names that folder inside the view.
  RunResult run(const std::vector<std::string>& args, const std::string& below = {}) const {
    std::vector<std::string> argv;
    const std::string data_dir = below.empty() ? dir().string() : (dir() / below).string();
    if (view == View::ReadOnlyMount) {
      std::string line =
          "view=$1 cli=$2 at=$3; shift 3; mount --bind -o ro \"$0\" \"$view\" && exec \"$cli\" --data-dir \"$at\" \"$@\"";
      argv = {"unshare", "-m", "sh", "-c", line, data.dir().string(), dir().string(), BRINVALK_CLI_PATH, data_dir};
    } else {
      argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
              BRINVALK_CLI_PATH, "--data-dir", data_dir};
    }
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.env.emplace_back("HOME", data.root().string());
    return run_process(argv, options);
  }
};

TEST(CrawlFiles, ReadCommandsWorkOnStorageTheyCannotWriteAndChangeNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace and another user";
  testkit::HttpServer server;
  small_site(server);
  for (View view : {View::ReadOnlyMount, View::OtherUsersFiles}) {
    SCOPED_TRACE(view == View::ReadOnlyMount ? "read-only mount" : "another user's files");
    if (view == View::ReadOnlyMount && !runs({"unshare", "-m", "true"})) continue;
    if (view == View::OtherUsersFiles && !runs({"setpriv", "--reuid=65534", "true"})) continue;
    DataDir data;
    auto crawled = data.run({"crawl", server.url("/")});
    ASSERT_EQ(crawled.code, 0) << crawled.out << crawled.err;
    ReadOnlyView ro{data, view};
    fs::path out = data.root() / "out";
    fs::create_directories(out);
    fs::create_directories(data.root() / "media");
    // Readable by all, writable by its owner only.
    for (const auto& e : fs::recursive_directory_iterator(data.root()))
      fs::permissions(e.path(), e.is_directory() ? fs::perms(0755) : fs::perms(0644));
    fs::permissions(data.root(), fs::perms(0755));
    fs::permissions(out, fs::perms(0777));
    const auto before = snapshot(data.dir());

    const std::vector<std::vector<std::string>> reads = {
        {"crawls", "list"},
        {"--json", "crawls", "list"},
        {"issues", "latest"},
        {"--json", "issues", "latest", "--id", "response_codes.client_error_4xx"},
        {"urls", "latest", "--tab", "internal"},
        {"--json", "urls", "latest", "--search", "Page", "--sort", "address"},
        {"export", "latest", "--tab", "internal", "--out", (out / "internal.csv").string()},
    };
    for (const auto& args : reads) {
      std::string shown;
      for (const auto& a : args) shown += a + " ";
      SCOPED_TRACE(shown);
      auto r = ro.run(args);
      EXPECT_EQ(r.code, 0) << r.out << r.err;
      EXPECT_EQ(r.err.find("unable to open"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("no crawls"), std::string::npos) << r.err;
    }
    EXPECT_NE(ro.run({"crawls", "list"}).out.find(server.url("/")), std::string::npos);
    EXPECT_NE(ro.run({"urls", "latest", "--tab", "internal"}).out.find(server.url("/a")), std::string::npos);
    EXPECT_NE(read_all(out / "internal.csv").find(server.url("/a")), std::string::npos);
    EXPECT_TRUE(snapshot(data.dir()) == before) << "the data directory changed";

    // Writing there fails and names the folder.
    auto refused = ro.run({"crawl", server.url("/")});
    EXPECT_NE(refused.code, 0) << refused.out;
    EXPECT_NE(refused.err.find("cannot write to " + (ro.dir() / "crawls").string() + ": " + ro.folder_error()),
              std::string::npos)
        << refused.err;
    EXPECT_TRUE(snapshot(data.dir()) == before) << "the data directory changed";

    // A folder missing from it is named with the reason it cannot be made.
    fs::remove_all(data.dir() / "logs");
    auto missing = ro.run({"crawls", "list"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("error: cannot open the data directory: cannot create " + (ro.dir() / "logs").string() +
                               ": " + ro.folder_error()),
              std::string::npos)
        << missing.err;

    // A data directory that cannot be made inside it is the service's failure, not the switch's.
    auto below = ro.run({"crawls", "list"}, "new/data");
    EXPECT_EQ(below.code, 1);
    EXPECT_EQ(below.err.rfind("error: cannot open the data directory: ", 0), 0u) << below.err;
    EXPECT_NE(below.err.find(ro.folder_error()), std::string::npos) << below.err;
  }
}

// A crawl killed mid-run leaves its logs and their indexes beside the files,
// and plugin columns waiting in the plugin database's queue: on a read-only
// mount, and on a full disk, it still reads, and nothing changes.
TEST(CrawlFiles, AKilledCrawlReadsOnStorageItCannotWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  if (!runs({"unshare", "-m", "true"})) GTEST_SKIP() << "no mount namespace";
  testkit::HttpServer server;
  server.fallback([](const testkit::Request& req) {
    std::string links;
    for (int i = 0; i < 300; ++i) links += "<a href=\"/p" + std::to_string(i) + "\">p</a> ";
    auto res = Response::html(html_page("Page " + req.path(), links));
    if (req.path() != "/" && req.path() != "/robots.txt") res.delay = std::chrono::milliseconds(50);
    return res;
  });
  DataDir data;
  fs::create_directories(data.dir() / "plugins");
  std::ofstream(data.dir() / "plugins" / "cols.lua")
      << "//! id = \"cols\"\n//! name = \"Cols\"\n//! [[columns]]\n//! id = \"n\"\n"
         "function on_page(p) return { n = #p.url } end\n";
  RunOptions options;
  options.env.emplace_back("HOME", data.root().string());
  {
    Started crawl(data.argv({"crawl", server.url("/"), "--threads", "2"}), options);
    // Killed once some pages are in the file, long before the last.
    for (int i = 0; i < 200 && data.run({"urls", "latest"}).out.find(server.url("/")) == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_LT(server.requests().size(), 250u);
    crawl.signal(SIGKILL);
    ASSERT_EQ(crawl.wait().signal, SIGKILL);
  }
  fs::path file;
  for (const auto& e : fs::directory_iterator(data.crawls()))
    if (e.path().extension() == ".brinvalk") file = e.path();
  ASSERT_FALSE(file.empty());
  ASSERT_TRUE(fs::exists(file.string() + "-plugins.db-shm"));
  fs::create_directories(data.root() / "media");
  const auto before = snapshot(data.dir());
  ReadOnlyView ro{data, View::ReadOnlyMount};
  // A copy of the data directory on a small file system, filled up.
  auto on_full_disk = [&](const std::vector<std::string>& args) {
    const std::string line =
        "view=$1 cli=$2; shift 2; mount -t tmpfs -o size=32m tmpfs \"$view\" && cp -a \"$0\"/. \"$view\"/ && "
        "{ cat /dev/zero > \"$view\"/fill 2>/dev/null; exec \"$cli\" --data-dir \"$view\" \"$@\"; }";
    std::vector<std::string> argv = {"unshare", "-m", "sh", "-c", line, data.dir().string(),
                                     (data.root() / "media").string(), BRINVALK_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions o;
    o.env.emplace_back("HOME", data.root().string());
    return run_process(argv, o);
  };
  for (bool full : {false, true}) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"urls", "latest", "--tab", "internal"}, {"issues", "latest"}, {"crawls", "list"}}) {
      SCOPED_TRACE(std::string(full ? "full disk: " : "read-only mount: ") + args[0]);
      auto r = full ? on_full_disk(args) : ro.run(args);
      EXPECT_EQ(r.code, 0) << r.out << r.err;
      if (args[0] != "issues") EXPECT_NE(r.out.find(server.url("/")), std::string::npos) << r.out;
    }
  }
  EXPECT_TRUE(snapshot(data.dir()) == before) << "the data directory changed";
  // Copied without its -shm, the log cannot be read there: the crawl is
  // refused as such, not read as it was before the log's writes.
  fs::remove(file.string() + "-shm");
  auto r = ro.run({"urls", (ro.dir() / "crawls" / file.filename()).string()});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("its write-ahead log (-wal) cannot be read: its index (-shm) is missing"), std::string::npos)
      << r.err;
}

// A crawl killed while its plugin columns were being sorted in leaves the
// plugin database mid-write with its rollback journal: where the crawl
// cannot be written the half-done sort is not read (the crawl reads
// without its plugin data and says so), and the next open that can write
// rolls it back.
TEST(CrawlFiles, PluginDataLeftMidSortIsNotReadWhereItCannotBeRolledBack) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  if (!runs({"unshare", "-m", "true"})) GTEST_SKIP() << "no mount namespace";
  testkit::HttpServer server;
  small_site(server);
  DataDir data;
  fs::create_directories(data.dir() / "plugins");
  std::ofstream(data.dir() / "plugins" / "cols.lua")
      << "//! id = \"cols\"\n//! name = \"Cols\"\n//! [[columns]]\n//! id = \"n\"\n"
         "function on_page(p) return { n = #p.url } end\n";
  auto crawled = data.run({"crawl", server.url("/")});
  ASSERT_EQ(crawled.code, 0) << crawled.out << crawled.err;
  fs::path file;
  for (const auto& e : fs::directory_iterator(data.crawls()))
    if (e.path().extension() == ".brinvalk") file = e.path();
  ASSERT_FALSE(file.empty());
  const std::string plugin_db = file.string() + "-plugins.db";
  // A sort under way when the process died: rows written past the file's
  // end, its journal beside it.
  const std::string cut_off =
      "import os, sqlite3, sys\n"
      "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
      "c.execute('PRAGMA journal_mode=DELETE'); c.execute('PRAGMA cache_size=2'); c.execute('BEGIN IMMEDIATE')\n"
      "for i in range(3000): c.execute('INSERT INTO columns VALUES(?,?,?)', ('https://ghost/%d' % i, 'cols', '{}'))\n"
      "os._exit(0)\n";
  ASSERT_TRUE(runs({"python3", "-c", cut_off, plugin_db}));
  ASSERT_GT(fs::file_size(plugin_db + "-journal"), 0u);
  fs::create_directories(data.root() / "media");
  const auto before = snapshot(data.dir());
  ReadOnlyView ro{data, View::ReadOnlyMount};
  auto r = ro.run({"issues", "latest"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("was left mid-write"), std::string::npos) << r.err;
  EXPECT_TRUE(snapshot(data.dir()) == before) << "the data directory changed";
  // Opened where it can be written, the sort is rolled back.
  auto again = data.run({"issues", "latest"});
  EXPECT_EQ(again.code, 0) << again.out << again.err;
  EXPECT_EQ(again.err.find("was left mid-write"), std::string::npos) << again.err;
  EXPECT_FALSE(fs::exists(plugin_db + "-journal"));
  const std::string count = "import sqlite3, sys\n"
                            "c = sqlite3.connect(sys.argv[1])\n"
                            "sys.exit(c.execute(\"SELECT count(*) FROM columns WHERE url LIKE 'https://ghost/%'\")"
                            ".fetchone()[0])\n";
  EXPECT_TRUE(runs({"python3", "-c", count, plugin_db}));
}

TEST(CrawlFiles, DamagedFilesAreListedWithTheirReason) {
  DataDir data;
  auto good = data.make_crawl("good", "https://good.test/", {"https://good.test/"});
  std::vector<std::string> pages;
  for (int i = 0; i < 200; ++i) pages.push_back("https://big.test/" + std::to_string(i));
  auto big = data.make_crawl("big", "https://big.test/", pages);
  // Garbage over the header; a copy cut to its first two pages.
  std::string bytes = read_all(big);
  {
    std::string garbled = bytes;
    garbled.replace(0, 64, std::string(64, 'x'));
    std::ofstream(data.crawls() / "garbled.brinvalk", std::ios::binary) << garbled;
    std::ofstream(data.crawls() / "cut.brinvalk", std::ios::binary) << bytes.substr(0, 32768);
  }
  ASSERT_GT(bytes.size(), 32768u * 2);

  auto text = data.run({"crawls", "list"});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_NE(text.out.find("good"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("big"), std::string::npos) << text.out;
  for (const auto& [name, reason] : std::vector<std::pair<std::string, std::string>>{
           {"garbled", "file is not a database"}, {"cut", "database disk image is malformed"}}) {
    SCOPED_TRACE(name);
    auto line_at = text.out.find(name + " ");
    ASSERT_NE(line_at, std::string::npos) << text.out;
    auto line = text.out.substr(line_at, text.out.find('\n', line_at) - line_at);
    EXPECT_NE(line.find("damaged"), std::string::npos) << line;
    EXPECT_NE(line.find(reason), std::string::npos) << line;

    auto issues = data.run({"issues", name});
    EXPECT_NE(issues.code, 0) << issues.out;
    EXPECT_NE(issues.err.find((data.crawls() / (name + ".brinvalk")).string() + " is damaged: " + reason),
              std::string::npos)
        << issues.err;
  }

  auto listed = json::parse(data.run({"--json", "crawls", "list"}).out);
  ASSERT_TRUE(listed && listed->is_array());
  std::map<std::string, std::string> damaged;
  for (const auto& e : listed->as_array()) {
    const auto* why = e.find("damaged");
    if (why && !why->is_null()) damaged[e.find("name")->as_string()] = why->as_string();
  }
  EXPECT_EQ(damaged, (std::map<std::string, std::string>{{"cut", "database disk image is malformed"},
                                                         {"garbled", "file is not a database"}}));

  // MCP lists only the crawls an agent can open.
  auto answers = mcp_answers(data, {{"list_crawls", "{}"}});
  ASSERT_EQ(answers.size(), 1u);
  std::vector<std::string> names;
  for (const auto& e : answers[2].find("crawls")->as_array()) names.push_back(e.find("name")->as_string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"big", "good"})) << json::to_compact_text(answers[2]);
  EXPECT_EQ(answers[2].find("total")->as_uint(), 2u);
  (void)good;
}

// A crawl that another process writes cannot be resumed here: the second
// writer is refused at once and the first keeps the file.
// A crawl that another process runs reads as running wherever it is asked,
// its creation time stays what it was, and its files are the user's alone.
TEST(CrawlFiles, ACrawlRunningElsewhereReadsAsRunning) {
  testkit::HttpServer server;
  slow_site(server, 40, std::chrono::milliseconds(1000));
  DataDir data;
  RunOptions options;
  options.env.emplace_back("HOME", data.root().string());
  Started crawl(data.argv({"crawl", server.url("/"), "--threads", "1"}), options);
  // The file is made idle; the run marks it running as it starts.
  std::optional<json::Value> entry;
  for (int i = 0; i < 300; ++i) {
    auto v = json::parse(data.run({"--json", "crawls", "list"}).out);
    if (v && v->is_array() && !v->as_array().empty()) {
      entry = v->as_array()[0];
      if (entry->find("state")->as_string() != "idle") break;
    }
    ::usleep(100'000);
  }
  ASSERT_TRUE(entry) << crawl.err_so_far();
  EXPECT_EQ(entry->find("state")->as_string(), "running") << json::to_compact_text(*entry);
  EXPECT_FALSE(entry->find("interrupted")->as_bool());
  const fs::path file = entry->find("path")->as_string();
  auto text = data.run({"crawls", "list"});
  EXPECT_NE(text.out.find("  Running  "), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find("interrupted"), std::string::npos) << text.out;

  auto answers = mcp_answers(data, {{"list_crawls", "{}"}, {"list_crawls", "{}"},
                                    {"open_crawl", R"({"path":")" + file.string() + R"("})"}});
  ASSERT_EQ(answers.size(), 3u);
  const auto& listed = answers[2].find("crawls")->as_array();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].find("state")->as_string(), "running");
  EXPECT_EQ(*listed[0].find("created"), *answers[3].find("crawls")->as_array()[0].find("created"));
  EXPECT_EQ(answers[4].find("state")->as_string(), "running") << json::to_compact_text(answers[4]);
  EXPECT_EQ(*answers[4].find("created"), *listed[0].find("created"));

  // The crawl file and what SQLite keeps beside it.
  for (const auto& e : fs::directory_iterator(file.parent_path())) {
    const auto name = e.path().filename().string();
    if (!name.starts_with(file.filename().string()) || name.find("-plugins.db") != std::string::npos) continue;
    EXPECT_EQ(fs::status(e.path()).permissions() & fs::perms::all, fs::perms(0600)) << name;
  }
  crawl.signal(SIGINT);
  crawl.signal(SIGINT);
  EXPECT_EQ(crawl.wait().code, 130);
}

TEST(CrawlFiles, ASecondWriterIsRefused) {
  DataDir data;
  auto path = data.make_crawl("busy", "http://127.0.0.1:9/", {"http://127.0.0.1:9/"});
  auto writer = store::CrawlStore::open(path.string());
  ASSERT_TRUE(writer) << writer.error().display();
  ASSERT_TRUE((*writer)->set_state(core::CrawlState::Paused));  // holds the file for writing from here
  auto r = data.run({"crawl", "--resume", "--crawl", "busy"});
  EXPECT_NE(r.code, 0) << r.out;
  EXPECT_NE(r.err.find(path.string() + " is open for writing elsewhere (a crawl running or open in another program)"),
            std::string::npos)
      << r.err;
  // Reading it still works.
  auto listed = data.run({"urls", "busy", "--tab", "internal"});
  EXPECT_EQ(listed.code, 0) << listed.err;
  EXPECT_NE(listed.out.find("http://127.0.0.1:9/"), std::string::npos) << listed.out;
  ASSERT_TRUE((*writer)->set_state(core::CrawlState::Finished));
}

}  // namespace
}  // namespace brinvalk::cli::test
