/*
 * Follows crawled pages from their records to the finished snapshot. build_page_summary appends
 * one summary to the builder for each record, and assemble_snapshot sorts the summaries by URL,
 * drops repeats and turns target URLs into page indexes. When text is measured on worker threads,
 * finish_page_summaries has to run before the summaries are read. The tests of assembly alone skip
 * the records and start from ready-made summaries.
 */
#include "brinvalk/analysis/post/snapshot.hpp"

#include <algorithm>
#include <map>
#include <random>

#include "brinvalk/analysis/post/spelling.hpp"
#include "post_fixture.hpp"

namespace brinvalk::analysis::post {
namespace {

using testing::page_record;

// Uses a new builder for each record, so the summary sought is the first one. The builder holds a
// bare pointer to ctx, which therefore has to live until the page is built. The result is returned
// as a copy because the builder ends here.
PageSummary summarise(const core::PageRecord& r, std::vector<std::string> start_urls = {}) {
  SummaryBuilder b;
  b.start_keys.add(start_urls, {});
  spelling::SpellingContext ctx;
  ctx.dictionary = spelling::spell_dictionary();
  b.spelling = &ctx;
  build_page_summary(b, r);
  return b.summaries.at(0);
}

core::PageRecord redirected(std::string url, std::uint16_t first, std::uint16_t final_status, std::string final_url) {
  auto r = page_record(std::move(url));
  // The chain entry copies final_url, so it must be filled before the move below empties the
  // string. The chain keeps the first answer's status and fetch.status the last one's.
  r.fetch.redirect_chain = {{r.url, first, final_url}};
  r.fetch.status = final_status;
  r.fetch.final_url = std::move(final_url);
  return r;
}

// A key is the URL without its fragment and trailing slashes, even a slash that ends the query.
// Letter case stays as it is, so url_key alone does not match URLs that differ in capitals;
// StartUrlKeys normalises first.
TEST(Snapshot, UrlKeys) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://s/a/#top", "https://s/a"}, {"https://s/a//", "https://s/a"}, {"https://s/a?q=/", "https://s/a?q="},
      {"///", ""}, {"#x", ""}, {"HTTPS://S/A", "HTTPS://S/A"}};
  for (auto [url, key] : cases) EXPECT_EQ(url_key(url), key) << url;
  // Start URLs as the crawl stored their pages: a scheme or host in capitals,
  // a bare "?" or a port the scheme implies is no other page.
  const std::vector<std::string> urls = {"https://s/",         "https://s",       "https://t/x/",
                                         "HTTP://Site.TEST:80", "https://u/a?#b", "not a url"};
  StartUrlKeys keys;
  keys.add(urls, {});
  EXPECT_EQ(keys.keys(), (UrlKeys{"https://s", "https://t/x", "http://site.test", "https://u/a", "not a url"}));
  for (std::string_view page : {"https://s/", "https://t/x", "http://site.test/", "https://u/a"})
    EXPECT_TRUE(keys.contains(page)) << page;
  // The whole URL has to match: a start URL at /a does not make the root of its host one.
  EXPECT_FALSE(keys.contains("https://u/"));
  core::UrlRewrite lower;
  lower.lowercase = true;
  StartUrlKeys rewritten;
  // The crawl's own rewrite is applied to the start URL too; without it /Shop would not match the
  // page stored as /shop.
  rewritten.add({"https://s/Shop"}, lower);
  EXPECT_TRUE(rewritten.contains("https://s/shop"));
}

// A list crawl stores only the URLs of its list, each at depth 0.
TEST(Snapshot, EveryPageOfAListCrawlIsAStartUrl) {
  SummaryBuilder b;
  // No start key is added, so the flag can come from nothing but this setting.
  b.list_crawl = true;
  auto r = page_record("https://s/typed-otherwise");
  r.depth = 0;
  build_page_summary(b, r);
  EXPECT_TRUE(b.summaries.at(0).has(kFlagStartUrl));
}

TEST(Snapshot, SummaryOfAnEnglishPage) {
  auto r = page_record("https://s/page#frag", "The quick brown fox jumps over teh lazy dog. It is fast.");
  r.depth = 3;
  auto& d = *r.data;
  // The blank title is passed over, and the next one is trimmed, lowercased and has its inner
  // spaces collapsed. Its key thus equals that of "red shoes" and that of the h1.
  d.titles = {"  ", " Red   SHOES  "};
  d.meta_descriptions = {"All the shoes"};
  d.h1 = {"Red shoes"};
  d.lang = " EN-gb ";
  d.canonicals = {"", " https://s/page#other "};
  d.hreflang = {{"de", "https://s/de"}};
  d.content_hash = "0123456789abcdef0123456789abcdef";
  const auto s = summarise(r, {"https://s/page/"});
  EXPECT_EQ(s.flags, kFlagInternal | kFlagHtml | kFlagIndexable | kFlagCandidate | kFlagStartUrl);
  EXPECT_EQ(s.status, 200);
  EXPECT_EQ(s.depth, 3u);
  EXPECT_EQ(s.title_key, text_key({"red shoes"}));
  EXPECT_EQ(s.h1_key, s.title_key);
  EXPECT_EQ(s.keywords_key, 0u);
  EXPECT_NE(s.content_key, 0u);
  EXPECT_NE(s.simhash, 0u);
  EXPECT_EQ(s.main_keyword, "red shoes");
  EXPECT_NE(s.keyword_key, 0u);
  EXPECT_TRUE(s.readability);
  EXPECT_EQ(s.spelling_errors, std::vector<std::string>{"teh"});
  EXPECT_TRUE(s.title_px && s.desc_px);
  // The blank canonical is skipped and the other trimmed, with its fragment kept. It differs from
  // the page in the fragment alone, so the flags above hold no kFlagCanonicalElsewhere.
  EXPECT_EQ(s.canonical, "https://s/page#other");
  EXPECT_EQ(s.hreflang_pairs.size(), 1u);
  EXPECT_FALSE(s.non_indexable_reason);
}

// No language, an empty one, or "en" in any case, alone or followed by "-" or "_", is checked. A
// match on the first two letters would not do: "eng" is refused.
TEST(Snapshot, LanguagesCheckedForSpelling) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, true}, {"", true}, {"en", true}, {"EN-gb", true}, {"en_US", true},
      {"e", false},         {"eng", false}, {"de", false}, {"en-", true}};
  for (const auto& [lang, checked] : cases) {
    auto r = page_record("https://s/p", "teh");
    r.data->lang = lang;
    EXPECT_EQ(summarise(r).spelling_errors.size(), checked ? 1u : 0u) << lang.value_or("<none>");
  }
  auto r = page_record("https://s/p", "teh");
  // The language is absent again, which would allow the check, so it is the error status that
  // prevents it.
  r.fetch.status = 404;
  EXPECT_TRUE(summarise(r).spelling_errors.empty());
}

TEST(Snapshot, RedirectsAndReasons) {
  auto r = redirected("https://s/old", 301, 404, "https://s/new");
  r.indexability = core::Indexability::NonIndexable;
  auto s = summarise(r);
  // The summary shows what the URL itself answered, the 301 of the first hop. The 404 at the end
  // of the chain goes to redirect_final_status.
  EXPECT_EQ(s.status, 301);
  EXPECT_EQ(s.flags & (kFlagRedirect | kFlagCandidate), kFlagRedirect);
  EXPECT_EQ(s.redirect_hops, 1);
  EXPECT_EQ(s.redirect_final_status, 404);
  EXPECT_EQ(s.redirect_target, "https://s/new");
  EXPECT_STREQ(s.non_indexable_reason, "Redirects");

  auto plain = [](auto&& edit) {
    auto r = page_record("https://s/p", "words");
    r.indexability = core::Indexability::NonIndexable;
    edit(r);
    const char* reason = summarise(r).non_indexable_reason;
    return std::string(reason ? reason : "<none>");
  };
  EXPECT_EQ(plain([](auto& r) { r.blocked_by_robots = true; }), "Disallowed in robots.txt");
  EXPECT_EQ(plain([](auto& r) { r.fetch.status = 0; }), "Unreachable");
  EXPECT_EQ(plain([](auto& r) { r.fetch.status = 410; }), "4xx error");
  EXPECT_EQ(plain([](auto& r) { r.fetch.status = 503; }), "5xx error");
  // A 301 status without a redirect chain is not taken for a redirect and gets the general reason.
  EXPECT_EQ(plain([](auto& r) { r.fetch.status = 301; }), "Non-Indexable");
  EXPECT_EQ(plain([](auto& r) { r.data->directives.none = true; }), "noindex");
  // The slash makes this another URL, although url_key would treat the two as equal. A mere
  // fragment, as in the next case, does not.
  EXPECT_EQ(plain([](auto& r) { r.data->canonicals = {"https://s/p/"}; }), "Canonical points elsewhere");
  EXPECT_EQ(plain([](auto& r) { r.data->canonicals = {"https://s/p#x"}; }), "Non-Indexable");
  // A blank reason from the crawler counts as none, so one is derived. A real one, as in the next
  // case, leaves the derived reason null.
  EXPECT_EQ(plain([](auto& r) { r.indexability_reason = "  "; }), "Non-Indexable");
  EXPECT_EQ(plain([](auto& r) { r.indexability_reason = "set by the crawler"; }), "<none>");
  EXPECT_EQ(plain([](auto& r) { r.indexability = core::Indexability::Indexable; }), "<none>");
}

TEST(Snapshot, CanonicalReadings) {
  struct Case {
    std::vector<std::string> canonicals;
    std::uint16_t flags;
    // Positions in canonicals of those found in the body. With {0}, the list q, p leaves p, the
    // page itself, and no flag; the list p, q leaves q, and the page is canonicalised elsewhere.
    std::vector<std::uint64_t> outside_head = {};
  } cases[] = {
      {{"https://s/p#x"}, 0},
      {{" #top "}, 0},  // the page itself
      {{"https://s/q"}, kFlagCanonicalElsewhere},
      {{"file:///build/html/p.html"}, kFlagCanonicalUnfetchable},
      {{"javascript:void(0)"}, kFlagCanonicalUnfetchable},
      {{"http://exa mple.test/"}, kFlagCanonicalUnfetchable},
      // Search engines ignore one placed in the body.
      {{"https://s/q"}, 0, {0}},
      {{"https://s/q", "https://s/p"}, 0, {0}},
      {{"https://s/p", "https://s/q"}, kFlagCanonicalElsewhere, {0}},
  };
  // Limits the comparison to the two canonical flags, since each page carries others as well.
  const std::uint16_t canonical_flags = kFlagCanonicalElsewhere | kFlagCanonicalUnfetchable;
  for (const auto& c : cases) {
    auto r = page_record("https://s/p", "words");
    r.data->canonicals = c.canonicals;
    r.data->canonicals_outside_head = c.outside_head;
    EXPECT_EQ(summarise(r).flags & canonical_flags, c.flags) << ::testing::PrintToString(c.canonicals);
  }
  // The text of one no crawler can follow is kept for its finding.
  auto r = page_record("https://s/p", "words");
  r.data->canonicals = {"file:///build/html/p.html"};
  const auto snap = assemble_snapshot({summarise(r)});
  EXPECT_EQ(snap.pages[0].canonical, "file:///build/html/p.html");
  EXPECT_EQ(snap.pages[0].canonical_index, kNoPage);
}

// An image has no page data, so it gets neither the HTML nor the candidate flag, and its measures
// stay zero or unset.
TEST(Snapshot, RecordWithoutPageData) {
  core::PageRecord r;
  r.url = "https://s/img.png";
  r.is_internal = true;
  r.resource_type = core::ResourceType::Image;
  r.fetch.status = 200;
  const auto s = summarise(r);
  EXPECT_EQ(s.flags, kFlagInternal | kFlagIndexable);
  // The OR is zero only if each of the four values is.
  EXPECT_EQ(s.title_key | s.content_key | s.simhash | s.word_count, 0u);
  EXPECT_FALSE(s.main_keyword || s.title_px || s.readability);
}

TEST(Snapshot, AssembleSortsKeepsFirstAndResolvesTargets) {
  std::vector<PageSummary> pages;
  // The reference returned lasts until the next push_back, so each line below finishes with its
  // page before another is added.
  auto add = [&](std::string url) -> PageSummary& {
    pages.push_back(testing::summary(std::move(url)));
    return pages.back();
  };
  add("https://s/b").redirect_target = "https://s/a#section";
  add("https://s/a").depth = 1;
  add("https://s/a").depth = 2;  // a second record of one URL: the first stays
  add("https://s/C").canonical = "https://s/C";
  add("https://s/d").amp_url = "https://s/missing";
  const auto snap = assemble_snapshot(pages);
  // Five records give four pages, in the order C, a, b, d with indexes 0 to 3. The checks below
  // rely on these positions.
  ASSERT_EQ(snap.size(), 4u);
  EXPECT_EQ(snap.pages[0].url, "https://s/C");  // upper case first
  EXPECT_EQ(snap.pages[1].depth, 1u);
  // The redirect of b names "a#section", which has no page of its own and resolves to a at index
  // 1.
  EXPECT_EQ(snap.pages[2].redirect_index, 1u);
  EXPECT_EQ(snap.pages[0].canonical_index, kNoPage);  // itself
  EXPECT_EQ(snap.pages[3].amp_index, kNoPage);
  // Once a target is resolved to an index, its text is dropped.
  EXPECT_FALSE(snap.pages[2].redirect_target);
  // This lookup falls back to the URL without its fragment, while find_url takes the exact URL
  // only.
  EXPECT_EQ(snap.find_url_or_base("https://s/d#x"), 3u);
  EXPECT_FALSE(snap.find_url("https://s/d#x"));
}

// A Location header keeps the server's spelling; the target page is stored
// under its normalised URL.
TEST(Snapshot, RedirectTargetSpelledOtherwiseFindsItsPage) {
  const auto snap = assemble_snapshot({summarise(redirected("https://s/old", 301, 404, "https://s/a%2fb")),
                                       summarise(redirected("https://s/tilde", 302, 200, "https://s/%7Et?#x")),
                                       summarise(page_record("https://s/a%2Fb")),
                                       summarise(page_record("https://s/~t"))});
  ASSERT_EQ(snap.size(), 4u);
  // The right side is an optional, so a target page that was not found fails the comparison. Here
  // "%2f" finds "%2F"; below, "%7E" finds "~" and the empty query and fragment fall away.
  EXPECT_EQ(snap.pages[snap.find_url("https://s/old").value()].redirect_index, snap.find_url("https://s/a%2Fb"));
  EXPECT_EQ(snap.pages[snap.find_url("https://s/tilde").value()].redirect_index, snap.find_url("https://s/~t"));
}

// Many records in a shuffled order, most URLs two or three times: sorted,
// the first record of each URL kept, and every URL found where it went.
TEST(Snapshot, AssembleManyShuffledRecords) {
  std::vector<PageSummary> pages;
  std::mt19937 rng(7);
  std::vector<int> ids;
  // URL i occurs i % 3 + 1 times, which makes 12,000 records for 6,000 URLs.
  for (int i = 0; i < 6000; ++i)
    for (int k = 0; k <= i % 3; ++k) ids.push_back(i);
  std::shuffle(ids.begin(), ids.end(), rng);
  std::map<int, std::uint32_t> first;  // URL number to the position of its first record
  for (std::uint32_t p = 0; p < ids.size(); ++p) {
    pages.push_back(testing::summary("https://s/" + std::to_string(ids[p])));
    // The depth marks each record with its input position, which tells later which of the repeats
    // was kept.
    pages.back().depth = p;
    first.try_emplace(ids[p], p);
  }
  const auto snap = assemble_snapshot(pages);
  ASSERT_EQ(snap.size(), 6000u);
  // Strictly less, so this proves both the order and that no URL is left twice.
  for (std::uint32_t p = 0; p + 1 < snap.size(); ++p) EXPECT_LT(snap.pages[p].url, snap.pages[p + 1].url);
  for (const auto& [id, at] : first) {
    const auto p = snap.find_url("https://s/" + std::to_string(id));
    ASSERT_TRUE(p) << id;
    EXPECT_EQ(snap.pages[*p].depth, at);
  }
  EXPECT_FALSE(snap.find_url("https://s/6000"));
  EXPECT_FALSE(snap.find_url(""));
}

// URLs that agree far past their shared prefix, end early, or hold bytes 0
// and 0xFF: ordered by their bytes as unsigned values, a prefix first, the
// first record of each kept.
TEST(Snapshot, AssembleOrdersUrlsByTheirBytes) {
  std::mt19937 rng(11);
  // The length is given because the zero byte would otherwise end the string after "ab/".
  const std::string alphabet("ab/\0\xff", 5);
  std::vector<PageSummary> pages;
  for (std::uint32_t p = 0; p < 3000; ++p) {
    std::string url = "https://s/";
    if (p % 3 == 0) url += "same-long-stretch-";
    // A tail has 0 to 13 bytes. The empty ones make bare prefixes repeat and also put a URL before
    // others that it begins.
    for (auto n = rng() % 14; n > 0; --n) url += alphabet[rng() % alphabet.size()];
    pages.push_back(testing::summary(url));
    pages.back().depth = p;
  }
  auto expected = pages;
  // Stable, so records of one URL keep their input order and std::unique leaves the first of them.
  std::stable_sort(expected.begin(), expected.end(),
                   [](const PageSummary& a, const PageSummary& b) { return a.url < b.url; });
  expected.erase(std::unique(expected.begin(), expected.end(),
                             [](const PageSummary& a, const PageSummary& b) { return a.url == b.url; }),
                 expected.end());
  const auto snap = assemble_snapshot(pages);
  ASSERT_EQ(snap.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(snap.pages[i].url, expected[i].url) << i;
    EXPECT_EQ(snap.pages[i].depth, expected[i].depth) << i;
  }
}

// Reports come after records 2048 and 4096. With a total of 3000 the first is about 17.07; the
// second would be 34.13 and is held at 25, so a total set too low cannot overrun the phase.
TEST(Snapshot, ProgressEvery2048RecordsUpToTwentyFive) {
  SummaryBuilder b;
  b.total = 3000;
  std::vector<float> seen;
  b.progress = [&](std::string_view phase, float pct) {
    EXPECT_EQ(phase, "pages");
    seen.push_back(pct);
  };
  const auto r = page_record("https://s/p");
  for (int i = 0; i < 4096; ++i) build_page_summary(b, r);
  EXPECT_EQ(seen, (std::vector<float>{2048.0f / 3000.0f * 25.0f, 25.0f}));
}

// Readability and spelling measured on worker threads, in batches of which
// several are measured at once, equal those measured inline, whatever the
// batch boundaries (1,300 texts: more batches than are measured at once).
TEST(Snapshot, TextMeasuresOnWorkersEqualInline) {
  const char* texts[] = {"The quick brown fox jumps over teh lazy dog.", "Nothing wrong here at all.",
                         "Recieve the packege tomorow, said the mesenger.", "",
                         "Short. Sentences. Everywhere. Always."};
  std::vector<core::PageRecord> records;
  for (int i = 0; i < 1300; ++i) {
    // The added word makes the texts differ, but holds a digit and so is never checked for
    // spelling.
    auto r = page_record("https://s/p" + std::to_string(i), texts[i % 5] + std::string(" zqx") + std::to_string(i % 7));
    // Pages in German go without a spelling check, so the batches mix checked and unchecked texts.
    if (i % 11 == 0) r.data->lang = "de";
    records.push_back(std::move(r));
  }
  auto run = [&](unsigned workers) {
    SummaryBuilder b;
    spelling::SpellingContext ctx;
    ctx.dictionary = spelling::spell_dictionary();
    b.spelling = &ctx;
    b.workers = workers;
    for (const auto& r : records) build_page_summary(b, r);
    // Workers may still be measuring the last batches; reading the summaries before this call
    // could miss their results.
    finish_page_summaries(b);
    return std::move(b.summaries);
  };
  const auto inline_ = run(1), threaded = run(4);
  ASSERT_EQ(inline_.size(), threaded.size());
  for (std::size_t i = 0; i < inline_.size(); ++i) {
    EXPECT_EQ(inline_[i].readability, threaded[i].readability) << i;
    EXPECT_EQ(inline_[i].spelling_errors, threaded[i].spelling_errors) << i;
  }
  // Guards against both runs agreeing on nothing. Record 2 is English, and "Recieve" is absent
  // because words with a capital are not checked.
  EXPECT_EQ(threaded[2].spelling_errors, (std::vector<std::string>{"packege", "tomorow", "mesenger"}));
}

}  // namespace
}  // namespace brinvalk::analysis::post
