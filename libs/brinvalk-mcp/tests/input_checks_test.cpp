/*
 * Pins what the argument checks accept and the exact text they give when they refuse. A check's
 * result tests as true on success and carries an error text otherwise. The path and size tests
 * build real files, folders and symlinks in a TempDir, because links and missing files decide much
 * of the outcome. LogSizeTally is state carried from call to call, so the order of calls in the
 * size test matters.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "brinvalk/mcp/input_checks.hpp"

namespace fs = std::filesystem;
using namespace brinvalk::mcp;

namespace {

// Owns a scratch folder from construction to destruction. The path depends on the process id
// alone, so two objects alive in one process would share it, and the second would empty the first.
struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() / ("brinvalk-mcp-checks-" + std::to_string(::getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
    // Resolving comes after creation because canonical needs an existing path. Without it, a
    // temporary folder reached through a link would make the expected error texts differ from
    // resolved paths.
    path = fs::canonical(path);
  }
  ~TempDir() { fs::remove_all(path); }
};

// A sparse file of the given size.
void sized_file(const fs::path& p, std::uintmax_t size) {
  { std::ofstream(p).put('x'); }
  // The stream above is a temporary closed within its block, so the file exists before it is
  // resized. Growing it leaves a hole where the file system supports one, so 1 GiB costs little
  // disk space.
  fs::resize_file(p, size);
}

}  // namespace

TEST(InputChecks, HttpUrls) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {" host/page ", "https://host/page"},
      {"http://host", "http://host"},
      {"https://host", "https://host"},
      {"HTTPS://h", "'HTTPS://h' is not an http(s) URL"},
      {"ftp://h", "'ftp://h' is not an http(s) URL"},
      {"h/?u=https://x", "'h/?u=https://x' is not an http(s) URL"},
      {" \t ", "empty URL"},
  };
  for (const auto& c : cases) {
    auto r = normalize_http_url(c.in);
    EXPECT_EQ(r ? *r : r.error(), c.want) << c.in;
  }
}

// Every id the pages table selects by is taken: the overview keys (those of
// no tab too), catalogue filters, "<tab>.all" and plugin findings.
TEST(InputChecks, FilterIds) {
  for (const char* id : {"indexability.indexable", "indexability.non_indexable", "security.https", "internal.all",
                         "page_titles.missing", "plugin.mine.finding"})
    EXPECT_TRUE(check_filter_id(id)) << id;
  // A known tab with an unknown filter is refused just like a bare word.
  EXPECT_FALSE(check_filter_id("indexability.nope"));
  EXPECT_FALSE(check_filter_id("nope"));
}

TEST(InputChecks, ImportFolder) {
  TempDir t;
  fs::create_directories(t.path / "imp");
  // This sibling's name starts with the allowed folder's name, so a plain text prefix test would
  // let import/x.csv pass as lying in imp.
  fs::create_directories(t.path / "import");
  { std::ofstream(t.path / "imp" / "ok.csv") << "a"; }
  { std::ofstream(t.path / "import" / "x.csv") << "a"; }
  fs::create_symlink(t.path / "import" / "x.csv", t.path / "imp" / "link.csv");
  const std::optional<fs::path> dir = t.path / "imp";

  // With no folder set there is no restriction, and a missing file passes too.
  EXPECT_TRUE(check_import_path("/does/not/exist", std::nullopt));
  EXPECT_TRUE(check_import_path((t.path / "imp" / "ok.csv").string(), dir));
  EXPECT_TRUE(check_import_path((t.path / "imp" / ".." / "imp" / "ok.csv").string(), dir));
  auto sibling = check_import_path((t.path / "import" / "x.csv").string(), dir);
  ASSERT_FALSE(sibling);
  EXPECT_EQ(sibling.error(), (t.path / "import" / "x.csv").string() + " is outside the allowed import folder " +
                                 (t.path / "imp").string() + ": move it there, or change the folder in Settings > MCP");
  // The link itself lies in imp, but its target in import decides.
  EXPECT_FALSE(check_import_path((t.path / "imp" / "link.csv").string(), dir));
  // A missing file is placed by its deepest existing folder: one outside
  // answers like a present one, so the answer tells nothing of what exists
  // there; one inside cannot be resolved.
  auto absent = check_import_path((t.path / "imp" / "none.csv").string(), dir);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), "cannot resolve " + (t.path / "imp" / "none.csv").string() + ": No such file or directory");
  // The tools that name a missing file in their own words test the folder alone first.
  EXPECT_TRUE(check_import_folder((t.path / "imp" / "none.csv").string(), dir));
  EXPECT_FALSE(check_import_folder((t.path / "import" / "x.csv").string(), dir));
  auto missing = check_import_path((t.path / "import" / "none" / "x.csv").string(), dir);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (t.path / "import" / "none" / "x.csv").string() + " is outside the allowed import folder " +
                                 (t.path / "imp").string() + ": move it there, or change the folder in Settings > MCP");
  // ok.csv exists, yet the unusable folder is what gets reported.
  auto gone = check_import_path((t.path / "imp" / "ok.csv").string(), t.path / "gone");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "the import folder " + (t.path / "gone").string() +
                              " set in Settings > MCP does not exist or is not a folder: choose an existing folder "
                              "there, or clear it to allow any local file");
}

TEST(InputChecks, WritePathsStayInTheirFolder) {
  TempDir t;
  const fs::path folder = t.path / "exports";
  fs::create_directories(folder / "sub");
  fs::create_directories(t.path / "elsewhere");
  fs::create_symlink(t.path / "elsewhere", folder / "out");
  fs::create_symlink(folder / "sub", folder / "in");
  // Links that lead nowhere yet: writing through them would create their target.
  fs::create_symlink(t.path / "elsewhere" / "gone.csv", folder / "dangling.csv");
  // A relative target counts from the folder holding the link: this one leads to elsewhere/missing
  // beside exports, while the next stays in exports/sub and is accepted though its target does not
  // exist.
  fs::create_symlink("../elsewhere/missing", folder / "dangling-folder");
  fs::create_symlink("sub/later.csv", folder / "later.csv");
  struct Case {
    std::string given;
    std::optional<fs::path> want;  // none: refused
  } cases[] = {
      {"x.csv", folder / "x.csv"},
      {"sub/x.csv", folder / "sub" / "x.csv"},
      {"new/deeper/x.csv", folder / "new" / "deeper" / "x.csv"},
      {"./a/../x.csv", folder / "x.csv"},
      {"in/x.csv", folder / "sub" / "x.csv"},  // a link that stays inside
      {(folder / "y.csv").string(), folder / "y.csv"},
      {".", folder},
      {"../x.csv", std::nullopt},
      {"../../x.csv", std::nullopt},
      {"new/../../x.csv", std::nullopt},
      {"out/x.csv", std::nullopt},
      {"out/../x.csv", folder / "x.csv"},  // folded before the link is met, and written where checked
      {(t.path / "elsewhere" / "x.csv").string(), std::nullopt},
      {(t.path / "exports-other" / "x.csv").string(), std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"dangling.csv", std::nullopt},
      {"dangling-folder/x.csv", std::nullopt},
      {"later.csv", folder / "sub" / "later.csv"},
  };
  for (const auto& c : cases) {
    // The result is the path to write to, with dots folded and links resolved, not the text given:
    // new/../../x.csv folds to ../x.csv and leaves the folder, ./a/../x.csv folds to x.csv and
    // stays.
    auto r = confine_write_path(c.given, folder);
    if (c.want) {
      EXPECT_EQ(r ? *r : fs::path(r.error()), *c.want) << c.given;
    } else {
      ASSERT_FALSE(r) << c.given << " gave " << r->string();
      EXPECT_EQ(r.error(), "'" + c.given + "' is outside " + folder.string() + ": MCP tools write only there");
    }
  }
}

TEST(InputChecks, Sizes) {
  // The limit itself is accepted: 256 * 1024 * 1024 = 268435456. One byte more is refused, though
  // it is too little to change the MB figure in the text.
  EXPECT_TRUE(check_import_file_size(268'435'456));
  auto big = check_import_file_size(268'435'457);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(),
            "the file is 256 MB: the import accepts at most 256 MB, split it by source or export fewer rows");

  TempDir t;
  // a and b fill the limit exactly, 2 * 2^30 bytes, so the single byte of c is enough to exceed
  // it.
  sized_file(t.path / "a.log", 1ull << 30);
  sized_file(t.path / "b.log", 1ull << 30);
  sized_file(t.path / "c.log", 1);
  LogSizeTally tally;
  EXPECT_TRUE(check_log_size(t.path / "a.log", tally));
  EXPECT_TRUE(check_log_size(t.path / "." / "a.log", tally));  // the same file counts once
  fs::create_symlink(t.path / "a.log", t.path / "link.log");
  EXPECT_TRUE(check_log_size(t.path / "link.log", tally));  // and so does a link to it
  EXPECT_TRUE(check_log_size(t.path / "b.log", tally));
  EXPECT_EQ(tally.total, 2ull << 30);
  auto over = check_log_size(t.path / "c.log", tally);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "the log files add up to more than 2 GB: one import accepts at most 2 GB of files, so split "
                          "them into separate imports");
  // The refused file is not added to the accepted ones, which stay at a and b.
  EXPECT_EQ(tally.accepted.size(), 2u);
  auto unreadable = check_log_size(t.path / "none.log", tally);
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().starts_with("cannot read " + (t.path / "none.log").string() + ": "));
}
