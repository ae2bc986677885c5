/*
 * Drives cards through their life on a small crawl made in a temporary folder: pages become cards,
 * properties are proposed and decided, and the result is listed, shown and exported. The tests
 * share only product_page; each opens its own service and works on the crawl's store, which
 * carries state from one call to the next. Cards have to be built before the list or an export has
 * something to show. Refusals are checked by their exact message, and several also by what they
 * must leave unwritten.
 */
#include <gtest/gtest.h>

#include <set>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/service/card_agent.hpp"
#include "brinvalk/service/cards.hpp"
#include "brinvalk/service/sitemap_export.hpp"
#include "crawl_fixture.hpp"

namespace {

using namespace brinvalk;
using namespace brinvalk::service;
using namespace brinvalk::service::testing;

// A page whose JSON-LD offers name, price, currency, availability and image, enough for its card
// to pass the feed-ready filter. Its text matters too: the proposals and recommendations below
// quote "Red Shoe by Acme" from it, so changing the text can turn an accepted quote into a refused
// one.
core::PageRecord product_page(const std::string& url) {
  auto p = html_page(url);
  p.data->text = "Red Shoe by Acme 19.99 EUR";
  p.data->h1 = {"Red Shoe"};
  p.data->structured.json_ld = {
      R"({"@type":"Product","name":"Red Shoe","description":"Fine","brand":"Acme","image":"https://site.test/i.jpg",)"
      R"("offers":{"price":"19.99","priceCurrency":"EUR","availability":"https://schema.org/InStock"}})"};
  return p;
}

TEST(ServiceCards, BuildListDecideAndExport) {
  TempDir dir;
  auto svc = open_test_service(dir.path());
  auto crawl = crawl_with(*svc, "shop", {html_page("https://site.test/"), product_page("https://site.test/p/red")}, {});
  // One flag serves the build and the export, and is raised only at the end, where it has to stop
  // a second build.
  std::atomic<bool> cancel{false};
  auto built = cards::build_cards_blocking(*crawl->store, cancel);
  ASSERT_TRUE(built) << built.error().display();
  EXPECT_EQ(built->cards, 2u);
  // Neither page of this crawl has its HTML stored, so both cards count here although both were
  // built.
  EXPECT_EQ(built->without_html, 2u);

  store::CardQuery query;
  query.filter = *cards::parse_card_filter("feed-ready");
  query.sort = *cards::parse_card_column("rank");
  auto page = cards::cards_page_blocking(*crawl->store, query);
  ASSERT_TRUE(page);
  // The filter narrows total to the product page, yet without_html stays 2, because it describes
  // the whole build and not the rows shown.
  EXPECT_EQ(page->total, 1u);
  EXPECT_EQ(page->without_html, 2u);
  // Filter names are matched as spelled: another case or an underscore for the dash gives no
  // filter.
  EXPECT_FALSE(cards::parse_card_filter("Feed_Ready"));

  // A decision needs a stored proposal to act on. Without one it fails and names page and key,
  // rather than creating the property.
  auto missing = cards::decide_property_blocking(*crawl->store, "https://site.test/p/red", "color",
                                                 cards::Decision::Accept);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "https://site.test/p/red has no proposed property 'color'");
  core::CardProperty proposed;
  proposed.url = "https://site.test/p/red";
  proposed.key = "color";
  proposed.value = "red";
  proposed.status = core::CardPropertyStatus::Proposed;
  // Written straight to the store, which skips the checks of propose_properties; this test is
  // about the decision alone.
  ASSERT_TRUE(crawl->store->save_card_props({proposed}));
  ASSERT_TRUE(cards::decide_property_blocking(*crawl->store, proposed.url, "color", cards::Decision::Reject));
  auto props = crawl->store->card_props_for_url(proposed.url);
  ASSERT_TRUE(props && props->size() == 1);
  // A rejected property keeps its row with the new status instead of being deleted.
  EXPECT_EQ((*props)[0].status, core::CardPropertyStatus::Rejected);

  core::CardsExportOptions options{.markdown = true, .merchant_feed = true};
  auto files = cards::export_cards_blocking(*crawl->store, options, dir.path() / "out", cancel);
  ASSERT_TRUE(files) << files.error().display();
  EXPECT_EQ(*files, 2u + 1 + 3);
  // The outer result tells whether the read worked, the inner optional whether the key was ever
  // set, hence the two checks and the double dereference.
  auto last = crawl->store->cards_meta("last_export");
  ASSERT_TRUE(last && *last);
  EXPECT_EQ(**last, (dir.path() / "out").string());

  cancel = true;
  auto stopped = cards::build_cards_blocking(*crawl->store, cancel);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "card build cancelled");
}

// The counts the list filters on follow each change of a card's properties
// at once, without another build.
TEST(ServiceCards, ProposalsCountFromTheProposalToTheDecision) {
  TempDir dir;
  auto svc = open_test_service(dir.path());
  auto crawl = crawl_with(*svc, "shop", {html_page("https://site.test/"), product_page("https://site.test/p/red")}, {});
  std::atomic<bool> cancel{false};
  ASSERT_TRUE(cards::build_cards_blocking(*crawl->store, cancel));
  store::CardQuery query;
  query.filter = *cards::parse_card_filter("proposals");
  // Runs the query anew on each call, so every count below is what the store holds at that moment.
  auto proposals = [&] { return cards::cards_page_blocking(*crawl->store, query)->total; };
  EXPECT_EQ(proposals(), 0u);

  // The page's URL as an agent or a person may write it is the stored one.
  auto proposed = cards::propose_properties(*crawl->store, "HTTPS://SITE.TEST/p/red#buy",
                                            {{"color", "Red", "Red Shoe by Acme"}}, std::string("agent"),
                                            core::DateTime::now());
  // Success has two levels: the call as a whole, and a reason on each proposal that was turned
  // down. Checking only the first would miss a refused proposal.
  ASSERT_TRUE(proposed) << proposed.error().display();
  ASSERT_FALSE((*proposed)[0].reason) << *(*proposed)[0].reason;
  EXPECT_EQ(proposals(), 1u);
  auto props = crawl->store->card_props_for_url("https://site.test/p/red");
  ASSERT_TRUE(props);
  // Scheme and host were lowered and "#buy" dropped before saving, so the row is found under the
  // stored URL.
  EXPECT_EQ(props->size(), 1u);
  ASSERT_TRUE(cards::decide_property_blocking(*crawl->store, "https://Site.Test/p/red", "color",
                                              cards::Decision::Accept));
  // Accepting takes the property out of the proposed ones, and the count falls from 1 to 0 without
  // a rebuild.
  EXPECT_EQ(proposals(), 0u);
}

// A proposal is stored as it was checked: the white space an agent leaves
// around its value and quote would otherwise reach the feeds and the copies.
TEST(ServiceCards, ProposalIsStoredTrimmed) {
  TempDir dir;
  auto svc = open_test_service(dir.path());
  auto crawl = crawl_with(*svc, "shop", {product_page("https://site.test/p/red")}, {});
  auto proposed = cards::propose_properties(*crawl->store, "https://site.test/p/red",
                                            {{"color", "  Red\n", "\t Red Shoe by Acme  "}}, std::string("agent"),
                                            core::DateTime::now());
  ASSERT_TRUE(proposed) << proposed.error().display();
  ASSERT_FALSE((*proposed)[0].reason) << *(*proposed)[0].reason;
  auto props = crawl->store->card_props_for_url("https://site.test/p/red");
  ASSERT_TRUE(props && props->size() == 1u);
  // "  Red\n" becomes "Red": line breaks and tabs are trimmed as well as spaces, while the spaces
  // inside the quote stay.
  EXPECT_EQ((*props)[0].value, "Red");
  EXPECT_EQ((*props)[0].evidence, "Red Shoe by Acme");
}

// Damaged meta values read as nothing stored; an export records the
// selectors it took from the crawl's configuration.
TEST(ServiceCards, CardMetaValuesAndPublishedView) {
  TempDir dir;
  auto svc = open_test_service(dir.path());
  auto config = core::default_crawl_config();
  config.content_include_selectors = {"main"};
  config.content_exclude_selectors = {".ad"};
  auto crawl = crawl_with(*svc, "shop", {html_page("https://site.test/"), product_page("https://site.test/p/red")},
                          {}, config);
  auto& store = *crawl->store;
  store::CardQuery query;
  // Set before the first build, to show that a leftover meta value neither fails the list nor
  // makes rows appear.
  ASSERT_TRUE(store.set_cards_meta("without_html", "+12"));
  auto unbuilt = cards::cards_page_blocking(store, query);
  ASSERT_TRUE(unbuilt) << unbuilt.error().display();
  EXPECT_TRUE(unbuilt->rows.empty());
  EXPECT_EQ(unbuilt->total, 0u);
  std::atomic<bool> cancel{false};
  ASSERT_TRUE(cards::build_cards_blocking(store, cancel));
  // A single leading plus is allowed, then digits to the end of the text. A sign alone, a trailing
  // letter or a number too large for 64 bits gives 0, not an error or a partial value: "12a" is
  // not read as 12.
  for (const auto& [text, count] : std::vector<std::pair<std::string, std::uint64_t>>{
           {"+12", 12}, {"12", 12}, {"-1", 0}, {"12a", 0}, {"+", 0}, {"", 0}, {"99999999999999999999999", 0}}) {
    ASSERT_TRUE(store.set_cards_meta("without_html", text));
    EXPECT_EQ(cards::cards_page_blocking(store, query)->without_html, count) << text;
  }

  // The read itself succeeds and holds an empty optional: having no saved options is a normal
  // state.
  EXPECT_EQ(*cards::export_defaults_blocking(store), std::nullopt);
  // "{} x" begins with a valid object, but the text after it makes the whole value count as not
  // stored.
  for (const char* text : {"", "not json", "{} x"}) {
    ASSERT_TRUE(store.set_cards_meta("export_options", text));
    EXPECT_EQ(*cards::export_defaults_blocking(store), std::nullopt) << text;
  }
  // The options passed here name no selectors, so the "main" and ".ad" found afterwards can only
  // have come from the crawl's configuration.
  ASSERT_TRUE(cards::export_cards_blocking(store, core::CardsExportOptions{.markdown = true}, dir.path() / "out", cancel));
  auto defaults = cards::export_defaults_blocking(store);
  ASSERT_TRUE(defaults && *defaults);
  EXPECT_EQ((*defaults)->content_include, std::vector<std::string>{"main"});
  EXPECT_EQ((*defaults)->content_exclude, std::vector<std::string>{".ad"});

  const std::string url = "https://site.test/p/red";
  std::vector<core::CardProperty> props;
  for (auto status : {core::CardPropertyStatus::Proposed, core::CardPropertyStatus::Rejected,
                      core::CardPropertyStatus::Stale, core::CardPropertyStatus::Accepted}) {
    core::CardProperty p;
    p.url = url;
    // The key takes the list's size before the push, which ties it to the status order above:
    // color0 is proposed, color1 rejected, color2 stale and color3 accepted.
    p.key = "color" + std::to_string(props.size());
    p.value = "Red";
    p.evidence = "Red Shoe";
    p.source = core::CardPropertySource::Agent;
    p.status = status;
    props.push_back(p);
  }
  ASSERT_TRUE(store.save_card_props(props));
  // Collects only the keys made above, so properties the build itself gave the card cannot disturb
  // the comparison.
  auto keys = [&](bool published) {
    std::set<std::string> out;
    auto card = cards::card_detail_blocking(store, url, published);
    EXPECT_TRUE(card) << card.error().display();
    if (card)
      for (const auto& p : card->properties)
        if (p.key.starts_with("color")) out.insert(p.key);
    return out;
  };
  EXPECT_EQ(keys(false), (std::set<std::string>{"color0", "color1", "color2", "color3"}));
  // The published view keeps accepted properties alone; the other three statuses show only in the
  // full view.
  EXPECT_EQ(keys(true), std::set<std::string>{"color3"});
  auto absent = cards::card_detail_blocking(store, "https://site.test/nope", false);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().message, "https://site.test/nope is not in this crawl");
}

TEST(ServiceCards, ScheduledExportBodies) {
  TempDir dir;
  auto svc = open_test_service(dir.path());
  auto crawl = crawl_with(*svc, "site", {html_page("https://site.test/")}, {});
  std::atomic<bool> cancel{false};
  // A seller name of two spaces counts as missing for this feed. The check comes before the folder
  // is made, so a refused export leaves nothing on disk.
  auto refused = exports::cards_export_task(*crawl->store, core::CardsExportOptions{.openai_feed = true,
                                                                                       .seller_name = "  "},
                                            dir.path() / "cards", cancel);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ServiceErrorKind::InvalidInput);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "cards"));
  auto folder = exports::cards_export_task(*crawl->store, {}, dir.path() / "cards", cancel);
  ASSERT_TRUE(folder);
  // The task reports the folder it filled, not the single files in it, unlike the sitemap task
  // below.
  EXPECT_EQ(*folder, std::vector<std::filesystem::path>{dir.path() / "cards"});

  core::SitemapOptions sitemap;
  sitemap.lastmod = core::NoRule{};
  // Neither "a" nor "b" exists yet; the task makes both levels.
  auto maps = exports::sitemap_task(*crawl->store, sitemap, dir.path() / "a" / "b");
  ASSERT_TRUE(maps) << maps.error().display();
  EXPECT_EQ(*maps, std::vector<std::filesystem::path>{dir.path() / "a" / "b" / "sitemap.xml"});
  // The stem is joined to the folder, so "../up" would place the file outside it. It is refused,
  // not cleaned up.
  sitemap.file_stem = "../up";
  auto bad = exports::sitemap_task(*crawl->store, sitemap, dir.path() / "a");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "config: invalid sitemap file name '../up'");
}

// An answer is refused whole, the first broken limit named, before any run is written.
TEST(ServiceCards, RecommendationLimitsInOrder) {
  TempDir dir;
  auto svc = open_test_service(dir.path());
  auto crawl = crawl_with(*svc, "shop", {product_page("https://site.test/p/red")}, {});
  core::CardScenario scenario;
  scenario.id = "s1";
  scenario.name = "Shoes";
  scenario.need = "red shoes";
  // The answers below refer to this scenario by its id "s1".
  ASSERT_TRUE(crawl->store->save_card_scenario(scenario));
  const core::Recommendation shoe{"https://site.test/p/red", {{"red", "Red Shoe by Acme"}}};
  const std::string long_text(501, 'x');
  struct Case {
    const char* name;
    std::vector<core::Recommendation> products;
    std::size_t missing;
    std::string refusal;
  };
  // The first case breaks two limits, 4 products against 3 and 21 missing entries against 20, and
  // the product limit must be the one reported. The others break one limit each, by exactly one:
  // 21 reasons, or 501 characters.
  const std::vector<Case> cases = {
      {"four products and too much missing", {shoe, shoe, shoe, shoe}, 21, "at most three products per answer"},
      {"too much missing", {shoe}, 21, "at most 20 missing-information entries per answer"},
      {"21 reasons", {{shoe.url, std::vector<core::Reason>(21, shoe.reasons[0])}}, 0, "at most 20 reasons per product"},
      {"a long quote", {{shoe.url, {{"red", long_text}}}}, 0, "a reason or its quote is longer than 500 characters"},
  };
  std::mutex lock;
  for (const auto& c : cases) {
    cards::RecommendationAnswer answer{"s1", "run", c.products, std::vector<std::string>(c.missing, "size")};
    auto recorded = cards::record_recommendation(*crawl->store, lock, answer, core::DateTime::now());
    ASSERT_FALSE(recorded) << c.name;
    EXPECT_EQ(recorded.error().kind, ServiceErrorKind::InvalidInput) << c.name;
    EXPECT_EQ(recorded.error().message, c.refusal) << c.name;
  }
  auto runs = crawl->store->list_card_runs();
  ASSERT_TRUE(runs);
  EXPECT_TRUE(runs->empty());
  // The limits themselves are allowed: 3 products and 20 missing entries pass. Naming the same
  // page three times is no obstacle either.
  cards::RecommendationAnswer three{"s1", "run", {shoe, shoe, shoe}, std::vector<std::string>(20, "size")};
  EXPECT_TRUE(cards::record_recommendation(*crawl->store, lock, three, core::DateTime::now()));
}

}  // namespace
