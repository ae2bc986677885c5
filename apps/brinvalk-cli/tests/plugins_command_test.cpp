/*
 * Runs the built program against a temporary data directory holding small Lua plugins and checks
 * what it prints and what it leaves on disk. Each test writes its scripts first and then starts
 * the program anew for every command, so anything that carries over from one command to the next
 * does so through files. The last test adds a local web server and kills a crawl halfway, then
 * compares the crawl file with the plugin database beside it.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <set>
#include <thread>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/store/crawl_store.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "cli_env.hpp"

namespace brinvalk::cli::test {
namespace {

namespace fs = std::filesystem;

// Gives an empty string for a file that does not exist, so a missing file shows up as a failed
// comparison or parse.
std::string read(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes a script whose leading '//!' lines declare its id, its name and one column with only an
// id. Version, column label and column type are left out on purpose of the listings below, which
// expect 0.1.0, the id 'n' and 'text' in their place.
void put_plugin(const DataDir& data, const std::string& id, const std::string& body) {
  fs::create_directories(data.dir() / "plugins");
  std::ofstream(data.dir() / "plugins" / (id + ".lua"))
      << "//! id = \"" + id + "\"\n//! name = \"Plugin " + id + "\"\n//! [[columns]]\n//! id = \"n\"\n" + body;
}

// Cells over 60 characters are cut, in a pipe as on a terminal; the JSON
// list keeps them whole.
TEST(PluginsCommand, TheListCutsLongCellsAndJsonKeepsThem) {
  DataDir data;
  const std::string id(64, 'p');
  put_plugin(data, id, "function on_page(p) end\nfunction on_crawl_complete(c) end\nfunction on_tab_activate(t) end\n");
  auto list = data.run({"plugins", "list"});
  ASSERT_EQ(list.code, 0) << list.err;
  // 59 characters and the ellipsis make the 60 allowed. The name, 'Plugin ' and the id, has 71
  // characters and is cut the same way; the hooks come to 41 and stay whole.
  const std::string cut_id = id.substr(0, 59) + "\u2026";
  const std::string cut_name = ("Plugin " + id).substr(0, 59) + "\u2026";
  EXPECT_NE(list.out.find(cut_id + "  " + cut_name + "  0.1.0    yes      on_page,on_crawl_complete,on_tab_activate\n"),
            std::string::npos)
      << list.out;
  auto json = data.run({"--json", "plugins", "list"});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_NE(json.out.find("\"" + id + "\""), std::string::npos) << json.out;
}

// A script's on_load may take up to its 120 s limit: commands that run no
// plugin do not load the scripts, so they do not wait for it.
TEST(PluginsCommand, CommandsThatRunNoPluginLeaveTheScriptsUnloaded) {
  DataDir data;
  // on_load stores a value, so the state file appears once the script has been loaded. Its absence
  // is the evidence for the commands in the loop, and 'plugins list' at the end shows that the
  // evidence works.
  put_plugin(data, "slow", "function on_load(ctx) state_set(\"loaded\", true) end\n");
  const auto state = data.dir() / "plugin-state" / "slow.state.json";
  const std::vector<std::vector<std::string>> commands = {
      {"schedule", "list"}, {"crawls", "list"}, {"profiles", "list"}, {"serp", "Title", "Text"}, {"chromium", "status"}};
  for (const auto& args : commands) {
    auto r = data.run(args);
    EXPECT_EQ(r.code, 0) << args[0] << ": " << r.err;
    EXPECT_FALSE(fs::exists(state)) << args[0];
  }
  ASSERT_EQ(data.run({"plugins", "list"}).code, 0);
  EXPECT_TRUE(fs::exists(state));
}

TEST(PluginsCommand, ListsAndSwitchesPlugins) {
  DataDir data;
  put_plugin(data, "a", "function on_page(p) end\nfunction on_crawl_complete(c) end\n");
  // A plugin without hooks leaves the last column empty, so its row ends right after 'yes'.
  put_plugin(data, "b", "");
  auto list = data.run({"plugins", "list"});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(list.out,
            "Plugin  Name      Version  Enabled  Hooks\n"
            "a       Plugin a  0.1.0    yes      on_page,on_crawl_complete\n"
            "b       Plugin b  0.1.0    yes\n");
  auto listed = data.run({"--json", "plugins", "list"});
  auto doc = core::json::parse(listed.out);
  ASSERT_TRUE(doc) << listed.out;
  ASSERT_EQ(doc->as_array().size(), 2u);
  const auto& a = doc->as_array()[0];
  EXPECT_EQ(a.find("path")->as_string(), (data.dir() / "plugins" / "a.lua").string());
  EXPECT_EQ(a.find("columns")->as_array()[0], *core::json::parse(R"({"id":"n","label":"n","type":"text"})"));
  EXPECT_EQ(*a.find("stats"), *core::json::parse(R"({"calls":0,"errors":0,"consecutive_errors":0,"total_micros":0,
                                                     "last_error":null,"disabled_reason":null})"));

  // A name that matches no plugin must fail before anything is saved: the state file is still
  // absent afterwards.
  auto unknown = data.run({"plugins", "disable", "x"});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_EQ(unknown.err, "error: plugin 'x' is not loaded\n");
  EXPECT_FALSE(fs::exists(data.dir() / "plugin-state" / "plugins.json"));
  auto settings_before = read(data.dir() / "settings.json");

  EXPECT_EQ(data.run({"plugins", "disable", "b"}).out, "disabled plugin 'b'\n");
  EXPECT_EQ(data.run({"--json", "plugins", "disable", "a"}).out, "{\n  \"disabled\": \"a\"\n}\n");
  // The two files keep different orders: the plugin state is sorted, while the settings list
  // follows the order of the commands, b before a.
  EXPECT_EQ(read(data.dir() / "plugin-state" / "plugins.json"), R"({"disabled":["a","b"]})");
  auto settings = core::json::parse(read(data.dir() / "settings.json"));
  ASSERT_TRUE(settings);
  EXPECT_EQ(*settings->find("disabled_plugins"), *core::json::parse(R"(["b","a"])"));
  EXPECT_NE(data.run({"plugins", "list"}).out.find("b       Plugin b  0.1.0    no"), std::string::npos);
  EXPECT_EQ(data.run({"plugins", "enable", "b"}).out, "enabled plugin 'b'\n");
  EXPECT_EQ(read(data.dir() / "plugin-state" / "plugins.json"), R"({"disabled":["a"]})");
  // Doctor counts plugins that are switched off as well: a is still disabled here, and the number
  // is 2.
  EXPECT_NE(data.run({"doctor"}).out.find("plugins        2"), std::string::npos);
}

// A plugin's columns survive kill -9: every page the crawl file holds has them
// after the resumed crawl, and its findings are listed like any other.
TEST(PluginsCommand, ColumnsOfEveryPageSurviveAKilledCrawl) {
  testkit::HttpServer server;
  // Every path answers with the same 60 links, so the site is closed: the start page plus /p0 to
  // /p59. The 100 ms delay on the linked pages stretches the crawl to about 3 s with two threads,
  // which leaves time to kill it midway.
  server.fallback([](const testkit::Request& req) {
    std::string links;
    for (int i = 0; i < 60; ++i) links += "<a href=\"/p" + std::to_string(i) + "\">p</a> ";
    auto res = testkit::Response::html(html_page("Page " + req.path(), links));
    if (req.path() != "/" && req.path() != "/robots.txt") res.delay = std::chrono::milliseconds(100);
    return res;
  });
  DataDir data;
  put_plugin(data, "cols", "function on_page(p) return { n = #p.url, issues = { { id = 'seen', description = 'Seen' } } } end\n");
  RunOptions options;
  options.env.emplace_back("HOME", data.root().string());
  {
    Started crawl(data.argv({"crawl", server.url("/"), "--threads", "2"}), options);
    // Waits up to 10 s (200 * 50 ms) for 25 requests, enough for some pages to be stored while
    // others are still to come.
    for (int i = 0; i < 200 && server.requests().size() < 25; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // SIGKILL cannot be caught, so nothing is flushed on the way out. The wait that follows makes
    // sure the process is gone before the resumed crawl opens the same files.
    crawl.signal(SIGKILL);
    (void)crawl.wait();
  }
  auto resumed = data.run({"crawl", "--resume", server.url("/")});
  ASSERT_EQ(resumed.code, 0) << resumed.out << resumed.err;

  fs::path file;
  for (const auto& e : fs::directory_iterator(data.crawls()))
    if (e.path().extension() == ".brinvalk") file = e.path();
  auto store = store::CrawlStore::open(file.string());
  ASSERT_TRUE(store);
  std::set<std::string> pages;
  ASSERT_TRUE((*store)->for_each_page_record([&](const core::PageRecord& r) {
    pages.insert(r.url);
    return true;
  }));
  EXPECT_EQ(pages.size(), 61u);
  // Reads the plugin database with the sqlite3 command, which must be on the PATH; without it the
  // set stays empty and the comparison below fails.
  std::string cmd = "sqlite3 '" + file.string() + "-plugins.db' 'SELECT url FROM columns'";
  std::set<std::string> with_columns;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
      std::string s(line);
      if (!s.empty() && s.back() == '\n') s.pop_back();
      with_columns.insert(s);
    }
    ::pclose(p);
  }
  // Equal sets rule out both errors: a stored page without columns, and columns for a page the
  // crawl file does not hold.
  EXPECT_EQ(with_columns, pages);
  auto issues = data.run({"issues", "latest"});
  EXPECT_NE(issues.out.find("plugin.cols.seen"), std::string::npos) << issues.out << issues.err;
}

}  // namespace
}  // namespace brinvalk::cli::test
