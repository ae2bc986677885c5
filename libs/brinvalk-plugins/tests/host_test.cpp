#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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

TEST_F(HostTest, DisabledSetIsKeptSortedInPluginsJson) {
  write("a.lua", script("a"));
  write("b.lua", script("b"));
  fs::create_directories(dir_ / "state");
  std::ofstream(dir_ / "state" / "plugins.json") << R"({"disabled": ["z", 3, null]})";
  PluginHost host({});
  host.load_registry(dir_ / "state");
  EXPECT_EQ(host.disabled_set(), std::set<std::string>{"z"});
  ASSERT_TRUE(host.load_folder(dir_ / "plugins"));
  ASSERT_TRUE(host.set_plugin_enabled("b", false));
  ASSERT_TRUE(host.set_plugin_enabled("a", false));
  ASSERT_TRUE(host.set_plugin_enabled("z", true).error().kind == PluginError::Kind::NotLoaded);
  EXPECT_EQ(read(dir_ / "state" / "plugins.json"), R"({"disabled":["a","b","z"]})");
  EXPECT_FALSE(host.list_plugins()[0].enabled);
  EXPECT_TRUE(host.active_plugin_columns().empty());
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

}  // namespace
}  // namespace brinvalk::plugins
