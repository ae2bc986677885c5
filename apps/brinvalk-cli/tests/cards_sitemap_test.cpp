/*
 * Runs the `sitemap` and `cards` commands on small stored crawls and checks exit codes, both
 * output streams and the files left on disk. Each test has a data directory of its own, so
 * `latest` means the crawl made at its start. Refused commands come before successful ones that
 * use the same output folder, which shows that a refusal leaves no folder behind. Cards have to be
 * built before they can be listed with rows or exported.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_env.hpp"

namespace {

using namespace brinvalk::cli::test;
namespace fs = std::filesystem;

TEST(Sitemap, WritesFilesAndChecksPatternsFirst) {
  DataDir data;
  data.make_crawl("20240101-000000-site", "https://site.test/", {"https://site.test/", "https://site.test/a"});
  // No crawl has this name, yet the error is about the pattern: patterns are checked before the
  // crawl is looked up.
  auto bad = data.run({"sitemap", "nothing-here", "--include", "("});
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("invalid regex '(': "), std::string::npos) << bad.err;

  fs::path out = data.root() / "maps" / "deep";
  auto made = data.run({"sitemap", "latest", "--out", out.string(), "--gzip", "--exclude", "/a$"});
  ASSERT_EQ(made.code, 0) << made.err;
  EXPECT_EQ(made.out, (out / "sitemap.xml.gz").string() + "\n");
  auto json = data.run({"--json", "sitemap", "latest", "--out", out.string()});
  // A sitemap without rows is still written and listed.
  EXPECT_EQ(json.out, "{\n  \"files\": [\n    \"" + (out / "sitemap.xml").string() + "\"\n  ],\n  \"rows\": 0\n}\n");
}

TEST(Cards, BuildListExportDecide) {
  DataDir data;
  data.make_crawl("20240101-000000-shop", "https://shop.test/", {"https://shop.test/", "https://shop.test/about"});
  auto empty = data.run({"cards", "list", "latest"});
  ASSERT_EQ(empty.code, 0) << empty.err;
  // Before a build the table is only its header and a count of 0.
  EXPECT_EQ(empty.out, "URL  Type  Title  Missing OpenAI  Missing Merchant  Not found  Ready\n0 card(s)\n");

  auto built = data.run({"cards", "build", "latest"});
  ASSERT_EQ(built.code, 0) << built.err;
  EXPECT_EQ(built.out, "2 card(s) built\n");
  auto listed = data.run({"--json", "cards", "list", "latest", "--sort", "rank", "--desc"});
  EXPECT_NE(listed.out.find("\"total\": 2,\n  \"offset\": 0,\n  \"rows\": ["), std::string::npos) << listed.out;
  EXPECT_EQ(data.run({"cards", "list", "latest", "--filter", "Products"}).err, "error: unknown filter 'Products'\n");

  // Without --formats the OpenAI feed is among the formats, and it needs a seller name.
  auto no_seller = data.run({"cards", "export", "latest", "--out", (data.root() / "ai").string()});
  EXPECT_EQ(no_seller.code, 1);
  EXPECT_NE(no_seller.err.find("the OpenAI feed needs the seller name"), std::string::npos);
  EXPECT_FALSE(fs::exists(data.root() / "ai"));
  auto bad_format = data.run({"cards", "export", "latest", "--formats", "md,xml"});
  EXPECT_NE(bad_format.err.find("unknown format 'xml'. Formats: md, llms, openai-feed, merchant-feed, jsonld"),
            std::string::npos);
  // Names are trimmed, compared without regard to case, and empty pieces are skipped: this is `md`
  // and `llms`.
  auto exported = data.run({"cards", "export", "latest", "--formats", " MD , ,LLMS,", "--out", (data.root() / "ai").string()});
  ASSERT_EQ(exported.code, 0) << exported.err;
  EXPECT_EQ(exported.out, (data.root() / "ai").string() + "\n");
  EXPECT_EQ(exported.err, "Exporting AI files...\n6 file(s) written\n");
  EXPECT_TRUE(fs::exists(data.root() / "ai" / "pages" / "about.md"));
  EXPECT_TRUE(fs::exists(data.root() / "ai" / "llms.txt"));

  auto decided = data.run({"--json", "cards", "decide", "latest", "https://shop.test/about", "color", "accept"});
  EXPECT_EQ(decided.code, 1);
  EXPECT_NE(decided.err.find("https://shop.test/about has no proposed property 'color'"), std::string::npos);
}

}  // namespace
