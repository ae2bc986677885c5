#pragma once
// A data directory for one test, with the command-line switch set, and the
// program run on it.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/records/issue.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "process.hpp"

namespace brinvalk::cli::test {

class DataDir {
 public:
  explicit DataDir(bool cli_enabled = true);
  ~DataDir();
  DataDir(const DataDir&) = delete;
  DataDir& operator=(const DataDir&) = delete;

  const std::filesystem::path& root() const { return root_; }  // a scratch folder holding the data directory
  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path crawls() const { return dir_ / "crawls"; }

  // brinvalk-cli --data-dir <dir> args...
  RunResult run(std::vector<std::string> args, RunOptions options = {}) const;
  std::vector<std::string> argv(std::vector<std::string> args) const;

  // A crawl file in the crawls folder with a start URL, internal HTML pages
  // that answered 200 (a page named "untitled" has no title) and findings.
  std::filesystem::path make_crawl(const std::string& stem, const std::string& start_url,
                                   const std::vector<std::string>& pages = {},
                                   const std::vector<core::Issue>& issues = {}) const;

 private:
  std::filesystem::path root_;
  std::filesystem::path dir_;
};

// A small HTML page: its title as title and heading, a line of text, then the links.
std::string html_page(const std::string& title, const std::string& links);
// The lines of a text, without their line breaks.
std::vector<std::string> lines_of(const std::string& text);
// A site of slow pages (each links them all and, but for the home page,
// answers after `delay`), so that a crawl of it keeps running for a while.
void slow_site(testkit::HttpServer& server, int pages,
               std::chrono::milliseconds delay = std::chrono::milliseconds(150));

// A script of the MCP library's npm test peers run by node, its output read
// as JSON (null when it printed none); `env` is put before the command.
std::string shell_word(const std::string& s);
std::string run_node_script(const std::string& script, const std::vector<std::string>& args, const std::string& env = "");

// Every entry below a folder, sorted: "<relative path> <mode in octal>
// <size>", a folder's size "-", links not followed.
std::vector<std::string> tree_listing(const std::filesystem::path& root);

// `mcp` on the data directory with `input` on its stdin (closed after it).
RunResult run_mcp(const DataDir& data, const std::string& input);

// The program alone, without --data-dir.
RunResult run_cli(std::vector<std::string> args, RunOptions options = {});

}  // namespace brinvalk::cli::test
