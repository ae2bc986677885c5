/*
 * Holds the shapes in which built cards, pages of them, exports and test runs are written as JSON,
 * and the functions that fill three of them from core and service types. The other forms have no
 * builder here, so their members are set by whoever makes them.
 */
#pragma once
// The JSON forms of the cards command's results.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/core/card_tests.hpp"
#include "brinvalk/core/cards.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/service/cards.hpp"

namespace brinvalk::cli::forms {

struct CardsBuiltForm {
  std::uint64_t cards = 0;
  std::uint64_t without_html = 0;
};

// One card in a list. The members are filled by position, so a new one must go in at the same
// place in card_row_form.
struct CardRowForm {
  std::string url;
  std::string kind;  // "product" or "page"
  std::optional<std::string> title;
  std::uint32_t missing_openai = 0;
  std::uint32_t missing_merchant = 0;
  std::uint32_t not_found = 0;
  std::uint32_t proposals = 0;
  bool ready_openai = false;
  bool ready_merchant = false;
  bool has_html = false;
  // Optional, so a card without a rank stays apart from one whose rank is 0; priority works the
  // same way.
  std::optional<double> internal_rank;
  std::optional<double> priority;
  std::uint64_t bot_hits = 0;
  std::optional<core::DateTime> built_at;
};

struct CardsPageForm {
  std::uint64_t total = 0;
  std::uint64_t offset = 0;
  // The rows of this page only, which may be fewer than total.
  std::vector<CardRowForm> rows;
  std::uint64_t without_html = 0;
};

struct CardsExportForm {
  std::filesystem::path dir;
  std::uint64_t files = 0;
};

struct AnswerScoreForm {
  std::string outcome;  // "passed", "failed" or "partial"
  double grounded = 0;
  std::vector<std::string> details;
};
struct RunAnswerForm {
  std::string scenario_id;
  std::string scenario_name;
  // The core type itself, not a form, which is why it is also registered below.
  core::ScenarioAnswer answer;
  AnswerScoreForm scored;
};
struct CardRunForm {
  std::string id;
  std::string label;
  // Empty when the run carries no start time.
  std::optional<core::DateTime> started_at;
  std::vector<RunAnswerForm> answers;
};

CardRowForm card_row_form(const core::Card& card);
CardRunForm card_run_form(const core::CardRun& run);
CardsPageForm cards_page_form(const service::cards::CardsPage& page);

}  // namespace brinvalk::cli::forms

// Registers two core types along with the forms, because a scenario and an answer are written as
// they are.
BRINVALK_JSON_RECORD(brinvalk::cli::forms::CardsBuiltForm)
BRINVALK_JSON_RECORD(brinvalk::cli::forms::CardRowForm)
BRINVALK_JSON_RECORD(brinvalk::cli::forms::CardsPageForm)
BRINVALK_JSON_RECORD(brinvalk::cli::forms::CardsExportForm)
BRINVALK_JSON_RECORD(brinvalk::core::CardScenario)
BRINVALK_JSON_RECORD(brinvalk::core::ScenarioAnswer)
BRINVALK_JSON_RECORD(brinvalk::cli::forms::AnswerScoreForm)
BRINVALK_JSON_RECORD(brinvalk::cli::forms::RunAnswerForm)
BRINVALK_JSON_RECORD(brinvalk::cli::forms::CardRunForm)
