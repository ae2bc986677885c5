// Names a user types (finding ids, filters, tabs, sort columns) are checked
// before any query, and a refused command leaves the data directory as it
// was.
#include <gtest/gtest.h>

#include <algorithm>

#include "brinvalk/core/json/json.hpp"
#include "cli_env.hpp"

namespace brinvalk::cli::test {
namespace {

namespace fs = std::filesystem;

// They are failures of the command (exit 1): 2 is for a command line that does
// not parse.
TEST(CheckedNames, UnknownNamesAreRefusedSayingWhatExists) {
  DataDir data;
  data.make_crawl("20240101-000000-s", "https://s.example/", {"https://s.example/", "https://s.example/untitled"},
                  {{"page_titles.missing", "https://s.example/untitled", std::nullopt}});
  struct Case {
    std::vector<std::string> args;
    std::string message;  // how it begins, after "error: "
  };
  const std::vector<Case> cases = {
      {{"issues", "latest", "--id", "nosuch.id"}, "unknown finding id 'nosuch.id'"},
      {{"issues", "latest", "--id", "page_titles.mising"},
       "unknown finding id 'page_titles.mising' (did you mean 'page_titles.missing'?)"},
      {{"urls", "latest", "--tab", "page_titles", "--filter", "page_titles.nosuch"},
       "unknown filter 'page_titles.nosuch' for the tab page_titles. Its filters: page_titles."},
      {{"urls", "latest", "--filter", "nosuch"}, "unknown filter 'nosuch' (see `brinvalk-cli filters`"},
      {{"urls", "latest", "--tab", "page_titles", "--filter", "response_codes.client_error_4xx"},
       "the filter 'response_codes.client_error_4xx' belongs to the tab response_codes, not page_titles"},
      {{"urls", "latest", "--sort", "nosuch"}, "cannot sort by 'nosuch'. Columns: id, url, status,"},
      {{"urls", "latest", "--tab", "nosuch"}, "unknown tab 'nosuch'. Tabs: internal, external,"},
      {{"export", "latest", "--filter", "nosuch", "--out", (data.root() / "out").string()},
       "unknown filter 'nosuch'"},
  };
  for (const auto& c : cases) {
    auto text = data.run(c.args);
    EXPECT_EQ(text.code, 1) << c.args[3] << ": " << text.err;
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err.rfind("error: " + c.message, 0), 0u) << text.err;

    std::vector<std::string> json_args{"--json"};
    json_args.insert(json_args.end(), c.args.begin(), c.args.end());
    auto as_json = data.run(json_args);
    EXPECT_EQ(as_json.code, 1) << as_json.err;
    auto v = core::json::parse(as_json.out);
    ASSERT_TRUE(v) << as_json.out;
    EXPECT_EQ(v->find("error")->find("message")->as_string().rfind(c.message, 0), 0u) << as_json.out;
  }
  EXPECT_FALSE(fs::exists(data.root() / "out"));

  // The names that exist still work.
  auto known = data.run({"urls", "latest", "--tab", "response_codes", "--filter", "response_codes.client_error_4xx",
                         "--sort", "address"});
  EXPECT_EQ(known.code, 0) << known.err;
  // Keys the store computes are taken as the desktop's tables take them.
  for (const char* key : {"h2_len", "first_redirect_url", "first_redirect_status"}) {
    auto sorted = data.run({"urls", "latest", "--sort", key, "--desc"});
    EXPECT_EQ(sorted.code, 0) << key << ": " << sorted.err;
  }
  auto found = data.run({"issues", "latest", "--id", "page_titles.missing"});
  EXPECT_EQ(found.code, 0) << found.err;
  EXPECT_NE(found.out.find("https://s.example/untitled"), std::string::npos) << found.out;
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CheckedNames, ARefusedCommandCreatesNothing) {
  DataDir data;
  // A mistyped data directory: it has no settings, so the switch is off.
  auto typo = data.root() / "typo";
  auto missing = run_cli({"--data-dir", typo.string(), "crawls", "list"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("the command line interface is disabled"), std::string::npos) << missing.err;
  EXPECT_FALSE(fs::exists(typo));

  // A folder without settings stays as it was.
  auto bare = data.root() / "bare";
  fs::create_directories(bare);
  auto refused = run_cli({"--data-dir", bare.string(), "crawl", "http://127.0.0.1:9/"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_TRUE(entries(bare).empty());

  // A data directory whose switch is off keeps its one file.
  DataDir off(false);
  auto before = entries(off.dir());
  EXPECT_EQ(off.run({"issues", "latest"}).code, 1);
  EXPECT_EQ(entries(off.dir()), before);

  // Enabled, a bad name is refused before the folders are laid out.
  auto before_on = entries(data.dir());
  EXPECT_EQ(data.run({"crawl", "http://127.0.0.1:9/", "--export", "nosuch"}).code, 1);
  EXPECT_EQ(entries(data.dir()), before_on);
}

}  // namespace
}  // namespace brinvalk::cli::test
