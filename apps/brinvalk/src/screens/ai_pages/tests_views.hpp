#pragma once
// What the Tests tab shows besides the scenarios table: the run names of the
// pickers, the run shown, the grounded share, the information the agent
// declared missing over all runs, the comparison of two runs and the prompt
// the user pastes into the agent.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/core/card_tests.hpp"

namespace brinvalk::desktop::screens::ai_pages {

// "label  ·  2026-03-07" (the UTC date; empty without a start time).
std::vector<std::string> run_labels(const std::vector<core::CardRun>& runs);
// The chosen run clamped to the last one, or the last run; none without runs.
std::optional<std::size_t> shown_run(std::size_t run_count, std::optional<std::size_t> chosen);
// The answers' grounded shares weighted by their number of reasons; 0 when no
// answer gives a reason.
double run_grounded_share(const core::CardRun& run);
// "Passed", "Partial", "Failed", or "Not run" without an answer.
std::string outcome_text(const std::optional<core::AnswerOutcome>& outcome);

struct MissingEntry {
  std::string text;
  std::uint64_t count = 0;
  bool operator==(const MissingEntry&) const = default;
};
// Trimmed texts counted exactly (byte for byte) over every answer of every
// run; most frequent first, ties in byte order.
std::vector<MissingEntry> collect_missing_information(const std::vector<core::CardRun>& runs);

enum class Verdict : std::uint8_t { New, Dropped, Improved, Worse, Unchanged };
struct CompareRow {
  std::string scenario_id, name;
  Verdict verdict = Verdict::Unchanged;
  std::optional<core::AnswerOutcome> before, after;
};
// One row per scenario answered in `from` or `to`, in scenario order.
std::vector<CompareRow> compare_rows(const std::vector<core::CardScenario>& scenarios, const core::CardRun& from,
                                     const core::CardRun& to);
std::string verdict_text(Verdict verdict);

// The first answer of `run` for the scenario, or none.
const core::CardRunAnswer* answer_for(const core::CardRun& run, const std::string& scenario_id);

// The agent's instructions with the crawl and the run label, in the current
// language.
std::string test_prompt(const std::string& crawl_id, const std::string& run_label);

// The missing-information view ("ai-missing-list", or its empty state) and
// the compare view ("ai-compare" with its pickers, or its empty state).
QWidget* missing_view(const std::vector<MissingEntry>& entries, QWidget* parent);
QWidget* compare_view(const std::vector<core::CardScenario>& scenarios, const std::vector<core::CardRun>& runs,
                      std::size_t from, std::size_t to, const std::function<void(bool second, std::size_t)>& choose,
                      QWidget* parent);

}  // namespace brinvalk::desktop::screens::ai_pages
