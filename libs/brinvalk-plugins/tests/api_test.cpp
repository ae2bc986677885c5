#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/plugins/runtime.hpp"
#include "brinvalk/store/crawl_store.hpp"

namespace brinvalk::plugins {
namespace {

namespace fs = std::filesystem;
using core::json::Value;

std::shared_ptr<LoadedPlugin> load(const std::string& body, PluginLimits limits = {}) {
  auto p = load_plugin("//! id = \"t\"\n//! name = \"T\"\n//! [[columns]]\n//! id = \"v\"\n" + body, std::nullopt,
                       limits, std::nullopt, [&](const Manifest& m) { return PluginContext::create(m.id, limits, std::nullopt); });
  EXPECT_TRUE(p) << p.error().message;
  return *p;
}

core::PageRecord sample_page() {
  core::PageRecord r;
  r.url = "https://User@EXAMPLE.com:8443/a/b?q=1#f";
  r.fetch.status = 200;
  r.fetch.headers = {{"Set-Cookie", "a"}, {"content-type", "text/html"}, {"set-cookie", "b"}};
  r.data.emplace();
  r.data->titles = {"Café", "Second"};
  r.data->h1 = {"A", "B"};
  r.data->h2 = {"C"};
  r.data->text = "héllo";
  return r;
}

// The JSON of a Lua expression evaluated in on_page (page in `p`).
Value eval(const std::string& expr, const core::PageRecord& page = sample_page()) {
  auto p = load("function on_page(p) return { v = " + expr + " } end\n");
  auto r = call_on_page(*p, page);
  EXPECT_TRUE(r) << r.error().message;
  if (!r || r->columns.empty()) return Value();
  return r->columns[0].second;
}

std::string eval_error(const std::string& expr) {
  auto p = load("function on_page(p) return { v = " + expr + " } end\n");
  auto r = call_on_page(*p, sample_page());
  return r ? std::string("no error") : r.error().message;
}

Value json(std::string_view text) { return *core::json::parse(text); }

TEST(ScriptApi, TextFunctions) {
  const std::vector<std::pair<std::string, Value>> cases = {
      {"contains_ci('STRASSE', 'straße')", false},
      {"contains_ci('Straße', 'STRAßE')", true},
      {"contains_ci('x', '')", true},
      {"starts_with_ci('Hello', 'HE')", true},
      {"ends_with_ci('Hello', '')", true},
      {"contains_any_ci('a food blog', {1, true, 'Foo'})", true},
      {"contains_any_ci('a food blog', {1, true})", false},
      {"contains_any_ci('x', {})", false},
      {"count_words('')", 0},
      {"count_words(' - & - ')", 0},
      {"count_words('well-known brand')", 2},
      {"count_words('a\\u{00A0}b')", 2},
      {"normalize_space('\\tone\\n\\ntwo ')", "one two"},
      {"join({}, ',')", ""},
      {"join({1, 'b', 2.5}, '-')", "1-b-2.5"},
      {"regex_match('abc', '^b')", false},
      // More patterns than the caches keep: both start afresh and go on.
      {"(function() local n = 0 for i = 1, 300 do if regex_match('a' .. i, '^a' .. i .. '$') then n = n + 1 end end "
       "return n end)()",
       300},
      // Texts tested again, against other patterns: each pattern's own answer.
      {"(function() local n = 0 for pass = 1, 2 do for i = 1, 150 do for j = 1, 150, 7 do "
       "if regex_match('a' .. j, '^a' .. i .. '$') then n = n + 1 end end end end return n end)()",
       44},
      {"regex_find_all('a1b22c', '[0-9]+')", json(R"(["1","22"])")},
      // No empty match where the previous one ended, none inside a character.
      {"regex_find_all('a,b', '[^,]*')", json(R"(["a","b"])")},
      {"#regex_find_all('\\u{e9}', 'x*')", 2},
      {"regex_captures('b', '(a)|(b)')", json(R"(["b",null,"b"])")},
      {"regex_captures('x', 'y')", json("[]")},
      {"regex_replace('a-b', '-', '$$')", "a$b"},
      {"regex_replace('ab', '(?P<x>a)', '${x}$1')", "aab"},
      {"json_parse('[1, {\"b\": 2, \"a\": null}]')", json(R"([1, {"b": 2}])")},
      {"json_parse('[null, 1, null]')", json("[null, 1, null]")},
      {"#json_parse('[1, null]')", 2},
      {"(function() state_set('k', {'a', unit}) return #state_get('k') end)()", 2},
      {"json_stringify({b = 1, a = {true}})", R"({"a":[true],"b":1})"},
      {"url_host('https://User@EXAMPLE.com:8443/a')", "example.com"},
      {"url_query('https://x/a?')", ""},
      {"url_query('https://x/a?q=1#f')", "q=1"},
      {"host_matches('https://a.b.example.com/', '..Example.COM')", true},
      {"host_matches('https://badexample.com/', 'example.com')", false},
      {"host_matches('https://example.com/', '')", false},
      {"same_host('http://www.a.test:1/', 'https://A.test/')", true},
      {"same_host('x', 'x')", false},
      {"is_https('HTTPS://a/')", true},
  };
  for (const auto& [expr, want] : cases) EXPECT_EQ(eval(expr), want) << expr;
  EXPECT_NE(eval_error("json_parse('[1, 2]x')").find("invalid JSON: "), std::string::npos);
  EXPECT_NE(eval_error("regex_match('a', '(')").find("invalid regex: "), std::string::npos);
  EXPECT_EQ(eval_error("join({string.rep('x', 1048576), 'y'}, '')").find("result of join exceeds the string size limit") !=
                std::string::npos,
            true);
  EXPECT_EQ(eval("join({string.rep('x', 1048575), 'y'}, '')").as_string().size(), 1048576u);
  char today[16];
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  std::strftime(today, sizeof today, "%Y-%m-%d", &tm);
  EXPECT_EQ(eval("today()"), Value(today));
}

// Node's URL is the oracle for the URL parts.
// print, debug, the log functions and join write a value as Lua's tostring does:
// the unit value as (), not as the address of its table.
TEST(ScriptApi, LogLinesShowValuesAsTostringDoes) {
  auto p = load(R"(
function on_page(p)
  print(unit, nil, 1.5, 2, true, 'x')
  info(unit)
  warn(setmetatable({}, { __tostring = function() return 'T' end }))
  info(join({ unit, 1, 'z' }, ','))
  info(tostring(unit) .. string.format('%s', unit))
  debug('d', 2)
  if p.url:find('bad', 1, true) then log_error(setmetatable({}, { __tostring = function() error('no text', 0) end })) end
end
)");
  ASSERT_TRUE(call_on_page(*p, sample_page()));
  std::vector<std::pair<std::string, int>> lines;
  for (const auto& e : p->context()->log_entries()) lines.emplace_back(e.message, e.level);
  EXPECT_EQ(lines, (std::vector<std::pair<std::string, int>>{
                       {"()\t()\t1.5\t2\ttrue\tx", 1}, {"()", 1}, {"T", 2}, {"(),1,z", 1}, {"()()", 1}, {"d\t2", 0}}));
  // A __tostring that fails fails the hook with its error.
  auto page = sample_page();
  page.url = "http://127.0.0.1/bad";
  auto r = call_on_page(*p, page);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "no text");
}

// A print of many long values keeps what the log keeps of its line and
// still says how long the whole line was.
TEST(ScriptApi, ALongPrintLineIsCutAsTheLogCutsIt) {
  auto p = load("function on_page(p) local s = ('x'):rep(5000) print(s, s, s) debug(s .. 'y') end\n");
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4);
  auto previous = spdlog::default_logger();
  auto logger = std::make_shared<spdlog::logger>("capture", sink);
  logger->set_pattern("%v");
  logger->set_level(spdlog::level::debug);
  spdlog::set_default_logger(logger);
  const bool called = static_cast<bool>(call_on_page(*p, sample_page()));
  spdlog::set_default_logger(previous);
  ASSERT_TRUE(called);
  auto lines = sink->last_formatted();
  for (auto& l : lines) l.erase(l.find_last_not_of("\r\n") + 1);
  const std::string kept(2000, 'x');
  EXPECT_EQ(lines, (std::vector<std::string>{"plugin t: " + kept + "\xE2\x80\xA6 (15002 bytes in all)",
                                             "plugin t: " + kept + "\xE2\x80\xA6 (5001 bytes in all)"}));
  for (const auto& e : p->context()->log_entries()) EXPECT_EQ(e.message, kept);
}

TEST(ScriptApi, UrlPartsAgreeWithNode) {
  const std::vector<std::string> urls = {
      "https://User:pw@EXAMPLE.COM:8443/a/b?q=1#f", "http://bücher.example/ä?", "http://[::1]:80/x",
      "HTTP://Example.com", "https://x.test/p?", "https://x.test/%7Efoo/../bar", "mailto:a@b.c", "not a url",
      // Plain forms, read without the URL parser, and their near misses.
      "http://127.0.0.1:8080/a/b.html?x#y", "http://127.000.0.1/x", "http://1.2.3.256/", "http://0x7f.1/",
      "http://H.Test:80", "http://h.test:8080?x", "https://h.test/a;b=c@d:e,f", "http://h.test/a/./b/../c",
      "http://h.test/a b", "http://h.test/%41", "http://h.test/a|b", "http://h.test./x", "http://h..test/",
  };
  std::string script = "for (const u of process.argv.slice(1)) { let h=String(), p=String(), q=String();"
                       " try { const x = new URL(u); h = x.hostname; p = x.pathname; q = x.search.slice(1); } catch {}"
                       " console.log(JSON.stringify([h, p, q])); }";
  std::string cmd = "node -e '" + script + "'";
  for (const auto& u : urls) cmd += " '" + u + "'";
  std::string out;
  if (FILE* f = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (auto n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    ::pclose(f);
  }
  std::size_t pos = 0;
  for (const auto& u : urls) {
    auto end = out.find('\n', pos);
    ASSERT_NE(end, std::string::npos) << out;
    auto want = json(out.substr(pos, end - pos));
    pos = end + 1;
    auto lua_text = [&](const std::string& fn) { return fn + "('" + u + "')"; };
    auto got = eval("{ " + lua_text("url_host") + ", " + lua_text("url_path") + ", " + lua_text("url_query") + " }");
    // Node keeps an opaque path for mailto:; only http(s) paths are compared.
    if (u.rfind("mailto", 0) == 0) continue;
    EXPECT_EQ(got, want) << u;
    core::PageRecord page;
    page.url = u;
    auto parts = eval("{ p.host, p.path }", page);
    EXPECT_EQ(parts, (Value(Value::Array{want.as_array()[0], want.as_array()[1]}))) << u;
  }
}

TEST(ScriptApi, PageObject) {
  auto page = sample_page();
  EXPECT_EQ(eval("{ p.host, p.path, p.scheme, p.is_https, p.title, p.title_length }"),
            json(R"(["example.com", "/a/b", "https", true, "Café", 4])"));
  EXPECT_EQ(eval("p.headers['set-cookie']"), Value("a, b"));
  EXPECT_EQ(eval("p.headings[3].text .. p.headings[3].level .. p.headings[1].text"), Value("C2A"));
  // A parsed page has its property maps, empty when it declares none: a
  // script reads p.og['og:title'] on every HTML page without a check.
  EXPECT_EQ(eval("{ #p.titles, next(p.og) == nil, next(p.twitter) == nil, next(p.custom_extraction) == nil, "
                 "next(p.custom_search) == nil, p.og['og:title'] == nil, p.fetch_error == nil }"),
            json(R"([2, true, true, true, true, true, true])"));
  auto social = sample_page();
  social.data->og = {{"og:title", "T"}};
  social.data->custom_search = {{"cta", false}};
  EXPECT_EQ(eval("{ p.og['og:title'], next(p.twitter) == nil, p.custom_search.cta }", social), json(R"(["T", true, false])"));
  core::PageRecord pdf;
  pdf.url = "https://a.test/x.pdf";
  pdf.resource_type = core::ResourceType::Pdf;
  pdf.fetch.error = std::pair{core::FetchErrorKind::Timeout, std::string("slow")};
  EXPECT_EQ(eval("{ p.is_html, p.title, p.title_length, #p.links, p.og == nil, p.twitter == nil, "
                 "p.custom_extraction == nil, p.custom_search == nil, p.lang == nil, p.fetch_error, p.resource_type }",
                 pdf),
            json(R"([false, "", 0, 0, true, true, true, true, true, "timeout", "pdf"])"));
  // The text is cut at a character boundary at the limit.
  page.data->text = std::string(199'999, 'x') + "é";
  EXPECT_EQ(eval("#p.text", page), Value(199'999));
}

TEST(ScriptApi, PageLinksAreBuiltOnFirstRead) {
  auto page = sample_page();
  core::Link in, out;
  in.from = out.from = page.url;
  in.to = "https://www.example.com/c";
  in.anchor = "C";
  out.to = "https://other.test/";
  out.kind = core::LinkKind::Image;
  page.data->links = {in, out};
  EXPECT_EQ(eval("{ #p.links, p.links[1].external, p.links[2].external, p.links[2].kind, p.links[1].from }", page),
            json(R"([2, false, true, "image", "https://User@EXAMPLE.com:8443/a/b?q=1#f"])"));
  // pairs and JSON see them like any other key.
  EXPECT_EQ(eval("(function() local n = 0 for k in pairs(p) do if k == 'links' then n = n + 1 end end return n end)()",
                 page),
            Value(1));
  EXPECT_EQ(eval("#json_parse(json_stringify(p)).links", page), Value(2));
  EXPECT_EQ(eval("p.no_such_key == nil and p.fetch_error == nil", page), Value(true));
}

// Every field of a link map, set and absent; the source can change from
// one link to the next.
TEST(ScriptApi, PageLinkMapsCarryEveryField) {
  auto page = sample_page();
  core::Link full, bare, other;
  full.from = bare.from = page.url;
  full.to = "https://example.com/full";
  full.kind = core::LinkKind::Canonical;
  full.anchor = "Full";
  full.alt = "Alt";
  full.nofollow = true;
  full.position = core::LinkPosition::Footer;
  full.path_type = core::LinkPathType::RootRelative;
  full.target = "_blank";
  full.rel = "author nofollow";
  full.in_rendered_only = true;
  bare.to = "https://elsewhere.test/";
  bare.kind = static_cast<core::LinkKind>(99);
  other.from = "https://elsewhere.test/x";
  other.to = "https://www.elsewhere.test/y";
  page.data->links = {full, bare, other};
  auto map = [](int i) {
    auto l = "p.links[" + std::to_string(i) + "]";
    return "{ " + l + ".from, " + l + ".to, " + l + ".kind, " + l + ".anchor, " + l + ".alt or false, " + l +
           ".nofollow, " + l + ".position, " + l + ".path_type, " + l + ".target or false, " + l + ".rel or false, " +
           l + ".in_rendered_only, " + l + ".external }";
  };
  EXPECT_EQ(eval("{ " + map(1) + ", " + map(2) + ", " + map(3) + " }", page), json(R"([
    ["https://User@EXAMPLE.com:8443/a/b?q=1#f", "https://example.com/full", "canonical", "Full", "Alt", true,
     "footer", "root_relative", "_blank", "author nofollow", true, false],
    ["https://User@EXAMPLE.com:8443/a/b?q=1#f", "https://elsewhere.test/", "unknown", "", false, false,
     "unknown", "absolute", false, false, false, true],
    ["https://elsewhere.test/x", "https://www.elsewhere.test/y", "hyperlink", "", false, false,
     "unknown", "absolute", false, false, false, false]])"));
  EXPECT_EQ(eval("(function() local n = 0 for _ in pairs(p.links[2]) do n = n + 1 end return n end)()", page),
            Value(9));
}

// Whether a link leaves its page's host, over runs of links that share a
// prefix with the one before.
TEST(ScriptApi, LinksLeaveTheHostByTheirOwnHost) {
  auto page = sample_page();
  page.url = "https://example.com/p";
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://example.com/a", false},        {"https://example.com.evil.test/b", true},
      {"https://example.com", false},          {"https://example.com?q", false},
      {"https://example.com#f", false},        {"https://EXAMPLE.com:8443/x", false},
      {"https://www.example.com/y", false},    {"https://example.company/", true},
      {"https://example.com/z", false},        {"http://other.test/", true},
      {"http://other.test/again", true},       {"mailto:x@example.com", true},
      {"https://exa%6Dple.com/", false},       {"https://example.com/last", false},
  };
  page.data->links.clear();
  std::string expected = "[";
  for (const auto& [to, external] : cases) {
    core::Link l;
    l.from = page.url;
    l.to = to;
    page.data->links.push_back(l);
    expected += std::string(expected.size() > 1 ? "," : "") + (external ? "true" : "false");
  }
  expected += "]";
  EXPECT_EQ(eval("(function() local out = {} for i, l in ipairs(p.links) do out[i] = l.external end return out end)()",
                 page),
            json(expected));
}

class SiteApi : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = fs::temp_directory_path() / ("brinvalk-site-" + std::to_string(::getpid()) + ".brinvalk");
    fs::remove(path_);
    auto config = core::CrawlConfig{};
    store_ = *store::CrawlStore::create(path_.string(), config);
    add_page("https://a.test/0", {"https://a.test/1", "https://a.test/2", "https://b.test/"});
    for (int i = 1; i < 5; ++i) add_page("https://a.test/" + std::to_string(i), {});
    ASSERT_TRUE(store_->queue_issues({core::Issue{"x.y", "https://a.test/0", std::string("d")},
                                      core::Issue{"x.z", "https://a.test/1", std::nullopt},
                                      core::Issue{"x.z", "https://a.test/2", std::nullopt}}));
    ASSERT_TRUE(store_->flush());
  }
  void TearDown() override {
    store_.reset();
    for (const char* s : {"", "-wal", "-shm"}) fs::remove(path_.string() + s);
  }
  // A stored HTML page with status 200 linking to `targets` in order.
  void add_page(const std::string& url, const std::vector<std::string>& targets) {
    core::PageRecord r;
    r.url = url;
    r.fetch.status = 200;
    r.data.emplace();
    std::vector<core::Link> links;
    for (const auto& to : targets) {
      core::Link l;
      l.from = url;
      l.to = to;
      links.push_back(l);
    }
    ASSERT_TRUE(store_->queue_page_with(r, links, {}));
  }
  // The detail of the one issue on_crawl_complete returns: json_stringify(expr).
  std::string site(const std::string& body, PluginLimits limits = {}) {
    auto p = load("function on_crawl_complete(ctx)\n local site = ctx.site\n " + body + "\nend\n", limits);
    auto r = call_on_crawl_complete(*p, *store_);
    if (!r) return "error: " + r.error().message;
    return r->empty() ? "" : r->front().detail.value_or("");
  }
  fs::path path_;
  std::shared_ptr<store::CrawlStore> store_;
};

// A stored page with a value in most of its fields.
core::PageRecord rich_page() {
  core::PageRecord r;
  r.url = "https://a.test/rich";
  r.fetch.status = 301;
  r.fetch.final_url = "https://a.test/rich/";
  r.fetch.status_text = "Moved";
  r.fetch.content_type = "text/html";
  r.fetch.headers = {{"Last-Modified", "x"}, {"link", "a"}, {"Link", "b"}};
  r.fetch.redirect_chain = {core::RedirectHop{"https://a.test/r", 301, "https://a.test/rich"}};
  r.depth = 2;
  r.is_internal = true;
  r.inlinks = 4;
  r.link_score = 0.5;
  r.readability = 61.5;
  r.duplicate_of = "https://a.test/0";
  r.spelling_errors = {"teh"};
  r.title_px = 300;
  r.data.emplace();
  r.data->titles = {"Café", "Two"};
  r.data->meta_descriptions = {"D"};
  r.data->h1 = {"A"};
  r.data->h2 = {"B", "C"};
  r.data->lang = "it";
  r.data->text = "uno due";
  r.data->word_count = 2;
  r.data->og = {{"og:title", "T"}};
  r.data->images = {core::ImageRef{"i.png", "alt", std::nullopt, "10", std::nullopt, {"i2.png 2x"}, false}};
  r.data->hreflang = {core::HreflangRef{"en", "https://a.test/en", core::HreflangSource::Header}};
  r.data->forms = {core::FormInfo{"/go", std::nullopt}};
  r.data->structured.json_ld = {"{}"};
  r.data->custom_search = {{"cta", true}};
  return r;
}

// JSON of a page object without its links (the site reads those from the store).
const std::string kWhole = "(function(p) local t = json_parse(json_stringify(p)) t.links = nil "
                           "return json_stringify(t) end)";
// What a script may read of a page object first.
const std::vector<std::string> kFirstReads = {
    "",
    "local _ = p.title, p.og, p.inlinks, p.lang, p.no_such_key, p.twitter, p.headings[1].text ",
    "local n = 0 for k, v in pairs(p) do n = n + 1 end ",
    "local _ = p.text .. p.url ",
};

// The on_page object builds its keys on first read: whatever the script
// read first, pairs and JSON give what the object built at once gives (a
// stored page read through the site), and keys the script set stay its own.
TEST_F(SiteApi, OnPageObjectReadsAsTheWholeObject) {
  const auto r = rich_page();
  ASSERT_TRUE(store_->queue_page_with(r, {}, {}));
  ASSERT_TRUE(store_->flush());
  auto stored = store_->page_record_by_url(r.url);
  ASSERT_TRUE(stored && *stored);

  const std::string& whole = kWhole;
  const auto eager = site("return { { id = 'r', detail = " + whole + "(site:page('" + r.url + "')) } }");
  ASSERT_NE(eager.find("\"og\""), std::string::npos) << eager;
  for (const auto& read : kFirstReads) {
    auto plugin = load("function on_page(p) " + read + "return { v = " + whole + "(p) } end\n");
    auto out = call_on_page(*plugin, **stored);
    ASSERT_TRUE(out && !out->columns.empty()) << read;
    EXPECT_EQ(out->columns[0].second, Value(eager)) << read;
  }
  // Set or cleared before any read, or cleared after one: the script's value.
  EXPECT_EQ(eval("(function() p.title = 'mine' p.h2 = nil p.links = nil local _ = p.h1 p.h1 = nil local keys = {} "
                 "for k, v in pairs(p) do keys[k] = v end return { keys.title, keys.h1 == nil, p.h1 == nil, "
                 "keys.word_count, keys.h2 == nil, p.h2 == nil, keys.links == nil } end)()"),
            json(R"(["mine", true, true, 0, true, true, true])"));
}

// The pages of a site walk build their keys on first read too: in the
// callback, and when the script keeps a page and reads it after the walk,
// they read as the page the site looks up, and keys the script set stay its own.
TEST_F(SiteApi, WalkPagesReadAsTheWholeObject) {
  const auto r = rich_page();
  ASSERT_TRUE(store_->queue_page_with(r, {}, {}));
  ASSERT_TRUE(store_->flush());
  const auto eager = site("return { { id = 'r', detail = " + kWhole + "(site:page('" + r.url + "')) } }");
  ASSERT_NE(eager.find("\"og\""), std::string::npos) << eager;
  for (const auto& read : kFirstReads) {
    const auto walked = site("local seen, kept\n"
                             " site:each_page(function(p) if p.url == '" + r.url + "' then " + read +
                             "seen = " + kWhole + "(p) kept = p end end)\n"
                             " return { { id = 'r', detail = seen } }");
    EXPECT_EQ(walked, eager) << read;
    // Kept past its callback: what it had not built yet comes from the store.
    const auto later = site("local kept\n"
                            " site:each_page(function(p) if p.url == '" + r.url + "' then " + read +
                            "kept = p end end)\n"
                            " return { { id = 'r', detail = " + kWhole + "(kept) } }");
    EXPECT_EQ(later, eager) << read;
  }
  EXPECT_EQ(site("local kept = {}\n"
                 " site:each_page(function(p) kept[#kept + 1] = p end)\n"
                 " local p = kept[#kept]\n"
                 " return { { id = 'r', detail = json_stringify({ p.title, p.word_count, p.og['og:title'], "
                 "p.readability, p.fetch_error == nil, p.no_such_key == nil, #kept }) } }"),
            R"(["Café",2,"T",61.5,true,true,6])");
  // Set before any read, or cleared after one, in the callback and after it.
  EXPECT_EQ(site("local kept\n"
                 " site:each_page(function(p) if p.url == '" + r.url + "' then p.title = 'mine' "
                 "local _ = p.h1 p.h1 = nil kept = p end end)\n"
                 " kept.lang = 'xx' kept.h2 = nil kept.links = nil\n"
                 " local keys = {} for k, v in pairs(kept) do keys[k] = v end\n"
                 " return { { id = 'r', detail = json_stringify({ keys.title, keys.h1 == nil, kept.h1 == nil, "
                 "keys.lang, keys.h2 == nil, keys.word_count, kept.meta_description, keys.links == nil }) } }"),
            R"(["mine",true,true,"xx",true,2,"D",true])");
}

TEST_F(SiteApi, MethodsAndGuards) {
  auto ret = [](const std::string& expr) { return "return { { id = 'r', detail = json_stringify(" + expr + ") } }"; };
  EXPECT_EQ(site(ret("site:count()")), "5");
  EXPECT_EQ(site(ret("site:urls(2)")), R"(["https://a.test/0","https://a.test/1"])");
  EXPECT_EQ(site(ret("#site:urls(-3)")), "0");
  EXPECT_EQ(site(ret("site:page('https://a.test/3').status")), "200");
  EXPECT_EQ(site(ret("site:page('https://a.test/3/') == nil")), "true");
  EXPECT_EQ(site(ret("site:issues()[1].detail")), R"("d")");
  EXPECT_EQ(site(ret("{ site:issues()[2].issue_id, site:issues()[2].detail == nil }")), R"(["x.z",true])");
  EXPECT_EQ(site("local n = 0 site:each_page(function(p) n = n + 1 if n == 3 then return false end end) " + ret("n")),
            "3");
  EXPECT_EQ(site("local n = 0 site:each_page(function(p) n = n + 1 return 0 end) " + ret("n")), "5");
  EXPECT_EQ(site("site:each_page(function(p) return site:count() end)"),
            "error: <memory>:7: the site API cannot be used inside an each_page/each_link callback; collect what "
            "you need first");
  EXPECT_EQ(site("pcall(site.each_page, site, function(p) error('x') end) " + ret("site:count()")), "5");
  EXPECT_EQ(site(ret("tostring(site) .. site:to_string()")), R"("SiteSite")");
  EXPECT_EQ(site(ret("'of ' .. site .. 1 .. site .. ctx.site")), R"("of Site1SiteSite")");
  EXPECT_EQ(site("local _ = site .. true"), "error: <memory>:7: attempt to concatenate a boolean value");
  EXPECT_EQ(site("site.count({})"), "error: <memory>:7: bad argument #1 to 'count' (Site expected, got table)");
  EXPECT_EQ(site("site.urls(5, 1)"), "error: <memory>:7: bad argument #1 to 'urls' (Site expected, got number)");
}

// A site-wide hook's budget grows by a fixed share for every page and link a
// walk hands it, so that its work may grow with the crawl; a hook that loops,
// or does far more a page, is still stopped.
TEST_F(SiteApi, AWalkAddsToTheBudgetForWhatItHandsOver) {
  PluginLimits tight;
  tight.other_hook_ops = 2'000;
  auto ret = [](const std::string& expr) { return "return { { id = 'r', detail = json_stringify(" + expr + ") } }"; };
  const auto pages = [&](int steps) {
    return "local n = 0 site:each_page(function(p) for i = 1, " + std::to_string(steps) + " do n = n + 1 end end) " +
           ret("n");
  };
  // About 6,000 operations in all, 1,200 a page.
  EXPECT_EQ(site(pages(300), tight), "1500");
  for (const auto& over : {pages(5'000), "local n = 0 for i = 1, 3000 do n = n + 1 end " + ret("n"),
                           std::string("site:each_page(function(p) while true do end end)")}) {
    SCOPED_TRACE(over);
    EXPECT_NE(site(over, tight).find("plugin-operation-budget"), std::string::npos);
  }
  // Each walk hands over more than its pages cost: walking the site again
  // and again earns nothing past the walks a multi-pass hook needs.
  const std::string walks = "for w = 1, 20000 do site:each_page(function(p) for i = 1, 300 do end end) end " + ret("'done'");
  EXPECT_NE(site(walks, tight).find("plugin-operation-budget"), std::string::npos);
  EXPECT_EQ(site("for w = 1, 85 do site:each_page(function(p) for i = 1, 300 do end end) end " + ret("'done'"), tight),
            R"("done")");
}

// What a tab hands back runs no script code outside a protected call, and
// one long string reached from every cell does not fill memory.
TEST_F(SiteApi, TabResultsEndAsFailures) {
  PluginLimits limits;
  limits.other_hook_ops = 1'000'000;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{ setmetatable({}, { __tostring = function() error('no header', 0) end }) }, rows = {}",
       "Script: `headers`: no header"},
      {"{ setmetatable({}, { __tostring = function() while true do end end }) }, rows = {}",
       "OperationLimit: terminated: plugin-operation-budget (after 1000064 operations)"},
      // The script's memory caps hold in its __tostring too, though the host reads the result with them off.
      {"{ setmetatable({}, { __tostring = function() return #('x'):rep(4 << 20) .. '' end }) }, rows = {}",
       "Script: `headers`: not enough memory"},
      {"{ 'a', 'b' }, rows = (function() local s, r = ('x'):rep(1 << 20), {} for i = 1, 40 do r[i] = { s, s } end "
       "return r end)()",
       "Script: rows: value cannot be converted to JSON: larger than 64 MiB"},
  };
  for (const auto& [result, failure] : cases) {
    SCOPED_TRACE(result);
    auto p = load("function on_tab_activate(ctx) return { headers = " + result + " } end\n", limits);
    auto r = call_on_tab_activate(*p, *store_);
    ASSERT_FALSE(r);
    EXPECT_EQ(std::string(hook_failure_kind_name(r.error().kind)) + ": " + r.error().message, failure);
  }
}

// The shapes a tab and the crawl-complete hook may hand back, and what each
// becomes: a table cut or padded to its headers, or the failure's text.
TEST_F(SiteApi, TabAndCrawlCompleteResults) {
  const std::vector<std::pair<std::string, std::string>> tabs = {
      {"{ headers = { 'a', 2, 2.5 }, rows = { { 1, 2, 3, 4, 5 }, { 'x' }, { function() end, true } } }",
       R"({"headers":["a","2","2.5"],"rows":[[1,2,3],["x",null,null],[null,true,null]]})"},
      {"{ headers = {}, rows = { { 1 }, {} } }", R"({"headers":[],"rows":[[],[]]})"},
      {"'table'", "on_tab_activate must return { headers = {...}, rows = {{...}} }"},
      {"{ rows = {} }", "`headers` must be an array"},
      {"{ headers = { a = 1 }, rows = {} }", "`headers` must be an array"},
      {"{ headers = { 'a' } }", "`rows` is missing"},
      {"{ headers = { 'a' }, rows = 'r' }", "`rows` must be an array"},
      {"{ headers = { 'a' }, rows = { { 1 }, 'r' } }", "every row must be an array"},
  };
  for (const auto& [result, want] : tabs) {
    SCOPED_TRACE(result);
    auto p = load("function on_tab_activate(ctx) return " + result + " end\n");
    auto r = call_on_tab_activate(*p, *store_);
    if (!r) {
      EXPECT_EQ(r.error().kind, HookFailureKind::Script);
      EXPECT_EQ(r.error().message, want);
      continue;
    }
    EXPECT_EQ(r->title, "T");  // the name, without a tab title
    core::json::Value::Array headers, rows;
    for (const auto& h : r->headers) headers.emplace_back(h);
    for (const auto& row : r->rows) rows.emplace_back(core::json::Value::Array(row.begin(), row.end()));
    EXPECT_EQ(core::json::to_compact_text(core::json::Value(core::json::Value::Object{
                  {"headers", std::move(headers)}, {"rows", std::move(rows)}})),
              want);
  }

  const std::vector<std::pair<std::string, std::string>> ends = {
      {"nil", ""},
      {"{}", ""},
      {"{ { id = 'a' }, { id = 'b' } }", "plugin.t.a plugin.t.b"},
      {"{ issues = { { id = 'c' } } }", "plugin.t.c"},
      {"{ other = 1 }", ""},
      {"{ issues = 'c' }", "error: `issues` must be an array"},
      {"'done'", "error: on_crawl_complete must return (), an array of issues or a map"},
      {"{ { id = 'a' }, 'b' }", "error: issue must be a map"},
  };
  for (const auto& [result, want] : ends) {
    SCOPED_TRACE(result);
    auto p = load("function on_crawl_complete(ctx) return " + result + " end\n");
    auto r = call_on_crawl_complete(*p, *store_);
    std::string got;
    if (!r) got = "error: " + r.error().message;
    else
      for (const auto& i : *r) got += (got.empty() ? "" : " ") + i.id;
    EXPECT_EQ(got, want);
  }
}

TEST_F(SiteApi, LinksOfStoredPagesAndTheArrayLimit) {
  auto ret = [](const std::string& expr) { return "return { { id = 'r', detail = json_stringify(" + expr + ") } }"; };
  EXPECT_EQ(site(ret("{ #site:page('https://a.test/0').links, site:page('https://a.test/0').links[3].external }")),
            "[3,true]");
  // Read inside the walk, and from pages kept for after it.
  EXPECT_EQ(site("local n, kept = 0, {} site:each_page(function(p) n = n + #p.links kept[#kept + 1] = p end) " +
                 ret("{ n, #kept[1].links, kept[2].links[1] == nil }")),
            "[3,3,true]");
  // Links first read once the walk is over, then again from the same page.
  EXPECT_EQ(site("local kept = {} site:each_page(function(p) kept[#kept + 1] = p end) " +
                 ret("{ #kept[1].links, kept[1].links[3].external, #kept[1].links, #kept[2].links }")),
            "[3,true,3,0]");
  EXPECT_EQ(site(ret("{ #site:outlinks('https://a.test/0'), #site:inlinks('https://a.test/1'), #site:issues() }")),
            "[3,1,3]");
  // A URL argument is looked up whole: with a NUL inside it names no page.
  EXPECT_EQ(site(ret("{ site:page('https://a.test/0\\0x') == nil, #site:outlinks('https://a.test/0\\0x'), "
                     "#site:inlinks('https://a.test/1\\0x') }")),
            "[true,0,0]");
  PluginLimits small;
  small.array_size = 2;
  EXPECT_EQ(site(ret("{ #site:outlinks('https://a.test/0'), #site:issues(), #site:urls(10) }"), small), "[2,2,2]");
}

// Long targets that many pages share are the same texts on every page, as
// values and as table keys, during a walk, after it, and in the next walk.
TEST_F(SiteApi, SharedLongTargetsReadTheSameOnEveryPage) {
  const std::string shared = "https://a.test/a/long/path/that/many/pages/share/index.html";
  for (int i = 0; i < 30; ++i)
    add_page("https://a.test/s" + std::to_string(i), {shared, shared + "?q=" + std::to_string(i % 3), "https://a.test/x"});
  ASSERT_TRUE(store_->flush());
  auto ret = [](const std::string& expr) { return "return { { id = 'r', detail = json_stringify(" + expr + ") } }"; };
  const std::string walk =
      "local keys, n, bad, kept = {}, 0, 0, {} "
      "site:each_page(function(p) "
      "  local i = tonumber(string.match(p.url, '/s(%d+)$')) "
      "  if not i then return end "
      "  kept[#kept + 1] = p "
      "  local l = p.links "
      "  if l[1].to ~= '" + shared + "' or l[2].to ~= '" + shared + "?q=' .. (i % 3) then bad = bad + 1 end "
      "  for _, link in ipairs(l) do if not keys[link.to] then keys[link.to] = true n = n + 1 end end "
      "end) "
      "for _, p in ipairs(kept) do if p.links[1].to ~= '" + shared + "' then bad = bad + 1 end end ";
  EXPECT_EQ(site(walk + ret("{ n, bad, #kept }")), "[5,0,30]");
  EXPECT_EQ(site(walk + walk + ret("{ n, bad, #kept }")), "[5,0,30]");
}

// A walk longer than the pages read ahead of the script: every page once, in
// the store's order, each with its own links whether they were read ahead or
// on first use, and a walk stopped early or by an error leaves the site usable.
TEST_F(SiteApi, LongWalksGiveEveryPageWithItsLinks) {
  for (int i = 0; i < 100; ++i) {
    std::vector<std::string> targets;
    for (int k = 0; k < i % 4; ++k) targets.push_back("https://a.test/t" + std::to_string(i) + "-" + std::to_string(k));
    add_page("https://a.test/p" + std::to_string(i), targets);
  }
  ASSERT_TRUE(store_->flush());
  auto ret = [](const std::string& expr) { return "return { { id = 'r', detail = json_stringify(" + expr + ") } }"; };
  EXPECT_EQ(site("local n, urls = 0, {} site:each_page(function(p) n = n + #p.links urls[#urls + 1] = p.url end) " +
                 ret("{ n, #urls, json_stringify(urls) == json_stringify(site:urls(1000)) }")),
            "[153,105,true]");
  // Links read on some pages only: each page still has exactly its own.
  const std::string own = "local function own(p) local i = tonumber(string.match(p.url, '/p(%d+)$')) "
                          "return i and i % 4 or (p.url == 'https://a.test/0' and 3 or 0) end ";
  for (const char* every : {"3", "20"})
    EXPECT_EQ(site(own + "local seen, bad = 0, 0 site:each_page(function(p) seen = seen + 1 "
                         "if seen % " + every + " == 0 and #p.links ~= own(p) then bad = bad + 1 end end) " +
                   ret("{ seen, bad }")),
              "[105,0]");
  // Read side by side, the links still land on their own page.
  EXPECT_EQ(site("local bad = 0 site:each_page(function(p) local i = string.match(p.url, '/p(%d+)$') "
                 "for k, l in ipairs(i and p.links or {}) do if l.to ~= 'https://a.test/t' .. i .. '-' .. (k - 1) "
                 "then bad = bad + 1 end end end) " + ret("bad")),
            "0");
  EXPECT_EQ(site("local n = 0 site:each_page(function(p) n = n + #p.links + 1 if n >= 40 then return false end end) " +
                 ret("{ n >= 40, site:count() }")),
            "[true,105]");
  EXPECT_EQ(site("local n = 0 local ok = pcall(site.each_page, site, function(p) n = n + 1 if n == 70 then "
                 "error('boom') end end) " + ret("{ ok, n, site:count() }")),
            "[false,70,105]");
  // A record that cannot be read: the pages before it, then the error.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "UPDATE page_blobs SET data = x'00' WHERE id = "
                             "(SELECT id FROM page_blobs ORDER BY id LIMIT 1 OFFSET 59)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(site("local n = 0 local ok, e = pcall(site.each_page, site, function(p) n = n + 1 end) " +
                 ret("{ ok, n, string.find(e, 'data source', 1, true) == 1 }")),
            "[false,59,true]");
}

// Nothing of a hook call outlives it: the Site object or a page it gave,
// put into a library table, is gone in the next call.
TEST_F(SiteApi, KeptPastItsHookTheSiteIsGone) {
  auto p = load(
      "function on_crawl_complete(ctx)\n string.site = ctx.site\n string.page = ctx.site:page('https://a.test/0')\nend\n"
      "function on_page(p)\n return { v = { string.site == nil, string.page == nil } }\nend\n");
  ASSERT_TRUE(call_on_crawl_complete(*p, *store_));
  auto r = call_on_page(*p, core::PageRecord{});
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->columns.size(), 1u);
  EXPECT_EQ(r->columns[0].second, json("[true, true]"));
}

}  // namespace
}  // namespace brinvalk::plugins
