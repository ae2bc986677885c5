#include <gtest/gtest.h>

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

std::shared_ptr<LoadedPlugin> load(const std::string& body) {
  PluginLimits limits;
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
      {"regex_find_all('a1b22c', '[0-9]+')", json(R"(["1","22"])")},
      {"regex_captures('b', '(a)|(b)')", json(R"(["b",null,"b"])")},
      {"regex_captures('x', 'y')", json("[]")},
      {"regex_replace('a-b', '-', '$$')", "a$b"},
      {"regex_replace('ab', '(?P<x>a)', '${x}$1')", "aab"},
      {"json_parse('[1, {\"b\": 2, \"a\": null}]')", json(R"([1, {"b": 2}])")},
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
TEST(ScriptApi, UrlPartsAgreeWithNode) {
  const std::vector<std::string> urls = {
      "https://User:pw@EXAMPLE.COM:8443/a/b?q=1#f", "http://bücher.example/ä?", "http://[::1]:80/x",
      "HTTP://Example.com", "https://x.test/p?", "https://x.test/%7Efoo/../bar", "mailto:a@b.c", "not a url",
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
  EXPECT_EQ(eval("{ #p.titles, type(p.og), p.fetch_error == nil }"), json(R"([2, "table", true])"));
  core::PageRecord pdf;
  pdf.url = "https://a.test/x.pdf";
  pdf.resource_type = core::ResourceType::Pdf;
  pdf.fetch.error = std::pair{core::FetchErrorKind::Timeout, std::string("slow")};
  EXPECT_EQ(eval("{ p.is_html, p.title, p.title_length, #p.links, p.og == nil, p.lang == nil, p.fetch_error, "
                 "p.resource_type }",
                 pdf),
            json(R"([false, "", 0, 0, true, true, "timeout", "pdf"])"));
  // The text is cut at a character boundary at the limit.
  page.data->text = std::string(199'999, 'x') + "é";
  EXPECT_EQ(eval("#p.text", page), Value(199'999));
}

class SiteApi : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = fs::temp_directory_path() / ("brinvalk-site-" + std::to_string(::getpid()) + ".brinvalk");
    fs::remove(path_);
    auto config = core::CrawlConfig{};
    store_ = *store::CrawlStore::create(path_.string(), config);
    for (int i = 0; i < 5; ++i) {
      core::PageRecord r;
      r.url = "https://a.test/" + std::to_string(i);
      r.fetch.status = 200;
      ASSERT_TRUE(store_->queue_page(r));
    }
    ASSERT_TRUE(store_->queue_issues({core::Issue{"x.y", "https://a.test/0", std::string("d")}}));
    ASSERT_TRUE(store_->flush());
  }
  void TearDown() override {
    store_.reset();
    for (const char* s : {"", "-wal", "-shm"}) fs::remove(path_.string() + s);
  }
  // The detail of the one issue on_crawl_complete returns: json_stringify(expr).
  std::string site(const std::string& body) {
    auto p = load("function on_crawl_complete(ctx)\n local site = ctx.site\n " + body + "\nend\n");
    auto r = call_on_crawl_complete(*p, *store_);
    if (!r) return "error: " + r.error().message;
    return r->empty() ? "" : r->front().detail.value_or("");
  }
  fs::path path_;
  std::shared_ptr<store::CrawlStore> store_;
};

TEST_F(SiteApi, MethodsAndGuards) {
  auto ret = [](const std::string& expr) { return "return { { id = 'r', detail = json_stringify(" + expr + ") } }"; };
  EXPECT_EQ(site(ret("site:count()")), "5");
  EXPECT_EQ(site(ret("site:urls(2)")), R"(["https://a.test/0","https://a.test/1"])");
  EXPECT_EQ(site(ret("#site:urls(-3)")), "0");
  EXPECT_EQ(site(ret("site:page('https://a.test/3').status")), "200");
  EXPECT_EQ(site(ret("site:page('https://a.test/3/') == nil")), "true");
  EXPECT_EQ(site(ret("site:issues()[1].detail")), R"("d")");
  EXPECT_EQ(site("local n = 0 site:each_page(function(p) n = n + 1 if n == 3 then return false end end) " + ret("n")),
            "3");
  EXPECT_EQ(site("local n = 0 site:each_page(function(p) n = n + 1 return 0 end) " + ret("n")), "5");
  EXPECT_EQ(site("site:each_page(function(p) return site:count() end)"),
            "error: the site API cannot be used inside an each_page/each_link callback; collect what you need first");
  EXPECT_EQ(site("pcall(site.each_page, site, function(p) error('x') end) " + ret("site:count()")), "5");
  EXPECT_EQ(site(ret("tostring(site) .. site:to_string()")), R"("SiteSite")");
}

}  // namespace
}  // namespace brinvalk::plugins
