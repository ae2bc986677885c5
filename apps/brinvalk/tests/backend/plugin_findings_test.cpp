#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "backend_fixture.hpp"

namespace brinvalk::backend::testing {
namespace {

std::string command_output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  std::array<char, 4096> buf;
  while (auto n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  pclose(p);
  return out;
}

// The built-in plugins judge the crawled pages: the home page has no H1.
TEST(PluginFindings, ReachTheOverviewTheCountsAndTheAiFixPackage) {
  TempDir dir;
  testkit::HttpServer server;
  server.routes({{"/", testkit::Response::html("<html><head><title>No heading here</title></head><body>"
                                               "<p>Plain words without any heading.</p><a href=\"/a\">a</a></body></html>")},
                 {"/a", testkit::Response::html("<html><head><title>Alpha</title></head><body><h1>Alpha</h1>"
                                                "<p>Alpha words.</p></body></html>")}});
  auto backend = open_backend(dir.path(), true);
  ASSERT_TRUE(backend);
  ASSERT_TRUE(backend->start_crawl(site_config(server)));
  ASSERT_EQ(wait_settled(*backend), CrawlState::Finished);

  auto overview = backend->findings_overview();
  const FindingRow* plugin = nullptr;
  for (const auto& r : overview.rows)
    if (r.is_plugin && r.id == "plugin.heading_structure.no_h1") plugin = &r;
  ASSERT_NE(plugin, nullptr);
  EXPECT_GE(plugin->count, 1u);
  auto counts = backend->filter_counts();
  EXPECT_EQ(counts[plugin->id], plugin->count);
  EXPECT_GE(counts["plugins.all"], plugin->count);

  // The table of a plugin's finding exports like any other finding's.
  auto view = dir.path() / "plugin-view.csv";
  auto exported = backend->export_view({plugin->id}, view.string());
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_EQ(*exported, plugin->count);

  auto zip = dir.path() / "fix.zip";
  auto package = backend->export_ai_fix(zip.string());
  ASSERT_TRUE(package) << package.error();
  auto names = command_output("python3 -c \"import zipfile,sys; print('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))\" " +
                              zip.string());
  EXPECT_NE(names.find("-plugin-heading_structure-no_h1.csv"), std::string::npos) << names;
  auto prompt = backend->ai_fix_prompt(server.url("/"));
  ASSERT_TRUE(prompt);
  EXPECT_NE(prompt->find("`plugin.heading_structure.no_h1`"), std::string::npos) << *prompt;
  // Headed by its description, as in the package's guide.
  ASSERT_FALSE(plugin->description.empty());
  EXPECT_NE(prompt->find("#### " + plugin->description + "\n"), std::string::npos) << *prompt;

  // Report exports answer the rows they wrote, not the files.
  auto report = backend->export_reports({core::Report{}}, core::Format::Csv, (dir.path() / "reports").string());
  ASSERT_TRUE(report) << report.error();
  std::uint64_t lines = 0;
  for (const auto& path : report->paths) {
    std::ifstream in(path);
    std::string line;
    std::uint64_t n = 0;
    while (std::getline(in, line)) ++n;
    lines += n > 0 ? n - 1 : 0;
  }
  EXPECT_EQ(report->count, lines);
  EXPECT_NE(report->count, report->paths.size());
  backend->shutdown();
}

// The URL detail shows what the enabled plugins' columns hold: the values a
// plugin stored before it was switched off stay in the crawl, not on screen.
TEST(PluginFindings, TheUrlDetailShowsTheColumnsOfEnabledPluginsOnly) {
  TempDir dir;
  testkit::HttpServer server;
  serve_site(server);
  auto backend = open_backend(dir.path(), true);
  ASSERT_TRUE(backend);
  ASSERT_TRUE(backend->start_crawl(site_config(server)));
  ASSERT_EQ(wait_settled(*backend), CrawlState::Finished);
  auto labels_of = [&](const std::string& plugin) {
    std::vector<std::string> labels;
    auto d = backend->page_detail(server.url("/a"));
    EXPECT_TRUE(d);
    if (d)
      for (const auto& v : d->plugin_values)
        if (v.plugin == plugin) labels.push_back(v.label);
    return labels;
  };
  auto before = labels_of("heading_structure");
  EXPECT_NE(std::find(before.begin(), before.end(), "H1 Count"), before.end());
  backend->set_plugin_enabled("heading_structure", false);
  EXPECT_TRUE(labels_of("heading_structure").empty());
  EXPECT_FALSE(labels_of("eeat").empty());
  backend->set_plugin_enabled("heading_structure", true);
  EXPECT_EQ(labels_of("heading_structure"), before);
  backend->shutdown();
}

// A plugin's tab runs its hook over the open crawl and shows its cells as text.
TEST(PluginFindings, APluginTabShowsTheRowsItsHookReturns) {
  TempDir dir;
  testkit::HttpServer server;
  serve_site(server);
  auto backend = open_backend(dir.path(), true);
  ASSERT_TRUE(backend);
  ASSERT_TRUE(backend->start_crawl(site_config(server)));
  ASSERT_EQ(wait_settled(*backend), CrawlState::Finished);

  auto tab = backend->plugin_tab("thin_content_by_template");
  ASSERT_TRUE(tab) << tab.error();
  EXPECT_EQ(tab->headers, (std::vector<std::string>{"Template", "Pages", "Min Words", "Median", "Average", "Shortest",
                                                    "Longest", "Thin Pages"}));
  // Every page is one template of its own, each below the default minimum
  // of 300 words: equal thin counts keep the templates' order.
  ASSERT_EQ(tab->rows.size(), 3u);
  EXPECT_EQ(tab->rows[0][0], "/");
  EXPECT_EQ(tab->rows[1][0], "a");
  EXPECT_EQ(tab->rows[2][0], "b");
  for (const auto& row : tab->rows) {
    ASSERT_EQ(row.size(), 8u);
    EXPECT_EQ(row[1], "1");
    EXPECT_EQ(row[2], "300");
    EXPECT_EQ(row[7], "1");
  }

  backend->set_plugin_enabled("thin_content_by_template", false);
  auto off = backend->plugin_tab("thin_content_by_template");
  ASSERT_FALSE(off);
  EXPECT_NE(off.error().find("plugin 'thin_content_by_template' is disabled"), std::string::npos) << off.error();
  backend->shutdown();
}

}  // namespace
}  // namespace brinvalk::backend::testing
