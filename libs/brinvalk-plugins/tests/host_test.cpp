#include <sys/stat.h>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "brinvalk/core/json/writer.hpp"
#include "brinvalk/plugins/host.hpp"
#include "brinvalk/store/crawl_store.hpp"

namespace brinvalk::plugins {
namespace {

namespace fs = std::filesystem;

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("brinvalk-host-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "plugins");
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / "plugins" / name) << text; }
  static std::string script(const std::string& id, const std::string& body = "") {
    return "//! id = \"" + id + "\"\n//! name = \"" + id + "\"\n" + body;
  }
  std::string read(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

TEST_F(HostTest, LoadsScriptsInNameOrderAndSkipsOthers) {
  write("b.lua", script("b"));
  write("a.lua", script("a"));
  write(".lua", script("dot"));
  write("c.LUA", script("c"));
  write("dup.lua", script("a"));
  PluginHost host({});
  auto r = host.load_folder(dir_ / "plugins");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->first.size(), 2u);
  EXPECT_EQ(r->first[0].id, "a");
  EXPECT_EQ(r->first[1].id, "b");
  ASSERT_EQ(r->second.size(), 1u);
  EXPECT_EQ(r->second[0].second.message,
            "plugin id 'a' is already loaded from " + (dir_ / "plugins" / "a.lua").string());
  // With the first file of the id gone, a reload loads the second, unchanged.
  fs::remove(dir_ / "plugins" / "a.lua");
  auto again = host.reload_plugins();
  EXPECT_EQ(again.removed, std::vector<std::string>{"a"});
  ASSERT_EQ(again.loaded.size(), 1u);
  EXPECT_EQ(again.loaded[0].path, (dir_ / "plugins" / "dup.lua").string());
}

// The refused second script of an id gets no share of the loaded plugin's
// context: the settings values stay those of the loaded script's manifest.
TEST_F(HostTest, ASecondScriptOfAnIdLeavesTheLoadedSettingsAlone) {
  auto setting = [](const std::string& id) {
    return "//! [[settings]]\n//! id = \"" + id + "\"\n//! type = \"number\"\n//! default = 1\n";
  };
  write("a.lua", script("a", setting("mine")));
  write("b.lua", script("a", setting("other")));
  fs::create_directories(dir_ / "state");
  std::ofstream(dir_ / "state" / "a.settings.json") << R"({"mine": 9, "other": 5})";
  PluginHost host({});
  host.load_registry(dir_ / "state");
  auto r = host.load_folder(dir_ / "plugins");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->second.size(), 1u);
  EXPECT_EQ(r->second[0].second.kind, PluginError::Kind::DuplicateId);
  ASSERT_EQ(host.list_plugins().size(), 1u);
  EXPECT_EQ(core::json::to_compact_text(core::json::Value(host.list_plugins()[0].settings_values)), R"({"mine":9})");
  auto mine = (*host.get_plugin("a"))->context()->setting("mine");
  ASSERT_TRUE(mine);
  EXPECT_EQ(core::json::to_compact_text(*mine), "9");
}

// A value in <id>.settings.json that its setting refuses, or a file that is
// no JSON object, leaves the defaults in force and says so in the plugin's log.
TEST_F(HostTest, RefusedStoredSettingsAreLoggedAndKeepTheirDefaults) {
  const std::string settings =
      "//! [[settings]]\n//! id = \"brand\"\n//! default = \"Acme\"\n"
      "//! [[settings]]\n//! id = \"limit\"\n//! type = \"number\"\n//! default = 3\n//! max = 10\n"
      "//! [[settings]]\n//! id = \"on\"\n//! type = \"bool\"\n";
  struct Case {
    const char* file;
    const char* values;
    std::vector<std::string> logged;  // after "<path>: "
  };
  const std::vector<Case> cases = {
      {R"({"brand": 5, "limit": 20, "on": true})", R"({"brand":"Acme","limit":3,"on":true})",
       {"'brand' expects a string, the default is used", "'limit' must be <= 10, the default is used"}},
      {R"({"brand": "Blog", "limit": 7})", R"({"brand":"Blog","limit":7,"on":false})", {}},
      {R"(["brand"])", R"({"brand":"Acme","limit":3,"on":false})",
       {"not a JSON object, every setting keeps its default"}},
  };
  write("a.lua", script("a", settings));
  fs::create_directories(dir_ / "state");
  const auto path = (dir_ / "state" / "a.settings.json").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::ofstream(path) << c.file;
    PluginHost host({});
    host.load_registry(dir_ / "state");
    ASSERT_TRUE(host.load_folder(dir_ / "plugins"));
    ASSERT_EQ(host.list_plugins().size(), 1u);
    EXPECT_EQ(core::json::to_compact_text(core::json::Value(host.list_plugins()[0].settings_values)), c.values);
    std::vector<std::string> logged;
    for (const auto& e : (*host.get_plugin("a"))->context()->log_entries()) {
      EXPECT_EQ(e.level, 2) << e.message;
      EXPECT_TRUE(e.message.starts_with(path + ": ")) << e.message;
      logged.push_back(e.message.substr(std::min(e.message.size(), path.size() + 2)));
    }
    EXPECT_EQ(logged, c.logged);
  }
}

TEST_F(HostTest, SizeLimitIsInclusive) {
  std::string s = script("a");
  write("a.lua", s + std::string(524'288 - s.size(), ' '));
  std::string t = script("b");
  write("b.lua", t + std::string(524'289 - t.size(), ' '));
  PluginHost host({});
  auto r = host.load_folder(dir_ / "plugins");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->first.size(), 1u);
  ASSERT_EQ(r->second.size(), 1u);
  EXPECT_EQ(r->second[0].second.message, (dir_ / "plugins" / "b.lua").string() + ": script is 524289 bytes, limit is 524288");
}

TEST_F(HostTest, AScriptMustBeUtf8TextAndItsByteOrderMarkIsDropped) {
  write("a.lua", script("a", "-- caf\xE9\n"));
  write("b.lua", "\xEF\xBB\xBF" + script("b"));  // a byte-order mark is no part of the script
  PluginHost host({});
  auto r = host.load_folder(dir_ / "plugins");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->first.size(), 1u);
  EXPECT_EQ(r->first[0].id, "b");
  ASSERT_EQ(r->second.size(), 1u);
  EXPECT_EQ(r->second[0].second.message,
            "io error on " + (dir_ / "plugins" / "a.lua").string() + ": the file is not UTF-8 text");
}

// A file name need not be UTF-8; the listing and the error texts, which reach
// JSON documents and the desktop, must be.
TEST_F(HostTest, FileNamesThatAreNotTextGiveUtf8PathsAndErrors) {
  write("\xFF.lua", script("a"));
  write("\xFE.lua", script("a"));
  write("\xFD.lua", "this is not lua");
  PluginHost host({});
  auto r = host.load_folder(dir_ / "plugins");
  ASSERT_TRUE(r);
  const std::string folder = (dir_ / "plugins").string() + "/";
  ASSERT_EQ(r->first.size(), 1u);
  EXPECT_EQ(host.list_plugins().at(0).path, folder + "\xEF\xBF\xBD.lua");
  ASSERT_EQ(r->second.size(), 2u);
  EXPECT_TRUE(r->second[0].second.message.starts_with(folder + "\xEF\xBF\xBD.lua: compile error: \xEF\xBF\xBD.lua:"))
      << r->second[0].second.message;
  EXPECT_EQ(r->second[1].second.message, "plugin id 'a' is already loaded from " + folder + "\xEF\xBF\xBD.lua");
}

TEST_F(HostTest, DisabledSetIsKeptSortedInPluginsJson) {
  write("a.lua", script("a"));
  write("b.lua", script("b"));
  fs::create_directories(dir_ / "state");
  std::ofstream(dir_ / "state" / "plugins.json") << R"({"disabled": ["z", 3, null]})";
  PluginHost host({});
  host.load_registry(dir_ / "state");
  EXPECT_EQ(host.disabled_set(), std::set<std::string>{"z"});
  // A file that is no JSON leaves the set as it was; a JSON document
  // without a list of ids disables nothing.
  std::ofstream(dir_ / "state" / "plugins.json") << "{";
  host.load_registry(dir_ / "state");
  EXPECT_EQ(host.disabled_set(), std::set<std::string>{"z"});
  for (const char* text : {"[]", R"({"disabled": "a"})", "{}", R"(["z"])"}) {
    std::ofstream(dir_ / "state" / "plugins.json") << R"({"disabled": ["z"]})";
    host.load_registry(dir_ / "state");
    ASSERT_EQ(host.disabled_set(), std::set<std::string>{"z"});
    std::ofstream(dir_ / "state" / "plugins.json") << text;
    host.load_registry(dir_ / "state");
    EXPECT_TRUE(host.disabled_set().empty()) << text;
  }
  std::ofstream(dir_ / "state" / "plugins.json") << R"({"disabled": ["z", 3, null]})";
  host.load_registry(dir_ / "state");
  ASSERT_TRUE(host.load_folder(dir_ / "plugins"));
  ASSERT_TRUE(host.set_plugin_enabled("b", false));
  ASSERT_TRUE(host.set_plugin_enabled("a", false));
  ASSERT_TRUE(host.set_plugin_enabled("z", true).error().kind == PluginError::Kind::NotLoaded);
  EXPECT_EQ(read(dir_ / "state" / "plugins.json"), R"({"disabled":["a","b","z"]})");
  EXPECT_FALSE(host.list_plugins()[0].enabled);
  EXPECT_TRUE(host.active_plugin_columns().empty());
}

// The warning of a failed page hook names the page.
TEST_F(HostTest, AFailedPageHookIsLoggedWithItsPage) {
  write("a.lua", script("a", "function on_page(p) return 'x' end\n"));
  PluginHost host({});
  ASSERT_TRUE(host.load_folder(dir_ / "plugins"));
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  auto previous = spdlog::default_logger();
  auto logger = std::make_shared<spdlog::logger>("capture", sink);
  logger->set_pattern("%v");
  spdlog::set_default_logger(logger);
  core::PageRecord page;
  page.url = "http://127.0.0.1/shop/item";
  (void)host.run_on_page(page);
  spdlog::set_default_logger(previous);
  auto lines = sink->last_formatted();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, lines[0].find_last_not_of("\r\n") + 1),
            "plugin 'a' hook 'on_page' failed (Script): on_page must return () or a map url=http://127.0.0.1/shop/item");
}

// What a plugin logs reaches the diagnostic log cut as its log keeps it (2000
// characters), saying how long it was: a megabyte a call filled stderr.
TEST_F(HostTest, ALongLogLineIsCutInTheDiagnosticLogToo) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  auto previous = spdlog::default_logger();
  auto logger = std::make_shared<spdlog::logger>("capture", sink);
  logger->set_pattern("%v");
  spdlog::set_default_logger(logger);
  auto ctx = PluginContext::create("p", PluginLimits{}, std::nullopt);
  const std::string e_acute = "\xC3\xA9";
  std::string two_thousand;
  for (int i = 0; i < 2000; ++i) two_thousand += e_acute;
  ctx->log(2, two_thousand);
  ctx->log(2, two_thousand + "x");
  ctx->log(2, std::string(1'000'000, 'y'));
  spdlog::set_default_logger(previous);
  auto lines = sink->last_formatted();
  for (auto& l : lines) l.erase(l.find_last_not_of("\r\n") + 1);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "plugin p: " + two_thousand);
  EXPECT_EQ(lines[1], "plugin p: " + two_thousand + "\xE2\x80\xA6 (4001 bytes in all)");
  EXPECT_EQ(lines[2], "plugin p: " + std::string(2000, 'y') + "\xE2\x80\xA6 (1000000 bytes in all)");
  auto ring = ctx->log_entries();
  ASSERT_EQ(ring.size(), 3u);
  EXPECT_EQ(ring[1].message, two_thousand);
  EXPECT_EQ(ring[2].message, std::string(2000, 'y'));
}

// A compiled pattern keeps its parse, which grows with its text however
// small its program: a pattern's text and the texts a cache holds in all are
// bounded, so that patterns of a megabyte cannot hold gigabytes.
TEST(PluginContextRegex, PatternTextsAreBounded) {
  auto ctx = PluginContext::create("p", PluginLimits{}, std::nullopt);
  const std::size_t limit = PluginLimits{}.regex_size;
  const auto pattern = [&](char c) {
    std::string out(1, c);
    while (out.size() + 4 <= limit) out += "(?i)";
    out.append(limit - out.size(), 'x');
    return out;
  };
  ASSERT_EQ(pattern('b').size(), limit);
  auto first = ctx->regex(pattern('b'));
  ASSERT_TRUE(first) << first.error();
  auto longer = ctx->regex(pattern('b') + "a");
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error(), "invalid regex: pattern too large");
  // Four such texts fill the cache; the fifth empties it.
  for (char c : {'c', 'd', 'e'}) ASSERT_TRUE(ctx->regex(pattern(c)));
  EXPECT_EQ(ctx->regex(pattern('b'))->get(), first->get());
  ASSERT_TRUE(ctx->regex(pattern('f')));
  EXPECT_NE(ctx->regex(pattern('b'))->get(), first->get());
}

// What is repeated zero times stays parsed in the compiled pattern without a
// program to bound it (a{0}, \pL{0} over 256 KiB held 30 and 270 MB): such a
// pattern is refused; a {0} that is no repetition is not.
TEST(PluginContextRegex, ZeroRepetitionsAreRefused) {
  auto ctx = PluginContext::create("p", PluginLimits{}, std::nullopt);
  for (const char* refused : {"a{0}", "\\pL{0}", "(?:ab){0,0}", "x{00}", "[a]{0}b", "\\Q{\\E{0}"}) {
    auto re = ctx->regex(refused);
    ASSERT_FALSE(re) << refused;
    EXPECT_EQ(re.error(), "invalid regex: a repetition of zero times ({0}) is not supported");
  }
  for (const char* kept : {"a{0,}", "a{0,1}", "a{10}", "\\{0}", "[{0}]", "[]{0}]", "[[:alpha:]{0}]", "\\Q{0}\\E"})
    EXPECT_TRUE(ctx->regex(kept)) << kept;
}

TEST_F(HostTest, ReloadKeepsContextAndRemembersFailures) {
  write("a.lua", script("a", "function on_page(p) state_set('n', (state_get('n') or 0) + 1) end\n"));
  PluginHost host({});
  host.load_registry(dir_ / "state");
  ASSERT_TRUE(host.load_folder(dir_ / "plugins"));
  auto first = *host.get_plugin("a");
  core::PageRecord page;
  page.url = "http://127.0.0.1/";
  EXPECT_TRUE(host.run_on_page(page).empty());
  // A broken change keeps the old plugin and is not tried again until it changes.
  write("a.lua", script("a", "x = = 1\n"));
  fs::last_write_time(dir_ / "plugins" / "a.lua", fs::last_write_time(dir_ / "plugins" / "a.lua") + std::chrono::seconds(2));
  auto r = host.reload_plugins();
  ASSERT_EQ(r.failed.size(), 1u);
  EXPECT_EQ(*host.get_plugin("a"), first);
  EXPECT_TRUE(host.reload_plugins().failed.empty());
  write("a.lua", script("a", "function on_page(p) end\n"));
  fs::last_write_time(dir_ / "plugins" / "a.lua", fs::last_write_time(dir_ / "plugins" / "a.lua") + std::chrono::seconds(4));
  r = host.reload_plugins();
  ASSERT_EQ(r.loaded.size(), 1u);
  EXPECT_EQ((*host.get_plugin("a"))->context(), first->context());
  EXPECT_EQ(first->context()->state_get("n"), core::json::Value(1));
  fs::remove(dir_ / "plugins" / "a.lua");
  EXPECT_EQ(host.reload_plugins().removed, std::vector<std::string>{"a"});
}

// A plugin's state may hold what it saw of crawls: like the crawl files, it
// is its owner's alone.
TEST_F(HostTest, StateFilesAreTheOwnersAlone) {
  write("a.lua", script("a", "function on_page(p) state_set('last', p.url) end\n"));
  {
    PluginHost host({});
    host.load_registry(dir_ / "state");
    ASSERT_TRUE(host.load_folder(dir_ / "plugins"));
    core::PageRecord page;
    page.url = "http://127.0.0.1/private";
    EXPECT_TRUE(host.run_on_page(page).empty());
  }
  const auto state = dir_ / "state" / "a.state.json";
  EXPECT_NE(read(state).find("http://127.0.0.1/private"), std::string::npos);
  EXPECT_EQ(fs::status(state).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// Two programs open on one data directory (the desktop and a crawl from the
// command line, say) each take up what the other saved of a plugin's state,
// so a count the plugin keeps across crawls loses no crawl of either.
TEST_F(HostTest, AHookReadsTheStateAnotherProgramSaved) {
  write("a.lua", script("a", R"(//! [[columns]]
//! id = "n"
function on_page(p)
  local n = (state_get('n') or 0) + 1
  state_set('n', n)
  return { n = n }
end
)"));
  PluginHost desktop({}), command_line({});
  for (auto* host : {&desktop, &command_line}) {
    host->load_registry(dir_ / "state");
    ASSERT_TRUE(host->load_folder(dir_ / "plugins"));
  }
  core::PageRecord page;
  page.url = "http://127.0.0.1/";
  auto count = [&](PluginHost& host) {
    auto out = host.run_on_page(page);
    return out.size() == 1 && out[0].columns.size() == 1 ? out[0].columns[0].second : core::json::Value();
  };
  // Each program's first save is written at once.
  EXPECT_EQ(count(desktop), core::json::Value(1));
  EXPECT_EQ(count(command_line), core::json::Value(2));
  EXPECT_EQ(count(desktop), core::json::Value(3));
  // A state file removed, to forget what the plugin kept, is forgotten by both.
  desktop.save_all_states();
  fs::remove(dir_ / "state" / "a.state.json");
  EXPECT_EQ(count(command_line), core::json::Value(1));

  // Changes of its own not saved yet are kept over the file's; once saved,
  // the next change made elsewhere is taken up.
  auto ctx = PluginContext::create("k", PluginLimits{}, dir_ / "state");
  ASSERT_TRUE(ctx->state_set("n", core::json::Value(5), 100));
  std::ofstream(dir_ / "state" / "k.state.json") << R"({"n": 10})";
  ctx->refresh_state();
  EXPECT_EQ(ctx->state_get("n"), core::json::Value(5));
  ctx->save_state(true);
  std::ofstream(dir_ / "state" / "k.state.json") << R"({"n": 10})";
  ctx->refresh_state();
  EXPECT_EQ(ctx->state_get("n"), core::json::Value(10));
  EXPECT_EQ(ctx->state_total(), 3u);  // "n" and "10"
}

// State keys are any script string: one with a NUL keeps its whole text, and
// one that is not UTF-8 still leaves a state file the next start can read.
TEST_F(HostTest, StateKeysOfAnyBytesSurviveARestart) {
  write("a.lua", script("a", R"(//! [[columns]]
//! id = "v"
function on_load(ctx)
  if state_get('n') then state_set('n', state_get('n') + 1) return end
  state_set('n', 1)
  state_set('a\0x', 'x')
  state_set('a\0y', 'y')
  state_set('\255', 'bytes')
end
function on_page(p)
  return { v = json_stringify({ state_get('a\0x'), state_get('a\0y'), state_get('\255'), state_has('a'),
                                #state_keys() }) }
end
)"));
  for (int start = 1; start <= 2; ++start) {
    PluginHost host({});
    host.load_registry(dir_ / "state");
    ASSERT_TRUE(host.load_folder(dir_ / "plugins"));
    core::PageRecord page;
    page.url = "http://127.0.0.1/";
    auto out = host.run_on_page(page);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].columns.size(), 1u) << start;
    EXPECT_EQ(out[0].columns[0].second.as_string(), R"(["x","y","bytes",false,4])") << start;
    EXPECT_EQ((*host.get_plugin("a"))->context()->state_get("n"), core::json::Value(start)) << start;
  }
}

// Both programs save the same state files: a save goes through a temporary
// file of its own, never through one another writer holds at a shared name.
TEST_F(HostTest, SavesDoNotShareATemporaryFileWithAnotherWriter) {
  write("a.lua", script("a", "function on_page(p) state_set('last', p.url) end\n"));
  fs::create_directories(dir_ / "state" / "a.state.json.tmp");
  fs::create_directories(dir_ / "state" / "plugins.json.tmp");
  // A pipe in a file's place is replaced, not written through (that would wait for a reader).
  ASSERT_EQ(::mkfifo((dir_ / "state" / "plugins.json").c_str(), 0600), 0);
  {
    PluginHost host({});
    host.load_registry(dir_ / "state");
    ASSERT_TRUE(host.load_folder(dir_ / "plugins"));
    core::PageRecord page;
    page.url = "http://127.0.0.1/seen";
    EXPECT_TRUE(host.run_on_page(page).empty());
    ASSERT_TRUE(host.set_plugin_enabled("a", false));
  }
  EXPECT_EQ(read(dir_ / "state" / "plugins.json"), R"({"disabled":["a"]})");
  const auto state = dir_ / "state" / "a.state.json";
  EXPECT_NE(read(state).find("http://127.0.0.1/seen"), std::string::npos);
  EXPECT_EQ(fs::status(state).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  for (const auto& entry : fs::directory_iterator(dir_ / "state"))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}

TEST_F(HostTest, ListingJsonHasTheStatsKeys) {
  write("a.lua", script("a", "function on_load(ctx) assert(ctx.api_version == 1 and ctx.site == nil) end\n"));
  PluginHost host({});
  ASSERT_TRUE(host.load_folder(dir_ / "plugins"));
  auto list = host.list_plugins();
  ASSERT_EQ(list.size(), 1u);
  auto j = plugin_info_to_json(list[0]);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.as_object()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "version", "description", "author", "tab_title", "columns",
                                             "settings", "settings_values", "hooks", "enabled", "path", "stats"}));
  EXPECT_EQ(j.find("stats")->as_object().back().first, "disabled_reason");
  EXPECT_EQ(list[0].stats.calls, 1u);
}

// The hook context holds the manifest's texts whole, a NUL in the name too.
TEST_F(HostTest, HookContextCarriesTheWholeName) {
  write("b.lua", "//! id = \"b\"\n//! name = \"x\\u0000y\"\nfunction on_load(ctx)\n"
                 "  assert(ctx.plugin_name == 'x\\0y', ctx.plugin_name)\n"
                 "  assert(ctx.plugin_id == 'b' and next(ctx.settings) == nil)\nend\n");
  PluginHost host({});
  auto loaded = host.load_folder(dir_ / "plugins");
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(loaded->second.empty()) << loaded->second[0].second.message;
  EXPECT_EQ(host.list_plugins()[0].name, std::string("x\0y", 3));
}

// Each hook reads the whole site and its outcome comes back in plugin
// order, a failure beside the others.
TEST_F(HostTest, CrawlCompleteHooksEachReadTheSiteAndKeepPluginOrder) {
  auto path = dir_ / "site.brinvalk";
  auto store = *store::CrawlStore::create(path.string(), core::CrawlConfig{});
  for (int i = 0; i < 40; ++i) {
    core::PageRecord r;
    r.url = "https://a.test/" + std::to_string(i);
    r.fetch.status = 200;
    r.data.emplace();
    core::Link l;
    l.from = r.url;
    l.to = "https://a.test/" + std::to_string((i + 1) % 40);
    ASSERT_TRUE(store->queue_page_with(r, {l}, {}));
  }
  ASSERT_TRUE(store->flush());
  const std::string walk =
      "function on_crawl_complete(ctx)\n"
      " local n = 0\n"
      " ctx.site:each_page(function(p) n = n + #p.links end)\n"
      " state_set('links', n)\n"
      " return { { id = 'seen', url = 'https://a.test/0', detail = tostring(n) .. '/' .. ctx.site:count() } }\n"
      "end\n";
  for (const char* id : {"d", "b", "a", "c"}) write(std::string(id) + ".lua", script(id, walk));
  write("bad.lua", script("bad", "function on_crawl_complete(ctx) ctx.site:each_page(function(p) error('boom') end) end\n"));
  PluginHost host({});
  host.load_registry(dir_ / "state");
  ASSERT_TRUE(host.load_folder(dir_ / "plugins"));
  auto out = host.run_on_crawl_complete(*store);
  ASSERT_EQ(out.size(), 5u);
  std::vector<std::string> ids;
  for (const auto& o : out) ids.push_back(o.plugin_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "bad", "c", "d"}));
  for (const auto& o : out) {
    if (o.plugin_id == "bad") {
      ASSERT_TRUE(o.error);
      EXPECT_NE(o.error->find("boom"), std::string::npos) << *o.error;
      continue;
    }
    ASSERT_FALSE(o.error) << *o.error;
    ASSERT_EQ(o.issues.size(), 1u);
    EXPECT_EQ(o.issues[0].detail, std::optional<std::string>("40/40"));
    EXPECT_EQ((*host.get_plugin(o.plugin_id))->context()->state_get("links"), core::json::Value(40));
  }
  EXPECT_EQ(host.recent_failures().size(), 1u);
  store.reset();
}

// A size failure of a site walk is a value the script may catch; its
// metatable stays out of reach, or a __gc written there would run, with the
// hooks off, for the stop values made after it.
TEST_F(HostTest, ACaughtSizeFailureLeavesTheScriptNoFinalizer) {
  auto path = dir_ / "site.brinvalk";
  auto store = *store::CrawlStore::create(path.string(), core::CrawlConfig{});
  core::PageRecord r;
  r.url = "https://a.test/";
  r.fetch.status = 200;
  r.data.emplace();
  ASSERT_TRUE(store->queue_page(r));
  ASSERT_TRUE(store->flush());
  write("gc.lua", script("gc", R"(
function on_crawl_complete(ctx)
  local runs = (state_get('runs') or 0) + 1
  state_set('runs', runs)
  if runs == 2 then
    return { { id = 'seen', url = 'https://a.test/', detail = state_get('seen') .. ' ' .. tostring(state_get('finalized')) } }
  end
  local ok, e = pcall(ctx.site.each_page, ctx.site, function(p) local s = ('x'):rep(1 << 21) end)
  local mt = getmetatable(e)
  state_set('seen', tostring(ok) .. ' ' .. tostring(e) .. ' ' .. tostring(mt))
  if type(mt) == 'table' then mt.__gc = function() state_set('finalized', true) end end
  while true do end
end
)"));
  PluginLimits limits;
  limits.other_hook_time = std::chrono::milliseconds(200);
  limits.other_hook_ops = 0;
  PluginHost host(limits);
  ASSERT_TRUE(host.load_folder(dir_ / "plugins"));
  auto out = host.run_on_crawl_complete(*store);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_TRUE(out[0].error);
  EXPECT_NE(out[0].error->find("plugin-timeout"), std::string::npos) << *out[0].error;
  out = host.run_on_crawl_complete(*store);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_FALSE(out[0].error) << *out[0].error;
  EXPECT_EQ(out[0].issues.at(0).detail,
            std::optional<std::string>("false data too large: the value passes the plugin's size limits false nil"));
  store.reset();
}

// The hooks run beside the post-crawl analysis: one that reads nothing the
// analysis writes never waits for it; one that does waits, and reads the
// values written while its walk was under way, not those its walk began with.
TEST_F(HostTest, CrawlCompleteHooksBesideTheAnalysisReadItsValuesOnceDone) {
  auto path = dir_ / "site.brinvalk";
  auto store = *store::CrawlStore::create(path.string(), core::CrawlConfig{});
  auto page = [](int i, std::uint32_t inlinks) {
    core::PageRecord r;
    r.url = "https://a.test/" + std::to_string(i);
    r.fetch.status = 200;
    r.data.emplace().word_count = 10;
    r.inlinks = inlinks;
    return r;
  };
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(store->queue_page(page(i, 0)));
  ASSERT_TRUE(store->flush());
  write("plain.lua", script("plain",
                            "function on_crawl_complete(ctx)\n"
                            " local words = 0\n"
                            " ctx.site:each_page(function(p) words = words + p.word_count end)\n"
                            " return { { id = 'words', url = 'https://a.test/0', detail = tostring(words) } }\n"
                            "end\n"));
  write("derived.lua", script("derived",
                              "function on_crawl_complete(ctx)\n"
                              " local sum, listed = 0, false\n"
                              " ctx.site:each_page(function(p)\n"
                              "  if sum == 0 and not listed then info('walking') end\n"
                              "  for k in pairs(p) do if k == 'inlinks' then listed = true end end\n"
                              "  sum = sum + p.inlinks\n"
                              " end)\n"
                              " return { { id = 'inlinks', url = 'https://a.test/0',\n"
                              "            detail = tostring(sum) .. (listed and ' listed' or '') } }\n"
                              "end\n"));
  PluginHost host({});
  ASSERT_TRUE(host.load_folder(dir_ / "plugins"));
  ASSERT_TRUE(host.set_plugin_enabled("derived", false));
  AnalysisGate never;
  auto plain = std::async(std::launch::async, [&] { return host.run_on_crawl_complete(*store, &never); });
  if (plain.wait_for(std::chrono::seconds(60)) != std::future_status::ready) never.open();
  auto out = plain.get();
  ASSERT_FALSE(never.is_open()) << "a hook reading no analysis value waited for it";
  ASSERT_EQ(out.size(), 1u);
  ASSERT_FALSE(out[0].error) << *out[0].error;
  EXPECT_EQ(out[0].issues.at(0).detail, std::optional<std::string>("400"));

  ASSERT_TRUE(host.set_plugin_enabled("plain", false));
  ASSERT_TRUE(host.set_plugin_enabled("derived", true));
  AnalysisGate gate;
  auto derived = std::async(std::launch::async, [&] { return host.run_on_crawl_complete(*store, &gate); });
  auto context = (*host.get_plugin("derived"))->context();
  auto walking = [&] {
    for (const auto& e : context->log_entries())
      if (e.message.find("walking") != std::string::npos) return true;
    return false;
  };
  while (!walking()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // What the analysis writes back while the walk is under way.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(store->queue_page(page(i, static_cast<std::uint32_t>(i))));
  ASSERT_TRUE(store->flush());
  gate.open();
  out = derived.get();
  ASSERT_EQ(out.size(), 1u);
  ASSERT_FALSE(out[0].error) << *out[0].error;
  EXPECT_EQ(out[0].issues.at(0).detail, std::optional<std::string>("780 listed"));
  store.reset();
}


// State sizes are key plus compact JSON text; a change that would pass the
// limit changes nothing, and a save that fails is logged and tried again.
TEST_F(HostTest, ContextStateLimitAndFailedSave) {
  auto ctx = PluginContext::create("p", PluginLimits{}, dir_ / "state");
  ASSERT_TRUE(ctx->state_set("k", core::json::Value("ab"), 10));
  EXPECT_EQ(ctx->state_total(), 5u);
  ASSERT_TRUE(ctx->state_set("k", core::json::Value(1), 10));
  EXPECT_EQ(ctx->state_total(), 2u);
  ASSERT_TRUE(ctx->state_set("l", core::json::Value("abcdef"), 11));  // 2 + 9: the limit exactly
  auto refused = ctx->state_set("l", core::json::Value("abcdefg"), 11);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "plugin state would exceed 11 bytes");
  EXPECT_EQ(ctx->state_get("l"), core::json::Value("abcdef"));

  std::ofstream(dir_ / "blocker") << "x";
  auto blocked = PluginContext::create("p", PluginLimits{}, dir_ / "blocker" / "state");
  ASSERT_TRUE(blocked->state_set("k", core::json::Value(1), 100));
  blocked->save_state(true);
  blocked->save_state(true);  // still dirty: tried again
  auto log = blocked->log_entries();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].level, 3);
  EXPECT_TRUE(log[0].message.starts_with("could not save state: ")) << log[0].message;

  // A state file that is not an object starts empty and is replaced by the next save.
  fs::create_directories(dir_ / "state");
  std::ofstream(dir_ / "state" / "q.state.json") << "[1]";
  auto corrupt = PluginContext::create("q", PluginLimits{}, dir_ / "state");
  EXPECT_TRUE(corrupt->state_keys().empty());
  ASSERT_TRUE(corrupt->state_set("a", core::json::Value(true), 100));
  corrupt->save_state(true);
  EXPECT_EQ(read(dir_ / "state" / "q.state.json"), "{\n  \"a\": true\n}");
}


// Which plugins a hook reaches: a page hook that returns nothing gives no
// outcome, a crawl-complete hook one per plugin, and the tab hook refuses a
// disabled plugin or one without the hook before running anything.
TEST_F(HostTest, HookOutcomesAndTabRefusals) {
  write("a.lua", script("a", "function on_page(p) end\nfunction on_crawl_complete(c) end\n"));
  write("b.lua", script("b", "function on_page(p) return nil end\nfunction on_crawl_complete(c) end\n"
                             "function on_tab_activate(c) return { headers = {}, rows = {} } end\n"));
  PluginHost host({});
  ASSERT_TRUE(host.load_folder(dir_ / "plugins"));
  core::PageRecord page;
  page.url = "https://a.test/";
  EXPECT_TRUE(host.run_on_page(page).empty());
  auto store = *store::CrawlStore::create((dir_ / "site.brinvalk").string(), core::CrawlConfig{});
  auto done = host.run_on_crawl_complete(*store);
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].plugin_id, "a");
  EXPECT_FALSE(done[0].error);
  auto missing = host.run_on_tab_activate("a", *store);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "plugin 'a' has no 'on_tab_activate' hook");
  ASSERT_TRUE(host.set_plugin_enabled("b", false));
  auto disabled = host.run_on_tab_activate("b", *store);
  ASSERT_FALSE(disabled);
  EXPECT_EQ(disabled.error().message, "plugin 'b' is disabled");
  EXPECT_EQ(host.run_on_tab_activate("c", *store).error().message, "plugin 'c' is not loaded");
  EXPECT_EQ(host.run_on_crawl_complete(*store).size(), 1u);
  store.reset();
}

TEST_F(HostTest, RecentFailuresKeepTheLastThousand) {
  PluginHost host({});
  for (int i = 0; i < 1001; ++i) host.record_hook_failure(HookFailure{"p", "on_page", std::to_string(i)});
  auto kept = host.recent_failures();
  ASSERT_EQ(kept.size(), 1000u);
  EXPECT_EQ(kept.front().message, "1");
  EXPECT_EQ(kept.back().message, "1000");
}

}  // namespace
}  // namespace brinvalk::plugins
