// Commands refused for a mistake: the message names what was wrong and the
// way out, the exit code is 1 (2 stays the parser's, for a command line that
// does not parse), --json
// prints the same message as the error object, and the data directory is
// left exactly as it was (every path, mode and size).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <functional>

#include "brinvalk/core/json/json.hpp"
#include "cli_env.hpp"

namespace brinvalk::cli::test {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;

// The parent folders are made first because an ofstream does not create them. A file already there
// is truncated, and binary mode keeps the bytes as given. The stream is a temporary, so it is
// flushed and closed when the statement ends, before the caller runs the program.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// What the program lays out when it first opens the data directory.
void lay_out(const DataDir& data) { ASSERT_EQ(data.run({"crawls", "list"}).code, 0); }

// One refused command line and what it must answer. The cases fill it by position, so the order of
// the fields is part of its use: a new field belongs at the end, with a default.
struct Refusal {
  std::vector<std::string> args;
  int code = 1;
  std::string message;                // the whole text after "error: "
  // Left at nullopt, the error object must still have a "kind" key, holding a default json::Value.
  std::optional<std::string> kind = std::nullopt;  // of the --json error object
  // Used where the middle of the message is a parser's own wording, which the test does not pin
  // down.
  std::string message_end = {};  // set: `message` is the start, this the end
};

// The expectation is built by a function, not stored, because most messages quote paths that exist
// only once the case has its DataDir.
struct Case {
  std::string name;
  std::function<Refusal(const DataDir&)> prepare;
};

// Runs the same command twice, plain and with --json, and compares both answers with one
// expectation. The directory is listed once before the two runs and once after, so a trace left by
// either run fails the case.
void expect_refused(const DataDir& data, const Refusal& want, const std::string& name) {
  // Taken after the case has planted its files, so those count as the state to be kept.
  const auto before = tree_listing(data.dir());
  auto check_message = [&](const std::string& got) {
    if (want.message_end.empty()) {
      EXPECT_EQ(got, want.message) << name;
    } else {
      // With a start position of 0, rfind can match only at the very beginning, so 0 means "starts
      // with" and anything else is npos.
      EXPECT_EQ(got.rfind(want.message, 0), 0u) << name << ": " << got;
      EXPECT_TRUE(got.ends_with(want.message_end)) << name << ": " << got;
    }
  };
  auto text = data.run(want.args);
  EXPECT_EQ(text.code, want.code) << name << ": " << text.err;
  EXPECT_EQ(text.out, "") << name;
  // This has to be fatal: the substr below relies on both ends being there. As the prefix ends in
  // a space and the suffix is a newline, they cannot overlap, so the text has at least 8
  // characters and size() - 8 cannot wrap around.
  ASSERT_TRUE(text.err.starts_with("error: ") && text.err.ends_with("\n")) << name << ": " << text.err;
  // Cuts the 7 characters of "error: " and the final newline. For "error: no\n", 10 characters
  // long, this is substr(7, 2), which gives "no".
  check_message(text.err.substr(7, text.err.size() - 8));

  auto args = want.args;
  // The option goes before the command's own words, as an option of the whole program.
  args.insert(args.begin(), "--json");
  auto as_json = data.run(args);
  EXPECT_EQ(as_json.code, want.code) << name;
  // With --json the plain message still goes to stderr, unchanged; the object on stdout comes in
  // addition to it.
  EXPECT_EQ(as_json.err, text.err) << name;
  auto object = json::parse(as_json.out);
  ASSERT_TRUE(object) << name << ": " << as_json.out;
  const json::Value* error = object->find("error");
  ASSERT_TRUE(error) << name << ": " << as_json.out;
  // The key is dereferenced without a check, so it has to be present even when no kind is
  // expected.
  EXPECT_EQ(*error->find("kind"), want.kind ? json::Value(*want.kind) : json::Value()) << name;
  check_message(error->find("message")->as_string());

  EXPECT_EQ(tree_listing(data.dir()), before) << name;
}

// A table of cases, each a name and a function that prepares the directory and returns the
// expected refusal. To cover another refusal, add an entry here; the loop at the end needs no
// change.
TEST(Refusals, NameTheirObjectAndChangeNothing) {
  const std::vector<Case> cases = {
      {"rename a text file",
       [](const DataDir& d) {
         // Laying out first puts the program's own files into the listing taken before the refused
         // command. Otherwise their creation by that command would look like a change.
         lay_out(d);
         write_file(d.crawls() / "notes.txt", "my notes\n");
         const auto path = (d.crawls() / "notes.txt").string();
         return Refusal{{"crawls", "rename", path, "gone"}, 1, path + ": not a Brinvalk crawl file", "Storage"};
       }},
      {"rename another program's database",
       [](const DataDir& d) {
         lay_out(d);
         const auto path = (d.crawls() / "app.sqlite").string();
         sqlite3* db = nullptr;
         EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
         // SQLite writes nothing to a new file until there is content, so the table is what makes
         // this a real database file and not an empty one.
         sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr);
         sqlite3_close(db);
         return Refusal{{"crawls", "rename", path, "gone"}, 1, path + ": not a Brinvalk crawl file", "Storage"};
       }},
      {"rename a damaged crawl by its name",
       [](const DataDir& d) {
         lay_out(d);
         // The right extension lets the crawl be found by its bare name, while 4096 times 'x' has
         // no SQLite header. The message then has to give the full path, although the command was
         // given only "broken".
         write_file(d.crawls() / "broken.brinvalk", std::string(4096, 'x'));
         const auto path = (d.crawls() / "broken.brinvalk").string();
         return Refusal{{"crawls", "rename", "broken", "gone"}, 1, path + ": not a Brinvalk crawl file", "Storage"};
       }},
      {"a settings file that does not parse",
       [](const DataDir& d) {
         // The text stops after a comma with the outer brace still open, so it is not valid JSON
         // although the switch in it reads as enabled.
         write_file(d.dir() / "settings.json", R"({"cli":{"enabled":true},)");
         return Refusal{{"crawls", "list"},
                        1,
                        "settings file " + (d.dir() / "settings.json").string() + " is invalid (",
                        std::nullopt,
                        "). The switch in Brinvalk > Settings > CLI cannot be checked, so the command is refused; fix "
                        "the data directory (try `brinvalk-cli doctor`)."};
       }},
      {"a settings file that cannot be read",
       [](const DataDir& d) {
         // A folder in the place of the file makes reading fail whatever the user's rights, which
         // a file without read permission would not do for root. Any file there goes first, since
         // a folder cannot be created over it.
         fs::remove(d.dir() / "settings.json");
         fs::create_directories(d.dir() / "settings.json");
         return Refusal{{"crawls", "list"},
                        1,
                        "settings file " + (d.dir() / "settings.json").string() +
                            " cannot be read (Is a directory). The switch in Brinvalk > Settings > CLI cannot be "
                            "checked, so the command is refused; fix the data directory (try `brinvalk-cli doctor`)."};
       }},
      {"a start URL that is not a URL",
       [](const DataDir&) {
         // The space in the scheme makes this unparsable, unlike the ftp address of the next case,
         // which is a proper URL and is refused for its scheme.
         return Refusal{{"crawl", "ht tp://bad url"},
                        1,
                        "'ht tp://bad url' is not a URL (",
                        "InvalidInput",
                        "): a start URL is an address such as https://example.com/"};
       }},
      {"a start URL of another scheme",
       [](const DataDir&) {
         return Refusal{{"crawl", "ftp://example.com/pub/"},
                        1,
                        "'ftp://example.com/pub/' cannot be crawled: its scheme is ftp, and only http and https URLs "
                        "can be",
                        "InvalidInput"};
       }},
      {"a list file that is not there",
       [](const DataDir& d) {
         lay_out(d);
         const auto path = (d.root() / "urls.txt").string();
         return Refusal{{"crawl", "--list", path}, 1, path + " does not exist", "NotFound"};
       }},
      {"a copy to an existing folder",
       [](const DataDir& d) {
         // The root folder exists already, so the refusal comes from what is on disk; in the next
         // case only the trailing slash tells that a folder is meant.
         const auto folder = d.root().string();
         return Refusal{{"crawl", "https://example.com/", "--save", folder},
                        1,
                        folder + " is a folder: --save takes the path of the file to write, such as " +
                            (d.root() / "site.brinvalk").string()};
       }},
      {"a copy to a folder still to be made",
       [](const DataDir& d) {
         // The slash is part of the argument and comes back in the message, so the suggested path
         // is folder + "site.brinvalk" with no second slash between.
         const auto folder = (d.root() / "copies").string() + "/";
         return Refusal{{"crawl", "https://example.com/", "--save", folder},
                        1,
                        folder + " is a folder: --save takes the path of the file to write, such as " + folder +
                            "site.brinvalk"};
       }},
      {"a copy under a file",
       [](const DataDir& d) {
         write_file(d.root() / "notes.txt", "notes");
         // notes.txt is a regular file, so no folder can be made below it: the system answers
         // ENOTDIR, which is 20 on Linux.
         const auto under = (d.root() / "notes.txt" / "copies").string();
         return Refusal{{"crawl", "https://example.com/", "--save", under + "/site.brinvalk"},
                        1,
                        "cannot create " + under + ": Not a directory (os error 20)"};
       }},
      {"an export of a filter under another tab",
       [](const DataDir&) {
         return Refusal{{"crawl", "https://example.com/", "--export", "internal:page_titles.missing"},
                        1,
                        "the filter 'page_titles.missing' belongs to the tab page_titles, not internal: pass --export "
                        "page_titles:page_titles.missing or --export page_titles.missing"};
       }},
      {"a plugin's finding without a tab",
       [](const DataDir&) {
         return Refusal{{"urls", "latest", "--filter", "plugin.eeat.not_https"},
                        1,
                        "the plugin finding 'plugin.eeat.not_https' has no tab of its own: pass the tab whose columns "
                        "to show, such as --tab internal --filter plugin.eeat.not_https"};
       }},
      {"a plugin's finding in a crawl's export",
       [](const DataDir&) {
         return Refusal{{"crawl", "https://example.com/", "--export", "plugin.eeat.not_https"},
                        1,
                        "the plugin finding 'plugin.eeat.not_https' has no tab of its own: pass the tab whose columns "
                        "to show, such as --export internal:plugin.eeat.not_https"};
       }},
      {"the OpenAI feed without its seller facts",
       [](const DataDir&) {
         // Only the store country is given, so the seller name and the target countries are what
         // is lacking; the message still lists all three.
         return Refusal{{"cards", "export", "latest", "--store-country", "IT"},
                        1,
                        "the OpenAI feed needs the seller name, the target countries and the store country: pass "
                        "--seller-name, --target-countries (for example --seller-name \"Shop\" --target-countries "
                        "IT,DE --store-country IT), or leave openai-feed out of --formats",
                        "InvalidInput"};
       }},
  };
  for (const auto& c : cases) {
    // A new directory for each case, so that files planted by one are not in the listing of the
    // next.
    DataDir data;
    auto want = c.prepare(data);
    expect_refused(data, want, c.name);
  }
}

// Accepting is for the catalogue's findings; the crawl is opened to find
// that out, and only its reading leaves traces.
TEST(Refusals, AcceptingAPluginsFindingSaysWhatCanBeAccepted) {
  // expect_refused does not fit here, because it would take the traces of opening the crawl for a
  // change. The test looks at the list of accepted findings instead.
  DataDir data;
  data.make_crawl("c", "https://s.test/", {"https://s.test/"});
  auto r = data.run({"accepted", "add", "c", "plugin.eeat.not_https"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "error: 'plugin.eeat.not_https' is a plugin's finding: only the findings of the catalogue can be accepted "
            "(the ids that `issues` (CLI) or list_issues (MCP) list without a plugin); to stop a plugin's finding, "
            "turn the plugin off\n");
  // The refused finding was not stored: the list of the same crawl is still empty.
  EXPECT_EQ(data.run({"--json", "accepted", "list", "c"}).out, "[]\n");
}

// A broken settings file: `doctor` names it and goes on, and only a command
// that goes on sets the file aside.
TEST(Refusals, DoctorNamesABrokenSettingsFileAndGoesOn) {
  DataDir data;
  const auto settings = data.dir() / "settings.json";
  write_file(settings, R"({"cli":{"enabled":true},)");
  auto r = data.run({"doctor"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The parser's wording inside the parentheses is left open: this checks the text before it, and
  // the next check the text after it.
  EXPECT_EQ(r.err.rfind("warning: the switch in Brinvalk > Settings > CLI was not checked (settings file " +
                            settings.string() + " is invalid (",
                        0),
            0u)
      << r.err;
  EXPECT_NE(r.err.find("); `doctor` runs without it\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("writable       yes\n"), std::string::npos) << r.out;
  // Set aside means renamed: the old name is free again and the .broken file holds the same bytes,
  // so the user's settings can still be recovered.
  EXPECT_FALSE(fs::exists(settings));
  EXPECT_EQ(slurp((data.dir() / "settings.json.broken").string()), R"({"cli":{"enabled":true},)");
}

}  // namespace
}  // namespace brinvalk::cli::test

namespace brinvalk::cli::test {
namespace {

// A data directory whose name is not UTF-8: --json still prints UTF-8, the
// name shown with U+FFFD where its bytes are not text, in doctor's report
// and in the error object of a refused command.
TEST(Refusals, AFolderNameThatIsNotTextStillGivesUtf8Json) {
  DataDir data;
  // The byte FF occurs nowhere in UTF-8, but Linux allows it in a file name. U+FFFD is EF BF BD in
  // UTF-8, so this one byte is shown as three.
  const auto odd = data.root() / "odd\xff";
  const std::string shown = (data.root() / "odd\xef\xbf\xbd").string();
  fs::create_directories(odd);
  write_file(odd / "settings.json", R"({"cli":{"enabled":true}})");
  // A regular file given as the data directory makes the command fail, so here the odd name has to
  // appear in an error message and not in a report.
  const auto in_the_way = data.root() / "file\xfe";
  write_file(in_the_way, "x");
  struct Case {
    fs::path dir;
    std::vector<std::string> args;
    std::string key;  // the text that names the folder
    std::string named;
  };
  const std::vector<Case> cases = {
      {odd, {"doctor"}, "data_dir", shown},
      {in_the_way, {"crawls", "list"}, "message", (data.root() / "file\xef\xbf\xbd").string()},
  };
  for (const auto& c : cases) {
    // These folders are not the DataDir's own, so the command line is put together by hand with
    // its own --data-dir.
    std::vector<std::string> args = {"--data-dir", c.dir.string(), "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run_cli(args);
    auto v = json::parse(r.out);
    ASSERT_TRUE(v) << r.out;
    // The report has its key at the top level, while a refusal has the message inside the "error"
    // object.
    const json::Value* text = c.key == "data_dir" ? v->find("data_dir") : v->find("error")->find("message");
    ASSERT_TRUE(text) << r.out;
    EXPECT_NE(text->as_string().find(c.named), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace brinvalk::cli::test
