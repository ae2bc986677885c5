/*
 * Copies the results of a crawl comparison and of a keyword grade into plain forms, and tells the
 * JSON layer which key goes with which member. The two builders run first and give back forms that
 * own their strings and lists; the descriptions below then name the keys. N-gram rows skip the
 * first step, since the analysis type is described as it is.
 */
#include "json/analysis_forms.hpp"

namespace json = brinvalk::core::json;
using json::field;
namespace forms = brinvalk::cli::forms;

namespace brinvalk::cli::forms {

// Builds the form from the view without changing it. The initialiser is positional, so it must
// follow the member order of ComparisonForm: the empty braces hold the place of changed, which the
// loop fills.
ComparisonForm comparison_form(const service::queries::CrawlComparisonView& view) {
  ComparisonForm out{view.new_urls, view.removed_urls, {}, view.unchanged, view.counts};
  out.changed.reserve(view.changed.size());
  for (const auto& c : view.changed) {
    // Starts with no changes; a changed URL whose list is empty still gets its entry.
    ChangedUrlForm form{c.url, {}};
    for (const auto& e : c.changes) form.changes.push_back({e.field, e.old_value, e.new_value});
    // Moved because form is rebuilt on the next turn, which saves copying its strings and list.
    out.changed.push_back(std::move(form));
  }
  return out;
}

// Copies the grade across and turns the status of each check into its word. Checks keep the order
// they have in the grade, and a grade without checks gives an empty list.
GradeReport grade_report(const analysis::keyword::KeywordGrade& g) {
  GradeReport out{g.url, g.keyword, g.score, {}, g.related, g.peers};
  for (const auto& c : g.checks)
    out.checks.push_back({std::string(c.id), std::string(analysis::keyword::status_word(c.status)), c.weight, c.detail});
  return out;
}

}  // namespace brinvalk::cli::forms

// Keys and members differ here: new is a reserved word in C++, so the members are old_value and
// new_value. A field that went from A to B reads old: A, new: B.
BRINVALK_JSON_DESCRIBE(forms::FieldChangeForm) {
  using T = forms::FieldChangeForm;
  return json::record<T>("FieldChange",
                         {field<&T::field>("field"), field<&T::old_value>("old"), field<&T::new_value>("new")});
}

BRINVALK_JSON_DESCRIBE(forms::ChangedUrlForm) {
  using T = forms::ChangedUrlForm;
  return json::record<T>("ChangedUrl", {field<&T::url>("url"), field<&T::changes>("changes")});
}

BRINVALK_JSON_DESCRIBE(forms::ComparisonForm) {
  using T = forms::ComparisonForm;
  return json::record<T>("CrawlComparison", {
                                                field<&T::new_urls>("new_urls"),
                                                field<&T::removed_urls>("removed_urls"),
                                                field<&T::changed>("changed"),
                                                field<&T::unchanged>("unchanged"),
                                                field<&T::counts>("counts"),
                                            });
}

BRINVALK_JSON_DESCRIBE(forms::GradeCheckForm) {
  using T = forms::GradeCheckForm;
  return json::record<T>("GradeCheck", {field<&T::id>("id"), field<&T::status>("status"),
                                        field<&T::weight>("weight"), field<&T::detail>("detail")});
}

BRINVALK_JSON_DESCRIBE(forms::GradeReport) {
  using T = forms::GradeReport;
  return json::record<T>("GradeReport", {
                                            field<&T::url>("url"),
                                            field<&T::keyword>("keyword"),
                                            field<&T::score>("score"),
                                            field<&T::checks>("checks"),
                                            field<&T::related>("related"),
                                            field<&T::peers>("peers"),
                                        });
}

BRINVALK_JSON_DESCRIBE(brinvalk::analysis::ngrams::NgramRow) {
  using T = brinvalk::analysis::ngrams::NgramRow;
  return json::record<T>("NgramRow", {field<&T::ngram>("ngram"), field<&T::n>("n"), field<&T::count>("count"),
                                      field<&T::pages>("pages")});
}
