// What a scenario saved by a user must hold, and how it is completed.
#include "../unicode_text.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/service/card_tests.hpp"

namespace brinvalk::service::cards {

// Returns a completed copy and stores nothing. The first broken rule gives the message. Lengths
// are in code points and are taken before trimming: 200 times "é" is 400 bytes and passes as a
// name, but one added space makes it too long.
Result<core::CardScenario> checked_scenario(core::CardScenario s, core::DateTime now) {
  auto refuse = [](std::string why) { return unexpected(ServiceError::invalid_input(std::move(why))); };
  if (core::trim_unicode_ws(s.name).empty()) return refuse("the scenario needs a name");
  if (core::trim_unicode_ws(s.need).empty()) return refuse("the scenario needs the buyer's need");
  if (text::count_code_points(s.name) > 200) return refuse("the scenario name is longer than 200 characters");
  if (text::count_code_points(s.need) > 2000) return refuse("the scenario need is longer than 2000 characters");
  if (s.expected.size() > 50 || s.must_not.size() > 50)
    return refuse("at most 50 expected and 50 excluded URLs per scenario");
  if (s.scope && text::count_code_points(*s.scope) > 500)
    return refuse("the scenario scope is longer than 500 characters");
  // An id that is not blank is kept as it stands, so an edited scenario remains the same one.
  if (core::trim_unicode_ws(s.id).empty()) s.id = new_scenario_id();
  s.name = std::string(core::trim_unicode_ws(s.name));
  s.need = std::string(core::trim_unicode_ws(s.need));
  // A scope of nothing but white space means no scope; any other scope is kept untrimmed.
  if (s.scope && core::trim_unicode_ws(*s.scope).empty()) s.scope.reset();
  s.updated_at = now;
  return s;
}

Status delete_scenario(OpenCrawlHandle& crawl, std::string_view id) {
  if (auto ok = crawl.store->delete_card_scenario(id); !ok) return unexpected(error::from_store_error(ok.error()));
  return {};
}

}  // namespace brinvalk::service::cards
