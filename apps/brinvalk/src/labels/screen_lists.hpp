#pragma once
// Lists the screens build from records they already hold before drawing:
// a card's proposals and settled properties, the AI test scenarios after a
// search, the download options that differ from the defaults, the custom
// rules read back from the configuration dialog's rows, and the health texts
// of the history list.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/card_tests.hpp"
#include "brinvalk/core/cards.hpp"
#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/config/mirror_options.hpp"

namespace brinvalk::desktop::screens::ai_pages {

// Proposed properties, and all the others; together every property once.
std::vector<const core::CardProperty*> proposed_properties(const std::vector<core::CardProperty>& properties);
std::vector<const core::CardProperty*> settled_properties(const std::vector<core::CardProperty>& properties);
// The keys of the proposed properties (what accept-all accepts).
std::vector<std::string> proposal_keys(const std::vector<core::CardProperty>& properties);

struct ScenarioRow {
  core::CardScenario scenario;
  std::optional<core::CardRunAnswer> result;  // of the selected run
  bool operator==(const ScenarioRow&) const = default;
};
// The scenarios whose lower-cased name holds the trimmed, lower-cased search
// (all of them for an empty one), each with its answer in the selected run.
std::vector<ScenarioRow> scenario_rows(const std::vector<core::CardScenario>& scenarios, std::string_view search,
                                       const std::vector<core::CardRun>& runs, std::optional<std::size_t> selected_run);

}  // namespace brinvalk::desktop::screens::ai_pages

namespace brinvalk::desktop::screens::download {
// The names of the options whose JSON value differs from the default's, in
// declaration order; empty when either form cannot be written.
std::vector<std::string> changed_options(const core::MirrorOptions& options);
}  // namespace brinvalk::desktop::screens::download

namespace brinvalk::desktop::screens::config {

// The texts and switches of one custom rule row, as the dialog holds them.
struct ScriptRowTexts {
  std::string name, code;
  bool action = false;
};
struct SearchRowTexts {
  std::string name, pattern;
  bool is_regex = false, must_contain = false;
};
struct ExtractorRowTexts {
  std::string name;
  core::ExtractorKind kind = core::ExtractorKind::XPath;
  std::string expr, attribute;
};
// Texts are trimmed; rows without code, pattern or expression are left out.
// A script without a name is "script <position from 1>".
std::vector<core::CustomScript> read_custom_scripts(const std::vector<ScriptRowTexts>& rows);
std::vector<core::CustomSearch> read_custom_searches(const std::vector<SearchRowTexts>& rows);
// A blank attribute is none.
std::vector<core::CustomExtractor> read_custom_extractors(const std::vector<ExtractorRowTexts>& rows);

}  // namespace brinvalk::desktop::screens::config

namespace brinvalk::desktop::screens::history {
// "%{score} · %{level}" of each row that has a score.
std::vector<std::string> health_texts(const std::vector<std::optional<std::uint8_t>>& scores);
// A label column of the history list (URLs, Health): the widest of the cell
// texts and the header at 14 px × 1.08 + 4, from 90 to at most 200 px.
float label_column_width(const std::vector<std::string>& texts, std::string_view header);
}  // namespace brinvalk::desktop::screens::history
