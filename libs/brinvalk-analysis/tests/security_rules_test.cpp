#include <gtest/gtest.h>

#include "support.hpp"

namespace brinvalk::analysis::rules {
namespace {

using testing::detail_of;
using testing::has_issue;
using testing::html_page;

// An HTTPS page whose headers pass every header check.
core::PageRecord secure_page() {
  auto p = html_page("https://a.example/");
  p.fetch.headers = {{"Strict-Transport-Security", "max-age=1"}, {"Content-Security-Policy", "default-src 'self'"},
                     {"X-Content-Type-Options", "nosniff"}, {"X-Frame-Options", "DENY"},
                     {"Referrer-Policy", "same-origin"}};
  return p;
}

TEST(SecurityRules, ContentType) {
  struct Case {
    core::ResourceType type;
    std::optional<std::string> declared;
    std::string body;
    std::string detail;  // "<no issue>" when none
  } cases[] = {
      {core::ResourceType::Html, "text/plain", "", "text/plain"},
      {core::ResourceType::Html, "Text/HTML", "", "<no issue>"},
      {core::ResourceType::Other, "text/plain", "\xEF\xBB\xBF \n\r\n<HTML><body>", "text/plain"},
      {core::ResourceType::Image, "image/jpeg", "\x89PNG\r\n\x1A\nrest", "image/jpeg"},
      {core::ResourceType::Image, "image/png", "\x89PNG\r\n\x1A\nrest", "<no issue>"},
      {core::ResourceType::Other, "application/octet-stream", "<html>", "<no issue>"},
      {core::ResourceType::Other, std::nullopt, "", "<no issue>"},
      {core::ResourceType::Other, std::nullopt, "x", "missing"},
      {core::ResourceType::Other, "  ", "x", "  "},
      {core::ResourceType::Js, "text/plain", "", "text/plain"},
      {core::ResourceType::Css, "text/css", "%PDF-1.4", "text/css"},
      {core::ResourceType::Pdf, "application/pdf", "%PDF-1.4", "<no issue>"},
  };
  for (const auto& c : cases) {
    auto p = secure_page();
    p.resource_type = c.type;
    p.fetch.content_type = c.declared;
    p.fetch.body = c.body;
    EXPECT_EQ(detail_of(check_page(p, {}), "security.bad_content_type"), c.detail) << c.declared.value_or("-");
  }
  auto from_header = secure_page();
  from_header.fetch.content_type.reset();
  from_header.fetch.headers.push_back({"content-TYPE", "application/json"});
  EXPECT_EQ(detail_of(check_page(from_header, {}), "security.bad_content_type"), "application/json");
}

TEST(SecurityRules, Cookies) {
  auto p = secure_page();
  p.fetch.cookies = {"a=1", "b=2; Secure; HttpOnly", "c=3; SECURE", " d =4; path=/; httponly", "e", "f=1", "g=1"};
  const auto issues = check_page(p, {});
  EXPECT_EQ(detail_of(issues, "security.insecure_cookie"), "a, d, e (+2 more)");
  EXPECT_EQ(detail_of(issues, "security.cookie_missing_httponly"), "a, c, e (+2 more)");

  auto http = html_page("http://a.example/");
  http.fetch.status = 404;  // judged on error responses too
  http.fetch.cookies = {"a=1"};
  const auto plain = check_page(http, {});
  EXPECT_FALSE(has_issue(plain, "security.insecure_cookie"));
  EXPECT_EQ(detail_of(plain, "security.cookie_missing_httponly"), "a");
}

TEST(SecurityRules, Headers) {
  EXPECT_TRUE(testing::ids_with_prefix(check_page(secure_page(), {}), "security.missing").empty());

  auto p = secure_page();
  p.fetch.headers = {{"x-frame-options", "DENY"}};
  auto issues = check_page(p, {});
  EXPECT_EQ(testing::ids_with_prefix(issues, "security.missing"),
            (std::vector<std::string>{"security.missing_hsts", "security.missing_csp",
                                      "security.missing_x_content_type_options", "security.missing_referrer_policy"}));
  EXPECT_EQ(detail_of(issues, "security.missing_referrer_policy"), "missing");

  struct Case {
    core::HeaderList headers;
    bool frame_finding;
    std::string referrer_detail;
  } cases[] = {
      {{{"Content-Security-Policy", "Frame-Ancestors 'none'"}, {"Referrer-Policy", "strict-origin, unsafe-url"}},
       false, "unsafe: strict-origin, unsafe-url"},
      {{{"Content-Security-Policy", "default-src 'self'"}, {"Referrer-Policy", "no-referrer,"}}, true,
       "unsafe: no-referrer,"},
      {{{"Referrer-Policy", " No-Referrer-When-Downgrade "}}, true, "unsafe:  No-Referrer-When-Downgrade "},
      {{{"Referrer-Policy", "same-origin"}}, true, "<no issue>"},
  };
  for (const auto& c : cases) {
    auto q = secure_page();
    q.fetch.headers = c.headers;
    issues = check_page(q, {});
    EXPECT_EQ(has_issue(issues, "security.missing_x_frame_options"), c.frame_finding);
    EXPECT_EQ(detail_of(issues, "security.missing_referrer_policy"), c.referrer_detail);
  }

  auto first_wins = secure_page();
  first_wins.fetch.headers.insert(first_wins.fetch.headers.begin(), {"X-Content-Type-Options", "none"});
  EXPECT_TRUE(has_issue(check_page(first_wins, {}), "security.missing_x_content_type_options"));

  auto not_found = secure_page();
  not_found.fetch.status = 404;
  not_found.fetch.headers.clear();
  EXPECT_FALSE(has_issue(check_page(not_found, {}), "security.missing_csp"));
}

TEST(SecurityRules, MixedContentFormsAndLinks) {
  auto p = secure_page();
  auto& d = *p.data;
  d.links = {testing::link("http://a.example/a.png", core::LinkKind::Image),
             testing::link("HTTP://cdn.example/x.js", core::LinkKind::Js),
             testing::link("https://a.example/s.css", core::LinkKind::Css),
             testing::link("http://a.example/page"),
             testing::link("//cdn.example/f.js", core::LinkKind::Js)};
  d.links[4].path_type = core::LinkPathType::ProtocolRelative;
  auto blank = [](std::string to, std::optional<std::string> rel) {
    auto l = testing::link(std::move(to));
    l.target = "_BLANK";
    l.rel = std::move(rel);
    return l;
  };
  d.links.push_back(blank("https://other.example/1", std::nullopt));
  d.links.push_back(blank("https://other.example/2", "NoOpener"));
  d.links.push_back(blank("https://other.example/3", "nofollow\u00A0noreferrer"));
  d.links.push_back(blank("https://www.a.example/4", std::nullopt));
  d.links.push_back(blank("mailto:x@other.example", std::nullopt));
  d.forms = {{" http://a.example/post", std::nullopt}, {"/local", std::nullopt}};
  const auto issues = check_page(p, {});
  EXPECT_EQ(detail_of(issues, "security.mixed_content"), "http://a.example/a.png, HTTP://cdn.example/x.js");
  EXPECT_EQ(detail_of(issues, "security.form_url_insecure"), " http://a.example/post");
  EXPECT_FALSE(has_issue(issues, "security.form_on_http_url"));
  EXPECT_EQ(detail_of(issues, "security.unsafe_cross_origin_links"), "https://other.example/1");
  EXPECT_EQ(detail_of(issues, "security.protocol_relative_resource_links"), "//cdn.example/f.js");

  auto http = html_page("http://a.example/");
  http.data->forms = {{}, {}};
  EXPECT_EQ(detail_of(check_page(http, {}), "security.form_on_http_url"), "2 form(s)");
}

TEST(UrlRules, PathAndCharacterFindings) {
  struct Case {
    std::string url;
    std::vector<std::string> ids;
  } cases[] = {
      {"https://a.example/plain-path", {}},
      {"https://a.example/a/b/a/b", {"url.repetitive_path"}},
      {"https://a.example/x/a/y/a/z/a", {"url.repetitive_path"}},
      {"https://a.example/a/a", {"url.repetitive_path"}},
      {"https://a.example/a/b/a", {}},
      {"https://a.example/a//a", {"url.multiple_slashes", "url.repetitive_path"}},
      {"https://a.example/Shop", {"url.uppercase"}},
      {"https://a.example/a%2Fb%7E", {}},
      {"https://a.example/caf%C3%A9", {"url.non_ascii"}},
      {"https://a.example/x?q=%e9", {"url.non_ascii", "url.parameters", "url.internal_search"}},
      {"https://a.example/café", {"url.non_ascii"}},
      {"https://a.example/x#caf\xC3\xA9", {"url.non_ascii"}},
      {"https://a.example/my_page", {"url.underscores"}},
      {"https://a.example/a%20b", {"url.contains_space"}},
      {"https://a.example/search", {}},
      {"https://a.example/Search?a=1", {"url.uppercase", "url.parameters", "url.internal_search"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(testing::ids_with_prefix(check_page(html_page(c.url), {}), "url."), c.ids) << c.url;
}

TEST(UrlRules, Parameters) {
  const auto issues = check_page(html_page("https://a.example/p?utm_source=x&Q=1&&=v&fbclid=2#frag"), {});
  EXPECT_EQ(detail_of(issues, "url.parameters"), "utm_source, q,  (+1 more)");
  EXPECT_TRUE(has_issue(issues, "url.internal_search"));
  EXPECT_EQ(detail_of(issues, "url.tracking_parameters"), "utm_source, fbclid");
}

TEST(UrlRules, UnparsableUrlsAreSplitByHand) {
  auto p = html_page("https://exa mple.com/Some_Thing?x=1#y");
  const auto ids = testing::ids_with_prefix(check_page(p, {}), "url.");
  EXPECT_EQ(ids, (std::vector<std::string>{"url.underscores", "url.uppercase", "url.contains_space", "url.parameters"}));
}

TEST(UrlRules, LengthInCharacters) {
  const std::string base = "https://a.example/";
  const std::string accents(100 - base.size(), 'a');
  std::string hundred = base;
  for (std::size_t i = 0; i < accents.size(); ++i) hundred += "\u00E9";  // 100 characters, more bytes
  EXPECT_FALSE(has_issue(check_page(html_page(hundred), {}), "url.too_long"));
  EXPECT_EQ(detail_of(check_page(html_page(hundred + "x"), {}), "url.too_long"), "101 characters");
}

}  // namespace
}  // namespace brinvalk::analysis::rules
