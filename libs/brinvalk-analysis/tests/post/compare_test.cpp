/*
 * Checks the comparison of two stored crawls at two levels. One level matches pages by URL and
 * lists new, removed and changed ones with their old and new values; the other condenses both
 * crawls into a summary of findings, health scores and reasons for a regression. Most tests fill
 * temporary crawls for the baseline and the current state, then pass the baseline first, since
 * swapping them would turn new into removed. The remaining tests exercise the finding sets and
 * counting helpers directly.
 */
#include "brinvalk/analysis/post/compare.hpp"

#include "post_fixture.hpp"

namespace brinvalk::analysis::compare {
namespace {

using post::testing::page_record;
using post::testing::TempCrawl;

// Flattens the nested result in its given order, so comparing the list also pins the order of URLs
// and of the fields within a URL.
std::vector<std::string> changes_of(const CrawlComparison& c) {
  std::vector<std::string> out;
  for (const auto& u : c.changed)
    for (const auto& f : u.changes)
      out.push_back(u.url + " " + std::string(change_key(f.field)) + " [" + f.old_value + "] -> [" + f.new_value + "]");
  return out;
}

// The defaults make two pages built from the same URL compare as unchanged, so a test states just
// the difference it is about.
core::PageRecord page(std::string url, std::string title = "T", std::uint64_t words = 100) {
  auto r = page_record(std::move(url));
  r.data->titles = {std::move(title)};
  r.data->word_count = words;
  return r;
}

TEST(Compare, EmptyCrawls) {
  TempCrawl a, b;
  auto c = compare_crawls(a.store(), b.store());
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->new_urls.empty() && c->removed_urls.empty() && c->changed.empty());
  EXPECT_EQ(c->unchanged, 0u);
  const auto counts = change_counts(*c);
  // Counters with no hits are still present as zeros, and their positions are fixed; later checks
  // index them by number.
  ASSERT_EQ(counts.size(), 12u);
  EXPECT_EQ(counts[0].first, "new_urls");
  EXPECT_EQ(counts[11].first, "structured_data_changed");
  for (const auto& [k, n] : counts) EXPECT_EQ(n, 0u) << k;
}

TEST(Compare, UrlByUrl) {
  TempCrawl base, cur;
  auto typed = [](core::PageRecord r, std::vector<std::string> types) {
    r.data->structured.types = std::move(types);
    return r;
  };
  // Runs of spaces and trailing spaces are evened out before titles are compared, so this pair is
  // unchanged.
  base.add(page("https://s/same", "Red  shoes "));
  cur.add(page("https://s/same", "Red shoes"));
  // Letter case, unlike spacing, does count as a title change.
  base.add(page("https://s/case", "red shoes"));
  cur.add(page("https://s/case", "Red Shoes"));
  // A growth of exactly ten percent, 100 to 110, is tolerated; 111 is the first count past it.
  base.add(page("https://s/words-110", "T", 100));
  cur.add(page("https://s/words-110", "T", 110));
  base.add(page("https://s/words-111", "T", 100));
  cur.add(page("https://s/words-111", "T", 111));
  // With a baseline of 0 there is no percentage to take, and a single word already counts as a
  // change.
  base.add(page("https://s/words-0", "T", 0));
  cur.add(page("https://s/words-0", "T", 1));
  // Schema types are compared as a set: neither order nor the repeated Product matters.
  base.add(typed(page("https://s/types-same"), {"Product", "Offer", "Product"}));
  cur.add(typed(page("https://s/types-same"), {"Offer", "Product"}));
  base.add(typed(page("https://s/types"), {"Product", "Offer"}));
  cur.add(typed(page("https://s/types"), {"Offer"}));
  auto moved = page("https://s/moved", "Old");
  // The status compared is that of the redirect's first hop, 301, and not that of the page finally
  // reached.
  moved.fetch.redirect_chain = {{"https://s/moved", 301, "https://s/x"}};
  base.add(moved);
  cur.add(page("https://s/moved", "New"));
  auto noindex = page("https://s/noindex");
  noindex.indexability = core::Indexability::NonIndexable;
  base.add(page("https://s/noindex"));
  cur.add(noindex);
  // URLs are matched exactly. A different letter case or a trailing slash makes another URL, so
  // this page is removed and the two below are new.
  base.add(page("https://s/only-base"));
  cur.add(page("https://s/Only-base"));
  cur.add(page("https://s/only-base/"));

  auto c = compare_crawls(base.store(), cur.store());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->new_urls, (std::vector<std::string>{"https://s/Only-base", "https://s/only-base/"}));
  EXPECT_EQ(c->removed_urls, (std::vector<std::string>{"https://s/only-base"}));
  // URLs come out sorted and not in the order added: words-0 was stored after words-111 but is
  // listed before it. For the moved page, the status change precedes the title change.
  EXPECT_EQ(changes_of(*c), (std::vector<std::string>{
                                "https://s/case title_changed [red shoes] -> [Red Shoes]",
                                "https://s/moved status_code_changed [301] -> [200]",
                                "https://s/moved title_changed [Old] -> [New]",
                                "https://s/noindex indexability_changed [Indexable] -> [NonIndexable]",
                                "https://s/types structured_data_changed [Offer, Product] -> [Offer]",
                                "https://s/words-0 word_count_changed [0] -> [1]",
                                "https://s/words-111 word_count_changed [100] -> [111]",
                            }));
  // These are same, words-110 and types-same. New and removed URLs are not counted as unchanged.
  EXPECT_EQ(c->unchanged, 3u);
  const auto counts = change_counts(*c);
  EXPECT_EQ(counts[0], (std::pair<std::string_view, std::uint64_t>{"new_urls", 2}));
  EXPECT_EQ(counts[4], (std::pair<std::string_view, std::uint64_t>{"title_changed", 2}));
  EXPECT_EQ(counts[8], (std::pair<std::string_view, std::uint64_t>{"crawl_depth_changed", 0}));

  // A crawl compared with itself has no changes, and all eleven of its pages are unchanged.
  auto self = compare_crawls(cur.store(), cur.store());
  EXPECT_TRUE(self->changed.empty());
  EXPECT_EQ(self->unchanged, 11u);
}

// Texts beyond the baseline table's block size, between pages of short ones.
TEST(Compare, LongTextsKeepTheirValues) {
  TempCrawl base, cur;
  // Three mebibytes, 3 << 20 = 3,145,728 characters.
  const std::string long_text(3 << 20, 'x');
  auto described = [](std::string url, std::string description) {
    auto r = page(std::move(url));
    r.data->meta_descriptions = {std::move(description)};
    return r;
  };
  base.add(described("https://s/a", "short"));
  base.add(described("https://s/b", long_text));
  base.add(described("https://s/c", "kept"));
  cur.add(described("https://s/a", "short"));
  // The texts differ in the last character alone, so a comparison that stopped early or cut the
  // value would miss the change.
  cur.add(described("https://s/b", long_text + "y"));
  cur.add(described("https://s/c", "kept"));
  auto c = compare_crawls(base.store(), cur.store());
  ASSERT_TRUE(c);
  ASSERT_EQ(c->changed.size(), 1u);
  EXPECT_EQ(c->changed[0].url, "https://s/b");
  ASSERT_EQ(c->changed[0].changes.size(), 1u);
  EXPECT_EQ(c->changed[0].changes[0].old_value, long_text);
  EXPECT_EQ(c->changed[0].changes[0].new_value, long_text + "y");
  // The short pages on either side of the long one must still match their baseline values.
  EXPECT_EQ(c->unchanged, 2u);
}

TEST(ChangeSummary, FindingsHealthAndReasons) {
  TempCrawl base, cur;
  // An error type only the current crawl has, a notice on more URLs, a
  // plugin's id, and a plain filter that is ignored.
  ASSERT_TRUE(base.store().queue_issues({{"page_titles.missing", "https://s/a", std::nullopt},
                                         {"page_titles.over_chars", "https://s/a", "70"},
                                         {"plugin.thing", "https://s/a", std::nullopt}}));
  ASSERT_TRUE(cur.store().queue_issues({{"page_titles.missing", "https://s/a", std::nullopt},
                                        {"page_titles.missing", "https://s/b", std::nullopt},
                                        {"response_codes.client_error_4xx", "https://s/b", std::nullopt},
                                        {"internal.html", "https://s/b", std::nullopt},
                                        {"plugin.other", "https://s/c", std::nullopt}}));
  ASSERT_TRUE(base.store().set_health_score({80, 10, 2}));
  // A loss of a single point, 80 to 79, is enough for the health_drop reason.
  ASSERT_TRUE(cur.store().set_health_score({79, 10, 3}));
  base.add(page("https://s/a"));
  base.add(page("https://s/b"));
  // This one page feeds two reasons: going from indexable to non-indexable gives lost_indexable,
  // and going from a good status to 404 gives new_broken.
  auto broken = page("https://s/a");
  broken.fetch.status = 404;
  broken.indexability = core::Indexability::NonIndexable;
  cur.add(broken);
  cur.add(page("https://s/b"));

  auto s = summarize_changes(base.store(), cur.store());
  ASSERT_TRUE(s) << s.error().display();
  EXPECT_EQ(s->health_before, 80);
  EXPECT_EQ(s->health_after, 79);
  // The new_error_type reason comes from response_codes.client_error_4xx, which the baseline
  // lacks. The missing title is an error too, but the baseline already has it on another URL.
  EXPECT_EQ(s->reasons, (std::vector<std::string>{"health_drop", "new_error_type", "lost_indexable", "new_broken"}));
  EXPECT_TRUE(s->regression);
  EXPECT_EQ(s->lost_indexable, 1u);
  EXPECT_EQ(s->new_broken, 1u);
  // A finding is new by its pair of id and URL: the missing title on /a was there before, the one
  // on /b was not. The internal.html row appears nowhere.
  EXPECT_EQ(s->new_findings, (std::vector<core::FindingRef>{{"page_titles.missing", "https://s/b"},
                                                            {"plugin.other", "https://s/c"},
                                                            {"response_codes.client_error_4xx", "https://s/b"}}));
  EXPECT_EQ(s->resolved_findings, (std::vector<core::FindingRef>{{"page_titles.over_chars", "https://s/a"},
                                                                 {"plugin.thing", "https://s/a"}}));
  // The numbers are the URLs affected before and after. An id absent from the baseline starts at 0
  // and so counts as worsened.
  EXPECT_EQ(s->worsened_findings, (std::vector<core::WorsenedFinding>{{"page_titles.missing", 1, 2},
                                                                      {"plugin.other", 0, 1},
                                                                      {"response_codes.client_error_4xx", 0, 1}}));
  EXPECT_EQ(s->counts.size(), 12u);
  EXPECT_FALSE(s->baseline);
}

TEST(ChangeSummary, FindingSetOrderAndClassCounts) {
  // Pairs come in any order and repeat; the set holds each once, by id and
  // then URL in byte order (a non-ASCII byte after every ASCII one).
  FindingSetBuilder b;
  b.add("page_titles.missing", "https://s/\xC3\xA9");
  b.add("response_codes.client_error_4xx", "https://s/b");
  b.add("page_titles.missing", "https://s/b");
  b.add("page_titles.missing", "https://s/\xC3\xA9");
  b.add("security.unsafe_cross_origin_links", "https://s/b");
  b.add("plugin.x", "https://s/c");
  b.add("page_titles.missing", "https://s/a");
  // Finishing consumes the builder, hence the move; the builder is not used afterwards.
  const FindingSet set = std::move(b).finish();
  std::vector<std::string> listed;
  // A pair holds indexes into the set's id and URL tables, not the texts themselves.
  for (const auto& p : set.pairs()) listed.push_back(set.ids()[p.id] + " " + set.urls()[p.url]);
  EXPECT_EQ(listed, (std::vector<std::string>{"page_titles.missing https://s/a", "page_titles.missing https://s/b",
                                              "page_titles.missing https://s/\xC3\xA9", "plugin.x https://s/c",
                                              "response_codes.client_error_4xx https://s/b",
                                              "security.unsafe_cross_origin_links https://s/b"}));
  // b has two errors and counts once; a notice counts it again in its class;
  // the plugin's id has no class.
  EXPECT_EQ(urls_with_class(set, FilterKind::Error), 3u);
  EXPECT_EQ(urls_with_class(set, FilterKind::Notice), 1u);
  EXPECT_EQ(urls_with_class(set, FilterKind::Improvement), 0u);
  EXPECT_EQ(error_issue_ids(set), (std::set<std::string>{"page_titles.missing", "response_codes.client_error_4xx"}));
  // Seven pairs were added and one repeats, which leaves six: three for the missing title and one
  // for each other id.
  EXPECT_EQ(urls_per_issue(set), (std::map<std::string, std::uint64_t>{{"page_titles.missing", 3},
                                                                       {"plugin.x", 1},
                                                                       {"response_codes.client_error_4xx", 1},
                                                                       {"security.unsafe_cross_origin_links", 1}}));
}

// New and resolved findings are the two set differences of the crawls'
// (id, URL) pairs, whatever the order and repetition of the stored rows.
TEST(ChangeSummary, NewAndResolvedAreTheSetDifferences) {
  // The mix covers catalogued ids, a plugin's id, an id the catalogue lacks, and the plain filter
  // that the summary ignores.
  const std::vector<std::string> ids = {"page_titles.missing", "h1.missing", "plugin.x", "not.in.catalogue",
                                        "internal.html", "response_codes.client_error_4xx"};
  // Near twins that differ by letter case, trailing slash, query or a non-ASCII byte must stay
  // separate URLs.
  const std::vector<std::string> urls = {"https://s/", "https://s/a", "https://s/A", "https://s/a/",
                                         "https://s/\xC3\xA9", "https://s/b?x=1"};
  std::uint32_t seed = 7;
  // The comma expression first advances the seed, with well-defined unsigned wraparound, and then
  // returns a value from its higher bits; the lowest bits of such a generator repeat after very
  // few steps.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000; };
  auto fill = [&](store::CrawlStore& s, std::set<std::pair<std::string, std::string>>& kept) {
    std::vector<core::Issue> rows;
    // Six ids and six URLs allow 36 pairs, so 40 rows are certain to contain repeats.
    for (int i = 0; i < 40; ++i) {
      const auto& id = ids[next() % ids.size()];
      const auto& url = urls[next() % urls.size()];
      rows.push_back({id, url, std::nullopt});
      // The reference set must leave out the ignored filter, but keeps the uncatalogued id, which
      // still counts as a finding.
      if (id != "internal.html") kept.emplace(id, url);
    }
    ASSERT_TRUE(s.queue_issues(rows));
  };
  TempCrawl base, cur;
  std::set<std::pair<std::string, std::string>> before, after;
  fill(base.store(), before);
  fill(cur.store(), after);
  auto s = summarize_changes(base.store(), cur.store());
  ASSERT_TRUE(s) << s.error().display();
  // Walking an ordered set yields the differences by id and then URL in byte order, the order the
  // summary uses, so the lists compare without sorting.
  auto minus = [](const auto& a, const auto& b) {
    std::vector<core::FindingRef> out;
    for (const auto& p : a)
      if (!b.contains(p)) out.push_back({p.first, p.second});
    return out;
  };
  // Guards against a vacuous pass: both differences must hold something before they are compared.
  EXPECT_FALSE(minus(after, before).empty());
  EXPECT_FALSE(minus(before, after).empty());
  EXPECT_EQ(s->new_findings, minus(after, before));
  EXPECT_EQ(s->resolved_findings, minus(before, after));
}

TEST(ChangeSummary, Helpers) {
  const FindingSet before = {{"a.x", "u1"}, {"b.x", "u1"}, {"b.x", "u2"}};
  FindingSetBuilder grown;
  // The leading zero makes text order equal number order; without it "id10" would sort before
  // "id2". Each id goes from 0 to 3 URLs, so all 25 worsen equally.
  for (int i = 0; i < 25; ++i)
    for (int u = 0; u < 3; ++u) grown.add("id" + std::string(i < 10 ? "0" : "") + std::to_string(i), "u" + std::to_string(u));
  // Here b.x shrinks from two URLs to one and a.x disappears, so neither may be listed as
  // worsened.
  grown.add("b.x", "u1");
  const FindingSet after = std::move(grown).finish();
  const auto w = worsened_findings(before, after);
  // The list is capped at 20 entries, and ties are settled by id: id00 to id19 stay, id20 to id24
  // are dropped.
  ASSERT_EQ(w.size(), 20u);
  EXPECT_EQ(w.front().issue_id, "id00");
  EXPECT_EQ(w.back().issue_id, "id19");

  auto change = [](std::string o, std::string n) {
    return std::vector<UrlChanges>{{"u", {{ChangeField::StatusCode, std::move(o), std::move(n)}}}};
  };
  // Old status, new status, expected count. The old one must be a 2xx, so 304 and a bare plus sign
  // give 0, while "+204" is read as 204. A new status of 0, unreadable text or the oversized 70000
  // counts as broken; 301 and 600 do not.
  const std::tuple<std::string, std::string, std::uint64_t> cases[] = {
      {"200", "0", 1}, {"200", "404", 1}, {"+204", "503", 1}, {"200", "x", 1}, {"200", "", 1},
      {"304", "404", 0}, {"200", "301", 0}, {"200", "600", 0}, {"299", "70000", 1}, {"+", "404", 0}};
  for (const auto& [o, n, broken] : cases) EXPECT_EQ(count_new_broken(change(o, n)), broken) << o << " " << n;
  // Becoming indexable is a gain and must not be counted as a loss.
  EXPECT_EQ(count_lost_indexable({{"u", {{ChangeField::Indexability, "NonIndexable", "Indexable"}}}}), 0u);
}

}  // namespace
}  // namespace brinvalk::analysis::compare
