/*
 * Filters and reshapes records for several screens, with no state kept between calls. The card
 * functions split properties by status and join scenarios with the answers of one run; the
 * download function compares two JSON forms; the config functions turn dialog rows into crawl
 * rules; the history functions produce label texts and the width of their column. Search and rule
 * texts pass through the small trimming and lower-casing steps at the top, so blank input is
 * treated alike throughout.
 */
#include "labels/screen_lists.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/text.hpp"
#include "labels/english_case.hpp"
#include "labels/text_width.hpp"

namespace brinvalk::desktop::screens {
namespace {

// Lower-cases by Unicode rules with the root locale, so the result does not depend on the user's
// language: "I" becomes "i" even under Turkish, where it would otherwise turn into a dotless i and
// miss matches.
std::string lower(std::string_view s) {
  std::string out;
  auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
  text.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string trimmed(std::string_view s) { return std::string(core::trim_unicode_ws(s)); }

}  // namespace

namespace ai_pages {

// The pointers refer into the caller's vector: they hold only while it lives and is not
// reallocated, so a temporary must not be passed.
std::vector<const core::CardProperty*> proposed_properties(const std::vector<core::CardProperty>& properties) {
  std::vector<const core::CardProperty*> out;
  for (const auto& p : properties)
    if (p.status == core::CardPropertyStatus::Proposed) out.push_back(&p);
  return out;
}

std::vector<const core::CardProperty*> settled_properties(const std::vector<core::CardProperty>& properties) {
  std::vector<const core::CardProperty*> out;
  for (const auto& p : properties)
    if (p.status != core::CardPropertyStatus::Proposed) out.push_back(&p);
  return out;
}

std::vector<std::string> proposal_keys(const std::vector<core::CardProperty>& properties) {
  std::vector<std::string> out;
  for (const auto* p : proposed_properties(properties)) out.push_back(p->key);
  return out;
}

std::vector<ScenarioRow> scenario_rows(const std::vector<core::CardScenario>& scenarios, std::string_view search,
                                       const std::vector<core::CardRun>& runs, std::optional<std::size_t> selected_run) {
  const std::string needle = lower(core::trim_unicode_ws(search));
  // A selection past the end of the runs, as may remain after the list got shorter, counts as no
  // selection; the rows then carry no result.
  const core::CardRun* run = selected_run && *selected_run < runs.size() ? &runs[*selected_run] : nullptr;
  std::vector<ScenarioRow> out;
  for (const auto& s : scenarios) {
    if (!needle.empty() && lower(s.name).find(needle) == std::string::npos) continue;
    ScenarioRow row{s, std::nullopt};
    if (run) {
      // Answers are matched by scenario id, not by position, and the first match wins. A scenario
      // the run has no answer for keeps an empty result.
      auto it = std::find_if(run->answers.begin(), run->answers.end(),
                             [&](const core::CardRunAnswer& a) { return a.scenario_id == s.id; });
      if (it != run->answers.end()) row.result = *it;
    }
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace ai_pages

namespace download {

std::vector<std::string> changed_options(const core::MirrorOptions& options) {
  auto current = core::json::to_value(options);
  auto defaults = core::json::to_value(core::default_mirror_options());
  if (!current || !defaults || !current->is_object() || !defaults->is_object()) return {};
  // Values compare as JSON: a float never equals an integer form, NaN nothing.
  std::vector<std::string> out;
  for (const auto& [name, value] : current->as_object()) {
    const auto* before = defaults->find(name);
    // An option the defaults do not contain counts as changed too.
    if (!before || !(*before == value)) out.push_back(name);
  }
  return out;
}

}  // namespace download

namespace config {

std::vector<core::CustomScript> read_custom_scripts(const std::vector<ScriptRowTexts>& rows) {
  std::vector<core::CustomScript> out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::string code = trimmed(rows[i].code);
    if (code.empty()) continue;
    std::string name = trimmed(rows[i].name);
    // The number is the row's place in the dialog, with skipped rows counted: if row 1 has no code
    // and row 2 has no name, row 2 becomes "script 2".
    if (name.empty()) name = "script " + std::to_string(i + 1);
    out.push_back({std::move(name), std::move(code), rows[i].action});
  }
  return out;
}

std::vector<core::CustomSearch> read_custom_searches(const std::vector<SearchRowTexts>& rows) {
  std::vector<core::CustomSearch> out;
  for (const auto& r : rows) {
    std::string pattern = trimmed(r.pattern);
    if (pattern.empty()) continue;
    // Unlike scripts, searches and extractors get no substitute name, so a blank one stays empty.
    out.push_back({trimmed(r.name), std::move(pattern), r.is_regex, r.must_contain});
  }
  return out;
}

std::vector<core::CustomExtractor> read_custom_extractors(const std::vector<ExtractorRowTexts>& rows) {
  std::vector<core::CustomExtractor> out;
  for (const auto& r : rows) {
    std::string expr = trimmed(r.expr);
    if (expr.empty()) continue;
    std::string attribute = trimmed(r.attribute);
    out.push_back({trimmed(r.name), r.kind, std::move(expr),
                   attribute.empty() ? std::nullopt : std::optional<std::string>(std::move(attribute))});
  }
  return out;
}

}  // namespace config

namespace history {

std::vector<std::string> health_texts(const std::vector<std::optional<std::uint8_t>>& scores) {
  std::vector<std::string> out;
  for (auto score : scores)
    if (auto text = i18n::health_score_label(score)) out.push_back(std::move(*text));
  return out;
}

float label_column_width(const std::vector<std::string>& texts, std::string_view header) {
  const auto measured = [](std::string_view t) { return ui::estimate_text_width(t, 14) * 1.08f + 4; };
  // Starting at 90 makes that the floor, even with no texts: ten digits measure 77.84 px, or about
  // 88 after scaling and padding, and still get 90. The cap is applied last, so a long header
  // cannot exceed it either.
  float widest = 90.0f;
  for (const auto& t : texts) widest = std::max(widest, measured(t));
  return std::min(std::max(widest, measured(header)), 200.0f);
}

}  // namespace history

}  // namespace brinvalk::desktop::screens
