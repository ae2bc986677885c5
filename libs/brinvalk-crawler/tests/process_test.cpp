/*
 * Feeds canned fetch results through process::process_page and its neighbours (header directives,
 * resource kinds, scope decisions) and checks the record, link rows and queue entries that come
 * out. A Fixture ties a config to a crawl context with the real URL seam, a parser stub that
 * answers with preset data and an analysis stub that remembers what it was shown. The usual path
 * is to fill parser->data, call run with a FetchResult, then read the returned page and the stub's
 * seen_ fields. The context is built from its own copy of the config, so a changed setting takes
 * effect after rebuild, while both stubs keep their state across it.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "brinvalk/crawler/context.hpp"
#include "brinvalk/crawler/process.hpp"

using namespace brinvalk;
using namespace brinvalk::crawler;
using core::LinkKind;
using core::ResourceType;
using engine::ScopeDecision;

namespace {

// Hands back the page data a test set, and remembers what it was given.
class CannedParser final : public ParseSeam {
 public:
  // Hands out a copy, so the preset data survives repeated runs. Only html_len is taken from the
  // fetch; nothing is read from the body, so links must be preset in the resolved form the test
  // expects to see.
  core::PageData parse_page(const core::FetchResult& fetch, const core::CrawlConfig&) const override {
    ++calls;
    core::PageData d = data;
    d.html_len = fetch.body.size();
    return d;
  }
  // Stays set between runs and across Fixture::rebuild until a test clears or replaces it.
  core::PageData data;
  // Mutable because parse_page is const. A count still at 0 after a run shows that the page was
  // never parsed, which empty data alone would not prove.
  mutable int calls = 0;
};

// Records the body and the page's own links the page rules saw.
class BodyWitness final : public AnalysisSeam {
 public:
  // Overwrites its fields on every call, so they describe the last page analysed. A page without
  // data leaves seen_links empty and seen_cut at 0. The single returned issue lets a test see that
  // findings travel into the processed page.
  std::vector<core::Issue> analyse_page(const core::PageRecord& page, const core::CrawlConfig&) override {
    seen_body = page.fetch.body;
    seen_perf = page.perf;
    seen_violations = page.axe_violations.size();
    seen_links.clear();
    seen_cut = page.data ? page.data->links_cut.count : 0;
    if (page.data)
      for (const auto& l : page.data->links) seen_links.push_back(l.to);
    return {core::Issue{"test.finding", page.url, std::nullopt}};
  }
  core::Status crawl_finished(StoreSeam&, const core::CrawlConfig&, PhaseSink&) override { return {}; }
  std::string seen_body;
  std::optional<core::PerfMetrics> seen_perf;
  std::size_t seen_violations = 0;
  std::vector<std::string> seen_links;
  std::uint64_t seen_cut = 0;
};

// The link's kind stays at the default of core::Link; tests that need a MetaRefresh link set it
// afterwards.
core::Link hyperlink(std::string from, std::string to, bool nofollow = false) {
  core::Link l;
  l.from = std::move(from);
  l.to = std::move(to);
  l.nofollow = nofollow;
  return l;
}

// A plain successful fetch: final_url equals url and the redirect chain stays empty, so nothing in
// it reads as a redirect. size_bytes is not derived from the body; a test that checks sizes sets
// it itself.
core::FetchResult html_page(std::string url, std::string body = "<html></html>") {
  core::FetchResult f;
  f.url = url;
  f.final_url = url;
  f.status = 200;
  f.content_type = "text/html; charset=utf-8";
  f.body = std::move(body);
  return f;
}

// Holds one config with the context built from it, and the stubs behind that context for a test to
// adjust and inspect.
struct Fixture {
  // The default member initialisers have run before this body, so the seams that rebuild hands to
  // the context already exist.
  explicit Fixture(core::CrawlConfig c = base_config()) { rebuild(std::move(c)); }

  // The start URL is a folder, which makes /docs/ the start folder: /docs/a lies inside it,
  // /blog/x on the same host lies outside.
  static core::CrawlConfig base_config() {
    core::CrawlConfig c = core::default_crawl_config();
    c.start_urls = {"https://site.test/docs/"};
    return c;
  }
  // Swaps in a new config and context but keeps the parser and analysis stubs. Whatever was added
  // to the old context, such as sitemap URLs, is gone afterwards. The start URLs go in exactly as
  // typed, without being normalised.
  void rebuild(core::CrawlConfig c) {
    config = std::make_shared<core::CrawlConfig>(std::move(c));
    engine::UrlSet starts;
    for (const auto& u : config->start_urls) starts.insert(u);
    ctx = engine::build_crawl_context(config, url_seam, parser, analysis, std::move(starts));
  }
  // The scope is passed in rather than computed from the URL, so a test can process any address as
  // Crawl or CheckOnly. blocked means robots.txt refused the fetch; report means the page was
  // fetched although robots.txt disallows it.
  process::ProcessedPage run(const std::string& url, core::FetchResult fetch, std::uint32_t depth = 0,
                             ScopeDecision scope = ScopeDecision::Crawl, bool blocked = false, bool report = false) {
    return process::process_page(*ctx, url, depth, scope, std::move(fetch), blocked, report);
  }

  std::shared_ptr<core::CrawlConfig> config;
  std::shared_ptr<CoreUrlSeam> url_seam = std::make_shared<CoreUrlSeam>();
  std::shared_ptr<CannedParser> parser = std::make_shared<CannedParser>();
  std::shared_ptr<BodyWitness> analysis = std::make_shared<BodyWitness>();
  std::shared_ptr<engine::CrawlContext> ctx;
};

// Drops the depths and keeps the queue order, so an expected list also pins the order in which
// URLs are queued.
std::vector<std::string> targets(const std::vector<FrontierEntry>& next) {
  std::vector<std::string> out;
  for (const auto& e : next) out.push_back(e.url);
  return out;
}

}  // namespace

// Header names match whatever their case, and X-Robots-Tags or X-Robots do not count. Values are
// split at commas, trimmed and lower-cased, empty pieces vanish, and repeats and agent prefixes
// stay. Lower-casing touches ASCII letters only, so the bytes C4 B0 pass through unchanged, while
// the UTF-8 no-break space C2 A0 is trimmed like a blank.
TEST(XRobotsTagDirectives, Headers) {
  using H = core::HeaderList;
  struct Case {
    H headers;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{{"Content-Type", "text/html"}}, {}},
      {{{"X-Robots-Tag", "NoIndex, NoFollow"}}, {"noindex", "nofollow"}},
      {{{"X-Robots-Tag", " , ,, "}, {"x-robots-tag", ""}}, {}},
      {{{"X-Robots-Tag", "noindex"}, {"x-robots-tag", "SomeBot: NoFollow , none"}},
       {"noindex", "somebot: nofollow", "none"}},
      {{{"X-Robots-Tag", "noindex,noindex"}}, {"noindex", "noindex"}},
      {{{"X-Robots-Tags", "noindex"}, {"X-Robots", "noindex"}}, {}},
      {{{"X-Robots-Tag", "NO\xC4\xB0NDEX"}}, {"no\xC4\xB0ndex"}},
      {{{"X-Robots-Tag", "noindex\xC2\xA0,\xC2\xA0nofollow"}}, {"noindex", "nofollow"}},
  };
  for (const auto& c : cases) EXPECT_EQ(process::x_robots_tag_directives(c.headers), c.want);
}

// A MIME type that is present decides alone, even when empty: "" with a.html gives Other, not
// Html. Only a missing type falls back to the path's extension, read without regard to case and
// without query or fragment. The dot must be in the last segment, so /dir.v2/file is Unknown.
TEST(ResourceKinds, MimeAndPath) {
  using process::resource_kind_from_mime;
  const std::vector<std::tuple<std::optional<std::string>, std::string, ResourceType>> cases = {
      {"Application/JavaScript; charset=utf-8", "https://s.test/a", ResourceType::Js},
      {"text/plain", "https://s.test/a.html", ResourceType::Other},
      {"", "https://s.test/a.html", ResourceType::Other},
      {" TEXT/HTML ", "https://s.test/a.png", ResourceType::Html},
      {"application/xhtml+xml", "", ResourceType::Html},
      {"application/ogg", "", ResourceType::Media},
      {"video/mp4", "", ResourceType::Media},
      {"image/svg+xml", "", ResourceType::Image},
      {"application/x-font-woff", "", ResourceType::Font},
      {"text/jscript", "", ResourceType::Js},
      {std::nullopt, "https://s.test/img/logo.PNG?v=2", ResourceType::Image},
      {std::nullopt, "https://s.test/dir.v2/file", ResourceType::Unknown},
      {std::nullopt, "https://s.test/a.", ResourceType::Unknown},
      {std::nullopt, "https://s.test/f.woff2#x", ResourceType::Font},
      {std::nullopt, "https://s.test/index.php", ResourceType::Html},
  };
  for (const auto& [mime, url, want] : cases) EXPECT_EQ(resource_kind_from_mime(mime, url), want) << url;
}

TEST(ScopeDecisions, Table) {
  core::CrawlConfig c = Fixture::base_config();
  c.exclude = {".*/private/.*"};  // patterns match whole URLs
  c.include = {".*/docs/.*"};
  c.max_url_length = 60;
  // Each Fixture takes its own copy of the config, so the variants below can start from c without
  // affecting one another.
  Fixture site(c);
  core::CrawlConfig checking = c;
  // Turns a same-host page outside the start folder from Skip into CheckOnly, but the include
  // pattern must still match: /blog/docs/x passes and /blog/x does not.
  checking.check_outside_start_folder = true;
  Fixture check(checking);
  core::CrawlConfig outside = c;
  outside.crawl_outside_start_folder = true;
  // With the include pattern left in, /blog/x would be skipped for not containing /docs/ and the
  // switch would show no effect.
  outside.include.clear();
  Fixture anywhere(outside);
  core::CrawlConfig listed = c;
  // List mode takes the URL as given: the listed case is on another host and matches the exclude
  // pattern, yet it is crawled.
  listed.mode = core::CrawlMode::List;
  Fixture list(listed);

  // 19 characters of scheme and host plus 60 make 79, past the limit of 60. A short address on the
  // same host is CheckOnly, so the Skip comes from the length.
  const std::string long_url = "https://other.test/" + std::string(60, 'x');
  // The rows point at the fixtures above, which live on the stack until the test ends.
  const std::vector<std::tuple<Fixture*, std::string, ScopeDecision>> cases = {
      {&site, "https://site.test/docs/a", ScopeDecision::Crawl},
      {&site, "https://site.test/docs/", ScopeDecision::Crawl},
      {&site, "https://site.test/docs/private/x", ScopeDecision::Skip},
      {&site, "https://other.test/page", ScopeDecision::CheckOnly},
      {&site, "https://other.test/private/x", ScopeDecision::Skip},
      {&site, long_url, ScopeDecision::Skip},
      {&site, "mailto:a@site.test", ScopeDecision::Skip},
      {&site, "https://site.test/blog/docs/x", ScopeDecision::Skip},
      {&check, "https://site.test/blog/docs/x", ScopeDecision::CheckOnly},
      {&check, "https://site.test/blog/x", ScopeDecision::Skip},  // fails include
      {&anywhere, "https://site.test/blog/x", ScopeDecision::Crawl},
      {&list, "https://other.test/private/x", ScopeDecision::Crawl},
  };
  for (const auto& [fx, url, want] : cases) EXPECT_EQ(engine::scope_decision(*fx->ctx, url), want) << url;

  // Start URLs are crawled whatever the patterns say, by exact text.
  core::CrawlConfig excluded = Fixture::base_config();
  // This pattern matches the start URL itself, yet the start URL is still crawled. /Docs/ differs
  // in the case of one letter, so it is no start URL and gets no such exemption.
  excluded.exclude = {".*docs.*"};
  Fixture start(excluded);
  EXPECT_EQ(engine::scope_decision(*start.ctx, "https://site.test/docs/"), ScopeDecision::Crawl);
  EXPECT_EQ(engine::scope_decision(*start.ctx, "https://site.test/Docs/"), ScopeDecision::Skip);
}

TEST(ScopeDecisions, StartFolderOfThePreparedStartUrl) {
  // The links are normalised and rewritten; a start URL typed otherwise
  // keeps its folder through its prepared form.
  struct Case {
    const char* typed;
    bool lowercase;
  };
  // %64 is an escaped d, which normalising undoes; DOCS becomes docs only through the lowercase
  // rewrite. Both end as /docs/, the folder in which normalised links are found.
  for (const auto& c : {Case{"https://site.test/%64ocs/", false}, Case{"https://site.test/DOCS/", true}}) {
    core::CrawlConfig config = Fixture::base_config();
    config.start_urls = {c.typed};
    config.url_rewrite.lowercase = c.lowercase;
    CoreUrlSeam seam;
    auto prepared = seam.resolve_and_normalize_link(std::nullopt, c.typed, config);
    // Two layers to check: the Result may hold an error, and the optional inside it may be empty.
    // Hence also the double dereference below.
    ASSERT_TRUE(prepared && *prepared);
    EXPECT_EQ(**prepared, "https://site.test/docs/");
    Fixture fx(config);
    // Built by hand because the Fixture would pass the typed form as the start set. The config
    // still holds the typed text, and the prepared URL comes in only here.
    fx.ctx = engine::build_crawl_context(fx.config, fx.url_seam, fx.parser, fx.analysis, engine::UrlSet{**prepared});
    EXPECT_EQ(engine::scope_decision(*fx.ctx, "https://site.test/docs/a"), ScopeDecision::Crawl) << c.typed;
    EXPECT_EQ(engine::scope_decision(*fx.ctx, "https://site.test/blog/a"), ScopeDecision::Skip) << c.typed;
  }
}

// A followed redirect is stored as the answer of the requested URL, not of the page it ended at.
// Status, headers, time and size come from the first hop, and that hop's target becomes both the
// link and the next queue entry.
TEST(ProcessPage, RedirectStoredAsFirstHop) {
  Fixture fx;
  core::FetchResult f = html_page("https://site.test/docs/old.html", "<html>final</html>");
  f.final_url = "https://site.test/docs/final";
  f.size_bytes = 18;
  // One entry per hop: the URL asked, its status and the Location it sent. The first entry is the
  // requested page, and its relative Location resolves to /docs/mid.
  f.redirect_chain = {{"https://site.test/docs/old.html", 301, "/docs/mid"},
                      {"https://site.test/docs/mid", 302, "/docs/final"}};
  f.response_ms = 2600;
  // The first response's own figures: 12 replaces the 2600 ms of the whole chain, and 162 replaces
  // the 18 bytes of the final body.
  f.first_response = core::FirstResponse{0, 12, 162};
  auto out = fx.run("https://site.test/docs/old.html", f, 2);
  const auto& r = out.page.record;
  // The redirect answered in 12 ms; the rest was its targets' (a slow target
  // made the redirect a slow response too).
  EXPECT_EQ(r.fetch.response_ms, 12u);
  EXPECT_EQ(r.fetch.status, 301);
  EXPECT_EQ(r.fetch.status_text, "Moved Permanently");
  EXPECT_EQ(r.fetch.headers, (core::HeaderList{{"location", "https://site.test/docs/mid"}}));
  EXPECT_EQ(r.fetch.content_type, std::nullopt);
  // The body was the final target's, which is crawled as its own page; the
  // size is that of the redirect's own body.
  EXPECT_EQ(r.fetch.body, "");
  EXPECT_EQ(r.fetch.size_bytes, 162u);
  EXPECT_EQ(fx.analysis->seen_body, "");
  EXPECT_EQ(r.resource_type, ResourceType::Html);  // from the extension
  EXPECT_EQ(r.indexability_reason, "Redirects");
  EXPECT_FALSE(r.data);
  // The fetch carried a 200 HTML body, but it belongs to the final URL. Parsing it here would
  // credit that page's content to the redirect.
  EXPECT_EQ(fx.parser->calls, 0);
  ASSERT_EQ(out.page.links.size(), 1u);
  EXPECT_EQ(out.page.links[0].kind, LinkKind::Redirect);
  EXPECT_EQ(out.page.links[0].to, "https://site.test/docs/mid");
  // The page ran at depth 2, so its target is queued at 3. Only the next hop is queued;
  // /docs/final follows when /docs/mid is processed in turn.
  EXPECT_EQ(out.next_urls, (std::vector<FrontierEntry>{{"https://site.test/docs/mid", 3}}));

  // The fetch requests a Location as the server wrote it; the chain is kept
  // in the form its pages are stored under.
  core::FetchResult lower = html_page("https://site.test/docs/a", "<html>final</html>");
  lower.final_url = "https://site.test/docs/%7Eb/caf%c3%a9";
  lower.redirect_chain = {{"https://site.test/docs/a", 301, "/docs/caf%c3%a9"},
                          {"https://site.test/docs/caf%c3%a9", 301, "/docs/%7Eb/caf%c3%a9"}};
  auto norm = fx.run("https://site.test/docs/a", lower);
  const auto& nf = norm.page.record.fetch;
  // Normalising decodes %7E to ~ and writes the hex digits of %c3%a9 in capitals. Without it the
  // chain would name URLs that match no stored page.
  EXPECT_EQ(nf.final_url, "https://site.test/docs/~b/caf%C3%A9");
  ASSERT_EQ(nf.redirect_chain.size(), 2u);
  EXPECT_EQ(nf.redirect_chain[0].url, "https://site.test/docs/a");
  EXPECT_EQ(nf.redirect_chain[1].url, "https://site.test/docs/caf%C3%A9");
  EXPECT_EQ(nf.redirect_chain[1].location, "/docs/%7Eb/caf%c3%a9");  // as received
  EXPECT_EQ(nf.headers, (core::HeaderList{{"location", "https://site.test/docs/caf%C3%A9"}}));

  // A Location that is not http(s): no target, the status stays.
  core::FetchResult mail;
  // There is no redirect chain here, so the 302 status alone makes the page a redirect. The mailto
  // target yields no link, but the page still counts as non-indexable.
  mail.status = 302;
  mail.headers = {{"location", "mailto:x@site.test"}};
  auto kept = fx.run("https://site.test/docs/m", mail);
  EXPECT_EQ(kept.page.record.fetch.status, 302);
  EXPECT_TRUE(kept.page.links.empty());
  EXPECT_EQ(kept.page.record.indexability, core::Indexability::NonIndexable);
  EXPECT_EQ(kept.page.record.indexability_reason, "Redirects");
}

TEST(ProcessPage, RedirectKeepsItsOwnBody) {
  // The fetch stopped at the first hop (a loop, the redirect limit) or failed
  // on the next one: what it kept is the redirect response itself.
  struct Case {
    const char* name;
    std::uint16_t status;
    const char* final_url;
  };
  // In the loop the fetch ends at its own URL with 301; in the failed hop it ends at /docs/b with
  // status 0. Both must be stored as 301, which the chain's first entry supplies. The body is kept
  // here, unlike when a final page answered with 200.
  for (const Case& c : {Case{"loop", 301, "https://site.test/docs/a"}, Case{"next hop failed", 0, "https://site.test/docs/b"}}) {
    core::CrawlConfig config = Fixture::base_config();
    // Without this the body is dropped from the stored record and the comparison below could not
    // tell whose body was kept.
    config.store_html = true;
    Fixture fx(config);
    core::FetchResult f;
    f.url = "https://site.test/docs/a";
    f.final_url = c.final_url;
    f.status = c.status;
    f.body = "moved";
    f.size_bytes = 5;
    f.redirect_chain = {{"https://site.test/docs/a", 301, "/docs/b"}};
    auto out = fx.run("https://site.test/docs/a", f);
    EXPECT_EQ(out.page.record.fetch.status, 301) << c.name;
    EXPECT_EQ(out.page.record.fetch.body, "moved") << c.name;
    EXPECT_EQ(out.page.record.fetch.size_bytes, 5u) << c.name;
  }
}

// Two robots cases for the same URL. Refused: nothing was fetched, so the record carries a
// BlockedByRobots error and no links. Reported: the page is processed as usual and merely flagged,
// so it stays indexable and its links are queued.
TEST(ProcessPage, RobotsRefusalAndReport) {
  Fixture fx;
  fx.parser->data.links = {hyperlink("https://site.test/docs/p", "https://site.test/docs/q")};
  core::FetchResult empty;
  auto blocked = fx.run("https://site.test/docs/p", empty, 0, ScopeDecision::Crawl, true);
  const auto& r = blocked.page.record;
  EXPECT_EQ(r.fetch.status, 0);
  // The fetch came in empty; its URL is filled in from the address given to run.
  EXPECT_EQ(r.fetch.url, "https://site.test/docs/p");
  ASSERT_TRUE(r.fetch.error);
  EXPECT_EQ(r.fetch.error->first, core::FetchErrorKind::BlockedByRobots);
  EXPECT_EQ(r.fetch.error->second, "Blocked by robots.txt");
  EXPECT_EQ(r.indexability_reason, "Disallowed in robots.txt");
  EXPECT_TRUE(r.blocked_by_robots);
  EXPECT_TRUE(blocked.page.links.empty());
  EXPECT_TRUE(blocked.next_urls.empty());

  auto reported = fx.run("https://site.test/docs/p", html_page("https://site.test/docs/p"), 0, ScopeDecision::Crawl,
                         false, true);
  EXPECT_TRUE(reported.page.record.blocked_by_robots);
  EXPECT_EQ(reported.page.record.indexability, core::Indexability::Indexable);
  EXPECT_EQ(targets(reported.next_urls), (std::vector<std::string>{"https://site.test/docs/q"}));
}

TEST(ProcessPage, ScriptLocationAndMetaRefresh) {
  Fixture fx;
  const std::string url = "https://site.test/docs/js";
  const std::string body = R"(<script>window.location.href = "/docs/next"</script>)";
  // The body is searched for a script redirect only when the page has little text: 10 words allow
  // it, 31 do not. On a fuller page, script that mentions a location is not taken as a redirect.
  fx.parser->data.word_count = 10;
  auto near_empty = fx.run(url, html_page(url, body));
  ASSERT_EQ(near_empty.page.links.size(), 1u);
  EXPECT_EQ(near_empty.page.links[0].kind, LinkKind::Redirect);
  EXPECT_EQ(near_empty.page.links[0].to, "https://site.test/docs/next");

  fx.parser->data.word_count = 31;
  EXPECT_TRUE(fx.run(url, html_page(url, body)).page.links.empty());

  // Where the rendered page went is its redirect, whatever its length, and
  // the text is not scanned then; it is queued as the page's links are.
  core::FetchResult rendered = html_page(url, body);
  // The fragment is dropped when the target is resolved, so #top appears neither in the link nor
  // in the queue.
  rendered.js_redirect = "https://site.test/docs/elsewhere#top";
  auto went = fx.run(url, rendered);
  ASSERT_EQ(went.page.links.size(), 1u);
  EXPECT_EQ(went.page.links[0].kind, LinkKind::Redirect);
  EXPECT_EQ(went.page.links[0].to, "https://site.test/docs/elsewhere");
  EXPECT_EQ(targets(went.next_urls), (std::vector<std::string>{"https://site.test/docs/elsewhere"}));

  // A refresh the parser already made a link of is not added twice, and no
  // script scan follows.
  fx.parser->data.word_count = 0;
  // Raw tag content, with a delay and a quoted relative URL. It resolves to the same target as the
  // preset link, so one link must remain. The word count of 0 would allow the script scan, so
  // /docs/next is absent because of the refresh.
  fx.parser->data.meta_refresh = "0; URL='/docs/target'";
  core::Link refresh = hyperlink(url, "https://site.test/docs/target");
  refresh.kind = LinkKind::MetaRefresh;
  fx.parser->data.links = {refresh};
  auto refreshed = fx.run(url, html_page(url, body));
  ASSERT_EQ(refreshed.page.links.size(), 1u);
  EXPECT_EQ(refreshed.page.links[0].kind, LinkKind::MetaRefresh);
  // With the parser's link gone, the refresh text is the one source left, and processing must
  // build the MetaRefresh link from it.
  fx.parser->data.links.clear();
  auto added = fx.run(url, html_page(url, body));
  ASSERT_EQ(added.page.links.size(), 1u);
  EXPECT_EQ(added.page.links[0].kind, LinkKind::MetaRefresh);
  EXPECT_EQ(added.page.links[0].to, "https://site.test/docs/target");
}

// The parser keeps a refresh's resolved target, not the tag's content: a
// url= inside that target's query names no second target, and the page's
// script is not scanned for a location either.
TEST(ProcessPage, MetaRefreshTargetAsTheParserKeepsIt) {
  Fixture fx;
  const std::string url = "https://site.test/docs/r";
  const std::string login = "https://site.test/docs/login?redirect_url=/docs/secret";
  fx.parser->data.word_count = 0;
  // The value is already a bare URL. Searching it for url= would match inside redirect_url= and
  // add /docs/secret as a second target.
  fx.parser->data.meta_refresh = login;
  core::Link refresh = hyperlink(url, login);
  refresh.kind = LinkKind::MetaRefresh;
  fx.parser->data.links = {refresh};
  auto out = fx.run(url, html_page(url, R"(<script>location.replace("/docs/js")</script>)"));
  ASSERT_EQ(out.page.links.size(), 1u);
  EXPECT_EQ(out.page.links[0].kind, LinkKind::MetaRefresh);
  EXPECT_EQ(out.page.links[0].to, login);
  EXPECT_EQ(targets(out.next_urls), (std::vector<std::string>{login}));
}

// The CSS text is scanned directly and the page parser is not called. Relative references resolve
// against the style sheet's own URL, so img/a.png lands under /docs/css/.
TEST(ProcessPage, StylesheetReferences) {
  Fixture fx;
  const std::string url = "https://site.test/docs/css/site.css";
  // References inside comments, bare fragments and data: URLs give no link. Repeats are dropped by
  // kind and target together: img/a.png occurs twice in url() and yields one Image link, while its
  // @import yields a separate Css link. The font is filed as Css too.
  core::FetchResult f = html_page(url,
                                  "/*! theme ?icons=url(%22images%2Fi.png%22) */"
                                  "a{background:url( \"img/a.png\" )} b{mask:url(#svg)} /* @import 'old.css'; */"
                                  " c{background:url(data:image/png;base64,AAAA)} @font-face{src:url(fonts/x.woff2)}"
                                  " d{background:url('img/a.png')} @import \"base.css\"; @import 'img/a.png';");
  f.content_type = "text/css";
  auto out = fx.run(url, f);
  std::vector<std::pair<LinkKind, std::string>> got;
  for (const auto& l : out.page.links) got.emplace_back(l.kind, l.to);
  EXPECT_EQ(got, (std::vector<std::pair<LinkKind, std::string>>{
                     {LinkKind::Image, "https://site.test/docs/css/img/a.png"},
                     {LinkKind::Css, "https://site.test/docs/css/fonts/x.woff2"},
                     {LinkKind::Css, "https://site.test/docs/css/base.css"},
                     {LinkKind::Css, "https://site.test/docs/css/img/a.png"}}));
  EXPECT_EQ(fx.parser->calls, 0);
}

// A large style sheet: each target once, in the order first met.
TEST(ProcessPage, StylesheetOfManyReferences) {
  Fixture fx;
  core::CrawlConfig config = Fixture::base_config();
  // 0 lifts the limit, so the 20000 targets expected below are not cut.
  config.max_links_per_page = 0;
  fx.rebuild(config);
  const std::string url = "https://site.test/site.css";
  std::string css;
  // The second round repeats every target of the first: 40000 references must come down to 20000,
  // still in first-round order.
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 20000; ++i) css += "a{background:url(/i" + std::to_string(i) + ".png)}";
  core::FetchResult f = html_page(url, css);
  f.content_type = "text/css";
  auto out = fx.run(url, f);
  ASSERT_EQ(out.page.links.size(), 20000u);
  EXPECT_EQ(out.page.links.front().to, "https://site.test/i0.png");
  EXPECT_EQ(out.page.links.back().to, "https://site.test/i19999.png");
}

// A style sheet of more references than the link limit: the first ones are
// kept, and those past the limit are not even resolved (at a long address
// each resolves to the whole of it).
TEST(ProcessPage, StylesheetPastTheLinkLimitIsNotResolved) {
  // Forwards to the real seam and counts the calls that resolve a link, so the test can measure
  // work that the resulting links do not show.
  struct CountingUrlSeam final : UrlSeam {
    CoreUrlSeam core;
    // Mutable because the overridden method is const.
    mutable std::size_t resolved = 0;
    core::Result<std::optional<std::string>> resolve_and_normalize_link(
        std::optional<std::string_view> base, std::string_view link, const core::CrawlConfig& config) const override {
      ++resolved;
      return core.resolve_and_normalize_link(base, link, config);
    }
    bool is_internal_url(std::string_view url, const core::CrawlConfig& config) const override {
      return core.is_internal_url(url, config);
    }
    bool should_crawl_url(std::string_view url, const core::CrawlConfig& config) const override {
      return core.should_crawl_url(url, config);
    }
  };
  Fixture fx;
  core::CrawlConfig config = Fixture::base_config();
  config.max_links_per_page = 100;
  auto seam = std::make_shared<CountingUrlSeam>();
  // Built outside the Fixture, whose url_seam member holds a CoreUrlSeam and cannot take this
  // type. The Fixture still lends its parser and analysis stubs.
  auto ctx = engine::build_crawl_context(std::make_shared<core::CrawlConfig>(config), seam, fx.parser, fx.analysis,
                                         engine::UrlSet{"https://site.test/docs/"});
  // Every resolved reference repeats this path of over 1500 characters, so resolving all 50000
  // would build more than 75 MB of text to keep 100 links.
  const std::string url = "https://site.test/docs/" + std::string(1500, 'd') + "/site.css";
  std::string css;
  for (int i = 0; i < 50000; ++i) css += "a{background:url(i" + std::to_string(i) + ".png)}";
  core::FetchResult f = html_page(url, css);
  f.content_type = "text/css";
  const auto out = process::process_page(*ctx, url, 0, ScopeDecision::Crawl, std::move(f), false, false);
  ASSERT_EQ(out.page.links.size(), 100u);
  EXPECT_EQ(out.page.links.back().to, "https://site.test/docs/" + std::string(1500, 'd') + "/i99.png");
  // A loose bound: it leaves room for processing to resolve a kept link more than once, yet fails
  // clearly if the 50000 references are resolved before the cut.
  EXPECT_LT(seam->resolved, 1000u);
}

// Follows one list of parsed links through three stages that treat it differently: the page rules
// see it whole, the stored rows are capped, and the queue is further filtered by nofollow and
// depth.
TEST(ProcessPage, LinkCapNofollowAndDepth) {
  Fixture fx;
  const std::string url = "https://site.test/docs/";
  for (int i = 0; i < 5; ++i) fx.parser->data.links.push_back(hyperlink(url, url + "p" + std::to_string(i)));

  core::CrawlConfig capped = Fixture::base_config();
  capped.max_links_per_page = 2;
  fx.rebuild(capped);
  auto cut = fx.run(url, html_page(url));
  EXPECT_EQ(cut.page.links.size(), 2u);
  EXPECT_EQ(cut.next_urls.size(), 2u);
  std::vector<std::string> all;
  for (const auto& l : fx.parser->data.links) all.push_back(l.to);
  EXPECT_EQ(fx.analysis->seen_links, all);  // the page rules see every parsed link

  // Repeats go first: every distinct target stays while they fit, also those
  // after the first two links.
  fx.parser->data.links.clear();
  // Five links against a limit of 3: dropping the two repeats of a leaves a, b and c, which fit.
  // Cutting at the third link instead would have kept a, a, b and lost c.
  for (const char* to : {"a", "a", "b", "a", "c"}) fx.parser->data.links.push_back(hyperlink(url, url + to));
  capped.max_links_per_page = 3;
  fx.rebuild(capped);
  auto repeats = fx.run(url, html_page(url));
  std::vector<std::string> kept;
  for (const auto& l : repeats.page.links) kept.push_back(l.to);
  EXPECT_EQ(kept, (std::vector<std::string>{url + "a", url + "b", url + "c"}));
  // Five parsed links less three kept makes 2, counted although the links left out were only
  // repeats.
  EXPECT_EQ(fx.analysis->seen_cut, 2u);  // the page rules learn that links were left out
  fx.parser->data.links.clear();
  // Puts the first five links back so that the list in all is again what the page holds.
  for (int i = 0; i < 5; ++i) fx.parser->data.links.push_back(hyperlink(url, url + "p" + std::to_string(i)));

  // 0 means no limit; the rules and the stored links both have them all.
  capped.max_links_per_page = 0;
  fx.rebuild(capped);
  auto whole = fx.run(url, html_page(url));
  std::vector<std::string> stored;
  for (const auto& l : whole.page.links) stored.push_back(l.to);
  EXPECT_EQ(stored, all);
  EXPECT_EQ(fx.analysis->seen_links, all);

  // The first link to a target decides: nofollow, then plain, is not queued.
  fx.rebuild(Fixture::base_config());
  // The links p0 to p4 are replaced by a nofollow a, a plain a, b and one on another host. The
  // rest of this test runs on these four.
  fx.parser->data.links = {hyperlink(url, url + "a", true), hyperlink(url, url + "a"), hyperlink(url, url + "b"),
                           hyperlink(url, "https://other.test/x")};
  EXPECT_EQ(targets(fx.run(url, html_page(url), 1).next_urls),
            (std::vector<std::string>{url + "b", "https://other.test/x"}));

  // A nofollow page follows only what the switches allow.
  core::CrawlConfig follow = Fixture::base_config();
  // The switch covers internal links only. With the page itself nofollow, a and b are followed
  // while the link to the other host is not.
  follow.follow_internal_nofollow = true;
  fx.rebuild(follow);
  core::FetchResult nofollow_page = html_page(url);
  // A directive addressed to googlebot counts for this crawl as one without a prefix does.
  nofollow_page.headers = {{"X-Robots-Tag", "googlebot: nofollow"}};
  EXPECT_EQ(targets(fx.run(url, nofollow_page).next_urls), (std::vector<std::string>{url + "a", url + "b"}));
  // Another crawler's directive does not make the page nofollow.
  nofollow_page.headers = {{"X-Robots-Tag", "otherbot: noindex, nofollow"}};
  EXPECT_EQ(targets(fx.run(url, nofollow_page).next_urls),
            (std::vector<std::string>{url + "a", url + "b", "https://other.test/x"}));

  // At the depth limit links are stored but not queued.
  core::CrawlConfig deep = Fixture::base_config();
  // A page at depth 3 would queue its links at 4, past the limit, so none are queued. At depth 2
  // they get 3, which is still allowed. All four links are stored, the repeated a included, since
  // repeats are dropped only to fit the link limit.
  deep.max_depth = 3;
  fx.rebuild(deep);
  auto at_limit = fx.run(url, html_page(url), 3);
  EXPECT_EQ(at_limit.page.links.size(), 4u);
  EXPECT_TRUE(at_limit.next_urls.empty());
  EXPECT_EQ(fx.run(url, html_page(url), 2).next_urls.front().depth, 3u);
}

TEST(ProcessPage, CheckOnlyAndIndexability) {
  Fixture fx;
  fx.parser->data.links = {hyperlink("https://other.test/x", "https://other.test/y")};
  // A check-only page is fetched for its answer alone: no parsed data, no links and nothing
  // queued, although the stub has a link ready. Its indexability is still judged.
  auto external = fx.run("https://other.test/x", html_page("https://other.test/x"), 1, ScopeDecision::CheckOnly);
  EXPECT_FALSE(external.page.record.is_internal);
  EXPECT_FALSE(external.page.record.data);
  EXPECT_TRUE(external.page.links.empty());
  EXPECT_TRUE(external.next_urls.empty());
  EXPECT_EQ(external.page.record.indexability, core::Indexability::Indexable);

  const std::string url = "https://site.test/docs/i";
  struct Case {
    std::uint16_t status;
    core::HeaderList headers;
    std::vector<std::string> canonicals;
    // An empty reason means the page must be Indexable.
    std::optional<std::string> reason;
  };
  // A directive counts when it has no agent prefix or when the prefix is googlebot or robots. In
  // "bingbot: nofollow, noindex" both belong to bingbot; sent as two headers, the second starts
  // without an agent and applies. A canonical is resolved and stripped of its fragment before the
  // comparison, so /docs/i#top is the page itself.
  const std::vector<Case> cases = {
      {200, {}, {}, std::nullopt},
      {200, {{"X-Robots-Tag", "googlebot: noindex"}}, {}, "noindex"},
      {200, {{"x-robots-tag", "noarchive, NONE"}}, {}, "noindex"},
      // The scope of an agent prefix lasts to the next prefix of the value.
      {200, {{"X-Robots-Tag", "bingbot: noindex"}}, {}, std::nullopt},
      {200, {{"X-Robots-Tag", "bingbot: nofollow, noindex"}}, {}, std::nullopt},
      {200, {{"X-Robots-Tag", "bingbot: nofollow"}, {"X-Robots-Tag", "noindex"}}, {}, "noindex"},
      {200, {{"X-Robots-Tag", "otherbot: nofollow,robots: noindex"}}, {}, "noindex"},
      {200, {}, {"/docs/other"}, "Canonical points elsewhere"},
      {200, {}, {"/docs/i#top"}, std::nullopt},
      // Nothing a crawler can fetch: search engines ignore it, the page stays indexable.
      {200, {}, {"javascript:void(0)"}, std::nullopt},
      {200, {}, {"file:///build/html/i.html"}, std::nullopt},
      {200, {}, {"http://exa mple.test/"}, std::nullopt},
      {200, {}, {"#top"}, std::nullopt},
      {404, {}, {}, "4xx error"},
      {503, {}, {}, "5xx error"},
      {0, {}, {}, "Unreachable"},
      // Answers outside 200 to 599 are no success either.
      {600, {}, {}, "5xx error"},
      {999, {}, {}, "5xx error"},
      {102, {}, {}, "Unreachable"},
      {199, {}, {}, "Unreachable"},
  };
  // Search engines ignore a canonical placed in the body: the next one decides.
  fx.parser->data = {};
  fx.parser->data.canonicals = {"/docs/other", url};
  // Holds positions in canonicals, not URLs: 0 marks the first entry, /docs/other, as placed in
  // the body, so the page's own URL decides.
  fx.parser->data.canonicals_outside_head = {0};
  EXPECT_EQ(fx.run(url, html_page(url)).page.record.indexability, core::Indexability::Indexable);
  fx.parser->data.canonicals = {url, "/docs/other"};
  // The same mark now removes the page's own URL, and /docs/other is left to decide.
  fx.parser->data.canonicals_outside_head = {0};
  EXPECT_EQ(fx.run(url, html_page(url)).page.record.indexability_reason, "Canonical points elsewhere");
  // The single canonical is still marked as outside the head, so none remains and the page is
  // indexable.
  fx.parser->data.canonicals = {"/docs/other"};
  EXPECT_EQ(fx.run(url, html_page(url)).page.record.indexability, core::Indexability::Indexable);

  for (const auto& c : cases) {
    // Also clears the canonicals_outside_head mark set above. Left in place, it would make the
    // /docs/other row ignore its canonical and come out indexable.
    fx.parser->data = {};
    fx.parser->data.canonicals = c.canonicals;
    core::FetchResult f = html_page(url);
    f.status = c.status;
    f.headers = c.headers;
    auto out = fx.run(url, f);
    EXPECT_EQ(out.page.record.indexability_reason, c.reason) << c.status << ' ' << testing::PrintToString(c.canonicals);
    EXPECT_EQ(out.page.record.indexability == core::Indexability::Indexable, !c.reason) << c.status;
  }
}

// TooLarge covers two situations that the body tells apart: refused by its declared length, with
// nothing read, or cut off while reading. Parsing the first would describe an empty page that the
// server never sent.
TEST(ProcessPage, ABodyRefusedUnreadIsNotParsed) {
  Fixture fx;
  const std::string url = "https://site.test/docs/big";
  // Stands for whatever a parser might return for an empty body; the stub would hand this out if
  // it were called.
  fx.parser->data.titles = {"would be made up"};
  fx.parser->data.links = {hyperlink(url, url + "/a")};
  core::FetchResult refused = html_page(url, "");
  refused.size_bytes = 60000000;
  refused.error = {{core::FetchErrorKind::TooLarge, "content-length 60000000 exceeds limit 52428800"}};
  auto out = fx.run(url, refused);
  EXPECT_FALSE(out.page.record.data);
  EXPECT_TRUE(out.page.links.empty());
  EXPECT_EQ(out.page.record.indexability, core::Indexability::Indexable);

  // A body cut at the limit was read as far as it goes.
  core::FetchResult cut = html_page(url, "<html><title>x</title>");
  cut.size_bytes = cut.body.size();
  // The same error kind as above, but 22 bytes did arrive, so the page is parsed.
  cut.error = {{core::FetchErrorKind::TooLarge, "body exceeds limit of 22 bytes"}};
  EXPECT_TRUE(fx.run(url, cut).page.record.data);
}

TEST(ProcessPage, StoredRecord) {
  Fixture fx;
  const std::string url = "https://site.test/docs/s";
  fx.parser->data.links = {hyperlink(url, url + "/a")};
  // Must come before the run, since in_sitemap is looked up in the context while the page is
  // processed.
  fx.ctx->add_sitemap_urls({url});
  auto out = fx.run(url, html_page(url, "<p>the body</p>"), 4);
  const auto& r = out.page.record;
  // The page rules run before the body is dropped: they saw the full text, while the stored record
  // below has none.
  EXPECT_EQ(fx.analysis->seen_body, "<p>the body</p>");
  EXPECT_TRUE(r.fetch.body.empty());  // store_html is off
  ASSERT_TRUE(r.data);
  EXPECT_TRUE(r.data->links.empty());  // links travel as rows
  EXPECT_EQ(out.page.links.size(), 1u);
  EXPECT_EQ(r.depth, 4u);
  EXPECT_TRUE(r.is_internal);
  EXPECT_TRUE(r.in_sitemap);
  // The one issue that BodyWitness returns for each page.
  EXPECT_EQ(out.page.issues.size(), 1u);

  // The new context has store_html on and an empty sitemap set, so the same URL now keeps its body
  // and loses its sitemap flag.
  core::CrawlConfig keep = Fixture::base_config();
  keep.store_html = true;
  fx.rebuild(keep);
  EXPECT_EQ(fx.run(url, html_page(url, "<p>kept</p>")).page.record.fetch.body, "<p>kept</p>");
  EXPECT_FALSE(fx.run(url, html_page(url)).page.record.in_sitemap);  // a new context starts empty
}

// What the browser measured is the record's own before the page rules look.
TEST(ProcessPage, RenderResultsMoveToTheRecord) {
  Fixture fx;
  const std::string url = "https://site.test/docs/r";
  auto fetch = html_page(url);
  // The metrics and violations leave the fetch for the record, so they are held once; the fetch
  // fields are checked empty below. run takes a copy, so this local stays intact for the
  // comparisons.
  fetch.perf = core::PerfMetrics{};
  fetch.perf->lcp_ms = 1200;
  fetch.axe_violations = {core::AxeViolation{"image-alt", "critical", "", "", {"wcag2a"}, 1}};
  // Blank results and error texts are data as well and must arrive in custom_js unfiltered and in
  // the same order.
  fetch.script_results = {{"num", "42"}, {"blank", ""}, {"failed", "error: boom"}};
  const auto r = fx.run(url, fetch).page.record;
  ASSERT_TRUE(fx.analysis->seen_perf);
  EXPECT_EQ(fx.analysis->seen_perf->lcp_ms, 1200u);
  EXPECT_EQ(fx.analysis->seen_violations, 1u);
  EXPECT_EQ(r.perf, fetch.perf);
  EXPECT_EQ(r.axe_violations, fetch.axe_violations);
  EXPECT_EQ(r.fetch.perf, std::nullopt);
  EXPECT_TRUE(r.fetch.axe_violations.empty());
  ASSERT_TRUE(r.data);
  EXPECT_EQ(r.data->custom_js,
            (core::json::OrderedMap<std::string>{{"num", "42"}, {"blank", ""}, {"failed", "error: boom"}}));

  // A page left unparsed keeps its script results in the fetch.
  auto image = fetch;
  // An image is not parsed, so there is no page data to hold custom_js. The metrics still move,
  // because they belong to the record itself.
  image.content_type = "image/png";
  const auto unparsed = fx.run(url + ".png", image).page.record;
  EXPECT_FALSE(unparsed.data);
  EXPECT_EQ(unparsed.fetch.script_results, fetch.script_results);
  EXPECT_EQ(unparsed.perf, fetch.perf);
}

// Google does not render a page whose served HTML says noindex: a script that
// removes the tag does not bring the page into the index.
TEST(ProcessPage, ServedNoindexHoldsAfterRendering) {
  auto config = std::make_shared<core::CrawlConfig>(Fixture::base_config());
  // Uses the real page parser, because the outcome depends on reading two HTML texts, served and
  // rendered, which the stub's single preset answer cannot represent.
  auto ctx = engine::build_crawl_context(config, std::make_shared<CoreUrlSeam>(), std::make_shared<PageParserSeam>(),
                                         std::make_shared<BodyWitness>(), {});
  const std::string url = "https://site.test/docs/js";
  const std::string noindex = "<html><head><meta name=robots content=noindex></head><body>x</body></html>";
  const std::string none = "<html><head><meta name=googlebot content=NONE></head><body>x</body></html>";
  // Contains both directive words as plain text in the title and body, so a mere text search would
  // wrongly report noindex.
  const std::string plain = "<html><head><title>none, noindex</title></head><body>noindex</body></html>";
  const std::string commented = "<html><head><!-- <meta name=robots content=noindex> --></head></html>";
  struct Case {
    std::string served;
    // Empty when the page was not rendered; the served HTML is then the page that is parsed.
    std::optional<std::string> rendered;
    std::optional<std::string> reason;
  };
  // A noindex in either the served or the rendered HTML is enough. A tag inside a comment is no
  // tag, so the commented row stays indexable.
  const std::vector<Case> cases = {
      {noindex, plain, "noindex"},
      {none, plain, "noindex"},
      {plain, noindex, "noindex"},
      {plain, plain, std::nullopt},
      {commented, plain, std::nullopt},
      {noindex, std::nullopt, "noindex"},
  };
  for (const auto& c : cases) {
    core::FetchResult f = html_page(url, c.served);
    f.rendered_html = c.rendered;
    f.rendered = c.rendered.has_value();
    const auto out = process::process_page(*ctx, url, 0, ScopeDecision::Crawl, f, false, false);
    const auto& r = out.page.record;
    EXPECT_EQ(r.indexability_reason, c.reason) << c.served << " / " << c.rendered.value_or("-");
    // The page's directives stay those of the rendered page.
    ASSERT_TRUE(r.data);
    // For served noindex and rendered plain the two answers differ on purpose: the reason says
    // noindex while the page's own directive is false, as the rendered HTML has no such tag.
    EXPECT_EQ(r.data->directives.noindex, c.rendered ? c.rendered == noindex : c.served == noindex);
  }

  // Reading the served directives adds no second copy of the page's warnings.
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(100);
  // The default logger is global to the process. It is put back right after the run so that later
  // tests do not write into this sink.
  auto previous = spdlog::default_logger();
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("capture", sink));
  auto few_links = std::make_shared<core::CrawlConfig>(Fixture::base_config());
  // Two links against a limit of 1 make the parser log a truncation warning, which is what the
  // test counts.
  few_links->max_links_per_page = 1;
  auto small = engine::build_crawl_context(few_links, std::make_shared<CoreUrlSeam>(),
                                           std::make_shared<PageParserSeam>(), std::make_shared<BodyWitness>(), {});
  const std::string links = "<a href=/a>a</a><a href=/b>b</a>";
  // The served HTML has the same two links, so reading it for its directives would log a second
  // warning if it were treated like the page itself.
  core::FetchResult f = html_page(url, "<html><head><meta name=robots content=noindex></head><body>" + links + "</body></html>");
  f.rendered_html = "<html><body>" + links + "</body></html>";
  f.rendered = true;
  const auto out = process::process_page(*small, url, 0, ScopeDecision::Crawl, f, false, false);
  spdlog::set_default_logger(previous);
  EXPECT_EQ(out.page.record.indexability_reason, std::optional<std::string>("noindex"));
  std::size_t truncated = 0;
  // Each comparison adds 1 for a line with the message and 0 for any other.
  for (const auto& line : sink->last_formatted()) truncated += line.find("link list truncated") != std::string::npos;
  EXPECT_EQ(truncated, 1u);
}
