/*
 * Gives the command-line tests a throwaway data directory, ways to start the built program, and
 * the pages and crawl files it works on. A DataDir writes its settings file when it is made and
 * removes the scratch folder when it goes, so it has to outlive the runs on it. run and run_mcp
 * both build their command with argv and set HOME to the scratch root, which points lookups under
 * HOME there too. run_cli starts the program without a data directory. The remaining helpers build
 * text for pages and shell commands, or take output apart for comparison.
 */
#include "cli_env.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "brinvalk/service/settings_store.hpp"
#include "brinvalk/store/crawl_store.hpp"

namespace brinvalk::cli::test {

namespace fs = std::filesystem;

DataDir::DataDir(bool cli_enabled) {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char name[] = "/tmp/brinvalk-cli-data-XXXXXX";
  if (!mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
  root_ = name;
  dir_ = root_ / "data";
  fs::create_directories(dir_);
  auto settings = core::default_settings();
  settings.cli.enabled = cli_enabled;
  settings.data_dir = dir_;
  auto ok = service::settings::write_settings_file(dir_, settings);
  // The streamed part is evaluated only when the expectation fails, so error() is not read from a
  // success.
  EXPECT_TRUE(ok) << ok.error().message;
}

DataDir::~DataDir() {
  std::error_code ec;
  // Rights are added back on the root folder itself, not below it. Both calls report through ec,
  // since an exception leaving a destructor would end the test program.
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root_, ec);
}

std::vector<std::string> DataDir::argv(std::vector<std::string> args) const {
  // The global option goes ahead of the caller's words: {"mcp"} becomes the program, --data-dir,
  // the folder, mcp.
  args.insert(args.begin(), {BRINVALK_CLI_PATH, "--data-dir", dir_.string()});
  return args;
}

RunResult DataDir::run(std::vector<std::string> args, RunOptions options) const {
  options.env.emplace_back("HOME", root_.string());
  return run_process(argv(std::move(args)), options);
}

fs::path DataDir::make_crawl(const std::string& stem, const std::string& start_url,
                             const std::vector<std::string>& pages, const std::vector<core::Issue>& issues) const {
  fs::create_directories(crawls());
  auto path = crawls() / (stem + ".brinvalk");
  auto config = core::default_crawl_config();
  config.start_urls = {start_url};
  auto store = store::CrawlStore::create(path.string(), config);
  EXPECT_TRUE(store) << store.error().display();
  // The expectation above lets the test go on, so this return keeps the store from being
  // dereferenced when there is none.
  if (!store) return path;
  for (const auto& url : pages) {
    core::PageRecord r;
    r.url = url;
    r.is_internal = true;
    r.resource_type = core::ResourceType::Html;
    r.fetch.url = url;
    r.fetch.final_url = url;
    r.fetch.status = 200;
    r.fetch.status_text = "OK";
    r.fetch.content_type = "text/html";
    core::PageData d;
    if (url.find("untitled") == std::string::npos) d.titles = {"Title of " + url};
    d.word_count = 3;
    r.data = d;
    EXPECT_TRUE((*store)->queue_page(r));
  }
  if (!issues.empty()) {
    EXPECT_TRUE((*store)->queue_issues(issues));
  }
  // Pages and findings were only queued so far; checking the flush shows a failed write here and
  // not in the program that reads the file later.
  EXPECT_TRUE((*store)->flush());
  return path;
}

std::vector<std::string> tree_listing(const fs::path& root) {
  std::vector<std::string> lines;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat sb {};
    if (::lstat(it->path().c_str(), &sb) != 0) continue;
    char mode[8];
    // The mask keeps the set-ID and sticky bits beside the permissions: a private file gives 0600,
    // a sticky open folder 1777.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(sb.st_mode & 07777));
    lines.push_back(fs::relative(it->path(), root).string() + " " + mode + " " +
                    (S_ISDIR(sb.st_mode) ? std::string("-") : std::to_string(sb.st_size)));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

RunResult run_mcp(const DataDir& data, const std::string& input) {
  auto in = data.root() / "mcp-in.txt";
  auto out = data.root() / "mcp-out.txt";
  auto err = data.root() / "mcp-err.txt";
  // The stream is a temporary: it closes at the end of this statement, before the shell opens the
  // file.
  std::ofstream(in, std::ios::binary) << input;
  std::string cmd = "HOME=" + shell_word(data.root().string()) + " ";
  for (const auto& a : data.argv({"mcp"})) cmd += shell_word(a) + " ";
  cmd += "< " + shell_word(in.string()) + " > " + shell_word(out.string()) + " 2> " + shell_word(err.string());
  RunResult r;
  int rc = std::system(cmd.c_str());
  r.code = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = slurp(out.string());
  r.err = slurp(err.string());
  return r;
}

RunResult run_cli(std::vector<std::string> args, RunOptions options) {
  args.insert(args.begin(), BRINVALK_CLI_PATH);
  return run_process(args, options);
}

std::string html_page(const std::string& title, const std::string& links) {
  return "<!DOCTYPE html><html lang=\"en\"><head><title>" + title + "</title></head><body><h1>" + title +
         "</h1><p>Some words about " + title + ".</p>" + links + "</body></html>";
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    // Steps over the break, so a final one adds no empty line: "a\n\nb\n" gives "a", "" and "b".
    start = end + 1;
  }
  return out;
}

std::string shell_word(const std::string& s) {
  std::string out = "'";
  // Nothing can be escaped within single quotes, so a quote closes the word, adds an escaped quote
  // and opens it again: it's becomes 'it'\''s'.
  for (char ch : s) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

std::string run_node_script(const std::string& script, const std::vector<std::string>& args, const std::string& env) {
  // env stays unquoted so that the shell reads NAME=value as an assignment; a value with spaces
  // must come quoted.
  std::string cmd = env + " node " + shell_word(std::string(BRINVALK_MCP_NODE_DIR) + "/" + script);
  for (const auto& a : args) cmd += " " + shell_word(a);
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[65536];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

void slow_site(testkit::HttpServer& server, int pages, std::chrono::milliseconds delay) {
  // The handler runs after this function has returned, so it holds copies of both values. With 60
  // pages the links are /p0 to /p59, which makes 61 addresses with the home page.
  server.fallback([pages, delay](const testkit::Request& req) {
    std::string links;
    for (int i = 0; i < pages; ++i) links += "<a href=\"/p" + std::to_string(i) + "\">p</a> ";
    auto res = testkit::Response::html(html_page("Page " + req.path(), links));
    if (req.path() != "/" && req.path() != "/robots.txt") res.delay = delay;
    return res;
  });
}

}  // namespace brinvalk::cli::test
