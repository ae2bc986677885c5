/*
 * Pins down the generator behind the demo's shop: page traits are computed from an index, and
 * URLs, links, filter findings and full page records have to agree with them. Several tests walk
 * indexes 0 to 4799 and compare two routes to one fact, such as a URL parsed back to its index,
 * inlinks against inverted outlinks, or a finding against the record that should show it. The last
 * test hashes the records in a forked process too and expects the same value.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>

#include "backend/demo/filter_catalogue.hpp"
#include "backend/demo/generator.hpp"
#include "backend/demo/hash.hpp"
#include "backend/demo/page_builder.hpp"
#include "brinvalk/store/codec/records.hpp"

namespace demo = brinvalk::backend::demo;

namespace {

constexpr std::uint64_t kPages = 4800;
const std::string kHome = "https://" + std::string(demo::kShopHost) + "/";

bool has_header(const brinvalk::core::PageRecord& r, std::string_view name) {
  return std::any_of(r.fetch.headers.begin(), r.fetch.headers.end(), [&](const auto& h) { return h.first == name; });
}

}  // namespace

// Checks consecutive outputs for two seeds against the algorithm's known sequence. Each call
// advances the state, so a change in the mixing or in the step shows up by the second value at the
// latest.
TEST(DemoGenerator, SplitMix64GivesTheReferenceOutputs) {
  demo::SplitMix64 zero(0);
  EXPECT_EQ(zero.next(), 0xE220A8397B1DCDAFULL);
  EXPECT_EQ(zero.next(), 0x6E789E6AA1B965F4ULL);
  EXPECT_EQ(zero.next(), 0x06C45D188009454FULL);
  demo::SplitMix64 seeded(1234567);
  for (std::uint64_t expected : {6457827717110365317ULL, 3203168211198807973ULL, 9817491932198370423ULL,
                                 4593380528125082431ULL, 16408922859458223821ULL})
    EXPECT_EQ(seeded.next(), expected);
}

TEST(DemoGenerator, DepthFollowsTheFiveWayTree) {
  // The pairs sit on both sides of each level's border. Levels hold 1, 5, 25, 125 and 625 pages,
  // so depth 2 starts at 1 + 5 = 6, depth 3 at 31, depth 4 at 156 and depth 5 at 781.
  const std::pair<std::uint64_t, std::uint32_t> cases[] = {{0, 0},   {1, 1},   {5, 1},   {6, 2},  {30, 2},
                                                            {31, 3}, {155, 3}, {156, 4}, {780, 4}, {781, 5}};
  for (const auto& [index, depth] : cases) { EXPECT_EQ(demo::page_traits_for_index(index).depth, depth) << index; }
}

TEST(DemoGenerator, HomePageIsInternalHtml200WhateverItsHash) {
  const auto home = demo::page_traits_for_index(0);
  EXPECT_TRUE(home.is_content());
  EXPECT_FALSE(home.blocked);
  EXPECT_EQ(demo::page_url(home), kHome);
}

TEST(DemoGenerator, TraitsStayInTheirRanges) {
  std::map<std::uint16_t, int> statuses;
  for (std::uint64_t i = 0; i < kPages; ++i) {
    const auto t = demo::page_traits_for_index(i);
    ++statuses[t.status];
    // The implication runs one way: a blocked page has status 0, but a page with status 0 need not
    // be blocked.
    if (t.blocked) { EXPECT_EQ(t.status, 0) << i; }
    if (t.status == 0) { EXPECT_EQ(t.response_ms, 0U) << i; }
    EXPECT_GE(t.word_base, 60U);
    EXPECT_LE(t.word_base, 2458U);
    EXPECT_LT(t.section, 8U);
    EXPECT_LT(t.category, 12U);
    if (!t.internal) { EXPECT_TRUE(t.kind == demo::kHtml || t.kind == demo::kImage || t.kind == demo::kOther) << i; }
    // The URL carries the index, so parsing it must give back the same page, for external hosts as
    // well as for the shop.
    EXPECT_EQ(demo::page_index_from_url(demo::page_url(t)), i) << demo::page_url(t);
  }
  // Each of these statuses has to turn up at least once among the 4800 pages; the operator[]
  // lookup gives 0 for one that did not.
  for (std::uint16_t s : {0, 200, 301, 302, 404, 500}) { EXPECT_GT(statuses[s], 0) << s; }
}

TEST(DemoGenerator, InlinksAreTheExactInverseOfOutlinks) {
  // Slot t collects the sources that link to page t, built from the outlinks alone.
  std::vector<std::vector<std::uint64_t>> expected(kPages);
  for (std::uint64_t s = 0; s < kPages; ++s)
    for (std::uint64_t t : demo::outlinks_for_index(s, kPages)) {
      // This has to stop the test, because the next line uses t as an index into a vector of
      // kPages slots.
      ASSERT_LT(t, kPages);
      expected[t].push_back(s);
    }
  for (std::uint64_t t = 0; t < kPages; ++t) {
    auto& e = expected[t];
    std::sort(e.begin(), e.end());
    // A source that links to one target twice was pushed twice, but inlinks list it once, in
    // ascending order.
    e.erase(std::unique(e.begin(), e.end()), e.end());
    ASSERT_EQ(demo::inlinks_for_index(t, kPages), e) << t;
  }
}

TEST(DemoGenerator, OutlinksOnlyFromContentPages) {
  for (std::uint64_t i = 1; i < 400; ++i)
    if (!demo::page_traits_for_index(i).is_content()) { EXPECT_TRUE(demo::outlinks_for_index(i, kPages).empty()) << i; }
  // With no pages generated the cross-link modulus is 1: every cross target is 0.
  for (std::uint64_t t : demo::outlinks_for_index(0, 0)) EXPECT_EQ(t, 0U);
}

// The index is the number after the last hyphen, with the extension, a trailing slash, and the
// query or fragment cut off, whichever of those two comes first. The shop's bare host counts as
// page 0. Missing digits, or letters after them, give no index, while one leading plus is
// accepted. The largest 64-bit value still parses and the next one up gives nothing instead of
// wrapping round to 0.
TEST(DemoGenerator, PageIndexFromUrl) {
  const std::string host(demo::kShopHost);
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {"https://" + host + "/", 0},
      {"https://" + host, 0},
      {"https://" + host + "/products/tents/alpine-tent-42?x#y", 42},
      {"https://" + host + "/products/tents/alpine-tent-42#y?x", 42},
      {"https://" + host + "/media/images/a-b-7.jpg/", 7},
      {"https://x.example/files/x.bin", std::nullopt},
      {"https://x.example/files/x-.bin", std::nullopt},
      {"https://x.example/files/x-+.bin", std::nullopt},
      {"https://x.example/files/x-+12.bin", 12},
      {"https://x.example/files/x-1a", std::nullopt},
      {"https://x.example/files/x-18446744073709551615", 18446744073709551615ULL},
      {"https://x.example/files/x-18446744073709551616", std::nullopt},
  };
  for (const auto& [url, index] : cases) { EXPECT_EQ(demo::page_index_from_url(url), index) << url; }
}

TEST(DemoGenerator, ReplaceOriginSwapsEveryOccurrence) {
  const std::string origin = "https://" + std::string(demo::kShopHost);
  const std::array<std::array<std::string, 3>, 5> cases{{
      {"", "x", ""},
      {"no shop here", "https://mirror.test", "no shop here"},
      {origin + "/a", "https://mirror.test", "https://mirror.test/a"},
      {origin + "/a?u=" + origin + "/b", "", "/a?u=/b"},
      {"http://" + std::string(demo::kShopHost) + "/a", "x", "http://" + std::string(demo::kShopHost) + "/a"},
  }};
  for (const auto& [text, replacement, want] : cases) EXPECT_EQ(demo::replace_origin(text, replacement), want) << text;
}

TEST(DemoGenerator, LinkRecordFollowsTheTarget) {
  for (std::uint64_t b = 1; b < 200; ++b) {
    const auto tb = demo::page_traits_for_index(b);
    // The first argument is the source index and the second the target, so these links run from
    // the home page to page b.
    const auto link = demo::link_between(0, b, b);
    EXPECT_EQ(link.from, kHome);
    EXPECT_EQ(link.to, demo::page_url(tb));
    // An image link carries alt text in place of an anchor, and that text has no hyphens, unlike
    // the slugs in page URLs. Stylesheets and scripts match neither branch, so their link kind is
    // not checked here.
    if (tb.kind == demo::kImage) {
      EXPECT_EQ(link.kind, brinvalk::core::LinkKind::Image);
      EXPECT_TRUE(link.anchor.empty());
      ASSERT_TRUE(link.alt);
      EXPECT_EQ(link.alt->find('-'), std::string::npos);
    } else if (tb.kind != demo::kCss && tb.kind != demo::kJs) {
      EXPECT_EQ(link.kind, brinvalk::core::LinkKind::Hyperlink);
      EXPECT_FALSE(link.anchor.empty());
    }
    if (tb.internal) { EXPECT_FALSE(link.nofollow); }
  }
}

// The order of the rows is part of the contract here, since positions such as 25 and 40 are
// compared as plain numbers. An id that is not in the catalogue gives an empty position.
TEST(DemoFilterCatalogue, RowsTakeTheAnalysisIdsWhereOneExists) {
  const auto& cat = demo::filter_catalogue();
  ASSERT_EQ(cat.defs.size(), 181U);
  EXPECT_EQ(cat.defs[0].id, "internal.all");
  EXPECT_EQ(cat.defs[25].id, "response_codes.client_error_4xx");
  EXPECT_EQ(cat.defs[25].label, brinvalk::analysis::find_filter("response_codes.client_error_4xx")->label);
  EXPECT_EQ(cat.position("page_titles.over_chars"), 40U);
  EXPECT_FALSE(cat.position("page_titles.over_60"));
  EXPECT_EQ(cat.defs[180].id, "logs.all");
  // A repeated id would fail here: position() can return just one index for it, which would not
  // match the other row.
  for (std::size_t k = 0; k < cat.defs.size(); ++k) { EXPECT_EQ(cat.position(cat.defs[k].id), k) << cat.defs[k].id; }
}

// The rows whose figures the demo's counts are known by; every other ".all"
// row but the bot hits' lists its whole population.
TEST(DemoFilterCatalogue, TellingRowsKeepTheirShares) {
  using brinvalk::analysis::FilterKind;
  using brinvalk::analysis::FilterPriority;
  using P = demo::Population;
  // One expected catalogue row. The share is counted out of 100000, so 3200 stands for 3.2 % of
  // the population named beside it. The tab is the enum's underlying number, compared after a
  // cast.
  struct Case {
    std::string_view id;
    std::uint32_t share;
    bool issue;
    FilterKind kind;
    FilterPriority priority;
    P population;
    std::uint8_t tab;
  };
  const Case cases[] = {
      {"internal.all", 100000, false, FilterKind::Error, FilterPriority::Low, P::Internal, 0},
      {"external.html", 62000, false, FilterKind::Error, FilterPriority::Low, P::External, 1},
      {"security.http_urls", 900, true, FilterKind::Error, FilterPriority::High, P::Internal, 2},
      {"security.missing_hsts", 100000, true, FilterKind::Notice, FilterPriority::Medium, P::Content, 2},
      {"page_titles.missing", 3200, true, FilterKind::Error, FilterPriority::High, P::Content, 5},
      {"meta_keywords.missing", 82000, false, FilterKind::Improvement, FilterPriority::Low, P::Content, 7},
      {"structured_data.missing", 59000, true, FilterKind::Improvement, FilterPriority::Low, P::Content, 18},
      {"logs.all", 0, false, FilterKind::Error, FilterPriority::Low, P::Every, 29},
  };
  const auto& cat = demo::filter_catalogue();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id));
    const auto k = cat.position(c.id);
    // Stops before the optional is dereferenced as an index into rules and defs, which run in
    // parallel.
    ASSERT_TRUE(k);
    EXPECT_EQ(cat.rules[*k].share, c.share);
    EXPECT_EQ(cat.rules[*k].population, c.population);
    EXPECT_EQ(cat.defs[*k].is_issue, c.issue);
    // A plain filter's class and priority show nowhere; they stay the analysis catalogue's.
    if (c.issue) {
      EXPECT_EQ(cat.defs[*k].kind, c.kind);
      EXPECT_EQ(cat.defs[*k].priority, c.priority);
    }
    EXPECT_EQ(static_cast<std::uint8_t>(cat.defs[*k].tab), c.tab);
  }
  for (std::size_t k = 0; k < cat.defs.size(); ++k)
    if (cat.defs[k].id.ends_with(".all") && cat.defs[k].id != "logs.all")
      EXPECT_EQ(cat.rules[k].share, 100000U) << cat.defs[k].id;
}

// Counts findings over the whole index range and compares them with counts made straight from the
// traits, for filters decided by status, kind or depth.
TEST(DemoFilterCatalogue, SpecialRulesDecideByTraits) {
  std::uint64_t internal = 0, all_count = 0, html200deep = 0, deep = 0, logs = 0;
  for (std::uint64_t i = 0; i < kPages; ++i) {
    const auto t = demo::page_traits_for_index(i);
    internal += t.internal;
    all_count += demo::page_has_finding(t, "internal.all");
    // Depth 5 begins at index 781, so with 4800 pages there are enough deep pages for this count
    // to mean something; pages that are not content stay out of it.
    html200deep += t.is_content() && t.depth >= 5;
    deep += demo::page_has_finding(t, "links.high_crawl_depth");
    logs += demo::page_has_finding(t, "logs.all");
    EXPECT_EQ(demo::page_has_finding(t, "response_codes.client_error_4xx"),
              t.internal && t.status >= 400 && t.status < 500);
    // A share of 100000 passes every gated page regardless of status.
    EXPECT_EQ(demo::page_has_finding(t, "internal.javascript"), t.internal && t.kind == demo::kJs);
  }
  EXPECT_EQ(all_count, internal);
  EXPECT_EQ(deep, html200deep);
  EXPECT_EQ(logs, 0U);
}

// A finding and the page record are produced by separate functions, and a user who opens a flagged
// page expects to see the cause there. The equalities below hold both ways: a flagged page shows
// the evidence and an unflagged one does not.
TEST(DemoPageRecord, FiltersFindTheirEvidenceInTheRecord) {
  for (std::uint64_t i = 0; i < kPages; ++i) {
    const auto t = demo::page_traits_for_index(i);
    const auto r = demo::build_page(i, kPages);
    if (!t.is_content()) {
      EXPECT_FALSE(r.data) << i;
      continue;
    }
    ASSERT_TRUE(r.data);
    const auto& d = *r.data;
    const bool missing_title = demo::page_has_finding(t, "page_titles.missing");
    EXPECT_EQ(d.titles.empty(), missing_title) << i;
    // A missing title takes the h1 and the measured title width with it, so neither may be filled
    // on such a page.
    if (missing_title) {
      EXPECT_TRUE(d.h1.empty());
      EXPECT_FALSE(r.title_px);
    }
    const bool noindex = demo::page_has_finding(t, "directives.noindex");
    EXPECT_EQ(d.directives.noindex, noindex) << i;
    if (noindex) {
      EXPECT_EQ(d.directives.meta_robots, std::vector<std::string>{"noindex, follow"});
      EXPECT_EQ(r.indexability_reason, "noindex");
    }
    EXPECT_EQ(has_header(r, "strict-transport-security"), !demo::page_has_finding(t, "security.missing_hsts")) << i;
    EXPECT_EQ(has_header(r, "content-security-policy"), !demo::page_has_finding(t, "security.missing_csp")) << i;
    EXPECT_EQ(d.lang.has_value(), !demo::page_has_finding(t, "accessibility.missing_lang"));
    // This is an implication, not an equality: a page flagged for low content has at most 150
    // words, but a page with few words need not be flagged.
    EXPECT_EQ(d.word_count <= 150 || !demo::page_has_finding(t, "content.low_content"), true);
  }
}

TEST(DemoPageRecord, EdgeCasesOfTheRecord) {
  const auto home = demo::build_page(0, kPages);
  EXPECT_EQ(home.url, kHome);
  ASSERT_FALSE(home.fetch.headers.empty());
  EXPECT_EQ(home.fetch.headers[0], (std::pair<std::string, std::string>{"HTTP/2", "200 OK"}));
  EXPECT_EQ(home.depth, 0U);

  // Each flag makes its block run for the first matching page only, and the check after the loop
  // fails if one of the three kinds was never met.
  bool saw_blocked = false, saw_redirect = false, saw_external_html = false;
  for (std::uint64_t i = 1; i < kPages; ++i) {
    const auto t = demo::page_traits_for_index(i);
    if (t.blocked && !saw_blocked) {
      saw_blocked = true;
      const auto r = demo::build_page(i, kPages);
      EXPECT_EQ(r.indexability_reason, "Disallowed in robots.txt");
      EXPECT_EQ(r.fetch.status_text, "No Response");
      EXPECT_TRUE(r.fetch.headers.empty());
      EXPECT_FALSE(r.fetch.content_type);
      EXPECT_EQ(r.fetch.size_bytes, 0U);
    }
    if (t.status == 301 && !saw_redirect) {
      saw_redirect = true;
      // Built with a page count of 2 although i may be larger: the redirect target has to be
      // brought below the count, so it can be page 0 or 1.
      const auto r = demo::build_page(i, 2);
      ASSERT_EQ(r.fetch.redirect_chain.size(), 1U);
      const auto target = demo::page_index_from_url(r.fetch.redirect_chain[0].location);
      ASSERT_TRUE(target);
      EXPECT_LT(*target, 2U);
      EXPECT_EQ(r.fetch.final_url, r.fetch.redirect_chain[0].location);
    }
    // An external page gets response headers but no parsed data, even when it is HTML with status
    // 200.
    if (!t.internal && t.kind == demo::kHtml && t.status == 200 && !saw_external_html) {
      saw_external_html = true;
      const auto r = demo::build_page(i, kPages);
      EXPECT_TRUE(has_header(r, "strict-transport-security"));
      EXPECT_TRUE(has_header(r, "content-security-policy"));
      EXPECT_FALSE(r.data);
    }
  }
  EXPECT_TRUE(saw_blocked && saw_redirect && saw_external_html);
}

TEST(DemoPageRecord, SameRecordsInAnotherProcess) {
  auto digest = [] {
    std::uint64_t acc = 0;
    for (std::uint64_t i = 0; i < kPages; ++i) {
      const auto json = brinvalk::store::codec::page_record_json(demo::build_page(i, kPages));
      // Each byte is mixed into the running value, so a change of content or of order alters the
      // result. Reading the bytes as unsigned char keeps those above 127 from being sign-extended.
      for (unsigned char c : json.value()) acc = demo::mix(acc ^ c);
    }
    return acc;
  };
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::uint64_t d = digest();
    const ssize_t written = write(fds[1], &d, sizeof d);
    // _exit leaves without running the exit handlers or flushing the stdio buffers copied from the
    // parent, so the child does not print test output a second time.
    _exit(written == sizeof d ? 0 : 1);
  }
  // The parent has to give up its own write end before reading. Otherwise a child that died
  // without writing would leave read() waiting for an end of file that could not come.
  close(fds[1]);
  std::uint64_t theirs = 0;
  ASSERT_EQ(read(fds[0], &theirs, sizeof theirs), static_cast<ssize_t>(sizeof theirs));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(theirs, digest());
}
