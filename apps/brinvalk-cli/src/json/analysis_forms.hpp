/*
 * Holds the shapes that the comparison and the keyword grade take on their way to JSON, with the
 * functions that fill them. The forms own copies of what they show, so they can outlive the view
 * or grade they were built from.
 */
#pragma once
// The JSON forms of `compare`, `ngrams` and `grade`.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brinvalk/analysis/keyword.hpp"
#include "brinvalk/analysis/ngrams.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/service/queries.hpp"

namespace brinvalk::cli::forms {

struct FieldChangeForm {
  std::string field;
  std::string old_value;  // "old"
  std::string new_value;  // "new"
};
// Comes after FieldChangeForm, which it holds in a list.
struct ChangedUrlForm {
  std::string url;
  std::vector<FieldChangeForm> changes;
};
struct ComparisonForm {
  std::vector<std::string> new_urls;
  std::vector<std::string> removed_urls;
  std::vector<ChangedUrlForm> changed;
  std::uint64_t unchanged = 0;
  // A vector of pairs keeps the order it is given, which a map would not.
  std::vector<std::pair<std::string, std::uint64_t>> counts;
};
ComparisonForm comparison_form(const service::queries::CrawlComparisonView& view);

struct GradeCheckForm {
  std::string id;
  // Filled from the analysis's own word for the status, not from its enum number.
  std::string status;  // "pass", "fail", "skipped"
  std::uint64_t weight = 0;
  std::string detail;
};
struct GradeReport {
  std::string url;
  // Empty when the grade carries no keyword.
  std::optional<std::string> keyword;
  std::uint64_t score = 0;
  std::vector<GradeCheckForm> checks;
  std::vector<std::string> related;
  std::uint64_t peers = 0;
};
GradeReport grade_report(const analysis::keyword::KeywordGrade& grade);

}  // namespace brinvalk::cli::forms

// Stands outside the namespace, hence the full names. A type listed here needs its description in
// the .cpp, and the other way round.
BRINVALK_JSON_RECORD(brinvalk::cli::forms::FieldChangeForm)
BRINVALK_JSON_RECORD(brinvalk::cli::forms::ChangedUrlForm)
BRINVALK_JSON_RECORD(brinvalk::cli::forms::ComparisonForm)
BRINVALK_JSON_RECORD(brinvalk::cli::forms::GradeCheckForm)
BRINVALK_JSON_RECORD(brinvalk::cli::forms::GradeReport)
BRINVALK_JSON_RECORD(brinvalk::analysis::ngrams::NgramRow)
