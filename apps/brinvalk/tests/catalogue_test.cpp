#include "i18n/catalogue.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace brinvalk::desktop::i18n {
namespace {

namespace fs = std::filesystem;

TEST(Catalogue, LoaderReadsThePackedForm) {
  EXPECT_TRUE(load_translations("0;").empty());
  auto status = load_translations("1;8,0;language");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status.at("language"), "");
  auto twice = load_translations("2;1,3;aold1,3;anew");
  ASSERT_EQ(twice.size(), 1u);
  EXPECT_EQ(twice.at("a"), "new");
  auto odd = load_translations("2;1,5;xa;b,c1,4;yé\n;");
  EXPECT_EQ(odd.at("x"), "a;b,c");
  EXPECT_EQ(odd.at("y"), "é\n;");
}

TEST(Catalogue, EnglishHoldsTheQuotedTexts) {
  const auto& c = catalogue();
  ASSERT_TRUE(c.count("en"));
  ASSERT_TRUE(c.count("status"));
  EXPECT_EQ(c.at("status").size(), 1u);
  const auto& en = c.at("en");
  EXPECT_EQ(en.at("ui.tabs.menu_item"), "%{label}  (%{count})");
  EXPECT_EQ(en.at("crawl.grid.truncated"), "Showing first %{shown} of %{total} rows");
  EXPECT_EQ(en.at("app.finished.crawl_body.one"), "%{n} URL crawled");
  EXPECT_EQ(en.at("common.language.system"), "Use the system language");
  EXPECT_EQ(en.at("common.language.restart_hint"), "The language changes immediately; nothing needs to be restarted.");
}

// The packing tool refuses what would make a broken catalogue.
class PackTool : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("brinvalk-pack-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir / "locales");
    write("keys.txt", "# keys\ngreeting\nitems (plural)\n");
    write("locales/en.json", R"({"greeting":"Hello %{name}","items.one":"%{n} item","items.other":"%{n} items"})");
  }
  void TearDown() override { fs::remove_all(dir); }
  void write(const std::string& name, const std::string& text) { std::ofstream(dir / name, std::ios::binary) << text; }
  // Exit code and what the tool printed.
  std::pair<int, std::string> run() {
    auto out = dir / "out.txt";
    std::string cmd = std::string(BRINVALK_PACK_TOOL) + " " + (dir / "keys.txt").string() + " " +
                      (dir / "locales").string() + " " + (dir / "tables.cpp").string() + " 2>" + out.string();
    int rc = std::system(cmd.c_str());
    std::ifstream in(out);
    return {WEXITSTATUS(rc), std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())};
  }
};

TEST_F(PackTool, AcceptsASoundCatalogue) {
  write("locales/pl.json",
        R"({"greeting":"Cześć %{name}","items.one":"%{n} element","items.few":"%{n} elementy","items.many":"%{n} elementów","items.other":"%{n} elementu"})");
  write("locales/ja.json", R"({"greeting":"こんにちは %{name}","items.other":"%{n} 件"})");
  auto [rc, err] = run();
  EXPECT_EQ(rc, 0) << err;
  std::ifstream in(dir / "tables.cpp");
  std::string cpp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(cpp.find("{\"pl\", "), std::string::npos);
  EXPECT_NE(cpp.find("{\"status\", "), std::string::npos);
}

TEST_F(PackTool, RefusesBrokenCatalogues) {
  struct Case {
    std::string file, text, message;
  };
  const Case cases[] = {
      {"locales/en.json", R"({"greeting":"Hello","items.one":"%{n} item"})", "missing key items.other"},
      {"locales/de.json", R"({"greeting":"Hallo %{name}","items.one":"1","items.other":"%{n}","extra":"x"})",
       "unknown key extra"},
      {"locales/de.json", R"({"greeting":"Hallo %{nom}","items.one":"%{n} Ding","items.other":"%{n} Dinge"})",
       "greeting has other placeholders than English"},
      {"locales/pl.json", R"({"greeting":"Cześć %{name}","items.one":"a","items.other":"%{n} b"})",
       "missing key items.few"},
      {"locales/ja.json", R"({"greeting":"%{name}","items.one":"x","items.other":"%{n}"})", "unknown key items.one"},
      {"locales/de.json", R"({"greeting":"a %{name}","greeting":"b %{name}"})", "greeting given twice"},
      {"locales/de.json", R"({"greeting":1})", "de.json"},
  };
  for (const auto& c : cases) {
    SetUp();
    write(c.file, c.text);
    auto [rc, err] = run();
    EXPECT_EQ(rc, 1) << c.text;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace brinvalk::desktop::i18n
