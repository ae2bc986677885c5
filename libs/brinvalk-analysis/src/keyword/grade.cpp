// Keyword grading: twelve weighted on-page checks, a score, and the terms
// that similar pages of the crawl use and the page does not.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "brinvalk/analysis/keyword.hpp"
#include "brinvalk/analysis/ngrams.hpp"
#include "brinvalk/analysis/post/ngrams.hpp"
#include "brinvalk/analysis/stop_words.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/percent_encoding.hpp"
#include "brinvalk/store/seams.hpp"

namespace brinvalk::analysis::keyword {
namespace {

using Terms = std::vector<std::string>;

constexpr std::size_t kFirstWords = 100;
// Applies only when there are fewer than three similar pages; the detail text of content_length
// repeats the number 300 and must change with it.
constexpr std::uint64_t kMinWordsAlone = 300;

// Returns the first entry that is not blank, trimmed, or an empty string when there is none.
std::string first_nonblank(const std::vector<std::string>& list) {
  for (const auto& s : list)
    if (auto t = core::trim_unicode_ws(s); !t.empty()) return std::string(t);
  return {};
}

// What follows the first "/" after the scheme, query and fragment included.
std::string url_path(std::string_view url) {
  const auto scheme = url.find("://");
  // The search starts behind "://" so that its own slashes are not taken for the start of the
  // path. "host/a-b?x=1" gives "a-b?x=1", and a URL with no such slash gives an empty path.
  const auto slash = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
  return slash == std::string_view::npos ? std::string() : std::string(url.substr(slash + 1));
}

// Crawled URLs hold their non-ASCII letters percent-encoded: the slug
// "gr%C3%B6%C3%9Fe" is read as the word "größe" (left as written when the
// bytes it names are not UTF-8).
Terms url_terms(std::string path) {
  if (std::string decoded = core::percent_decode(path); core::is_valid_utf8(decoded)) path = std::move(decoded);
  // Separators become spaces so that each part is read as a word: "red-shoes/sale.html" turns into
  // "red shoes sale html".
  std::replace_if(
      path.begin(), path.end(), [](char c) { return c == '-' || c == '/' || c == '.' || c == '_'; }, ' ');
  return text_terms(path);
}

// Counts every start position, overlaps included: "a a" occurs twice in "a a a". An empty phrase
// would match everywhere, so it returns 0 at once.
std::size_t phrase_count(const Terms& terms, const Terms& k) {
  std::size_t n = 0;
  if (k.empty() || k.size() > terms.size()) return 0;
  for (std::size_t i = 0; i + k.size() <= terms.size(); ++i)
    if (std::equal(k.begin(), k.end(), terms.begin() + static_cast<std::ptrdiff_t>(i))) ++n;
  return n;
}

// Yields only Pass or Fail; callers that have nothing to judge set Skipped afterwards.
GradeCheck check(std::string_view id, std::uint8_t weight, bool pass, std::string detail = {}) {
  return {id, pass ? GradeStatus::Pass : GradeStatus::Fail, weight, std::move(detail)};
}

std::string join_terms(const Terms& terms) {
  std::string out;
  for (const auto& t : terms) {
    if (!out.empty()) out.push_back(' ');
    out += t;
  }
  return out;
}

}  // namespace

std::string_view status_word(GradeStatus status) {
  switch (status) {
    case GradeStatus::Pass: return "pass";
    case GradeStatus::Fail: return "fail";
    default: return "skipped";
  }
}

// Has three kinds of outcome besides a full grade: an error when a store read fails, no value when
// the page has no record or no data, and a grade with neither keyword nor checks when no usable
// keyword is found.
core::Result<std::optional<KeywordGrade>> grade_keyword(store::StoreReadSeam& reader, std::string_view url,
                                                        std::optional<std::string_view> keyword) {
  auto record = reader.page_record_by_url(url);
  if (!record) return tl::unexpected(record.error());
  if (!*record || !(*record)->data) return std::nullopt;
  const core::PageRecord& page = **record;
  const core::PageData& data = *page.data;

  KeywordGrade grade;
  grade.url = std::string(url);
  std::optional<std::string> chosen;
  // A non-blank keyword from the caller wins, then the one stored with the page, then one derived
  // from its content.
  if (keyword && !core::trim_unicode_ws(*keyword).empty())
    chosen = std::string(core::trim_unicode_ws(*keyword));
  else if (page.main_keyword)
    chosen = page.main_keyword;
  else
    chosen = derive_main_keyword(data);
  if (!chosen) return grade;
  const Terms k = text_terms(*chosen);
  // A keyword that yields no terms is dropped before it reaches the grade, so later steps can rely
  // on k holding at least one term.
  if (k.empty()) return grade;
  grade.keyword = std::move(chosen);

  const std::string title = first_nonblank(data.titles);
  const std::string h1 = first_nonblank(data.h1);
  const std::string description = first_nonblank(data.meta_descriptions);
  const Terms w = text_terms(data.text);
  const std::string path = url_path(url);
  const Terms title_terms = text_terms(title);
  auto& checks = grade.checks;

  checks.push_back(check("keyword_in_title", 15, contains_phrase(title_terms, k), "title: " + title));
  // The size test must come first, or std::equal would read past the end of a title shorter than
  // the keyword.
  checks.push_back(check("keyword_at_title_start", 5,
                         title_terms.size() >= k.size() && std::equal(k.begin(), k.end(), title_terms.begin())));
  checks.push_back(check("keyword_in_h1", 15, contains_phrase(text_terms(h1), k), "H1: " + h1));
  checks.push_back(check("keyword_in_url", 10, contains_words(url_terms(path), k), path));
  checks.push_back(check("keyword_in_meta_description", 10, contains_phrase(text_terms(description), k)));
  // span::first requires a count within the span, hence the minimum for texts under 100 words.
  checks.push_back(
      check("keyword_in_first_100_words", 10, contains_phrase(std::span(w).first(std::min(w.size(), kFirstWords)), k)));

  // Density is the share of the text's words taken up by the keyword. A two-word phrase found 3
  // times in 400 words gives 3 * 2 * 100 / 400 = 1.5 percent, which passes. The detail rounds to
  // one decimal but the test does not, so 3.04 is shown as 3.0 and fails.
  const std::size_t occurrences = phrase_count(w, k);
  const double density =
      w.empty() ? 0.0 : static_cast<double>(occurrences * k.size() * 100) / static_cast<double>(w.size());
  auto density_check = check("keyword_density", 10, density >= 0.5 && density <= 3.0,
                             fmt::format("{} time(s), {:.1f}% of the words", occurrences, density));
  // A page without text is skipped rather than failed, which keeps this weight out of the score.
  if (w.empty()) density_check.status = GradeStatus::Skipped;
  checks.push_back(std::move(density_check));

  std::size_t h2_matches = 0;
  for (const auto& h2 : data.h2) h2_matches += contains_words(text_terms(h2), k);
  checks.push_back(check("keyword_in_h2", 5, h2_matches > 0, fmt::format("{} of {} H2", h2_matches, data.h2.size())));

  std::size_t alt_matches = 0;
  for (const auto& image : data.images) alt_matches += image.alt && contains_words(text_terms(*image.alt), k);
  auto alt_check = check("keyword_in_image_alt", 5, alt_matches > 0,
                         fmt::format("{} of {} images", alt_matches, data.images.size()));
  // Without images the check is skipped, whereas a page without H2 headings fails the check above.
  if (data.images.empty()) alt_check.status = GradeStatus::Skipped;
  checks.push_back(std::move(alt_check));

  auto inlinks = reader.inlinks_of(url);
  if (!inlinks) return tl::unexpected(inlinks.error());
  std::size_t anchor_matches = 0;
  // Only hyperlinks count; other kinds of inlink add nothing even if their anchor holds the
  // keyword.
  for (const auto& link : *inlinks)
    anchor_matches += link.kind == core::LinkKind::Hyperlink && contains_words(text_terms(link.anchor), k);
  checks.push_back(
      check("inlink_anchor_with_keyword", 5, anchor_matches > 0, fmt::format("{} inlink(s)", anchor_matches)));

  // Similar pages: internal pages whose text holds the keyword.
  std::vector<std::uint64_t> peer_words;
  ngrams::NgramTable table;
  const ngrams::NgramOptions options{.source = ngrams::NgramSource::Text,
                                     .min_n = 1,
                                     .max_n = 3,
                                     .skip_stopwords = true,
                                     .min_count = 1,
                                     .limit = std::nullopt};
  // One pass over the page records gathers both the word counts of similar pages and their
  // n-grams. The table is finished further down with the same options, and rare n-grams are
  // dropped there by page count.
  auto scanned = reader.for_each_page_record([&](const core::PageRecord& other) {
    return scan_similar_page(url, k, peer_words, table, options, other);
  });
  if (!scanned) return tl::unexpected(scanned.error());
  grade.peers = peer_words.size();

  const std::uint64_t words = data.word_count;
  if (peer_words.size() < 3) {
    checks.push_back(check("content_length", 5, words >= kMinWordsAlone,
                           fmt::format("{} words (300 or more is expected without similar pages to compare)", words)));
  } else {
    std::sort(peer_words.begin(), peer_words.end());
    // With an even number of peers this takes the upper middle value: 400, 500, 600, 700 gives
    // 600. The page then passes from 480 words, since 480 * 5 equals 600 * 4, and fails at 479.
    const std::uint64_t median = peer_words[peer_words.size() / 2];
    // Fails below 80 percent of the median; 128-bit products cannot overflow.
    const bool short_page = static_cast<unsigned __int128>(words) * 5 < static_cast<unsigned __int128>(median) * 4;
    checks.push_back(check("content_length", 5, !short_page,
                           fmt::format("{} words, the median of {} similar pages is {}", words, grade.peers, median)));
  }

  if (page.readability) {
    const double r = *page.readability;
    // NaN fails the comparison. Converting a non-finite number to long long is undefined, so such
    // values are printed as they are.
    checks.push_back(check("readability", 5, r >= 50.0,
                           std::isfinite(r)
                               ? fmt::format("Flesch reading ease {}", static_cast<long long>(std::round(r)))
                               : fmt::format("Flesch reading ease {}", r)));
  } else {
    checks.push_back({"readability", GradeStatus::Skipped, 5, {}});
  }

  // Skipped checks leave both sums, so the score covers only what could be judged. With 90 points
  // possible and 60 earned it is (6000 + 45) / 90 = 67; adding half the divisor rounds to nearest.
  unsigned possible = 0, earned = 0;
  for (const auto& c : checks) {
    if (c.status == GradeStatus::Skipped) continue;
    possible += c.weight;
    if (c.status == GradeStatus::Pass) earned += c.weight;
  }
  grade.score = possible ? static_cast<std::uint8_t>((earned * 100 + possible / 2) / possible) : 0;

  // Related terms need at least three similar pages and a language that stopword_language accepts;
  // otherwise the list stays empty.
  if (peer_words.size() >= 3 && stop_words::stopword_language(data.lang)) {
    // A term must occur on 30 percent of the similar pages, rounded up, and on no fewer than two:
    // 3 peers require 2 pages, 12 peers require 4.
    const auto min_pages =
        std::max<std::uint64_t>(2, static_cast<std::uint64_t>(std::ceil(0.3 * static_cast<double>(grade.peers))));
    // The spaces at both ends make the search match whole words only, so "art" is not found inside
    // "start".
    const std::string padded = " " + join_terms(w) + " ";
    std::vector<ngrams::NgramRow> kept;
    for (auto& row : ngrams::finish_rows(std::move(table), options)) {
      if (row.pages < min_pages) continue;
      if (padded.find(" " + row.ngram + " ") != std::string::npos) continue;
      const Terms row_terms = text_terms(row.ngram);
      // Terms that already contain the words of the keyword are no new suggestion.
      if (!row_terms.empty() && contains_words(row_terms, k)) continue;
      kept.push_back(std::move(row));
    }
    // Terms on more pages come first, then longer ones, then alphabetical order, which settles
    // which terms survive the cut to kMaxRelated.
    std::stable_sort(kept.begin(), kept.end(), [](const ngrams::NgramRow& a, const ngrams::NgramRow& b) {
      if (a.pages != b.pages) return a.pages > b.pages;
      if (a.n != b.n) return a.n > b.n;
      return a.ngram < b.ngram;
    });
    for (std::size_t i = 0; i < kept.size() && i < kMaxRelated; ++i) grade.related.push_back(std::move(kept[i].ngram));
  }
  return grade;
}

}  // namespace brinvalk::analysis::keyword
