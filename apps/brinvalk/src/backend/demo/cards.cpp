// The AI pages of the demo: cards rebuilt from the fixed catalogue on every
// read, with the proposal decisions and test scenarios kept in memory.
#include "backend/demo/cards.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "backend/demo/canned.hpp"
#include "backend/demo/demo_backend.hpp"
#include "backend/demo/filter_catalogue.hpp"
#include "backend/demo/generator.hpp"
#include "backend/demo/text_search.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/export/ai_fix.hpp"
#include "i18n/translate.hpp"

namespace brinvalk::backend::demo {

namespace {

using core::CardPropertyStatus;
using enum core::CardPropertyStatus;

// The host is followed directly by the path, so path must start with a slash.
std::string shop(std::string_view path) { return "https://" + std::string(kShopHost) + std::string(path); }

// Fractions of a millisecond are cut off, not rounded.
core::DateTime datetime_of(std::chrono::system_clock::time_point t) {
  return core::millis_to_datetime(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

// Three-way result of -1, 0 or 1 that needs only operator<. For bools false comes before true,
// which the kind and optional comparisons rely on.
template <class T>
int compare(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Absent first; two values of which one is NaN are equal.
int compare_optional(const std::optional<double>& a, const std::optional<double>& b) {
  // With at least one side absent only presence is compared: absent against 0.52 is compare(false,
  // true) = -1, and two absent values are equal. Neither optional is dereferenced on this path.
  if (!a || !b) return compare(a.has_value(), b.has_value());
  return compare(*a, *b);
}

}  // namespace

core::CardProperty card_property(std::string url, std::string key, std::string value, std::string evidence,
                                 CardPropertyStatus status) {
  core::CardProperty p;
  // The key is read here, before it is moved into the property below.
  p.property_class = core::cards::property_group(key) == 1 ? core::CardPropertyClass::Inference
                                                            : core::CardPropertyClass::Fact;
  p.url = std::move(url);
  p.key = std::move(key);
  p.value = std::move(value);
  p.evidence = std::move(evidence);
  p.status = status;
  if (status == Proposed) {
    p.source = core::CardPropertySource::Agent;
    p.proposed_by = "Claude";
  }
  return p;
}

// The order of the cards is part of the contract: query_cards pairs card i with entry i of
// card_facts, so adding, removing or moving a card means changing that table too.
std::vector<core::PageCard> catalogue_cards(core::DateTime built_at) {
  // Holds views only. They point at literals or at the image strings below, and card() copies them
  // into owned strings before it returns.
  struct Fact {
    std::string_view key, value, evidence;
    CardPropertyStatus status;
  };
  auto card = [&](std::string_view path, std::string_view title, bool product, std::vector<std::string> notes,
                  std::initializer_list<Fact> facts) {
    core::PageCard c;
    c.url = shop(path);
    c.kind = product ? core::CardKind::Product : core::CardKind::Page;
    c.title = std::string(title);
    c.lang = "en";
    c.notes = std::move(notes);
    c.built_at = built_at;
    // Each property repeats the card's URL, because decided_card looks decisions up by the
    // property's own URL and key.
    for (const auto& f : facts)
      c.properties.push_back(card_property(c.url, std::string(f.key), std::string(f.value), std::string(f.evidence), f.status));
    return c;
  };
  // Named locals keep these strings alive while the fact lists below refer to them.
  const std::string aria_image = shop("/img/aria-2.jpg"), ridge_image = shop("/img/ridge.jpg");
  return {
      card("/products/aria-2", "Aria 2 trail shoe", true, {},
           {{"title", "Aria 2 trail shoe", "json_ld[0] Product.name", Verified},
            {"description", "Light trail shoe for wet paths.", "json_ld[0] Product.description", Verified},
            {"image", aria_image, "json_ld[0] Product.image", Verified},
            {"brand", kShopName, "json_ld[0] Product.brand.name", Verified},
            {"price", "129.00 EUR", "json_ld[0] Product.offers[0].price", Verified},
            {"availability", "in_stock", "json_ld[0] Product.offers[0].availability", Verified},
            {"sku", "AW-ARIA-2", "json_ld[0] Product.sku", NotChecked},
            {"material", "Recycled mesh", "The upper is a recycled mesh that dries fast.", NotChecked}}),
      card("/products/ridge-jacket", "Ridge jacket", true,
           {"The page declares a price the content text does not show."},
           {{"title", "Ridge jacket", "json_ld[0] Product.name", Verified},
            {"description", "Waterproof shell for cold days.", "json_ld[0] Product.description", Verified},
            {"image", ridge_image, "json_ld[0] Product.image", Verified},
            {"availability", "in_stock", "json_ld[0] Product.offers[0].availability", Verified},
            {"price", "189.00 EUR", "json_ld[0] Product.offers[0].price", NotFound},
            {"material", "3-layer membrane", "Three-layer membrane with taped seams, made for driving rain.", Proposed},
            {"suited_for", "Cold, wet days", "Waterproof shell for cold days.", Proposed}}),
      card("/guides/trail-shoes", "How to choose trail shoes", false, {},
           {{"title", "How to choose trail shoes", "<h1>How to choose trail shoes</h1>", Verified},
            {"description", "Grip, drop and fit, explained.", "meta description", Verified}}),
  };
}

// Partly filled cards: only the four members set here carry data, and summarize_card receives them
// next to the full page card at the same index.
std::array<core::Card, 3> card_facts() {
  std::array<core::Card, 3> facts;
  // The single false is the guide, the one card without HTML; query_cards reports that number as a
  // literal 1.
  const std::tuple<double, double, std::uint64_t, bool> kFacts[] = {
      {0.94, 1.0, 18, true}, {0.71, 2.0, 4, true}, {0.52, 3.0, 0, false}};
  for (std::size_t i = 0; i < facts.size(); ++i) {
    const auto& [rank, priority, hits, html] = kFacts[i];
    facts[i].internal_rank = rank;
    facts[i].priority = priority;
    facts[i].bot_hits = hits;
    facts[i].has_html = html;
  }
  return facts;
}

// The expected URLs go through the same shop() helper as the catalogue, so they equal the card
// URLs exactly. Only the second scenario is marked as a draft.
std::vector<core::CardScenario> canned_scenarios(core::DateTime now) {
  core::CardScenario trail;
  trail.id = "s-trail";
  trail.name = "Trail running on wet paths";
  trail.need = "I run on wet trails, my feet are wide and I spend up to 150 EUR.";
  trail.expected = {shop("/products/aria-2")};
  trail.scope = "/products/";
  trail.updated_at = now;
  core::CardScenario winter;
  winter.id = "s-winter";
  winter.name = "Winter jacket for commuting";
  winter.need = "A waterproof jacket for -5 \u00B0C, worn on a bike every morning, under 200 EUR.";
  winter.expected = {shop("/products/ridge-jacket")};
  winter.scope = "/products/";
  winter.draft = true;
  winter.updated_at = now;
  return {trail, winter};
}

// The outcome and the grounded share are taken as given, not worked out from the claims, so the
// caller has to keep them consistent. The baseline run passes 0.5 for two claims, one of which
// cites 159.00 EUR while the card says 129.00 EUR.
core::CardRunAnswer test_answer(core::AnswerOutcome outcome, std::vector<core::Reason> claims,
                                std::vector<std::string> missing, double grounded) {
  core::CardRunAnswer a;
  a.scenario_id = "s-trail";
  a.scenario_name = "Trail running on wet paths";
  // The id is held both by the run answer and by the answer nested in it, and the two must agree.
  a.answer.scenario_id = a.scenario_id;
  a.answer.ranking = {core::Recommendation{shop("/products/aria-2"), std::move(claims)}};
  a.answer.missing = std::move(missing);
  a.scored.outcome = outcome;
  a.scored.grounded = grounded;
  return a;
}

namespace {

// Sort codes: kind, url, title, missing_openai, missing_merchant, not_found,
// rank, priority, bot_hits, built (as url).
bool card_order(std::uint8_t code, bool descending, const core::Card& a, const core::Card& b) {
  int c = 0;
  switch (code) {
    // The operands are swapped so that products come first in ascending order: with a product as a
    // and a page as b this is compare(false, true) = -1.
    case 0: c = compare(b.kind == core::CardKind::Product, a.kind == core::CardKind::Product); break;
    case 2: c = compare(a.title, b.title); break;
    case 3: c = compare(a.missing_openai, b.missing_openai); break;
    case 4: c = compare(a.missing_merchant, b.missing_merchant); break;
    case 5: c = compare(a.not_found, b.not_found); break;
    case 6: c = compare_optional(a.internal_rank, b.internal_rank); break;
    case 7: c = compare_optional(a.priority, b.priority); break;
    case 8: c = compare(a.bot_hits, b.bot_hits); break;
    // Takes the url and built codes as well as any unknown code. All cards of one query share a
    // build time, so the URL stands in for it.
    default: c = compare(a.url, b.url); break;
  }
  // Equal cards give false in both directions, as std::stable_sort requires; negating the
  // ascending result for a descending sort would break that.
  return descending ? c > 0 : c < 0;
}

// A card passes chip 2 when either feed lacks something and chip 4 when either feed is ready, so
// one card can be in both. Code 0 and unknown codes let every card through.
bool in_chip(const core::Card& c, std::uint8_t filter) {
  switch (filter) {
    case 1: return c.kind == core::CardKind::Product;
    case 2: return c.missing_openai > 0 || c.missing_merchant > 0;
    case 3: return c.not_found > 0;
    case 4: return c.ready_openai || c.ready_merchant;
    case 5: return c.proposals > 0;
    case 6: return c.bot_hits > 0;
    default: return true;
  }
}

}  // namespace

// Takes the cards lock itself, so call it without holding that lock. The change is made on the
// caller's copy; the catalogue is built anew on the next read, which is why decisions have to be
// applied each time.
core::PageCard DemoBackend::decided_card(core::PageCard card) {
  std::lock_guard lock(shared_->cards.mu);
  for (auto& p : card.properties)
    if (const auto it = shared_->cards.decisions.find({p.url, p.key}); it != shared_->cards.decisions.end())
      p.status = it->second ? Accepted : Rejected;
  return card;
}

// Returns fixed counts without doing work, since cards are built when they are read. The 3 has to
// match the size of the catalogue.
Expected<CardsBuilt> DemoBackend::build_cards() { return CardsBuilt{3, 1}; }

// Each read runs the same path: build the catalogue at the current clock time, apply decisions,
// summarize, filter, sort, then cut out the page. A decision therefore shows up in the next query
// with no cache to refresh.
Expected<CardsPage> DemoBackend::query_cards(CardsQuery query) {
  const auto cards = catalogue_cards(datetime_of(shared_->clock()));
  const auto facts = card_facts();
  const std::string needle = search_needle(query.search);
  std::vector<core::Card> rows;
  for (std::size_t i = 0; i < cards.size(); ++i) {
    // Decisions go in before the summary, so the chip filters and sort codes see figures taken
    // from the decided statuses.
    auto row = core::cards::summarize_card(decided_card(cards[i]), facts[i]);
    // Kind 2 means no restriction; any other value is compared with the numeric value of CardKind.
    if (query.kind != 2 && static_cast<std::uint8_t>(row.kind) != query.kind) continue;
    if (!in_chip(row, query.filter)) continue;
    const auto has = [&](const std::string& s) { return field_has(s, needle); };
    // An empty needle matches every card. Otherwise a hit in the URL or the title is enough, and a
    // card without a title is judged by its URL alone.
    if (!needle.empty() && !has(row.url) && !(row.title && has(*row.title))) continue;
    rows.push_back(std::move(row));
  }
  // The stable sort keeps catalogue order among equal cards, so paging through ties gives the same
  // sequence on each call.
  std::stable_sort(rows.begin(), rows.end(), [&](const core::Card& a, const core::Card& b) {
    return card_order(query.sort, query.descending, a, b);
  });
  CardsPage page;
  // Counted after filtering and before paging, so it is the number of matches and not the length
  // of this page.
  page.total = rows.size();
  page.offset = query.offset;
  page.without_html = 1;
  // A limit of 0 stands for the default of 100, and larger requests are capped at 10000.
  const std::uint64_t limit = query.limit == 0 ? 100 : std::min<std::uint64_t>(query.limit, 10000);
  // Comparing k - offset avoids the overflow that offset + limit could cause. With 3 rows, offset
  // 1 and limit 1, only row 1 is taken; an offset past the end gives an empty page with the total
  // still set.
  for (std::uint64_t k = query.offset; k < rows.size() && k - query.offset < limit; ++k)
    page.rows.push_back(std::move(rows[k]));
  return page;
}

std::optional<CardsExportOptions> DemoBackend::cards_export_defaults() {
  CardsExportOptions o;
  o.seller_name = std::string(kShopName);
  o.target_countries = {"IT", "DE"};
  o.store_country = "IT";
  o.markdown = o.llms = o.openai_feed = o.merchant_feed = o.jsonld = true;
  o.llms_section_limit = 50;
  return o;
}

Expected<CopiedFromCrawl> DemoBackend::copy_cards_from_crawl(std::string) { return CopiedFromCrawl{2, 1}; }

// The URL has to match exactly.
Expected<core::PageCard> DemoBackend::card_detail(std::string url, bool published) {
  for (auto& card : catalogue_cards(datetime_of(shared_->clock()))) {
    if (card.url != url) continue;
    card = decided_card(std::move(card));
    if (published) {
      std::vector<core::CardProperty> kept;
      // filled_card_properties hands back pointers, so the properties are copied into kept before
      // card.properties is replaced.
      for (const auto* p : core::cards::filled_card_properties(card.properties)) kept.push_back(*p);
      card.properties = std::move(kept);
    }
    return card;
  }
  return tl::unexpected(url + " is not in this crawl");
}

Done DemoBackend::decide_card_proposal(std::string url, std::string key, bool accept) {
  std::lock_guard lock(shared_->cards.mu);
  // A later decision on the same URL and key overwrites the earlier one. Neither is checked
  // against the catalogue, so an unknown pair is stored and reported as success.
  shared_->cards.decisions[{std::move(url), std::move(key)}] = accept;
  return {};
}

Expected<std::uint64_t> DemoBackend::export_cards(CardsExportOptions, std::string) {
  return tl::unexpected(std::string("Card exports need the live backend"));
}

void DemoBackend::cancel_card_build() {}

std::string DemoBackend::ai_export_dir() {
  const char* tmp = std::getenv("TMPDIR");
  // An unset and an empty TMPDIR both fall back to /tmp. With /var/tmp the result is
  // /var/tmp/brinvalk-demo/ai-pages; the path is only composed here, and no folder is created.
  const std::filesystem::path base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  return (base / "brinvalk-demo" / "ai-pages").string();
}

// Returns a copy made under the lock, so the caller can use it while other calls change the stored
// list.
Expected<std::vector<core::CardScenario>> DemoBackend::card_scenarios() {
  std::lock_guard lock(shared_->cards.mu);
  return shared_->cards.scenarios;
}

Expected<core::CardScenario> DemoBackend::save_card_scenario(core::CardScenario scenario) {
  // A blank id marks a new scenario and gets a generated one such as "s-7". The counter is
  // advanced atomically, so this needs no lock.
  if (core::trim_unicode_ws(scenario.id).empty()) scenario.id = "s-" + std::to_string(shared_->next_id.fetch_add(1));
  // A scope of only white space is stored as no scope at all.
  if (scenario.scope && core::trim_unicode_ws(*scenario.scope).empty()) scenario.scope.reset();
  scenario.updated_at = datetime_of(shared_->clock());
  std::lock_guard lock(shared_->cards.mu);
  auto& stored = shared_->cards.scenarios;
  const auto it = std::find_if(stored.begin(), stored.end(), [&](const auto& s) { return s.id == scenario.id; });
  // Replacing in place keeps the scenario's position in the list; an id that is not stored yet is
  // appended.
  if (it != stored.end())
    *it = scenario;
  else
    stored.push_back(scenario);
  // The stored form goes back to the caller, who learns the generated id and the new update time
  // from it.
  return scenario;
}

Done DemoBackend::delete_card_scenario(std::string id) {
  std::lock_guard lock(shared_->cards.mu);
  // An unknown id removes nothing and still counts as success.
  std::erase_if(shared_->cards.scenarios, [&](const auto& s) { return s.id == id; });
  return {};
}

// Both runs are fixed apart from their dates, which follow the clock: the baseline lies 48 hours
// before the later run. Saved scenarios and decisions have no effect on them.
Expected<std::vector<core::CardRun>> DemoBackend::card_test_results() {
  const auto now = shared_->clock();
  core::CardRun baseline{"run-baseline", "Baseline", datetime_of(now - std::chrono::hours(48)),
                         {test_answer(core::AnswerOutcome::Partial,
                                      {{"The shoe is built for wet trails.", "Light trail shoe for wet paths."},
                                       {"It costs less than 150 EUR.", "The Aria 2 retails at 159.00 EUR."}},
                                      {"Weight in grams", "Waterproof rating"}, 0.5)}};
  core::CardRun after{"run-after-fixes", "After the fixes", datetime_of(now),
                      {test_answer(core::AnswerOutcome::Passed,
                                   {{"The shoe is built for wet trails.", "Light trail shoe for wet paths."},
                                    {"It costs 129.00 EUR, under the 150 EUR budget.", "129.00 EUR"}},
                                   {"Weight in grams"}, 1.0)}};
  return std::vector<core::CardRun>{std::move(baseline), std::move(after)};
}

Expected<std::string> DemoBackend::ai_fix_prompt(std::string url) {
  const auto detail = page_detail(url);
  if (!detail)
    return tl::unexpected(desktop::i18n::translate_key("app.export.ai_fix_no_data", "No data for %{url} in this crawl.",
                                                       {{"url", url}}));
  const auto& catalogue = demo::filter_catalogue();
  std::vector<exports::ai_fix::AiFixFinding> findings;
  for (const auto& [id, text] : detail->findings) {
    const auto position = catalogue.position(id);
    // A finding whose id the filter catalogue does not know is left out, because its label,
    // description and fix text come from there.
    if (!position) continue;
    const auto& def = catalogue.defs[*position];
    exports::ai_fix::AiFixFinding f;
    f.id = id;
    f.label = std::string(def.label);
    f.description = std::string(def.description);
    f.fix = std::string(def.fix);
    f.finding_class = static_cast<std::uint8_t>(def.kind);
    f.priority = static_cast<std::uint8_t>(def.priority);
    // The detail is left unset for an empty text, so the writer can tell no detail from a given
    // one.
    if (!text.empty()) f.detail = text;
    findings.push_back(std::move(f));
  }
  return exports::ai_fix::write_instructions(url, findings);
}

Expected<AiFixExport> DemoBackend::export_ai_fix(std::string) {
  return tl::unexpected(desktop::i18n::translate_key("app.export.ai_fix_unavailable",
                                                     "This backend cannot write the AI fix package."));
}

}  // namespace brinvalk::backend::demo
