// A file that cannot be read is named once in the error, on its line and in
// the JSON error object.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli_env.hpp"

namespace brinvalk::cli::test {
namespace {

namespace fs = std::filesystem;

TEST(ReadFailures, TheFileIsNamedOnce) {
  DataDir data;
  // The cases that import into `shop` need a stored crawl matching that name; otherwise they would
  // fail on the crawl and never reach the file.
  data.make_crawl("20240101-000000-shop", "https://shop.test/", {"https://shop.test/a"});
  const auto sheet_folder = data.root() / "folder.xlsx";
  const auto csv_folder = data.root() / "folder.csv";
  const auto text_folder = data.root() / "folder.txt";
  const auto not_zip = data.root() / "notzip.xlsx";
  // Folders named like files make reads fail the same way for any user, whereas removed
  // permissions would not stop root. The endings matter: .xlsx, .csv and .txt lead to different
  // readers, and so to differently worded errors.
  fs::create_directories(sheet_folder);
  fs::create_directories(csv_folder);
  fs::create_directories(text_folder);
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before a case reads it.
  std::ofstream(not_zip) << "not a workbook";
  const auto not_utf8 = data.root() / "latin1.csv";
  // The byte 0xff can't occur in UTF-8, so decoding fails on the first byte.
  std::ofstream(not_utf8) << "\xff\xfe\xfa\n";
  const auto broken_profile = data.dir() / "profiles" / "broken.json";
  fs::create_directories(broken_profile.parent_path());
  // The brace is column 1 and the `b` is column 2, where a quoted key should begin; hence "column
  // 2" in the expected message.
  std::ofstream(broken_profile) << "{bad";

  // `message` is the bare text, without the "error: " prefix, so the same string serves for the
  // text line and the JSON field. `kind` is checked in JSON alone.
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string kind;
  };
  const std::vector<Case> cases = {
      // The reader already names the file: it is not named again.
      {{"crawl", "--list", sheet_folder.string()}, "parse: " + sheet_folder.string() + ": Is a directory",
       "InvalidInput"},
      {{"crawl", "--list", csv_folder.string()},
       "parse: " + csv_folder.string() + ": read error at line 1: Is a directory", "InvalidInput"},
      {{"crawl", "--list", not_zip.string()}, "parse: " + not_zip.string() + ": Not a zip archive", "InvalidInput"},
      // The reader's text has no file in it: the file is named before it.
      {{"crawl", "--list", text_folder.string()}, "cannot read " + text_folder.string() + ": io: Is a directory",
       "Io"},
      {{"cards", "scenarios", "import", "shop", csv_folder.string()},
       "csv: " + csv_folder.string() + ": read error at line 1: Is a directory", "InvalidInput"},
      {{"import-data", "shop", not_utf8.string()},
       "cannot read " + not_utf8.string() + ": stream did not contain valid UTF-8", "Io"},
      {{"profiles", "show", "broken"},
       "json: key must be a string at line 1 column 2 (in " + broken_profile.string() + ")", "InvalidInput"},
      {{"import-data", "shop", not_zip.string()}, "cannot read " + not_zip.string() + ": parse: Not a zip archive",
       "InvalidInput"},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    // A crawl would otherwise use its default output folder, relative to the working directory;
    // this keeps it inside the test's own folder.
    if (args.front() == "crawl") args.insert(args.end(), {"--out", (data.root() / "out").string()});
    auto text = data.run(args);
    EXPECT_EQ(text.code, 1) << c.message;
    // Compared as a whole, so a file name added a second time, or an extra line on stderr, fails
    // the case.
    EXPECT_EQ(text.err, "error: " + c.message + "\n");
    args.insert(args.begin(), "--json");
    auto json = data.run(args);
    EXPECT_NE(json.out.find("\"kind\": \"" + c.kind + "\""), std::string::npos) << json.out;
    // The message is searched for verbatim, which works as long as it holds no character that JSON
    // escapes, such as a quote or a backslash.
    EXPECT_NE(json.out.find("\"message\": \"" + c.message + "\""), std::string::npos) << json.out;
  }
}

// A file past any size such input has (standing in for /dev/zero, which is
// never done) is refused, not read into memory until the process is killed.
TEST(ReadFailures, EndlessInputIsCutOff) {
  DataDir data;
  data.make_crawl("20240101-000000-shop", "https://shop.test/", {"https://shop.test/a"});
  const auto huge = data.root() / "huge.json";
  // resize_file needs an existing file, so an empty one is created first.
  std::ofstream(huge).close();
  // 64 shifted left by 20 is 67108864 bytes; one more puts the file just over the limit. The added
  // part reads as zero bytes.
  fs::resize_file(huge, (std::size_t{64} << 20) + 1);  // sparse: no disk taken
  // Shared start of the configuration errors; the cases append what the limit was measured
  // against.
  const std::string cut = "cannot read " + huge.string() + ": larger than 64 MiB";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"crawl", "--config", huge.string(), "http://127.0.0.1:9/"}, cut + ", more than any crawl configuration holds"},
      {{"profiles", "save", "big", "--config", huge.string()}, cut + ", more than any crawl configuration holds"},
      {{"schedule", "add", "big", "--when", "every 1h", "--config", huge.string()},
       cut + ", more than any crawl configuration holds"},
      {{"cards", "scenarios", "import", "shop", huge.string()},
       "csv: " + huge.string() + ": record 1 (line 1) is larger than 64 MiB"},
      {{"mirror", "--load-cookies", huge.string(), "-P", (data.root() / "copy").string(), "http://127.0.0.1:9/"},
       "config: cannot read cookies " + huge.string() + ": larger than 64 MiB"},
      {{"mirror", "--wget", "wget -i " + huge.string() + " -P " + (data.root() / "copy").string()},
       "config: cannot read input file " + huge.string() + ": larger than 64 MiB"},
  };
  for (const auto& c : cases) {
    auto text = data.run(c.args);
    EXPECT_EQ(text.code, 1) << c.message;
    // A search instead of equality, so other lines on stderr are tolerated; the newline in the
    // pattern still makes sure that the message ends there.
    EXPECT_NE(text.err.find("error: " + c.message + "\n"), std::string::npos) << text.err;
  }
}

}  // namespace
}  // namespace brinvalk::cli::test
