// `issues`, `urls`, `compare`, `ngrams` and `grade`: queries of stored crawls.
#include "cli/definitions.hpp"

namespace brinvalk::cli {

using parser::flag;
using parser::option;
using parser::positional;

namespace {

// The commands here that take one crawl share this positional, so their readers can all fetch it
// under the key "crawl"; changing the key means changing each of those readers. `compare` declares
// its own pair instead.
parser::Arg crawl_ref() { return positional("crawl", "CRAWL").mandatory().help_text(std::string(kCrawlRefHelp)); }

}  // namespace

// The argument names are the keys that read_issues_args looks up, so a rename has to be made in
// both functions.
Command issues_command() {
  Command c("issues");
  c.arg(crawl_ref());
  c.arg(option("kind", "KIND").one_of(kIssueKindValues).help_text("Only this kind"));
  c.arg(option("id", "ISSUE_ID").help_text("List the URLs affected by this issue id (e.g. `page_titles.missing`)"));
  // The default is text that passes through the u64 check like a typed value. IssuesArgs::limit
  // starts at the same 100, and the two should stay equal.
  c.arg(option("limit", "LIMIT").u64().default_to("100").help_text("Rows to print with --id"));
  c.set_about("Issue summary of a crawl (or the URLs of one issue)");
  return c;
}

ReadResult<IssuesArgs> read_issues_args(Matches& m) {
  Reader r(m);
  IssuesArgs a;
  a.crawl = r.text("crawl");
  // The record keeps the kind as a string, not an enum, so the name of the matched choice is
  // copied: `error` becomes "error". Without the option, kind stays nullopt.
  if (auto k = r.opt_choice("kind")) a.kind = std::string(k->name);
  a.id = r.opt_text("id");
  a.limit = r.number("limit");
  return r.finish(std::move(a));
}

Command urls_command() {
  Command c("urls");
  c.arg(crawl_ref());
  c.arg(option("tab", "TAB"));
  c.arg(option("filter", "FILTER").help_text("Filter id (see `filters`), e.g. `response_codes.client_error_4xx`"));
  c.arg(option("search", "SEARCH").help_text("Substring of the URL or title"));
  c.arg(option("sort", "SORT")
            .help_text("Column to sort by (address, status_code, response_time, title_len, inlinks, ...)"));
  c.arg(flag("desc"));
  c.arg(option("limit", "LIMIT").u64().default_to("50"));
  c.arg(option("offset", "OFFSET").u64().default_to("0"));
  c.set_about("Print the URLs of a tab / filter as a table");
  return c;
}

// The opt_text fields stay nullopt when their option is absent, which keeps "not given" apart from
// an empty text. limit and offset are read as plain numbers because urls_command gives both a
// default.
ReadResult<UrlsArgs> read_urls_args(Matches& m) {
  Reader r(m);
  UrlsArgs a;
  a.crawl = r.text("crawl");
  a.tab = r.opt_text("tab");
  a.filter = r.opt_text("filter");
  a.search = r.opt_text("search");
  a.sort = r.opt_text("sort");
  a.desc = r.flag("desc");
  a.limit = r.number("limit");
  a.offset = r.number("offset");
  return r.finish(std::move(a));
}

Command compare_command() {
  Command c("compare");
  // The order of the two positionals decides which crawl is the older one: `compare 12 15` gives a
  // = "12" and b = "15". Swapping the declarations would reverse the comparison.
  c.arg(positional("a", "A").mandatory().help_text("The older crawl"));
  c.arg(positional("b", "B").mandatory().help_text("The newer crawl"));
  c.arg(option("out", "PATH")
            .path()
            .help_text("Write the full result to this file (.json, or .csv for one row per change)"));
  c.set_about("Compare two crawls");
  return c;
}

ReadResult<CompareArgs> read_compare_args(Matches& m) {
  Reader r(m);
  CompareArgs a;
  a.a = r.text("a");
  a.b = r.text("b");
  a.out = r.opt_path("out");
  return r.finish(std::move(a));
}

Command ngrams_command() {
  Command c("ngrams");
  c.arg(crawl_ref());
  // The default is one of the words a user could type; choice_as in read_ngrams_args turns the
  // word, typed or default, into an NgramSourceArg.
  c.arg(option("source", "SOURCE").one_of(values_of<NgramSourceArg>()).default_to("text"));
  c.arg(option("min_n", "MIN_N").u64().default_to("1"));
  c.arg(option("max_n", "MAX_N").u64().default_to("3"));
  c.arg(option("min_count", "MIN_COUNT").u64().default_to("2"));
  c.arg(flag("keep_stopwords").help_text("Keep stop words"));
  c.arg(option("limit", "LIMIT").u64().default_to("50"));
  c.set_about("N-gram analysis of the page content of a crawl");
  return c;
}

ReadResult<NgramsArgs> read_ngrams_args(Matches& m) {
  Reader r(m);
  NgramsArgs a;
  a.crawl = r.text("crawl");
  a.source = r.choice_as<NgramSourceArg>("source");
  // The options are declared as u64 while the record holds std::size_t, so the conversion is
  // spelled out. Each of these numbers has a default in ngrams_command, so the reader has a value
  // even when nothing was typed.
  a.min_n = std::size_t(r.number("min_n"));
  a.max_n = std::size_t(r.number("max_n"));
  a.min_count = std::size_t(r.number("min_count"));
  a.keep_stopwords = r.flag("keep_stopwords");
  a.limit = std::size_t(r.number("limit"));
  return r.finish(std::move(a));
}

Command grade_command() {
  Command c("grade");
  c.arg(crawl_ref());
  // Declared after the crawl, so the first word names the crawl and the second the page.
  c.arg(positional("url", "URL").mandatory().help_text("URL of the page to grade"));
  c.arg(option("keyword", "KEYWORD")
            .help_text("Keyword to grade for (default: the page's main keyword, the words its title and H1 share)"));
  c.set_about("How well a page covers a keyword: on-page checks, a score and related terms from similar pages");
  return c;
}

ReadResult<GradeArgs> read_grade_args(Matches& m) {
  Reader r(m);
  GradeArgs a;
  a.crawl = r.text("crawl");
  a.url = r.text("url");
  // Left as nullopt when absent, which tells the command to fall back to the page's main keyword
  // as the help text promises.
  a.keyword = r.opt_text("keyword");
  return r.finish(std::move(a));
}

}  // namespace brinvalk::cli
