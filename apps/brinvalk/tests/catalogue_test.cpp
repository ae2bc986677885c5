/*
 * Checks the translation tables that catalogue() returns, then runs the packing tool on small
 * locale folders and reads back what it wrote and printed. The first group of tests needs no
 * files: it unpacks short strings by hand and walks the real tables by language and key. The
 * PackTool tests share a fixture that lays out a key list and an English file in a temporary
 * folder; a test adds other languages, calls run() and compares the exit code and text. Broken
 * inputs are made from one sound German or Polish text by a single replacement, so each case
 * differs in one known way.
 */
#include "i18n/catalogue.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brinvalk::desktop::i18n {
namespace {

namespace fs = std::filesystem;

// The packed text opens with the number of entries; each entry is key length, text length, then
// key and text run together. In "1;8,0;language" the 8 takes "language" and the 0 leaves an empty
// text.
TEST(Catalogue, LoaderReadsThePackedForm) {
  EXPECT_TRUE(load_translations("0;").empty());
  auto status = load_translations("1;8,0;language");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status.at("language"), "");
  // Both entries have the key "a", so the map ends with one entry and the later text wins.
  auto twice = load_translations("2;1,3;aold1,3;anew");
  ASSERT_EQ(twice.size(), 1u);
  EXPECT_EQ(twice.at("a"), "new");
  // Lengths, not separators, end a text, so it may hold ";" and "," itself. They count bytes:
  // "é\n;" is 4 because é takes two in UTF-8.
  auto odd = load_translations("2;1,5;xa;b,c1,4;yé\n;");
  EXPECT_EQ(odd.at("x"), "a;b,c");
  EXPECT_EQ(odd.at("y"), "é\n;");
}

// Pins texts with doubled spaces, quotes, placeholders and an ellipsis, which must come through
// packing and loading byte for byte.
TEST(Catalogue, EnglishHoldsTheQuotedTexts) {
  const auto& c = catalogue();
  ASSERT_TRUE(c.count("en"));
  // "status" sits among the languages as a table of its own, so loops over the catalogue meet it
  // too.
  ASSERT_TRUE(c.count("status"));
  EXPECT_EQ(c.at("status").size(), 1u);
  const auto& en = c.at("en");
  EXPECT_EQ(en.at("ui.tabs.menu_item"), "%{label}  (%{count})");
  EXPECT_EQ(en.at("crawl.grid.truncated"), "Showing first %{shown} of %{total} rows");
  EXPECT_EQ(en.at("app.finished.crawl_body.one"), "%{n} URL crawled");
  EXPECT_EQ(en.at("common.language.system"), "Use the system language");
  EXPECT_EQ(en.at("common.language.restart_hint"), "The language changes immediately; nothing needs to be restarted.");
  EXPECT_EQ(en.at("settings.theme.choose_file_first"),
            "Choose an existing theme .json file first (use \"Save a template theme…\" to start from an example).");
  EXPECT_EQ(en.at("crawl.source.none.body"),
            "Turn on Keep page source in Settings > Crawl defaults > Crawl scope to see the HTML here.");
  EXPECT_EQ(en.at("settings.mcp.import_dir.invalid"),
            "\"%{path}\" is not an existing folder. Choose an existing folder, or leave the field empty to allow any local "
            "file.");
}

// A grid column is given as (label, width): only the label is the header's text.
TEST(Catalogue, GridHeadersCarryNoColumnWidth) {
  for (const auto& [language, table] : catalogue()) {
    for (const auto& [key, text] : table) {
      if (key.rfind("crawl.grid.", 0) != 0) continue;
      // Splits off trailing digits. "To, 120" gives the head "To, " and is reported; "Top 10"
      // gives "Top ", which has no comma and passes. For a text of digits alone end is npos, end +
      // 1 wraps to 0 and the empty head reports nothing.
      auto end = text.find_last_not_of("0123456789");
      auto head = end == std::string::npos ? std::string() : text.substr(0, end + 1);
      bool width_tail = end + 1 < text.size() && (head.ends_with(", ") || head.ends_with("、"));
      EXPECT_FALSE(width_tail) << language << " " << key << ": " << text;
    }
  }
  EXPECT_EQ(catalogue().at("en").at("crawl.grid.to"), "To");
  EXPECT_EQ(catalogue().at("de").at("crawl.grid.to"), "Nach");
  EXPECT_EQ(catalogue().at("ja").at("crawl.grid.to"), "リンク先");
}

// Keys of one parent stand side by side (one menu, one set of columns): what
// English tells apart stays apart in every language. A pause entry that read
// "Resume" offered the opposite of what it does.
TEST(Catalogue, SiblingsThatEnglishTellsApartStayApart) {
  // Folds ASCII letters only and leaves other bytes alone, which is enough because it is applied
  // to English texts.
  const auto lower = [](std::string_view text) {
    std::string s(text);
    for (auto& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  const auto& en = catalogue().at("en");
  for (const auto& [language, table] : catalogue()) {
    if (language == "en" || language == "status") continue;
    std::map<std::pair<std::string_view, std::string_view>, std::string_view> first;  // (parent, text) -> key
    for (const auto& [key, english] : en) {
      // A key without a dot gives npos: dot + 1 wraps to 0, so the whole key is both parent and
      // last part, and it can collide with no sibling.
      const auto dot = key.rfind('.');
      const auto last = key.substr(dot + 1);
      // Plural forms of one key may rightly read the same in a language, so they are not compared.
      if (last == "one" || last == "few" || last == "many" || last == "other") continue;
      const auto found = table.find(key);
      if (found == table.end()) continue;
      // try_emplace keeps the first key seen for a parent and text. When fresh is false,
      // at->second names the earlier sibling that reads the same.
      const auto [at, fresh] = first.try_emplace({key.substr(0, dot), found->second}, key);
      if (fresh) continue;
      // Two siblings may share a translation only if their English texts are equal apart from
      // case.
      EXPECT_EQ(lower(en.at(at->second)), lower(english))
          << language << ": " << at->second << " and " << key << " both read " << found->second;
    }
  }
}

// The packing tool refuses what would make a broken catalogue.
class PackTool : public ::testing::Test {
 protected:
  // The process id and the test name keep runs side by side out of each other's folder. The test
  // info is set here because a fixture is built while its test is current.
  fs::path dir = fs::temp_directory_path() / ("brinvalk-pack-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // English with one of each protected thing; German and Polish that fit it.
  static constexpr const char* kEnglish =
      R"({"greeting":"Hello %{name}","items.one":"%{n} item","items.other":"%{n} items",)"
      R"("note":"Run brinvalk-cli with `--json`.\nSee llms.txt and robots.txt.","hint":"Open Brinvalk…",)"
      R"("wget":"Like --no-parent in wget","empty":""})";
  // Two liberties here must stay accepted: items.one spells out the number and drops %{n}, and
  // "Robots.txt" takes a capital.
  static constexpr const char* kGerman =
      R"({"greeting":"Hallo %{name}","items.one":"ein Element","items.other":"%{n} Elemente",)"
      R"("note":"Starten Sie brinvalk-cli mit `--json`.\nSiehe llms.txt und Robots.txt.","hint":"Brinvalk öffnen…",)"
      R"("wget":"Wie --no-parent bei wget","empty":""})";
  // Polish needs four plural forms, so this file has nine keys where English has seven.
  static constexpr const char* kPolish =
      R"({"greeting":"Cześć %{name}","items.one":"%{n} element","items.few":"%{n} elementy",)"
      R"("items.many":"%{n} elementów","items.other":"%{n} elementu",)"
      R"("note":"Uruchom brinvalk-cli z `--json`.\nZobacz llms.txt i robots.txt.","hint":"Otwórz Brinvalk…",)"
      R"("wget":"Jak --no-parent w wget","empty":""})";
  // Starts from an empty folder, so it can also be called again within a test to drop the files of
  // the previous case.
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir / "locales");
    // "(plural)" marks a key that is stored as several forms, such as items.one and items.other.
    write("keys.txt", "# keys\ngreeting\nitems (plural)\nnote\nhint\nwget\nempty\n");
    write("locales/en.json", kEnglish);
  }
  void TearDown() override { fs::remove_all(dir); }
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // tool reads it.
  void write(const std::string& name, const std::string& text) { std::ofstream(dir / name, std::ios::binary) << text; }
  // Exit code and what the tool printed.
  std::pair<int, std::string> run(const std::string& mode = "") {
    auto out = dir / "out.txt";
    // mode is pasted in as it stands, so a caller must end it with a space. Without a mode the
    // third argument is the source file to generate; with one no output path is passed. Both
    // output streams land in out.txt.
    std::string cmd = std::string(BRINVALK_PACK_TOOL) + " " + mode + (dir / "keys.txt").string() + " " +
                      (dir / "locales").string() + " " + (mode.empty() ? (dir / "tables.cpp").string() : "") + " >" +
                      out.string() + " 2>&1";
    int rc = std::system(cmd.c_str());
    std::ifstream in(out);
    // std::system returns a wait status, from which WEXITSTATUS takes the tool's own exit code.
    return {WEXITSTATUS(rc), std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())};
  }
};

// Changes the first occurrence only. A missing "from" fails the test, since the case would
// otherwise run on unbroken text. It has to be EXPECT: ASSERT cannot be used in a function that
// returns a value.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST_F(PackTool, AcceptsASoundCatalogue) {
  write("locales/de.json", kGerman);
  write("locales/pl.json", kPolish);
  write("locales/ja.json",
        R"({"greeting":"こんにちは %{name}","items.other":"%{n} 件","note":"`--json` で brinvalk-cli を実行します。\n)"
        R"(llms.txt と robots.txt を参照。","hint":"Brinvalk を開く…","wget":"wget の --no-parent と同じ","empty":""})");
  auto [rc, err] = run();
  EXPECT_EQ(rc, 0) << err;
  std::ifstream in(dir / "tables.cpp");
  std::string cpp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The generated source must hold an entry for each language given and one for the status table.
  EXPECT_NE(cpp.find("{\"pl\", "), std::string::npos);
  EXPECT_NE(cpp.find("{\"de\", "), std::string::npos);
  EXPECT_NE(cpp.find("{\"status\", "), std::string::npos);
}

TEST_F(PackTool, RefusesBrokenCataloguesNamingTheKey) {
  struct Case {
    std::string file, text;
    std::vector<std::string> messages;
  };
  const std::string de = kGerman;
  const Case cases[] = {
      {"locales/en.json", R"({"greeting":"Hello","items.one":"%{n} item"})", {"en.json: items.other: missing"}},
      {"locales/de.json", replaced(de, R"("hint":"Brinvalk öffnen…",)", ""), {"de.json: hint: missing"}},
      {"locales/de.json", replaced(de, "{", R"({"extra":"x",)"), {"de.json: extra: not a key of the catalogue"}},
      {"locales/de.json", replaced(de, "%{name}", "%{nmae}"), {"greeting: placeholders differ from English"}},
      {"locales/de.json", replaced(de, "ein Element", "%{count} Element"), {"items.one: placeholders differ"}},
      {"locales/pl.json", replaced(kPolish, R"("items.few":"%{n} elementy",)", ""), {"pl.json: items.few: missing"}},
      {"locales/ja.json", replaced(kGerman, R"("items.other")", R"("items.xyz")"),
       {"ja.json: items.xyz: not a key", "ja.json: items.one: plural form \"one\" is not used in ja",
        "ja.json: items.other: missing"}},
      {"locales/de.json", replaced(de, "Brinvalk öffnen…", ""), {"de.json: hint: empty where English is not"}},
      {"locales/de.json", replaced(de, R"("empty":"")", R"("empty":"x")"), {"empty: not empty where English is"}},
      {"locales/de.json", replaced(de, R"(.\nSiehe)", ". Siehe"), {"note: line breaks differ from English"}},
      {"locales/de.json", replaced(de, "llms.txt", "llms.text"), {"note: lost \"llms.txt\""}},
      {"locales/de.json", replaced(de, "`--json`", "`--JSON`"), {"note: lost \"`--json`\""}},
      {"locales/de.json", replaced(de, "brinvalk-cli", "Brinvalk-CLI"), {"note: lost \"brinvalk-cli\""}},
      {"locales/de.json", replaced(de, "--no-parent", "--kein-parent"), {"wget: lost \"--no-parent\""}},
      {"locales/de.json", replaced(de, "öffnen…", "öffnen"), {"hint: lost the final \"…\""}},
      {"locales/de.json", replaced(de, "öffnen", "o\u0308ffnen"), {"hint: not in NFC"}},
      {"locales/de.json", replaced(de, "öffnen", R"(\u0007ffnen)"), {"hint: a control character"}},
      {"locales/de.json", replaced(de, "öffnen", "\xc3(ffnen"), {"de.json: invalid unicode code point"}},
      {"locales/de.json", replaced(de, R"("hint")", R"("greeting")"), {"greeting given twice"}},
      {"locales/de.json", R"({"greeting":1})", {"de.json"}},
  };
  for (const auto& c : cases) {
    SetUp();
    write(c.file, c.text);
    auto [rc, err] = run();
    // Exactly 1, so that a tool that could not be started, which the shell reports as 127, does
    // not pass for a refusal.
    EXPECT_EQ(rc, 1) << c.text;
    for (const auto& m : c.messages) EXPECT_NE(err.find(m), std::string::npos) << m << "\n" << err;
  }
}

// With --status the tool counts faults instead of refusing them, so it exits with 0 even for a
// file that packing would reject.
TEST_F(PackTool, StatusCountsEachLanguage) {
  write("locales/de.json", replaced(replaced(kGerman, R"("hint":"Brinvalk öffnen…",)", R"("x":"y",)"),
                                    R"("empty":"")", R"("empty":"z")"));
  write("locales/pl.json", replaced(kPolish, "Cześć %{name}", "Hello %{name}"));
  auto [rc, out] = run("--status ");
  EXPECT_EQ(rc, 0) << out;
  // code, keys, missing, extra, mismatches, identical, status
  EXPECT_NE(out.find("en          7        0      0           0          0  shipped\n"), std::string::npos) << out;
  // "hint" became "x": one key missing, one extra, and six known keys left of seven. The text
  // given to "empty" is the one mismatch.
  EXPECT_NE(out.find("de          6        1      1           1          0  shipped\n"), std::string::npos) << out;
  // Only the greeting equals English. "empty" is blank in both files and is not counted as
  // identical.
  EXPECT_NE(out.find("pl          9        0      0           0          1  shipped\n"), std::string::npos) << out;
  // Japanese uses only the "other" plural form, so an absent file misses six keys, not seven.
  EXPECT_NE(out.find("ja          0        6      0           0          0  shipped, no file: English\n"),
            std::string::npos) << out;
}

}  // namespace
}  // namespace brinvalk::desktop::i18n
