#pragma once
// The demo shop's three page cards (two products, one guide), their fixed
// table facts, and the canned answer of its recommendation tests.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/core/card_tests.hpp"
#include "brinvalk/core/cards.hpp"

namespace brinvalk::backend::demo {

// Built afresh on every call, so built_at is the caller's time.
std::vector<core::PageCard> catalogue_cards(core::DateTime built_at);

// Class from the key's group (an unknown key is a fact); a proposed value
// comes from the agent "Claude", any other from JSON-LD.
core::CardProperty card_property(std::string url, std::string key, std::string value, std::string evidence,
                                 core::CardPropertyStatus status);

// has_html, internal_rank, priority and bot_hits of each catalogue card.
std::array<core::Card, 3> card_facts();

// The two test scenarios a fresh demo starts with, updated at `now`.
std::vector<core::CardScenario> canned_scenarios(core::DateTime now);

// One answer for the scenario "s-trail", citing the trail shoe's page.
core::CardRunAnswer test_answer(core::AnswerOutcome outcome, std::vector<core::Reason> claims,
                                std::vector<std::string> missing, double grounded);

}  // namespace brinvalk::backend::demo
