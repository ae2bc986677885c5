// brinvalk::core brinvalk::parse
// Any bytes as a page body, with a header set and a configuration that run
// every part of the parser, including the custom rules and both selector
// lists. The first byte picks a few options.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "brinvalk/core/text.hpp"
#include "brinvalk/parse/parse.hpp"
#include "brinvalk/parse/pretty.hpp"

namespace {

brinvalk::core::CrawlConfig make_config() {
  auto c = brinvalk::core::default_crawl_config();
  c.max_links_per_page = 500;
  c.content_include_selectors = {"main, article", "body > div:not(.x)"};
  c.custom_searches = {{"plain", "Add to cart", false, true}, {"re", "(?i)price:\\s*(\\d+)", true, true}};
  c.custom_extractors = {
      {"css", brinvalk::core::ExtractorKind::CssPath, "h2, a[href]", std::string("href")},
      {"re", brinvalk::core::ExtractorKind::Regex, "sku: (\\w+)", std::nullopt},
  };
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto config = make_config();
  static const auto xpath_config = [] {
    auto c = make_config();
    c.custom_extractors.push_back({"xp", brinvalk::core::ExtractorKind::XPath, "//a/@href", std::nullopt});
    return c;
  }();
  if (size == 0) return 0;
  std::uint8_t flags = data[0];
  std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  brinvalk::core::FetchResult f;
  f.url = "https://fuzz.test/a/b.html";
  if (flags & 1) f.final_url = "https://fuzz.test/final/";
  if (flags & 2) f.content_type = "text/html; charset=shift_jis";
  f.headers = {{"Link", "</c>; rel=canonical, </de>; rel=alternate; hreflang=de"},
               {"X-Robots-Tag", "googlebot: noindex, otherbot: nofollow"},
               {"Refresh", "0; url=/r"}};
  if (flags & 4) {
    f.rendered_html = body;
  } else {
    f.body = body;
  }
  auto page = brinvalk::parse::parse_page(f, (flags & 8) ? xpath_config : config);
  // The crawl file holds texts as UTF-8 JSON: a decoded body must give valid
  // texts whatever its bytes (rendered HTML comes from the browser as text).
  if (!(flags & 4)) {
    auto valid = [](const std::string& s) { return brinvalk::core::is_valid_utf8(s); };
    bool ok = valid(page.text);
    for (const auto* list : {&page.titles, &page.meta_descriptions, &page.h1, &page.h2})
      for (const auto& t : *list) ok = ok && valid(t);
    for (const auto& l : page.links) ok = ok && valid(l.to) && valid(l.anchor);
    if (!ok) std::abort();
  }
  if (flags & 16) {
    auto pretty = brinvalk::parse::pretty::pretty_print_html(body);
    auto lines = brinvalk::parse::pretty::source_view_lines(pretty);
    (void)lines;
  }
  return page.html_len == size - 1 ? 0 : 1;
}
