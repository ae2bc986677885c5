// content-suggestions.csv: accepted agent inferences and what the stored
// recommendation test runs found missing.
#include <fmt/format.h>

#include <set>

#include "brinvalk/export/cards.hpp"
#include "brinvalk/store/seams.hpp"

namespace brinvalk::exports::cards {

// Agent rows come first, in item order, then the test rows. If the stored runs cannot be read, the
// error is returned and the rows built so far are dropped.
core::Result<std::string> content_suggestions_csv(store::StoreReadSeam& store,
                                                  const std::vector<CardExportItem>& items) {
  std::string out = "URL,Key,Text,Quote,Origin\n";
  for (const auto& item : items)
    for (const auto& p : item.card.properties)
      if (p.property_class == core::CardPropertyClass::Inference && p.status == core::CardPropertyStatus::Accepted)
        out += fmt::format("{},{},{},{},agent\n", csv_field(item.card.url), p.key, csv_field(p.value),
                           csv_field(p.evidence));
  auto runs = store.list_card_runs();
  if (!runs) return tl::unexpected(runs.error());
  // Shared by all runs, so a gap reported again for the same scenario gives one row, while the
  // same text under another scenario gets its own.
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& run : *runs)
    for (const auto& answer : run.answers)
      for (const auto& missing : answer.answer.missing) {
        if (!seen.emplace(answer.scenario_name, missing).second) continue;
        // These rows belong to no page and have no quote, so both columns stay empty to keep the
        // five-column layout.
        out += fmt::format(",missing_information,{},,test\n", csv_field(answer.scenario_name + ": " + missing));
      }
  return out;
}

}  // namespace brinvalk::exports::cards
