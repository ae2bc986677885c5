/*
 * Checks the text heuristics, the content fingerprints, the content dates and the robots.txt rules
 * for AI crawlers, mostly as pure functions from input to result. Expected scores and hashes are
 * worked out in the test from the same formula or hash where possible, rather than pasted in. Many
 * cases come in pairs just inside and just outside a limit or a phrase. The reading ease has two
 * entry points, from text and from ready-made counts, and these must agree exactly.
 */
#include <gtest/gtest.h>

#include "brinvalk/analysis/ai_crawlers.hpp"
#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/analysis/content_date.hpp"
#include "brinvalk/analysis/heuristics.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/parse/measures.hpp"

namespace brinvalk::analysis {
namespace {

using namespace text;

TEST(Readability, ScoresFleschReadingEase) {
  const auto cat = flesch_reading_ease("The cat sat on the mat.");
  ASSERT_TRUE(cat);
  // Six words in one sentence give 6 words per sentence, and six syllables give 1 syllable per
  // word, so the score is about 116.145.
  EXPECT_NEAR(*cat, 206.835 - 1.015 * 6 - 84.6 * 1, 1e-9);
  EXPECT_EQ(flesch_reading_ease(""), std::nullopt);
  // Words without a letter do not count, which leaves no words to divide by and so no score.
  EXPECT_EQ(flesch_reading_ease("12 345 6.7"), std::nullopt);
  // Text without an end mark is still one sentence, while end marks without a word are none.
  EXPECT_EQ(sentence_count("word"), 1u);
  EXPECT_EQ(sentence_count("One. Two! Three?"), 3u);
  EXPECT_EQ(sentence_count("..."), 0u);
}

// The post-crawl analysis takes a page's reading ease from the parser's
// counts of its text when the crawl is still open: they give the score the
// text itself gives, bit for bit.
TEST(Readability, TheParsersCountsGiveTheTextsScore) {
  for (const char* t : {"The cat sat on the mat.", "One.\nTwo!\nThree?", "Chapter 1\nText.", "Mr. Smith went home. e.g. this",
                        "\"Stop!\" she said.\r\nThen \u201cgo.\u201d", "Caf\u00e9 na\u00efve 42x. Re-enter... now?",
                        "line\n\n\nbreaks\n", "12 345 6.7", "A.B.C. went to U.S. soil.\nNo end", "  spaced   out  "}) {
    const auto m = parse::measure_text(t, true);
    // An exact comparison on purpose: both ways must do the same arithmetic on the same counts.
    // The samples cover abbreviations, quotes after an end mark, line breaks, accents and a text
    // with no score at all.
    EXPECT_EQ(flesch_reading_ease(m.letter_words, m.syllables, m.sentence_count), flesch_reading_ease(t)) << t;
  }
}

TEST(Heuristics, PlaceholderText) {
  EXPECT_TRUE(has_placeholder_text("Intro. LOREM IPSUM dolor."));
  EXPECT_TRUE(has_placeholder_text("x dolor sit amet consectetur y"));
  // The phrase needs its plain blank; a hyphen or underscore in its place does not match. Word
  // boundaries do not matter, unlike in the soft 404 phrases.
  EXPECT_FALSE(has_placeholder_text("lorem-ipsum"));
  EXPECT_FALSE(has_placeholder_text("lorem \u0130psum"));  // lower-cases to an i with a combining dot
  // Where the phrase starts and ends, and near misses before it.
  for (const char* yes : {"lorem ipsum", "a LoReM IpSuM", "lorem lorem ipsum", "lorem ipsumlorem ipsum",
                          "\xC3\xA9lorem ipsum\xC3\xA9", "Dolor sit amet, consectetur adipiscing"})
    EXPECT_TRUE(has_placeholder_text(yes)) << yes;
  for (const char* no : {"", "lorem", "lorem ipsu", "orem ipsum", "lorem_ipsum", "dolor sit amet,consectetur",
                         "dolor sit amet, consectetu"})
    EXPECT_FALSE(has_placeholder_text(no)) << no;
}

TEST(Heuristics, Soft404) {
  // The last argument limits the test: a phrase in the title counts below 1000, one in the body
  // text only below 250. At 1000 even a match in both is ignored.
  EXPECT_TRUE(looks_like_soft_404("Page Not Found", "", "", 999));
  EXPECT_FALSE(looks_like_soft_404("Page Not Found", "", "page not found", 1000));
  EXPECT_TRUE(looks_like_soft_404("Shop", "Oops! That page moved", "", 10));
  EXPECT_TRUE(looks_like_soft_404("Shop", "", "Sorry, nothing found here", 249));
  EXPECT_FALSE(looks_like_soft_404("Shop", "", "Sorry, nothing found here", 250));
  // Only the first 600 characters of the body are searched. The phrase with its leading blank is
  // 14 long, so after 586 characters it ends exactly at 600, and after 599 it is cut off.
  EXPECT_FALSE(looks_like_soft_404("Shop", "", std::string(600, 'x') + " nothing found", 10));
  EXPECT_FALSE(looks_like_soft_404("Shop", "", std::string(599, 'x') + " nothing found", 10));
  EXPECT_TRUE(looks_like_soft_404("Shop", "", std::string(586, 'x') + " nothing found", 10));
  // The phrases count as words, not inside longer ones.
  for (const char* yes : {"Not found.", "404 Not Found", "(not found)", "\xE2\x80\x9CNot found\xE2\x80\x9D", "Error 404!"})
    EXPECT_TRUE(looks_like_soft_404(yes, "", "", 10)) << yes;
  for (const char* no : {"Knot foundry", "knot found", "not founded", "error 4041", "Error_404", "not_found"})
    EXPECT_FALSE(looks_like_soft_404(no, "", no, 10)) << no;
  // Scripts written without a space before a Latin word end it; Latin letters do not.
  for (const char* yes : {"\u30DA\u30FC\u30B8\u306FNot Found\u3067\u3059", "\u9875\u9762Not Found",
                          "\u0E02\u0E2D\u0E2D\u0E20\u0E31\u0E22page not found\u0E01\u0E23\u0E38\u0E13\u0E32",
                          "\uC694\uCCAD\uD558\uC2E0 page not found\uC785\uB2C8\uB2E4", "\u0421\u0442\u0440404 error"})
    EXPECT_TRUE(looks_like_soft_404(yes, "", "", 10)) << yes;
  // Accented Latin letters and a full-width digit continue the word, so the phrase is no longer a
  // word of its own.
  for (const char* no : {"not found\u00E9", "\u00E9not found", "not found\u0219", "not found\uFF11"})
    EXPECT_FALSE(looks_like_soft_404(no, "", no, 10)) << no;
  EXPECT_TRUE(looks_like_soft_404("\u30A8\u30E9\u30FC", "",
                                  "\u304A\u63A2\u3057\u306E\u30DA\u30FC\u30B8\u306F\u898B\u3064\u304B\u308A"
                                  "\u307E\u305B\u3093\u3002Page not found\u3067\u3059\u3002",
                                  40));
  // A short page documenting an identifier that spells a phrase says it of something else.
  EXPECT_FALSE(looks_like_soft_404("CredentialNotFoundException (Java SE 17 & JDK 17)",
                                   "Class CredentialNotFoundException",
                                   "Package javax.security.auth.login Class CredentialNotFoundException "
                                   "public class CredentialNotFoundException extends CredentialException "
                                   "Signals that a credential was not found.",
                                   200));
  // The identifier in the body cancels the plain "not found" later in the same text, although
  // neither the title nor the heading holds the phrase.
  EXPECT_FALSE(looks_like_soft_404("Uses of Class AccountException", "Uses of Class AccountException",
                                   "class AccountNotFoundException Signals that an account was not found.", 75));
  EXPECT_FALSE(looks_like_soft_404("StubNotFoundException", "Class StubNotFoundException",
                                   "A StubNotFoundException is thrown if a valid stub class could not be found.", 200));
  // The title still counts.
  EXPECT_TRUE(looks_like_soft_404("File not found", "", "FileNotFoundException", 20));
  EXPECT_FALSE(looks_like_soft_404("Can\u2019t find the page", "", "", 1));
}

TEST(Fingerprints, SimhashAndXxh3) {
  EXPECT_EQ(xxh3_64(""), 0x2D06800538D394C2ull);
  EXPECT_EQ(simhash64(""), 0u);
  // The amount of white space between words does not change the fingerprint.
  EXPECT_EQ(simhash64("1 2"), simhash64("1  2"));
  // Two words vote alone; identical votes give the hash itself.
  EXPECT_EQ(simhash64("Hello hello"), xxh3_64("hello"));
  // Four words give two trigram features; bits where they disagree tie at 0.
  EXPECT_EQ(simhash64("A b c d"), xxh3_64("a b c") & xxh3_64("b c d"));
}

TEST(ContentDate, ParsesTheFourForms) {
  auto secs = [](const char* t) { return geo::parse_content_date(t).value_or(core::DateTime{-1, 0}).secs; };
  // The offset is applied, so 08:00 at +02:00 is 06:00 UTC. A time without an offset is read as
  // UTC, and lower-case t and z, a blank as separator and blanks around the date are accepted.
  EXPECT_EQ(secs("2024-02-01T08:00:00+02:00"), secs("2024-02-01T06:00:00Z"));
  EXPECT_EQ(secs(" 2024-02-01t06:00:00.5z "), secs("2024-02-01 06:00:00"));
  EXPECT_EQ(geo::parse_content_date("2024-02-01T06:00:00.5z")->nanos, 500000000u);
  EXPECT_EQ(secs("2024-02-01"), secs("2024-02-01T00:00:00"));
  // Seconds are required, a fraction needs an offset after it, and dates that are not in the
  // calendar or an hour of 24 are refused.
  for (const char* bad : {"2024-02-01T06:00", "2024-02-01T06:00:00.5", "2024-02-30", "2024-13-01", "01/05/2024",
                          "2024-02-01T24:00:00Z", "2024-02-01x06:00:00", ""})
    EXPECT_EQ(geo::parse_content_date(bad), std::nullopt) << bad;
}

TEST(ContentDate, TakesTheLatestDateOfJsonLdAndArticleTags) {
  core::PageData page;
  // Dates are found at any depth, here inside @graph and author. The numeric dateModified is not
  // taken as a date, and the block that is not JSON is skipped without losing the first one.
  page.structured.json_ld = {
      R"({"@graph":[{"@type":"Article","datePublished":"2023-01-05","author":{"dateModified":"2022-01-01"}}],
          "dateModified":20240101})",
      "{not json",
  };
  page.article_modified = "2024-02-01T08:00:00+02:00";
  EXPECT_EQ(geo::latest_content_date(page), geo::parse_content_date("2024-02-01T06:00:00Z"));
  page.article_modified.reset();
  // Without the article tag the latest JSON-LD date wins: 2023-01-05 over the author's 2022-01-01.
  EXPECT_EQ(geo::latest_content_date(page), geo::parse_content_date("2023-01-05"));
  EXPECT_EQ(geo::latest_content_date(core::PageData{}), std::nullopt);
}

TEST(ContentDate, AgeIsInWholeDaysAndStaleAboveTheLimit) {
  const core::DateTime d{1700000000, 0};
  // Checks the content date d as seen the given number of seconds later; a negative number puts
  // the date in the future.
  const auto at = [&](std::int64_t secs) { return geo::content_age_check(d, 365, {d.secs + secs, 0}); };
  // 365 days and one second is still 365 whole days, and stale means more than the limit.
  EXPECT_FALSE(at(365 * 86400 + 1).stale);
  EXPECT_EQ(at(365 * 86400 + 1).days, 365);
  EXPECT_TRUE(at(366 * 86400).stale);
  // Part of a day is cut towards zero, so a date 86399 seconds ahead has age 0, not -1.
  EXPECT_EQ(at(-86400 + 1).days, 0);
  EXPECT_EQ(at(-2 * 86400).days, -2);
}

}  // namespace
}  // namespace brinvalk::analysis

namespace brinvalk::analysis::geo {
namespace {

TEST(AiCrawlers, RulesPerCrawlerFromRobotsTxt) {
  // A missing file, a blank one and one that allows everything to everyone all give an empty list.
  EXPECT_TRUE(ai_crawler_robots(std::nullopt).empty());
  EXPECT_TRUE(ai_crawler_robots(" \n").empty());
  EXPECT_TRUE(ai_crawler_robots("User-agent: *\nAllow: /\n").empty());

  const auto rules = ai_crawler_robots("User-agent: GPTBot\nDISALLOW: /\n\nUser-agent: *\nDisallow: /private/\n");
  // The list holds every known crawler in a fixed order, not just those named in the file. GPTBot
  // follows its own group, and DuckAssistBot, which has none, falls back to the star group.
  // Directive names are read in any case.
  ASSERT_EQ(rules.size(), 14u);
  EXPECT_EQ(rules[0].crawler.issue_id, "geo.bot_gptbot");
  EXPECT_FALSE(rules[0].rules.allowed("https://a.example/page"));
  EXPECT_EQ(rules[13].crawler.user_agent, "DuckAssistBot");
  EXPECT_TRUE(rules[13].rules.allowed("https://a.example/page"));
  EXPECT_FALSE(rules[13].rules.allowed("https://a.example/private/x"));
  for (const auto& r : rules) EXPECT_NE(find_filter(r.crawler.issue_id), nullptr);
}

}  // namespace
}  // namespace brinvalk::analysis::geo
