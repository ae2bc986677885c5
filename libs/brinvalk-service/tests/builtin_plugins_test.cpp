/*
 * Runs the built-in Lua plugins (E-E-A-T signals, heading structure, thin content by template) at
 * three levels. Some tests install the scripts into a temporary folder, load one into a PluginHost
 * and call its page hook on a hand-made record. Others fill a CrawlStore, flush it and call the
 * crawl-complete hook, in places with lowered limits that force the script to read in pieces or to
 * shorten its state. The BuiltinCrawl fixture goes the whole way: it serves a small site over
 * HTTP, crawls it through the service, waits for the analyses and then checks columns, issues,
 * plugin state and tabs.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <thread>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/plugins/host.hpp"
#include "brinvalk/service/analyzer.hpp"
#include "brinvalk/service/crawl_runs.hpp"
#include "brinvalk/service/plugins.hpp"
#include "brinvalk/store/crawl_store.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "crawl_fixture.hpp"

namespace brinvalk::service::crawls {
namespace {

using service::testing::TempDir;
namespace fs = std::filesystem;

TEST(BuiltinPlugins, WrittenOnlyIntoAFolderTheStartMade) {
  TempDir fresh;
  auto svc = service::testing::open_test_service(fresh.path());
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(fresh / "plugins")) files.push_back(e.path().filename().string());
  // A directory iterator gives its entries in no fixed order, so the names are sorted before they
  // are compared.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"eeat_checker.lua", "heading_structure.lua", "thin_content_by_template.lua"}));
  std::vector<std::string> ids;
  for (const auto& p : svc->plugins->list_plugins()) ids.push_back(p.id);
  // A plugin's id comes from the script and not from its file name: eeat_checker.lua is listed as
  // `eeat`.
  EXPECT_EQ(ids, (std::vector<std::string>{"eeat", "heading_structure", "thin_content_by_template"}));
  for (const auto& p : svc->plugins->list_plugins()) {
    EXPECT_EQ(p.version, "1.0.0");
    EXPECT_EQ(p.author, "Brinvalk");
  }

  TempDir existing;
  // An existing folder is left alone even when it is empty, so built-in scripts that a user has
  // deleted do not come back at the next start.
  fs::create_directories(existing / "plugins");
  auto other = service::testing::open_test_service(existing.path());
  EXPECT_TRUE(fs::is_empty(existing / "plugins"));
}

// A definition is stored once, from the page that reports it first; with
// the page's count in it, the crawl's threads would pick the text.
TEST(BuiltinPlugins, MultipleH1DefinitionIsTheSameWhicheverPageComesFirst) {
  TempDir tmp;
  auto svc = service::testing::open_test_service(tmp.path());
  // html_page brings no H1 of its own, so the number of headings pushed here is the number that
  // the finding's detail reports.
  const auto page = [](const std::string& url, int h1s) {
    auto p = service::testing::html_page(url);
    for (int i = 0; i < h1s; ++i) p.data->h1.push_back("Heading " + std::to_string(i));
    return p;
  };
  const auto two = page("https://site.test/two", 2), three = page("https://site.test/three", 3);
  auto crawl = service::testing::crawl_with(*svc, "c", {two, three}, {});
  const std::vector<std::vector<core::PageRecord>> orders{{two, three}, {three, two}};
  std::vector<std::vector<PluginIssueDef>> defs;
  for (std::size_t n = 0; n < orders.size(); ++n) {
    // Each order gets a database of its own. In a shared one, the definition stored by the first
    // order would stay and hide a different text from the second.
    auto db = plugin_data::open_plugin_db(tmp / ("order" + std::to_string(n) + "-plugins.db"));
    ASSERT_TRUE(db);
    Analyzer analyzer(crawl->store, *db, svc->plugins);
    std::map<std::string, std::optional<std::string>> details;
    for (const auto& p : orders[n])
      for (const auto& i : analyzer.analyse_page(p, crawl->store->config()))
        if (i.issue_id == "plugin.heading_structure.multiple_h1") details[i.url] = i.detail;
    // The count belongs in the detail, which is kept for each page; the definition, shared by both
    // pages, must not hold it.
    EXPECT_EQ(details, (std::map<std::string, std::optional<std::string>>{{two.url, "2 H1 headings"},
                                                                           {three.url, "3 H1 headings"}}));
    defs.push_back(*(*db)->read_issue_defs());
  }
  // Whole records compared; the texts listed so a failure reads.
  const auto texts = [](const std::vector<PluginIssueDef>& list) {
    std::vector<std::string> out;
    for (const auto& d : list) out.push_back(d.id + ": " + d.description);
    return out;
  };
  // Compared ahead of the whole records, so that a mismatch prints readable lines first.
  EXPECT_EQ(texts(defs[0]), texts(defs[1]));
  EXPECT_EQ(defs[0], defs[1]);
  const auto def = std::find_if(defs[0].begin(), defs[0].end(),
                                [](const auto& d) { return d.id == "plugin.heading_structure.multiple_h1"; });
  ASSERT_NE(def, defs[0].end());
  EXPECT_EQ(def->description, "The page has more than one H1 heading.");
}

// The E-E-A-T page hook's author and date signals, one page per case.
TEST(BuiltinPlugins, EeatAuthorAndDateSignals) {
  TempDir tmp;
  fs::create_directories(tmp / "plugins");
  service::plugins::install_builtin_plugins(tmp / "plugins");
  // The host holds this one script only, which is why run_on_page has to give exactly one outcome
  // further down.
  brinvalk::plugins::PluginHost host{brinvalk::plugins::PluginLimits{}};
  auto loaded = host.load_script_file(tmp / "plugins" / "eeat_checker.lua");
  ASSERT_TRUE(loaded) << loaded.error().message;
  // Only `rel` differs between the links; std::nullopt stands for a link without that attribute.
  const auto link = [](std::optional<std::string> rel) {
    core::Link l;
    l.from = "https://site.test/p";
    l.to = "https://site.test/people/ann";
    l.anchor = "Ann";
    l.rel = std::move(rel);
    return l;
  };
  // In the text cases there are no links, so the byline or the date has to come from the words
  // alone. The date words match in any case (`LAST UPDATED` counts) and allow a bare year after a
  // month, but a year with no such word, as in `Version 2021`, is no date. In the last two cases
  // the text says nothing: one `author` link among others is enough, and `noopener` does not
  // count.
  const struct {
    std::string text;
    std::vector<core::Link> links;
    bool author, dates;
  } cases[] = {
      {"Nothing here.", {}, false, false},
      {"Published in March 2021.", {}, false, true},
      {"LAST UPDATED 12.05.21", {}, false, true},
      {"Updated:\n2021", {}, false, false},  // a line break between the word and the date
      {"Release 2021-03-04 notes", {}, false, true},
      {"Build 2021-03-04x", {}, false, false},  // not a whole word
      {"Version 2021", {}, false, false},
      {"Written by Ann O'Neil", {}, true, false},
      {"written by ann", {}, false, false},  // the byline is case-sensitive
      {"Posted by O\u011fuz", {}, true, false},  // a letter past ASCII after the capital
      {"By A\u2014 and By A1", {}, false, false},  // neither a dash nor a digit is a letter
      {"By A. Smith", {}, true, false},
      {"multipliedBy ChronoPeriod", {}, false, false},  // a Javadoc method name, not a byline
      {"(By Ann)", {}, true, false},
      {"Text", {link(std::nullopt), link("nofollow"), link("author")}, true, false},
      {"Text", {link("noopener"), link(std::nullopt)}, false, false},
  };
  for (const auto& c : cases) {
    auto page = service::testing::html_page("https://site.test/p");
    page.data->text = c.text;
    page.data->links = c.links;
    const auto out = host.run_on_page(page);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_FALSE(out[0].error) << *out[0].error;
    // Looks a column up by its id, so the test does not depend on the order in which the script
    // returns its columns.
    const auto column = [&](std::string_view id) -> core::json::Value {
      for (const auto& [key, value] : out[0].columns)
        if (key == id) return value;
      return {};
    };
    EXPECT_EQ(column("eeat_author"), core::json::Value(c.author)) << c.text;
    EXPECT_EQ(column("eeat_dates"), core::json::Value(c.dates)) << c.text;
  }
}

// The page hook's columns of one built-in plugin over `page`, with the
// settings file given (none: the defaults).
std::vector<std::pair<std::string, core::json::Value>> builtin_columns(const fs::path& dir, const std::string& script,
                                                                       const std::string& id,
                                                                       const std::optional<std::string>& settings,
                                                                       const core::PageRecord& page) {
  fs::create_directories(dir / "plugins");
  fs::create_directories(dir / "plugin-state");
  // Installed once for each folder; later calls with the same `dir` use the scripts already there
  // and change only the settings.
  if (!fs::exists(dir / "plugins" / script)) service::plugins::install_builtin_plugins(dir / "plugins");
  // Removed on every call, since the cases of a test share one folder: without this, a case with
  // no settings would run with those of the case before it.
  fs::remove(dir / "plugin-state" / (id + ".settings.json"));
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the registry reads it.
  if (settings) std::ofstream(dir / "plugin-state" / (id + ".settings.json")) << *settings;
  brinvalk::plugins::PluginHost host{brinvalk::plugins::PluginLimits{}};
  // The registry is loaded ahead of the script, with the settings file already in its folder.
  host.load_registry(dir / "plugin-state");
  auto loaded = host.load_script_file(dir / "plugins" / script);
  EXPECT_TRUE(loaded) << loaded.error().message;
  const auto out = host.run_on_page(page);
  // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded by
  // hand and empty columns are returned, on which the caller's comparison then fails too.
  if (out.size() != 1u || out[0].error) {
    ADD_FAILURE() << (out.empty() ? "no outcome" : out[0].error.value_or("more than one outcome"));
    return {};
  }
  return out[0].columns;
}

// Gives the first match, or a default Value when the plugin returned no such column.
core::json::Value column(const std::vector<std::pair<std::string, core::json::Value>>& columns, std::string_view id) {
  for (const auto& [key, value] : columns)
    if (key == id) return value;
  return {};
}

// Authority citations: distinct hosts of external links that are a listed
// suffix or lie under one, with the extra domains of the setting read as
// host_matches reads a domain (trimmed, leading dots dropped, any case).
TEST(BuiltinPlugins, EeatCitationsCountAuthorityHosts) {
  TempDir tmp;
  const std::vector<std::string> targets = {
      "https://en.wikipedia.org/wiki/X", "https://en.wikipedia.org/wiki/Y",  // one host
      "https://www.gov.uk/a",          "https://nih.gov.evil.test/",         // under gov.uk; not under nih.gov
      "https://sub.example.org/a",     "https://EXAMPLE.org/b",               // two hosts of ..Example.ORG
      "https://badexample.org/",       "https://x.test/",                     // not a label apart; listed
      "https://test/",                 "https://1.2.3.4/",                    // above x.test; no suffix
  };
  auto page = service::testing::html_page("https://site.test/p");
  for (const auto& to : targets) {
    core::Link l;
    l.from = page.url;
    l.to = to;
    l.anchor = "source";
    page.data->links.push_back(l);
  }
  const struct {
    std::optional<std::string> settings;
    int citations;
  } cases[] = {
      {std::nullopt, 2},
      {R"({"authority_domains": " ..Example.ORG , ,x.test,."})", 5},
  };
  for (const auto& c : cases)
    EXPECT_EQ(column(builtin_columns(tmp.path(), "eeat_checker.lua", "eeat", c.settings, page), "eeat_citations"),
              core::json::Value(c.citations))
        << c.settings.value_or("defaults");
}

// The minimum words of a page's template: the first rule whose name, its
// spaces collapsed and in lower case, is the template, else the default.
TEST(BuiltinPlugins, TemplateMinimumsComeFromTheRules) {
  TempDir tmp;
  // The template is the first path segment in lower case, with `{id}` for a number, `(file)` for a
  // file at the root and `/` for the start page. A `rules` setting replaces the built-in list
  // instead of adding to it: with `tag=50` alone, /blog/a gets the default of 42 and not 600. A
  // rule without a usable number is passed over and the search goes on, so `blog=12x;blog=13`
  // gives 13. `blogs` and `my blog` are other names and do not match `blog`.
  const struct {
    std::string path;
    std::optional<std::string> settings;
    std::string template_name;
    int minimum;
  } cases[] = {
      {"/Blog/post", std::nullopt, "blog", 600},
      {"/tag/x", std::nullopt, "tag", 50},
      {"/2024/05/post", std::nullopt, "{id}", 300},
      {"/robots.txt", std::nullopt, "(file)", 300},
      {"/", std::nullopt, "/", 300},
      {"/blog/a", R"({"rules": " blog = 600 ;bad;x=y"})", "blog", 600},
      {"/x/a", R"({"rules": " blog = 600 ;bad;x=y"})", "x", 300},
      {"/blog/a", R"({"rules": "BLOG=7;blog=8"})", "blog", 7},
      {"/blog/a", R"({"rules": "tag=1;BLOG=7"})", "blog", 7},
      {"/blog/a", R"({"rules": "blogs=9;my blog=3", "default_min_words": 42})", "blog", 42},
      {"/blog/a", R"({"rules": "tag=50", "default_min_words": 42})", "blog", 42},
      {"/blog/a", R"({"rules": "tag=1;\tBlog\n=12"})", "blog", 12},
      {"/blog/a", R"({"rules": "blog=12x;blog=13"})", "blog", 13},
      // More digits than an integer holds: the rule gives no minimum.
      {"/blog/a", R"({"rules": "blog=99999999999999999999;blog=14"})", "blog", 14},
      {"/blog/a", R"({"rules": "blog=99999999999999999999", "default_min_words": 42})", "blog", 42},
  };
  // Every case uses the same folder; builtin_columns clears the settings in between.
  for (const auto& c : cases) {
    const auto columns = builtin_columns(tmp.path(), "thin_content_by_template.lua", "thin_content_by_template",
                                         c.settings, service::testing::html_page("https://site.test" + c.path));
    EXPECT_EQ(column(columns, "tpl_template"), core::json::Value(c.template_name)) << c.path;
    EXPECT_EQ(column(columns, "tpl_min_words"), core::json::Value(c.minimum)) << c.path << " " << c.settings.value_or("");
  }
}

// Limits far below the defaults: no script table holds more than about a
// hundred keys. The site-wide H1 groups of 1,000 pages do not fit one table,
// so the hook reads the site in pieces; the result is the one of the default
// limits.
TEST(BuiltinPlugins, SiteWideGroupsPastTheSizeLimitsAreReadInPieces) {
  TempDir tmp;
  auto store = *store::CrawlStore::create((tmp / "c.brinvalk").string(), core::default_crawl_config());
  for (int i = 0; i < 1000; ++i) {
    auto page = service::testing::html_page("https://site.test/p" + std::to_string(i));
    // Three headings repeat: pages 501 to 503 have those of pages 1 to 3.
    const int heading = i > 500 && i < 504 ? i - 500 : i;
    // The 1,000 pages carry 997 different headings, since p501 takes `Heading 1` from p1, p502
    // takes `Heading 2` and p503 takes `Heading 3`.
    page.data->h1 = {"Heading " + std::to_string(heading)};
    ASSERT_TRUE(store->queue_page(page));
  }
  // Pages are only queued up to here; they have to be flushed before a hook walks the store.
  ASSERT_TRUE(store->flush());
  fs::create_directories(tmp / "plugins");
  service::plugins::install_builtin_plugins(tmp / "plugins");
  // The control for this test: it keeps every heading as a key of one table. It has to fail under
  // the small limits, or those limits would not prove that the built-in script reads in pieces.
  const std::string naive =
      "//! id = \"naive\"\n//! name = \"Naive\"\n"
      "function on_crawl_complete(ctx)\n  local seen = {}\n"
      "  ctx.site:each_page(function(page) seen[page.h1[1]] = page.url end)\nend\n";

  // Makes a new host for each set of limits, so no plugin state is carried from one run to the
  // next. The findings stay in the order returned, because that order is compared as well.
  auto run = [&](const brinvalk::plugins::PluginLimits& limits) {
    brinvalk::plugins::PluginHost host{limits};
    // EXPECT and not ASSERT, as the lambda returns a value.
    EXPECT_TRUE(host.load_script_file(tmp / "plugins" / "heading_structure.lua"));
    EXPECT_TRUE(host.install_plugin(naive, std::nullopt, std::nullopt));
    std::map<std::string, std::optional<std::string>> errors;
    std::vector<std::pair<std::string, std::string>> found;  // (url, detail)
    for (const auto& outcome : host.run_on_crawl_complete(*store)) {
      errors[outcome.plugin_id] = outcome.error;
      for (const auto& i : outcome.issues) {
        found.emplace_back(i.url.value_or(""), i.detail.value_or(""));
        EXPECT_EQ(i.description, "The same H1 is used on more than one page.");
      }
    }
    // The script also stores the number of groups in its state, which has to agree with the
    // issues: three headings, six pages.
    auto groups = (*host.get_plugin("heading_structure"))->context()->state_get("duplicate_h1_groups");
    return std::tuple{errors, found, groups};
  };
  brinvalk::plugins::PluginLimits small;
  small.string_size = 4096;
  small.array_size = 32;
  const auto [errors, found, groups] = run(small);
  ASSERT_FALSE(errors.at("heading_structure")) << *errors.at("heading_structure");
  // One table of every heading does not fit these limits.
  ASSERT_TRUE(errors.at("naive"));
  // rfind with position 0 matches only at the start, so this tests for a prefix.
  EXPECT_EQ(errors.at("naive")->rfind("data too large", 0), 0u) << *errors.at("naive");

  // Sorted by heading and then by page. The detail shows the heading in lower case, the form in
  // which the headings are compared: `Heading 1` is reported as `heading 1`.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"https://site.test/p1", "heading 1"}, {"https://site.test/p501", "heading 1"},
      {"https://site.test/p2", "heading 2"}, {"https://site.test/p502", "heading 2"},
      {"https://site.test/p3", "heading 3"}, {"https://site.test/p503", "heading 3"},
  };
  EXPECT_EQ(found, expected);
  EXPECT_EQ(groups, core::json::Value(3));
  // The same six findings have to come out when everything fits, so reading in pieces changes the
  // cost and not the result.
  const auto [default_errors, default_found, default_groups] = run(brinvalk::plugins::PluginLimits{});
  EXPECT_FALSE(default_errors.at("heading_structure"));
  EXPECT_EQ(default_found, expected);
  EXPECT_EQ(default_groups, core::json::Value(3));
}

// Headings that differ only in letter case are one heading in every script,
// as the built-in duplicate-H1 finding has them.
TEST(BuiltinPlugins, SiteWideH1GroupsIgnoreLetterCaseInEveryScript) {
  TempDir tmp;
  auto store = *store::CrawlStore::create((tmp / "c.brinvalk").string(), core::default_crawl_config());
  // Each pair is one heading written in two letter cases. The second form is also the detail
  // expected for both pages, so lowering must give exactly that text and not just equal keys.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"\u041a\u041e\u0424\u0415 \u0421\u0412\u0415\u0416\u0415\u0419 \u041e\u0411\u0416\u0410\u0420\u041a\u0418",
       "\u043a\u043e\u0444\u0435 \u0441\u0432\u0435\u0436\u0435\u0439 \u043e\u0431\u0436\u0430\u0440\u043a\u0438"},
      {"\u00c4PFEL UND \u00d6L", "\u00e4pfel und \u00f6l"},
      {"\u039a\u0391\u03a6\u0395\u03a3 \u03a3\u0397\u039c\u0395\u03a1\u0391", "\u03ba\u03b1\u03c6\u03b5\u03c2 \u03c3\u03b7\u03bc\u03b5\u03c1\u03b1"},
      {"\uff23\uff2f\uff26\uff26\uff25\uff25", "\uff43\uff4f\uff46\uff46\uff45\uff45"},
  };
  for (std::size_t i = 0; i < pairs.size(); ++i)
    for (const auto& [suffix, h1] : {std::pair{"a", pairs[i].first}, std::pair{"b", pairs[i].second}}) {
      auto page = service::testing::html_page("https://site.test/p" + std::to_string(i) + suffix);
      page.data->h1 = {h1};
      ASSERT_TRUE(store->queue_page(page));
    }
  ASSERT_TRUE(store->flush());
  fs::create_directories(tmp / "plugins");
  service::plugins::install_builtin_plugins(tmp / "plugins");
  brinvalk::plugins::PluginHost host{brinvalk::plugins::PluginLimits{}};
  ASSERT_TRUE(host.load_script_file(tmp / "plugins" / "heading_structure.lua"));
  std::map<std::string, std::string> found;  // url -> detail
  for (const auto& outcome : host.run_on_crawl_complete(*store)) {
    ASSERT_FALSE(outcome.error) << *outcome.error;
    for (const auto& i : outcome.issues) found[i.url.value_or("")] = i.detail.value_or("");
  }
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // The two pages of a pair differ in the last character only: p0a carries the first form and
    // p0b the second.
    const std::string a = "https://site.test/p" + std::to_string(i) + "a", b = a.substr(0, a.size() - 1) + "b";
    // The count comes first because operator[] would insert a missing URL with an empty detail,
    // and the size check at the end would then count it.
    ASSERT_TRUE(found.count(a) && found.count(b)) << pairs[i].second;
    EXPECT_EQ(found[a], pairs[i].second);
    EXPECT_EQ(found[b], pairs[i].second);
  }
  // Two findings for each pair and no more: headings from different pairs were not joined, and no
  // page was reported that should not be.
  EXPECT_EQ(found.size(), 2 * pairs.size());
}

// A site of one template a page (flat URLs) whose template summary passes a
// lowered state limit: the hook still succeeds with its issues, and keeps the
// summary of the templates of most pages.
TEST(BuiltinPlugins, TemplateSummaryPastTheStateLimitKeepsTheLargestTemplates) {
  TempDir tmp;
  auto store = *store::CrawlStore::create((tmp / "c.brinvalk").string(), core::default_crawl_config());
  // A failed ASSERT in here leaves only the lambda; the test itself goes on to its next line.
  auto add = [&](const std::string& path, std::uint32_t words) {
    auto page = service::testing::html_page("https://site.test" + path);
    page.data->word_count = words;
    ASSERT_TRUE(store->queue_page(page));
  };
  // "/docs/" has six pages, one of them far below the median; the others
  // are templates of one page each.
  for (int i = 0; i < 5; ++i) add("/docs/d" + std::to_string(i), 1000);
  // 350 words is above the default minimum of 300, so the page can stand out only against its
  // template's median of 1000.
  add("/docs/short", 350);
  // Each of these flat URLs is a template of its own, which makes 201 templates together with
  // `docs`.
  for (int i = 0; i < 200; ++i) add("/post-" + std::to_string(i), 1000);
  ASSERT_TRUE(store->flush());
  fs::create_directories(tmp / "plugins");
  service::plugins::install_builtin_plugins(tmp / "plugins");

  brinvalk::plugins::PluginLimits limits;
  // Too small for a summary of 201 templates, so the script has to drop some of them before it
  // stores its state.
  limits.state_size = 2048;
  brinvalk::plugins::PluginHost host{limits};
  ASSERT_TRUE(host.load_script_file(tmp / "plugins" / "thin_content_by_template.lua"));
  const auto outcomes = host.run_on_crawl_complete(*store);
  ASSERT_EQ(outcomes.size(), 1u);
  // Passing the state limit must not turn into a hook error, since that would cost the finding on
  // /docs/short as well.
  ASSERT_FALSE(outcomes[0].error) << *outcomes[0].error;
  ASSERT_EQ(outcomes[0].issues.size(), 1u);
  EXPECT_EQ(outcomes[0].issues[0].url, "https://site.test/docs/short");
  const auto templates = (*host.get_plugin("thin_content_by_template"))->context()->state_get("templates");
  ASSERT_TRUE(templates && templates->is_object());
  EXPECT_GT(templates->as_object().size(), 0u);
  // Fewer than 201 proves that the summary really was cut; otherwise the limit would have had no
  // effect and the test would show nothing.
  EXPECT_LT(templates->as_object().size(), 201u);
  // `docs` has six pages against one for each of the others, so it is the last template that a cut
  // by size should lose.
  EXPECT_TRUE(templates->find("docs"));
}

// The median findings are the first 500 by template name, then page order,
// whichever templates the short pages are spread over.
TEST(BuiltinPlugins, TemplateMedianFindingsAreTheFirstByTemplateThenPage) {
  TempDir tmp;
  auto store = *store::CrawlStore::create((tmp / "c.brinvalk").string(), core::default_crawl_config());
  // Three templates of 700 pages each, interleaved, their median 1000 words;
  // short pages (350 words) are 300 of "alpha" and "beta" and 100 of
  // "gamma". "aardvark" has no short page; "ab" has too few pages.
  const std::vector<std::string> names = {"alpha", "beta", "gamma"};
  std::map<std::string, std::vector<std::string>> shorts;
  // The remainder picks the template and the quotient is the page's place in it: i = 4 is the
  // second page of `beta`, nth 1, and short, since 1 % 7 is below 3. Each template has 100 runs of
  // seven, hence 300 short pages for two of them and 100 for `gamma`.
  for (int i = 0; i < 2100; ++i) {
    const auto& name = names[i % 3];
    const int nth = i / 3;
    const bool is_short = name == "gamma" ? nth % 7 == 0 : nth % 7 < 3;
    const auto url = "https://site.test/" + name + "/p" + std::to_string(i);
    auto page = service::testing::html_page(url);
    page.data->word_count = is_short ? 350 : 1000;
    // Noted in the order of queueing, which is the page order that the findings have to follow.
    if (is_short) shorts[name].push_back(url);
    ASSERT_TRUE(store->queue_page(page));
  }
  // Sorts ahead of `alpha` but has nothing to report, so it must not use up any of the 500 places.
  for (int i = 0; i < 10; ++i) {
    auto page = service::testing::html_page("https://site.test/aardvark/p" + std::to_string(i));
    page.data->word_count = 1000;
    ASSERT_TRUE(store->queue_page(page));
  }
  int small = 0;
  // One page is far below the median here too, but three pages are too few to judge by. The name
  // sorts between `aardvark` and `alpha`, so a finding from it would show up at the head of the
  // list.
  for (std::uint32_t words : {1000u, 1000u, 350u}) {
    auto page = service::testing::html_page("https://site.test/ab/p" + std::to_string(small++));
    page.data->word_count = words;
    ASSERT_TRUE(store->queue_page(page));
  }
  ASSERT_TRUE(store->flush());
  fs::create_directories(tmp / "plugins");
  service::plugins::install_builtin_plugins(tmp / "plugins");

  brinvalk::plugins::PluginLimits limits;
  // Above the script's own limit of 500, so that the cut seen below is the script's and not the
  // host's.
  limits.hook_issues = 1000;  // all that the script returns
  brinvalk::plugins::PluginHost host{limits};
  ASSERT_TRUE(host.load_script_file(tmp / "plugins" / "thin_content_by_template.lua"));
  const auto outcomes = host.run_on_crawl_complete(*store);
  ASSERT_EQ(outcomes.size(), 1u);
  ASSERT_FALSE(outcomes[0].error) << *outcomes[0].error;
  // All 300 of `alpha` and the first 200 of `beta` fill the 500 places, which leaves none for
  // `gamma`. The short pages come interleaved in the store, so a script that stopped at the first
  // 500 it met would give a different list.
  std::vector<std::string> expected = shorts["alpha"];
  expected.insert(expected.end(), shorts["beta"].begin(), shorts["beta"].begin() + 200);
  std::vector<std::string> found;
  for (const auto& issue : outcomes[0].issues) {
    EXPECT_EQ(issue.id, "plugin.thin_content_by_template.thin_vs_template_median");
    found.push_back(issue.url.value_or(""));
  }
  EXPECT_EQ(found, expected);
  ASSERT_FALSE(outcomes[0].issues.empty());
  EXPECT_EQ(outcomes[0].issues.back().detail, "350 words vs median 1000 for 'beta'");
  const auto templates = (*host.get_plugin("thin_content_by_template"))->context()->state_get("templates");
  ASSERT_TRUE(templates && templates->is_object());
  // The summary covers all five templates, including those without a finding and the one with too
  // few pages.
  EXPECT_EQ(templates->as_object().size(), 5u);
}

// Gives exactly n words, parted by spaces, from a stock of 50 that repeats. The trailing space
// keeps the last word apart from whatever is joined on after it.
std::string words(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "word" + std::to_string(i % 50) + " ";
  return out;
}

// Carries the service and the crawl handle along with the issues, so a test can still read the
// plugin state and the plugin database after crawl() has returned.
struct Crawled {
  std::vector<core::Issue> issues;
  std::shared_ptr<OpenCrawlHandle> crawl;
  std::shared_ptr<Service> svc;
};

// Each test gets a new server and a new folder, so settings and plugin state from one crawl cannot
// reach another.
class BuiltinCrawl : public ::testing::Test {
 protected:
  void SetUp() override {
    // /rich: byline, date, About and Contact links and one citation: 70 points over HTTP.
    server.route("/", testkit::Response::html(
                          "<html><head><title>Home</title></head><body><h1>Home</h1><p>" + words(200) +
                          "</p><a href=\"/rich\">r</a> <a href=\"/blog/a\">a</a> <a href=\"/blog/b\">b</a> "
                          "<a href=\"/about\">About</a> <a href=\"/dated\">d</a></body></html>"));
    server.route("/rich", testkit::Response::html(
                              "<html><head><title>Rich</title></head><body><h1>Rich page</h1><h2>S</h2><p>By John "
                              "Smith. Updated on 2024-05-01. " +
                              words(200) +
                              "</p><a href=\"/about\">About</a> <a href=\"/contact\">Contact</a> "
                              "<a href=\"https://en.wikipedia.org/wiki/X\">source</a></body></html>"));
    // /dated: a visible date only, and two authorities cited by three links
    // (one target also on /rich): 30 points.
    server.route("/dated", testkit::Response::html(
                               "<html><head><title>Dated</title></head><body><h1>Dated page</h1><p>Last modified: "
                               "3/4/2023. " +
                               words(200) +
                               "</p><a href=\"https://en.wikipedia.org/wiki/X\">x</a> "
                               "<a href=\"https://en.wikipedia.org/wiki/Y\">y</a> "
                               "<a href=\"https://doi.org/10.1/z\">z</a></body></html>"));
    // No heading at all and 160 words, far below the 600 that the `blog` template asks for, and
    // none of the E-E-A-T signals, so the score is 0.
    server.route("/blog/a", testkit::Response::html("<html><head><title>Same</title></head><body><p>" + words(160) +
                                                    "</p></body></html>"));
    // Two headings, the first of them shared with /about, so this page sets off both the
    // multiple-H1 finding and the duplicate one.
    server.route("/blog/b", testkit::Response::html("<html><head><title>B</title></head><body><h1>Same</h1><h1>Two</h1><p>" +
                                                    words(170) + "</p></body></html>"));
    // Not scored (20 words), and the only page that links to the terms.
    server.route("/about", testkit::Response::html("<html><head><title>About</title></head><body><h1>Same</h1><p>" +
                                                   words(20) + "</p><a href=\"/terms\">t</a></body></html>"));
  }

  Crawled crawl(const std::optional<std::string>& eeat_settings) {
    Crawled out{{}, nullptr, nullptr};
    // Written before the service opens, so that the plugin has its settings from the first page
    // on. Without settings no file is made and the defaults apply.
    if (eeat_settings) {
      fs::create_directories(tmp / "plugin-state");
      std::ofstream(tmp / "plugin-state" / "eeat.settings.json") << *eeat_settings;
    }
    out.svc = service::testing::open_test_service(tmp.path());
    core::async::Runtime rt{{.worker_threads = 2, .blocking_threads = 8}};
    auto config = core::default_crawl_config();
    config.start_urls = {server.url("/")};
    config.threads = 2;
    // The result has two layers, one from block_on and one from start_crawl itself, so both are
    // checked here and the id is reached with a double dereference below.
    auto id = rt.block_on(start_crawl(out.svc, config, std::nullopt, std::nullopt));
    EXPECT_TRUE(id && *id);
    out.crawl = *get_open_crawl(*out.svc, **id);
    std::optional<crawler::Crawler> engine;
    {
      // The lock is held only while the crawler is copied out; waiting for the crawl happens on
      // the copy, so the mutex is free for other threads meanwhile.
      std::lock_guard lock(out.crawl->crawler_mu);
      engine = out.crawl->crawler;
    }
    (void)rt.block_on(wait_until_settled(*engine));
    // The crawl settles before its analyses are done, so this polls for the health score as the
    // sign that they have finished, for at most 3000 times 10 ms, or about 30 seconds. Reading the
    // issues any earlier could miss the site-wide ones.
    for (int i = 0; i < 3000 && !out.crawl->store->health_score().value(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    out.issues = *out.crawl->store->all_issues();
    return out;
  }

  // Matches the end of the URL, so tests can name a path without the server's address. The length
  // is compared first, because the unsigned subtraction would wrap round on a URL shorter than the
  // suffix. A suffix of "/" fits only a URL that ends in a slash, here the start page.
  static bool has(const Crawled& c, const std::string& id, const std::string& url_suffix) {
    for (const auto& i : c.issues)
      if (i.issue_id == id && i.url.size() >= url_suffix.size() &&
          i.url.compare(i.url.size() - url_suffix.size(), url_suffix.size(), url_suffix) == 0)
        return true;
    return false;
  }

  testkit::HttpServer server;
  TempDir tmp;
};

TEST_F(BuiltinCrawl, ColumnsFindingsAndTabs) {
  auto c = crawl(std::nullopt);
  // Gives one entry for each plugin: its id and an object with that plugin's columns. The pointer
  // taken below points into this list, so the list has to outlive it.
  auto cols = *c.crawl->plugin_db->columns_for_url(server.url("/rich"));
  ASSERT_FALSE(cols.empty());
  const core::json::Value* eeat = nullptr;
  for (const auto& [id, v] : cols)
    if (id == "eeat") eeat = &v;
  ASSERT_TRUE(eeat);
  EXPECT_EQ(*eeat->find("eeat_score"), core::json::Value(70));
  // Lists exactly the signals that /rich lacks; the byline, the date, the About and Contact links
  // and the citation are all found.
  EXPECT_EQ(*eeat->find("eeat_missing"), core::json::Value("org-schema, privacy, terms, https"));
  auto dated = *c.crawl->plugin_db->columns_for_url(server.url("/dated"));
  for (const auto& [id, v] : dated)
    if (id == "eeat") {
      EXPECT_EQ(*v.find("eeat_score"), core::json::Value(30));
      EXPECT_EQ(*v.find("eeat_citations"), core::json::Value(2));
      EXPECT_EQ(*v.find("eeat_dates"), core::json::Value(true));
    }
  // The site-wide walk scores the same: 10 (/), 70, 0, 0 and 30 over five pages.
  auto last_run = (*c.svc->plugins->get_plugin("eeat"))->context()->state_get("last_run");
  ASSERT_TRUE(last_run && last_run->find("average_score"));
  // /about has 20 words and is left out of the count. The scores add up to 110, and 110 / 5 gives
  // the average of 22.
  EXPECT_EQ(*last_run->find("evaluated"), core::json::Value(5));
  EXPECT_EQ(*last_run->find("average_score"), core::json::Value(22));
  EXPECT_TRUE(has(c, "plugin.eeat.not_https", "/rich"));
  EXPECT_FALSE(has(c, "plugin.eeat.low_score", "/rich"));
  EXPECT_TRUE(has(c, "plugin.eeat.low_score", "/blog/a"));
  EXPECT_FALSE(has(c, "plugin.eeat.not_https", "/about"));  // 20 words: not evaluated
  // Site-wide findings are filed under the start page. No page links to a privacy page, so that
  // one is reported.
  EXPECT_TRUE(has(c, "plugin.eeat.site_no_privacy", "/"));
  EXPECT_FALSE(has(c, "plugin.eeat.site_no_about", "/"));
  // The only link to the terms is on /about, so a page too short to be scored still counts when
  // the site's links are looked at.
  EXPECT_FALSE(has(c, "plugin.eeat.site_no_terms", "/"));
  EXPECT_TRUE(has(c, "plugin.heading_structure.no_h1", "/blog/a"));
  EXPECT_TRUE(has(c, "plugin.heading_structure.multiple_h1", "/blog/b"));
  // The heading plugin has no minimum length: /about shares its H1 with the first H1 of /blog/b in
  // spite of its 20 words.
  EXPECT_TRUE(has(c, "plugin.heading_structure.duplicate_h1_sitewide", "/about"));
  EXPECT_TRUE(has(c, "plugin.heading_structure.duplicate_h1_sitewide", "/blog/b"));
  EXPECT_TRUE(has(c, "plugin.thin_content_by_template.thin_for_template", "/blog/a"));
  for (const auto& i : c.issues) {
    if (i.issue_id == "plugin.eeat.low_score" && i.url == server.url("/blog/a")) {
      // With no signal found, the detail names all nine of them, in the script's fixed order.
      EXPECT_EQ(i.detail,
                "score 0/100, missing: author, org-schema, about, contact, privacy, terms, citations, dates, https");
    }
  }

  // A tab is filled on request from the finished crawl's store, through the plugin host that ran
  // during the crawl.
  auto tab = c.svc->plugins->run_on_tab_activate("thin_content_by_template", *c.crawl->store);
  ASSERT_TRUE(tab) << tab.error().message;
  EXPECT_EQ(tab->headers.size(), 8u);
  EXPECT_EQ(tab->rows[0][0], core::json::Value("blog"));  // two thin pages
  auto eeat_tab = c.svc->plugins->run_on_tab_activate("eeat", *c.crawl->store);
  ASSERT_TRUE(eeat_tab) << eeat_tab.error().message;
  ASSERT_FALSE(eeat_tab->rows.empty());
  // The rows run from the lowest score up, so the pages that need work come first and /rich, with
  // 70, closes the list.
  EXPECT_EQ(eeat_tab->rows.back()[0], core::json::Value(server.url("/rich")));  // highest score last
}

TEST_F(BuiltinCrawl, StoredSettingsChangeTheFindings) {
  auto c = crawl(R"({"low_score": 90})");
  // /rich scores 70, which passes under the default threshold but falls below 90, so a finding
  // here proves that the stored setting was read.
  EXPECT_TRUE(has(c, "plugin.eeat.low_score", "/rich"));
}

TEST_F(BuiltinCrawl, AnOutOfRangeSettingFallsBackToTheDefault) {
  auto c = crawl(R"({"low_score": 500})");
  // Had 500 been taken as it is, or cut down to 100, /rich with its 70 points would be reported.
  // The finding on /blog/a, which scores 0, shows that the rule still runs with its default.
  EXPECT_FALSE(has(c, "plugin.eeat.low_score", "/rich"));
  EXPECT_TRUE(has(c, "plugin.eeat.low_score", "/blog/a"));
}

}  // namespace
}  // namespace brinvalk::service::crawls
