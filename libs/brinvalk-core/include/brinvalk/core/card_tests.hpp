#pragma once
// Recommendation tests of the published cards: a shopper's need with the
// products a good answer names and those it must avoid, and the scored
// answers of an agent, one run at a time.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/core/cards.hpp"
#include "brinvalk/core/records/crawl_meta.hpp"

namespace brinvalk::core {

enum class AnswerOutcome : std::uint8_t { Failed, Passed, Partial };

struct CardScenario {
  std::string id;
  std::string name;
  std::string need;
  std::vector<std::string> expected;
  std::vector<std::string> must_not;
  std::optional<std::string> scope;
  bool draft = false;  // a draft is not active
  CardTime updated_at;

  bool operator==(const CardScenario&) const = default;
};

struct ScenarioAnswer {
  std::string scenario_id;
  std::vector<Recommendation> ranking;  // best first, at most three
  std::vector<std::string> missing;     // what the agent could not find

  bool operator==(const ScenarioAnswer&) const = default;
};

struct AnswerScore {
  AnswerOutcome outcome = AnswerOutcome::Failed;
  double grounded = 0;
  std::vector<std::string> details;

  bool operator==(const AnswerScore&) const = default;
};

struct CardRunAnswer {
  std::string scenario_id;
  std::string scenario_name;
  ScenarioAnswer answer;
  AnswerScore scored;

  bool operator==(const CardRunAnswer&) const = default;
};

struct CardRun {
  std::string id;
  std::string label;
  CardTime started_at;
  std::vector<CardRunAnswer> answers;

  bool operator==(const CardRun&) const = default;
};

}  // namespace brinvalk::core
