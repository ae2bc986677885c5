/*
 * Turns cards, pages of cards and test runs into the forms the command prints, and gives the JSON
 * key for each of their members. A page is built row by row through the single-card builder, so a
 * card reads the same wherever that builder is used. A run is flattened answer by answer, with its
 * score nested inside. Scenarios and the answers to them have no form: the core types are
 * described directly, so a change to their members reaches this code.
 */
#include "json/card_forms.hpp"

#include "brinvalk/store/codec/records_json.hpp"

namespace json = brinvalk::core::json;
using json::field;
namespace forms = brinvalk::cli::forms;

namespace brinvalk::cli::forms {

// Fills the row by position, in the member order of CardRowForm. Neighbours of one type, such as
// the four 32-bit counts, the three flags or the two optional numbers, would swap without a
// compile error if either order changed.
CardRowForm card_row_form(const core::Card& c) {
  // Any kind other than Product reads as "page", so a kind added to the enum would come out as
  // "page" too until it gets a case here.
  return CardRowForm{c.url,       c.kind == core::CardKind::Product ? "product" : "page",
                     c.title,     c.missing_openai,
                     c.missing_merchant, c.not_found,
                     c.proposals, c.ready_openai,
                     c.ready_merchant, c.has_html,
                     c.internal_rank, c.priority,
                     c.bot_hits,  c.built_at};
}

// Total, offset and without_html are carried over from the page and not worked out from its rows.
// With a total of 120 and 20 rows on the page, total still says 120.
CardsPageForm cards_page_form(const service::cards::CardsPage& page) {
  // The empty braces keep the place of rows, the third member, so that without_html lands in the
  // fourth.
  CardsPageForm out{page.total, page.offset, {}, page.without_html};
  for (const auto& c : page.rows) out.rows.push_back(card_row_form(c));
  return out;
}

// Keeps the answers in the order of the run; a run without answers gives an empty list, not an
// error.
CardRunForm card_run_form(const core::CardRun& run) {
  CardRunForm out{run.id, run.label, run.started_at, {}};
  // The inner braces build the AnswerScoreForm: the outcome becomes its word, while grounded and
  // details go over as they are. The answer itself is copied whole, as the core type.
  for (const auto& a : run.answers)
    out.answers.push_back({a.scenario_id, a.scenario_name, a.answer,
                           {std::string(core::outcome_word(a.scored.outcome)), a.scored.grounded, a.scored.details}});
  return out;
}

}  // namespace brinvalk::cli::forms

BRINVALK_JSON_DESCRIBE(forms::CardsBuiltForm) {
  using T = forms::CardsBuiltForm;
  return json::record<T>("CardsBuilt", {field<&T::cards>("cards"), field<&T::without_html>("without_html")});
}

// The keys follow the member order of the form. They are strings of their own, so renaming a
// member leaves the output as it was, and changing a key changes what scripts read.
BRINVALK_JSON_DESCRIBE(forms::CardRowForm) {
  using T = forms::CardRowForm;
  return json::record<T>("CardRow", {
                                        field<&T::url>("url"),
                                        field<&T::kind>("kind"),
                                        field<&T::title>("title"),
                                        field<&T::missing_openai>("missing_openai"),
                                        field<&T::missing_merchant>("missing_merchant"),
                                        field<&T::not_found>("not_found"),
                                        field<&T::proposals>("proposals"),
                                        field<&T::ready_openai>("ready_openai"),
                                        field<&T::ready_merchant>("ready_merchant"),
                                        field<&T::has_html>("has_html"),
                                        field<&T::internal_rank>("internal_rank"),
                                        field<&T::priority>("priority"),
                                        field<&T::bot_hits>("bot_hits"),
                                        field<&T::built_at>("built_at"),
                                    });
}

// Total and offset stand beside the rows, so a reader can tell where this page lies in the whole
// list.
BRINVALK_JSON_DESCRIBE(forms::CardsPageForm) {
  using T = forms::CardsPageForm;
  return json::record<T>("CardsPage", {field<&T::total>("total"), field<&T::offset>("offset"),
                                       field<&T::rows>("rows"), field<&T::without_html>("without_html")});
}

BRINVALK_JSON_DESCRIBE(forms::CardsExportForm) {
  using T = forms::CardsExportForm;
  return json::record<T>("CardsExport", {field<&T::dir>("dir"), field<&T::files>("files")});
}

BRINVALK_JSON_DESCRIBE(brinvalk::core::CardScenario) {
  using T = brinvalk::core::CardScenario;
  return json::record<T>("CardScenario", {
                                             field<&T::id>("id"),
                                             field<&T::name>("name"),
                                             field<&T::need>("need"),
                                             field<&T::expected>("expected"),
                                             field<&T::must_not>("must_not"),
                                             field<&T::scope>("scope"),
                                             field<&T::draft>("draft"),
                                             field<&T::updated_at>("updated_at"),
                                         });
}

// Used on its own and inside a run's answers: a key changed here changes both.
BRINVALK_JSON_DESCRIBE(brinvalk::core::ScenarioAnswer) {
  using T = brinvalk::core::ScenarioAnswer;
  return json::record<T>("ScenarioAnswer", {field<&T::scenario_id>("scenario_id"), field<&T::ranking>("ranking"),
                                            field<&T::missing>("missing")});
}

BRINVALK_JSON_DESCRIBE(forms::AnswerScoreForm) {
  using T = forms::AnswerScoreForm;
  return json::record<T>("AnswerScore", {field<&T::outcome>("outcome"), field<&T::grounded>("grounded"),
                                         field<&T::details>("details")});
}

// The record is named CardRunAnswer, though the type is RunAnswerForm; answer and scored are
// objects inside it, not keys on the same level.
BRINVALK_JSON_DESCRIBE(forms::RunAnswerForm) {
  using T = forms::RunAnswerForm;
  return json::record<T>("CardRunAnswer", {field<&T::scenario_id>("scenario_id"),
                                           field<&T::scenario_name>("scenario_name"), field<&T::answer>("answer"),
                                           field<&T::scored>("scored")});
}

BRINVALK_JSON_DESCRIBE(forms::CardRunForm) {
  using T = forms::CardRunForm;
  return json::record<T>("CardRun", {field<&T::id>("id"), field<&T::label>("label"),
                                     field<&T::started_at>("started_at"), field<&T::answers>("answers")});
}
