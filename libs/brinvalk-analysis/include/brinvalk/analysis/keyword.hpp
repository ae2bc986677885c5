#pragma once
// Keyword grading: how well a crawled page covers one keyword, and the main
// keyword of a page.
//
//   auto grade = keyword::grade_keyword(reader, url, "running shoes");
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/analysis/store_seams.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/core/records/page_data.hpp"

namespace brinvalk::analysis::keyword {

enum class GradeStatus : std::uint8_t { Pass = 0, Fail = 1, Skipped = 2 };
std::string_view status_word(GradeStatus status);  // "pass", "fail", "skipped"

struct GradeCheck {
  std::string_view id;  // "keyword_in_title" …
  GradeStatus status = GradeStatus::Fail;
  std::uint8_t weight = 0;
  std::string detail;

  bool operator==(const GradeCheck&) const = default;
};

struct KeywordGrade {
  std::string url;
  std::optional<std::string> keyword;
  std::uint8_t score = 0;            // 0 to 100
  std::vector<GradeCheck> checks;    // the twelve checks in order; none without a keyword
  std::vector<std::string> related;  // at most 15
  std::uint64_t peers = 0;           // similar pages, at most 500

  bool operator==(const KeywordGrade&) const = default;
};

inline constexpr std::size_t kMaxPeers = 500;
inline constexpr std::size_t kMaxRelated = 15;

// None when the crawl has no parsed page for the URL; the store's error when
// a read fails. Without a keyword the page's main keyword is graded.
core::Result<std::optional<KeywordGrade>> grade_keyword(StoreReader& reader, std::string_view url,
                                                        std::optional<std::string_view> keyword);

// Two to five lower-case words from the page's title and first heading, or
// none (also for a language without a stop-word list).
std::optional<std::string> derive_main_keyword(const core::PageData& data);

// The words of a text that hold a letter, lower-cased, in text order.
std::vector<std::string> text_terms(std::string_view text);

// `needle` as a run of consecutive terms (false for an empty needle).
bool contains_phrase(std::span<const std::string> terms, std::span<const std::string> needle);
// Every term of `needle` somewhere in `terms`.
bool contains_words(std::span<const std::string> terms, std::span<const std::string> needle);

}  // namespace brinvalk::analysis::keyword
