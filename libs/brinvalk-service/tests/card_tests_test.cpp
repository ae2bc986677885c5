/*
 * Checks that card scenarios survive the trip between CSV text and a crawl's store, and that a
 * past run is found by its id or label. The CSV tests write into a temporary folder of their own
 * and pass the fixed time of at() to the reader, so whole scenarios can be compared. The export
 * test goes full circle: save, write, read back, save again. Runs are looked up in a plain list in
 * memory, without a store.
 */
#include <gtest/gtest.h>

#include "brinvalk/service/card_tests.hpp"
#include "crawl_fixture.hpp"

namespace brinvalk::service::cards {
namespace {

core::DateTime at() { return {1700000000, 0}; }

TEST(ScenarioCsv, ReadsCellsByPosition) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    std::string text;
    std::size_t count;
  };
  // The header's words are not matched, only its width counts: "a,b,c,d,e" serves as well as the
  // real names, and the columns it lacks (id, draft) are filled in by the reader. An empty file is
  // zero scenarios, not an error.
  const std::vector<Case> cases = {
      {"empty file", "", 0},
      {"header only", "name,need,expected,must_not,scope,id,draft\n", 0},
      {"blank name and need skipped", "a,b,c,d,e,f,g\n , ,x.html,,/p/,id1,true\n", 0},
      {"five columns", "a,b,c,d,e\nTents,a tent for two,x.html,,\n", 1},
  };
  for (const auto& c : cases) {
    testing::write_text(dir / "s.csv", c.text);
    auto read = read_scenarios_csv(dir / "s.csv", at());
    ASSERT_TRUE(read) << c.name << ": " << read.error().message;
    EXPECT_EQ(read->size(), c.count) << c.name;
  }

  testing::write_text(dir / "s.csv",
                      "name,need,expected,must_not,scope,id,draft\n"
                      " Tents , two people ,\" a.html ;; b.html | c.html \",d.html,,  kept-id ,Draft\n"
                      "Stoves,cooking,,,/shop/,,yes\n");
  // The quoted cell splits at both ';' and '|', its parts are trimmed and the empty one between
  // ";;" is dropped, leaving three pages. "Draft" counts as true whatever its case, while "yes"
  // does not.
  auto read = read_scenarios_csv(dir / "s.csv", at());
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->size(), 2u);
  const auto& t = (*read)[0];
  EXPECT_EQ(t.name, "Tents");
  EXPECT_EQ(t.need, "two people");
  EXPECT_EQ(t.expected, (std::vector<std::string>{"a.html", "b.html", "c.html"}));
  EXPECT_EQ(t.must_not, (std::vector<std::string>{"d.html"}));
  EXPECT_FALSE(t.scope);
  EXPECT_EQ(t.id, "kept-id");
  EXPECT_TRUE(t.draft);
  EXPECT_EQ(t.updated_at, at());
  const auto& s = (*read)[1];
  EXPECT_EQ(s.scope, "/shop/");
  EXPECT_FALSE(s.draft);
  // An empty id cell gets a fresh random UUID: 36 characters, a dash at index 8 and the version
  // digit 4 at index 14.
  ASSERT_EQ(s.id.size(), 36u);
  EXPECT_EQ(s.id[8], '-');
  EXPECT_EQ(s.id[14], '4');

  testing::write_text(dir / "s.csv", "name,need\nTents,two,extra\n");
  auto wide = read_scenarios_csv(dir / "s.csv", at());
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().kind, ServiceErrorKind::InvalidInput);
  EXPECT_EQ(wide.error().message, "csv: " + (dir / "s.csv").string() + ": record 2 (line 2) has 3 fields, the header has 2");

  auto missing = read_scenarios_csv(dir / "none.csv", at());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "cannot read " + (dir / "none.csv").string() + ": No such file or directory");
}

TEST(ScenarioCsv, ExportReadsBackAndReplacesById) {
  testing::TempDir dir;
  auto svc = testing::open_test_service(dir.path());
  auto crawl = testing::crawl_with(*svc, "c", {}, {});
  // The user's own texts, read back as written: no formula guard on them.
  core::CardScenario a{"id-a", "=Alpha", "needs, \"quoted\"", {"x.html", "-y"}, {}, "/p/", true, at()};
  core::CardScenario b{"id-b", "Beta", "plain", {}, {"z.html"}, std::nullopt, false, at()};
  // Saved as b, a but expected in the file as a, b: the export does not keep the order of saving.
  ASSERT_TRUE(save_scenarios(*crawl, {b, a}));
  auto written = write_scenarios_csv(*crawl, dir / "out" / "s.csv");
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, 2u);
  EXPECT_EQ(testing::read_text(dir / "out" / "s.csv"),
            "name,need,expected,must_not,scope,id,draft\n"
            "=Alpha,\"needs, \"\"quoted\"\"\",x.html; -y,,/p/,id-a,true\n"
            "Beta,plain,,z.html,,id-b,false\n");
  auto read = read_scenarios_csv(dir / "out" / "s.csv", at());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (std::vector<core::CardScenario>{a, b}));
  // Saving the same two ids again replaces them, so the list stays at 2 instead of growing to 4.
  ASSERT_TRUE(save_scenarios(*crawl, *read));
  EXPECT_EQ(list_scenarios(*crawl)->size(), 2u);
}

TEST(ScenarioCsv, ExportIntoAFolderThatCannotBeMadeNamesIt) {
  testing::TempDir dir;
  auto svc = testing::open_test_service(dir.path());
  auto crawl = testing::crawl_with(*svc, "c", {}, {});
  testing::write_text(dir / "blocker", "a file where the folder would go");
  auto written = write_scenarios_csv(*crawl, dir / "blocker" / "out" / "s.csv");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, ServiceErrorKind::Io);
  EXPECT_EQ(written.error().message,
            "cannot create " + (dir / "blocker" / "out").string() + ": Not a directory (os error 20)");
  EXPECT_FALSE(std::filesystem::exists(dir / "blocker" / "out" / "s.csv"));
}

TEST(CardRuns, LookupTakesTheNewestIdOrLabel) {
  auto run = [](std::string id, std::string label) { return core::CardRun{std::move(id), std::move(label), {}, {}}; };
  // Newest first, as listed.
  const std::vector<core::CardRun> runs = {run("r3", "X"), run("X", "old"), run("r1", "same"), run("r0", "same")};
  // Id and label are tried together on each run, so r3, labelled "X", wins over the older run
  // whose id is "X".
  EXPECT_EQ(find_run(runs, "X")->id, "r3");
  EXPECT_EQ(find_run(runs, "same")->id, "r1");
  EXPECT_EQ(find_run(runs, "old")->id, "X");
  // The match is exact: neither case nor surrounding space is forgiven.
  EXPECT_FALSE(find_run(runs, "x"));
  EXPECT_FALSE(find_run(runs, " X"));
  EXPECT_FALSE(find_run({}, ""));
}

}  // namespace
}  // namespace brinvalk::service::cards
