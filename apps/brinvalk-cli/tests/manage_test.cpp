// crawls list|delete|rename and profiles list|show|save|delete.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "brinvalk/store/crawl_store.hpp"
#include "brinvalk/store/files.hpp"
#include "cli_env.hpp"

namespace brinvalk::cli::test {
namespace {

namespace fs = std::filesystem;

TEST(Crawls, ListOfAnEmptyDataDirectory) {
  DataDir data;
  auto text = data.run({"crawls", "list"});
  EXPECT_EQ(text.code, 0);
  EXPECT_EQ(text.out, "Crawl  State  Pages  Size  Created  Start URL\n");
  EXPECT_EQ(text.err, "no crawls yet in " + data.dir().string() + "\n");
  EXPECT_EQ(data.run({"--json", "crawls", "list"}).out, "[]\n");
}

TEST(Crawls, ListOfUnreadableCrawlFilesDoesNotClaimThereAreNone) {
  DataDir data;
  fs::create_directories(data.dir() / "crawls");
  const auto path = (data.dir() / "crawls" / "other.brinvalk").string();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  auto text = data.run({"crawls", "list"});
  EXPECT_EQ(text.code, 0);
  EXPECT_EQ(text.out, "Crawl  State  Pages  Size  Created  Start URL\n");
  EXPECT_NE(text.err.find("skipping " + path), std::string::npos) << text.err;
  EXPECT_EQ(text.err.find("no crawls yet"), std::string::npos) << text.err;
  EXPECT_NE(text.err.find("no readable crawls in " + data.dir().string() +
                          ": 1 crawl file(s) could not be read (see the warnings above)\n"),
            std::string::npos)
      << text.err;
  // A crawl named by reference says the same, whichever command names it.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"urls", "latest"}, {"crawls", "delete", "other", "--yes"}, {"crawls", "rename", "latest", "new"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    auto r = data.run(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("error: no readable crawls in the data directory: 1 crawl file(s) could not be read (see "
                         "the warnings above)\n"),
              std::string::npos)
        << r.err;
  }
  EXPECT_TRUE(fs::exists(path));
}

TEST(Crawls, ListShowsEveryCrawlNewestFirst) {
  DataDir data;
  data.make_crawl("20240101-000000-old", "https://old.example/");
  data.make_crawl("20240102-000000-new", "https://new.example/");
  auto text = data.run({"crawls", "list"});
  ASSERT_EQ(text.code, 0) << text.err;
  auto lines = text.out;
  EXPECT_NE(lines.find("Crawl                State  Pages"), std::string::npos) << lines;
  EXPECT_LT(lines.find("20240102-000000-new"), lines.find("20240101-000000-old"));
  EXPECT_NE(lines.find("Idle"), std::string::npos);
  auto limited = data.run({"--json", "crawls", "list", "--limit", "1"});
  EXPECT_NE(limited.out.find("\"name\": \"20240102-000000-new\""), std::string::npos) << limited.out;
  EXPECT_EQ(limited.out.find("20240101-000000-old"), std::string::npos);
  EXPECT_NE(limited.out.find("\"state\": \"idle\",\n    \"size_bytes\": "), std::string::npos);
  EXPECT_NE(limited.out.find("\"open\": false,\n    \"elapsed_secs\": null,\n    \"health\": null,\n    \"damaged\": null,\n    \"interrupted\": false\n"),
            std::string::npos);
  EXPECT_EQ(data.run({"crawls", "list", "--limit", "0"}).out, "Crawl  State  Pages  Size  Created  Start URL\n");
}

TEST(Crawls, ARelativeDataDirectoryListsTheSamePathAsTheCommandsThatOpenTheCrawl) {
  DataDir data;
  data.make_crawl("20240101-000000-site", "https://site.example/");
  auto file = (fs::canonical(data.crawls()) / "20240101-000000-site.brinvalk").string();
  RunOptions here;
  here.cwd = data.root().string();
  auto relative = fs::relative(data.dir(), data.root()).string();
  auto listed = run_process({BRINVALK_CLI_PATH, "--data-dir", relative, "--json", "crawls", "list"}, here);
  ASSERT_EQ(listed.code, 0) << listed.err;
  EXPECT_NE(listed.out.find("\"path\": \"" + file + "\""), std::string::npos) << listed.out;
  auto renamed = run_process({BRINVALK_CLI_PATH, "--data-dir", relative, "crawls", "rename", "latest", "site"}, here);
  ASSERT_EQ(renamed.code, 0) << renamed.err;
  EXPECT_EQ(renamed.out, (fs::canonical(data.crawls()) / "site.brinvalk").string() + "\n");
  // Every path an answer derives from the data directory (mirror folders, exports) is absolute.
  auto doctor = run_process({BRINVALK_CLI_PATH, "--data-dir", relative, "--json", "doctor"}, here);
  EXPECT_NE(doctor.out.find("\"data_dir\": \"" + (data.root() / relative).lexically_normal().string() + "\""),
            std::string::npos)
      << doctor.out;
}

// A relative data_dir.txt names a folder beside it, whichever folder the
// program starts in.
TEST(Crawls, ARelativePointerFileNamesTheSameDataDirectoryFromAnyFolder) {
  DataDir data;
  const auto xdg = data.root() / "xdg";
  fs::create_directories(xdg / "Brinvalk");
  std::ofstream(xdg / "Brinvalk" / "data_dir.txt") << "../moved\n";
  fs::create_directories(xdg / "moved");
  std::ofstream(xdg / "moved" / "settings.json") << R"({"cli":{"enabled":true}})";
  fs::create_directories(data.root() / "a" / "b");
  for (const auto& from : {data.root(), data.root() / "a" / "b"}) {
    RunOptions options;
    options.cwd = from.string();
    options.env = {{"XDG_DATA_HOME", xdg.string()}, {"BRINVALK_DATA_DIR", ""}};
    auto doctor = run_process({BRINVALK_CLI_PATH, "--json", "doctor"}, options);
    ASSERT_EQ(doctor.code, 0) << from << ": " << doctor.err;
    EXPECT_NE(doctor.out.find("\"data_dir\": \"" + (xdg / "moved").string() + "\""), std::string::npos)
        << from << ": " << doctor.out;
  }
}

TEST(Crawls, DeleteAsksFirstAndTakesTheCompanions) {
  DataDir data;
  auto a = data.make_crawl("20240101-000000-a", "https://a.example/");
  data.make_crawl("20240102-000000-b", "https://b.example/");
  std::ofstream(a.string() + "-plugins.db") << "plugin data";

  auto unasked = data.run({"crawls", "delete", "a"});
  EXPECT_EQ(unasked.code, 1);
  EXPECT_EQ(unasked.err, "error: not confirmed: nothing deleted (pass --yes to skip the question)\n");
  EXPECT_TRUE(fs::exists(a));
  EXPECT_EQ(data.run({"crawls", "delete", "--yes", "zzz"}).err,
            "error: no crawl matches 'zzz' (see `brinvalk-cli crawls list`)\n");

  // Named twice: deleted once, printed twice.
  auto r = data.run({"--json", "crawls", "delete", "--yes", "a", a.string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "[\n  \"20240101-000000-a\",\n  \"" + a.string() + "\"\n]\n");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(a.string() + "-plugins.db"));
  EXPECT_EQ(data.run({"crawls", "delete", "--yes", "b"}).out, "deleted 20240102-000000-b\n");
}

TEST(Crawls, DeleteRefusesAFileThatIsNoCrawl) {
  DataDir data;
  auto stranger = data.root() / "notes.brinvalk";
  std::ofstream(stranger) << "my notes";
  auto r = data.run({"crawls", "delete", "--yes", stranger.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "error: " + stranger.string() + ": not a Brinvalk crawl file\n");
  EXPECT_TRUE(fs::exists(stranger));
  // Read commands name the file too (an empty file is an empty database).
  auto empty = data.root() / "empty.brinvalk";
  std::ofstream{empty};
  auto read = data.run({"issues", empty.string()});
  EXPECT_EQ(read.code, 1);
  EXPECT_EQ(read.err, "error: " + empty.string() + ": storage: not a Brinvalk crawl file\n");
}

// A crawl start killed before its file was built leaves an empty file under
// the crawl's name: never listed, and gone from the crawls folder once it is
// listed; elsewhere deletable by its path. An empty file with another
// extension is still no crawl, and neither is renamed.
TEST(Crawls, DeleteTakesTheEmptyFileAKilledStartLeft) {
  DataDir data;
  fs::create_directories(data.crawls());
  auto listed = data.crawls() / "20240101-000000-killed.brinvalk";
  auto left = data.root() / "20240101-000000-killed.brinvalk";
  auto other = data.crawls() / "empty.txt";
  std::ofstream{listed};
  std::ofstream{left};
  std::ofstream{other};
  EXPECT_EQ(data.run({"--json", "crawls", "list"}).out, "[]\n");
  EXPECT_FALSE(fs::exists(listed));
  EXPECT_TRUE(fs::exists(other));
  auto renamed = data.run({"crawls", "rename", left.string(), "kept"});
  EXPECT_EQ(renamed.code, 1);
  EXPECT_EQ(renamed.err, "error: " + left.string() + ": not a Brinvalk crawl file\n");
  auto refused = data.run({"crawls", "delete", "--yes", other.string()});
  EXPECT_EQ(refused.err, "error: " + other.string() + ": not a Brinvalk crawl file\n");
  EXPECT_TRUE(fs::exists(other));
  auto r = data.run({"crawls", "delete", "--yes", left.string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "deleted " + left.string() + "\n");
  EXPECT_FALSE(fs::exists(left));
}

// The second of three fails: the first stays deleted and the error says so,
// the third is untouched, and stdout, which lists deletions once all are
// done, stays empty.
TEST(Crawls, DeleteStoppedHalfwayNamesWhatIsGone) {
  DataDir data;
  auto a = data.make_crawl("20240101-000000-a", "https://a.example/");
  auto b = data.make_crawl("20240102-000000-b", "https://b.example/");
  auto stranger = data.root() / "notes.brinvalk";
  std::ofstream(stranger) << "my notes";
  auto r = data.run({"crawls", "delete", "--yes", "a", stranger.string(), "b"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: " + stranger.string() + ": not a Brinvalk crawl file; deleted before it: 20240101-000000-a\n");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(stranger));
  EXPECT_TRUE(fs::exists(b));
}

// A crawl cut short keeps the mark in its header: the listing shows it as
// damaged, and it can be deleted by the name the listing shows.
TEST(Crawls, DeleteRemovesADamagedCrawl) {
  DataDir data;
  auto path = data.make_crawl("20240101-000000-cut", "https://shop.example/", {"https://shop.example/a"});
  fs::resize_file(path, fs::file_size(path) / 2);
  auto listed = data.run({"--json", "crawls", "list"});
  ASSERT_NE(listed.out.find("\"damaged\": \"database disk image is malformed\""), std::string::npos) << listed.out;
  auto r = data.run({"crawls", "delete", "--yes", "20240101-000000-cut"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "deleted 20240101-000000-cut\n");
  EXPECT_FALSE(fs::exists(path));
}

// Renamed as it can be deleted; that it cannot be opened afterwards does
// not make the rename, which happened, a failure.
TEST(Crawls, RenameTakesADamagedCrawl) {
  DataDir data;
  auto path = data.make_crawl("20240101-000000-cut", "https://shop.example/", {"https://shop.example/a"});
  fs::resize_file(path, fs::file_size(path) / 2);
  auto r = data.run({"crawls", "rename", "20240101-000000-cut", "kept"});
  auto kept = fs::canonical(data.crawls()) / "kept.brinvalk";
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, kept.string() + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::exists(kept));
  auto json = data.run({"--json", "crawls", "rename", "kept", "again"});
  EXPECT_EQ(json.code, 0) << json.err;
  EXPECT_NE(json.out.find("\"name\": \"again\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"damaged\": \"database disk image is malformed\""), std::string::npos) << json.out;
  EXPECT_TRUE(fs::exists(data.crawls() / "again.brinvalk"));
}

TEST(Crawls, Rename) {
  DataDir data;
  auto old = data.make_crawl("20240101-000000-shop", "https://shop.example/");
  auto r = data.run({"crawls", "rename", "latest", "My Site!"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto renamed = fs::canonical(data.crawls()) / "My-Site.brinvalk";
  EXPECT_EQ(r.out, renamed.string() + "\n");
  EXPECT_TRUE(fs::exists(renamed));
  EXPECT_FALSE(fs::exists(old));

  auto same = data.run({"crawls", "rename", "My-Site", "My-Site"});
  EXPECT_EQ(same.code, 1);
  EXPECT_EQ(same.err, "error: " + renamed.string() + " already exists\n");
  EXPECT_EQ(data.run({"crawls", "rename", "My-Site", "  "}).err, "error: the new name is empty\n");

  auto json = data.run({"--json", "crawls", "rename", "My-Site", "shop"});
  EXPECT_NE(json.out.find("\"name\": \"shop\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"open\": true"), std::string::npos);
  EXPECT_NE(json.out.find("\"start_url\": \"https://shop.example/\""), std::string::npos);
}

TEST(Crawls, RenameTakesWhatTheLogHolds) {
  DataDir data;
  auto path = data.crawls() / "20240101-000000-live.brinvalk";
  // A process that ends without closing the crawl leaves its pages in "-wal".
  pid_t child = fork();
  if (child == 0) {
    fs::create_directories(data.crawls());
    auto config = core::default_crawl_config();
    config.start_urls = {"https://live.example/"};
    auto store = store::CrawlStore::create(path.string(), config);
    core::PageRecord page;
    page.url = "https://live.example/";
    page.fetch.status = 200;
    bool ok = store && (*store)->queue_page(page) && (*store)->flush();
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_GT(fs::file_size(path.string() + "-wal"), 0u);

  auto r = data.run({"crawls", "rename", "live", "kept"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(fs::exists(path.string() + "-wal"));
  // The renamed file alone holds the page.
  auto alone = data.root() / "alone.brinvalk";
  fs::copy_file(data.crawls() / "kept.brinvalk", alone);
  auto peek = store::peek_crawl_config(alone.string());
  ASSERT_TRUE(peek) << peek.error().display();
  EXPECT_EQ(peek->page_count, 1u);
}

TEST(Profiles, SaveShowListDelete) {
  DataDir data;
  auto config = data.root() / "config.json";
  std::ofstream(config) << R"({"start_urls": ["https://a.example/"], "threads": 3})";
  EXPECT_EQ(data.run({"profiles", "save", " mine ", "--config", config.string()}).out, "saved profile 'mine'\n");

  auto show = data.run({"profiles", "show", "mine"});
  EXPECT_EQ(show.code, 0);
  EXPECT_NE(show.out.find("\"threads\": 3"), std::string::npos);
  EXPECT_EQ(data.run({"profiles", "show", "Quick audit"}).code, 0);

  auto list = data.run({"profiles", "list"});
  EXPECT_EQ(list.out.substr(0, list.out.find('\n')), "Profile                Default  Built-in  Modified");
  EXPECT_NE(list.out.find("\nmine                                      20"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("Quick audit                     yes\n"), std::string::npos);
  auto json = data.run({"--json", "profiles", "list"});
  EXPECT_NE(json.out.find("\"name\": \"Large site\",\n    \"modified\": null,\n    \"is_default\": false,\n"
                          "    \"builtin\": true\n"),
            std::string::npos);

  EXPECT_EQ(data.run({"--json", "profiles", "delete", "mine"}).out, "{\n  \"deleted\": \"mine\"\n}\n");
  EXPECT_EQ(data.run({"profiles", "delete", "mine"}).err, "error: profile 'mine' does not exist\n");
  EXPECT_EQ(data.run({"profiles", "delete", "Quick audit"}).err,
            "error: 'Quick audit' is a built-in profile and cannot be deleted\n");
}

TEST(Profiles, SaveNeedsAReadableConfiguration) {
  DataDir data;
  auto bad = data.root() / "bad.json";
  std::ofstream(bad) << R"({"threads": 1, "threads": 2})";
  auto r = data.run({"profiles", "save", "x", "--config", bad.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("error: " + bad.string() + " is not a valid crawl configuration: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(" at line 1 column "), std::string::npos);
  // A key no setting has is told, and the rest saved.
  auto typo = data.root() / "typo.json";
  std::ofstream(typo) << R"({"maxurls": 3, "threads": 2, "max_depth": 1})";
  auto typed = data.run({"profiles", "save", "typo", "--config", typo.string()});
  EXPECT_EQ(typed.code, 0) << typed.err;
  EXPECT_EQ(typed.err, "warning: " + typo.string() + ": unknown key 'maxurls' ignored (no crawl setting has that name)\n");
  // One no crawl could start from is not saved.
  auto wide = data.root() / "wide.json";
  std::ofstream(wide) << R"({"threads": 500})";
  auto refused = data.run({"profiles", "save", "wide", "--config", wide.string()});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err, "error: threads must be at most 256 (it has 500)\n");
  EXPECT_EQ(data.run({"profiles", "show", "wide"}).code, 1);
  auto missing = data.run({"profiles", "save", "x", "--config", "/nonexistent/c.json"});
  EXPECT_EQ(missing.err, "error: cannot read /nonexistent/c.json: No such file or directory (os error 2)\n");
  // A folder opens like a file but cannot be read: no empty configuration.
  auto folder = data.run({"profiles", "save", "x", "--config", data.root().string()});
  EXPECT_EQ(folder.err, "error: cannot read " + data.root().string() + ": Is a directory (os error 21)\n");
  EXPECT_EQ(data.run({"profiles", "show", "x"}).code, 1);
  auto from_crawl = data.make_crawl("20240101-000000-c", "https://c.example/");
  EXPECT_EQ(data.run({"--json", "profiles", "save", "fromcrawl", "--from-crawl", "c"}).out,
            "{\n  \"saved\": \"fromcrawl\"\n}\n");
  EXPECT_NE(data.run({"profiles", "show", "fromcrawl"}).out.find("https://c.example/"), std::string::npos);
}

TEST(Profiles, ShowMasksSecretsAndSavingTheShownFormBackKeepsThem) {
  DataDir data;
  auto config = data.root() / "config.json";
  std::ofstream(config) << R"({"auth": {"type": "http", "username": "ann", "password": "hunter2"},
    "headers": [["Authorization", "Bearer tok9"], ["Accept", "text/html"]],
    "proxy": "http://pu:pp9@proxy.test:3128"})";
  ASSERT_EQ(data.run({"profiles", "save", "site", "--config", config.string()}).code, 0);
  const auto stored = [&] {
    std::ifstream in(data.dir() / "profiles" / "site.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  auto show = data.run({"profiles", "show", "site"});
  ASSERT_EQ(show.code, 0) << show.err;
  for (const char* secret : {"hunter2", "tok9", "pp9"}) {
    EXPECT_EQ(show.out.find(secret), std::string::npos) << secret << " shown:\n" << show.out;
    EXPECT_NE(stored().find(secret), std::string::npos) << secret << " lost from the stored profile";
  }
  EXPECT_NE(show.out.find("\"username\": \"ann\""), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("\"text/html\""), std::string::npos) << show.out;

  // The shown form, edited and saved back over the same profile.
  auto edited = show.out;
  edited.replace(edited.find("\"ann\""), 5, "\"bob\"");
  std::ofstream(config) << edited;
  ASSERT_EQ(data.run({"profiles", "save", "site", "--config", config.string()}).code, 0);
  for (const char* kept : {"hunter2", "tok9", "pp9", "bob"})
    EXPECT_NE(stored().find(kept), std::string::npos) << kept << " not in:\n" << stored();

  // Anywhere else nothing fills the masks in: a copy, a crawl or a schedule
  // from the shown form would log in with "********", so each is refused.
  const std::string refusal = "error: " + config.string() +
                              " holds ******** in place of the header 'Authorization' (shown configurations mask "
                              "their secrets): write the real value there\n";
  std::vector<std::vector<std::string>> uses = {{"profiles", "save", "copy", "--config", config.string()},
                                                {"crawl", "--config", config.string(), "https://a.example/"},
                                                {"schedule", "add", "s", "--when", "every 6h", "--config",
                                                 config.string()}};
  for (const auto& use : uses) {
    auto r = data.run(use);
    EXPECT_EQ(r.code, 1) << use[0];
    EXPECT_EQ(r.err, refusal) << use[0];
  }
  EXPECT_EQ(data.run({"profiles", "show", "copy"}).code, 1);
  EXPECT_EQ(data.run({"schedule", "list"}).out.find(" s "), std::string::npos);
  std::ofstream(config) << R"({"auth": {"type": "cookies", "cookies": [["sid", "********"]]}})";
  EXPECT_NE(data.run({"profiles", "save", "copy", "--config", config.string()}).err.find("the cookie 'sid'"),
            std::string::npos);
}

}  // namespace
}  // namespace brinvalk::cli::test
