/*
 * Checks cards through the backend: building them from a crawl, deciding proposals, exporting,
 * keeping scenarios and copying both into a later crawl. The first test is one long sequence over
 * a crawled shop, where later steps use what earlier ones left behind: the accepted property, the
 * remembered export choices, the saved scenario and the history entry. A step added in between
 * that saves or crawls something shifts the counts after it. The second test stores a large crawl
 * file without any HTTP to reach the row cap.
 */
#include <gtest/gtest.h>

#include "backend_fixture.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/testkit/scoped_env.hpp"

namespace brinvalk::backend::testing {
namespace {

// Blocks until the crawl settles. The id is empty when the crawl did not start, with the failure
// already recorded.
std::string crawl_shop(ServiceBackend& backend, const testkit::HttpServer& server, bool store_html) {
  auto config = site_config(server);
  config.store_html = store_html;
  auto id = backend.start_crawl(config);
  EXPECT_TRUE(id) << (id ? "" : id.error());
  EXPECT_EQ(wait_settled(backend), CrawlState::Finished);
  return id ? *id : "";
}

core::CardScenario scenario(std::string name) {
  core::CardScenario s;
  s.name = std::move(name);
  s.need = "a kettle for a small kitchen";
  return s;
}

TEST(Cards, BuildReadDecideExportAndScenariosOnACrawledShop) {
  TempDir dir;
  testkit::HttpServer server;
  serve_shop(server);
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  // Both answers before any crawl is open: building is refused, and there are no export choices to
  // offer yet.
  EXPECT_EQ(backend->build_cards().error(), kNoCrawlOpen);
  EXPECT_FALSE(backend->cards_export_defaults());

  auto id = crawl_shop(*backend, server, false);
  // Crawling alone makes no cards; the table stays empty until build_cards runs.
  EXPECT_EQ(backend->query_cards({}).value().total, 0u);
  auto built = backend->build_cards();
  ASSERT_TRUE(built) << built.error();
  // Home and the three products are four pages, hence four cards.
  EXPECT_EQ(*built, (CardsBuilt{4, 4}));
  CardsQuery products;
  products.kind = 1;
  auto page = backend->query_cards(products);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->total, 3u);
  // Counted over the whole crawl, not over the three rows of this query: none of the four pages
  // has its HTML stored.
  EXPECT_EQ(page->without_html, 4u);

  auto kettle = server.url("/kettle");
  auto card = backend->card_detail(kettle, false);
  ASSERT_TRUE(card) << card.error();
  EXPECT_EQ(card->kind, core::CardKind::Product);
  EXPECT_NE(core::cards::find_card_property(*card, "price"), nullptr);
  EXPECT_EQ(backend->card_detail(server.url("/nowhere"), false).error(),
            "NotFound: " + server.url("/nowhere") + " is not in this crawl");

  // An agent's proposal, decided by the user.
  auto crawl = service::crawls::get_open_crawl(*backend->service(), id);
  ASSERT_TRUE(crawl);
  core::CardProperty proposal;
  proposal.url = kettle;
  proposal.key = "material";
  proposal.value = "steel";
  proposal.evidence = "made of steel";
  proposal.source = core::CardPropertySource::Agent;
  proposal.status = core::CardPropertyStatus::Proposed;
  // Written straight into the store of the open crawl; the backend then has to find it there.
  ASSERT_TRUE((*crawl)->store->save_card_props({proposal}));
  ASSERT_TRUE(backend->decide_card_proposal(kettle, "material", true));
  // Read again, to see that the decision was stored and not just answered.
  auto decided = backend->card_detail(kettle, true);
  ASSERT_TRUE(decided);
  const auto* material = core::cards::find_card_property(*decided, "material");
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(material->status, core::CardPropertyStatus::Accepted);
  EXPECT_EQ(backend->decide_card_proposal(kettle, "colour", true).error(),
            "NotFound: " + kettle + " has no proposed property 'colour'");

  CardsExportOptions feed;
  feed.openai_feed = true;
  auto refused = backend->export_cards(feed, (dir.path() / "ai").string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "InvalidInput: the OpenAI feed needs the seller name, the target countries and the "
                             "store country: fill them in the export dialog");
  CardsExportOptions markdown;
  markdown.markdown = true;
  markdown.llms = true;
  auto files = backend->export_cards(markdown, (dir.path() / "ai").string());
  ASSERT_TRUE(files) << files.error();
  EXPECT_GT(*files, 0u);
  {
    // A folder typed as "~/…" is below the home folder, not a "~" folder
    // here; a home named in bytes that are not UTF-8 keeps them.
    TempDir home_parent, work;
    // The byte 0xFE never occurs in valid UTF-8.
    const auto home = home_parent.path() / "h\xfe";
    fs::create_directory(home);
    testkit::ScopedEnv h("HOME", home.string());
    const auto before = fs::current_path();
    // Moves to an empty folder, where a literal "~" folder would show up.
    fs::current_path(work.path());
    auto typed = backend->export_cards(markdown, " ~/ai files ");
    // Restored before the assertion below, which can leave the test while the current folder is
    // about to be deleted.
    fs::current_path(before);
    ASSERT_TRUE(typed) << typed.error();
    // The same options write the same number of files, wherever they go. The outer spaces of the
    // path are dropped and the inner one is kept.
    EXPECT_EQ(*typed, *files);
    EXPECT_TRUE(fs::exists(home / "ai files" / "llms.txt"));
    EXPECT_TRUE(fs::is_empty(work.path()));
  }
  // The choices of the export that succeeded are now the defaults.
  auto defaults = backend->cards_export_defaults();
  ASSERT_TRUE(defaults);
  EXPECT_TRUE(defaults->markdown && defaults->llms);

  // Scenarios: lengths count before trimming, lists are capped at 50.
  auto long_name = scenario(std::string(201, 'n'));
  EXPECT_EQ(backend->save_card_scenario(long_name).error(),
            "InvalidInput: the scenario name is longer than 200 characters");
  auto too_many = scenario("Kettles");
  too_many.expected.assign(51, kettle);
  EXPECT_EQ(backend->save_card_scenario(too_many).error(),
            "InvalidInput: at most 50 expected and 50 excluded URLs per scenario");
  EXPECT_EQ(backend->save_card_scenario(scenario("   ")).error(), "InvalidInput: the scenario needs a name");
  // 202 characters with the two spaces, so refused, although the trimmed name would fit the limit
  // of 200.
  EXPECT_FALSE(backend->save_card_scenario(scenario(" " + std::string(200, 'k') + " ")));
  auto fitting = backend->save_card_scenario(scenario(std::string(200, 'k')));
  ASSERT_TRUE(fitting);
  // Removed again, so that the list below holds just the scenario saved next.
  ASSERT_TRUE(backend->delete_card_scenario(fitting->id));
  auto good = scenario("  Kettles  ");
  good.scope = "   ";
  good.expected = {kettle};
  auto saved = backend->save_card_scenario(good);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->name, "Kettles");
  EXPECT_EQ(saved->id.size(), 36u);
  // A scope of nothing but spaces is stored as no scope.
  EXPECT_FALSE(saved->scope);
  EXPECT_TRUE(saved->updated_at);
  auto listed = backend->card_scenarios();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().id, saved->id);
  EXPECT_TRUE(backend->card_test_results().value().empty());
  // Deleting an id that does not exist succeeds.
  ASSERT_TRUE(backend->delete_card_scenario("no-such-id"));

  // A later crawl of the same shop takes the accepted property and the scenario.
  auto first_path = backend->crawl_history().front().path;
  auto second = crawl_shop(*backend, server, true);
  ASSERT_NE(second, id);
  const auto open_before = service::crawls::list_open_crawls(*backend->service());
  auto copied = backend->copy_cards_from_crawl(first_path);
  ASSERT_TRUE(copied) << copied.error();
  // One accepted property, "material", and one scenario, "Kettles".
  EXPECT_EQ(*copied, (CopiedFromCrawl{1, 1}));
  auto drafts = backend->card_scenarios();
  ASSERT_TRUE(drafts);
  ASSERT_EQ(drafts->size(), 1u);
  // The copy arrives as a draft under an id of its own.
  EXPECT_TRUE(drafts->front().draft);
  EXPECT_NE(drafts->front().id, saved->id);
  EXPECT_EQ(service::crawls::list_open_crawls(*backend->service()), open_before);

  // A source the copy had to open is closed again, also when it fails.
  auto other = make_crawl_file(dir.path(), "other-site", pages_of("https://elsewhere.test/", 1));
  // Our own handle is dropped at once, so that only the copy itself opens this file.
  other.store.reset();
  EXPECT_EQ(backend->copy_cards_from_crawl(other.path.string()).error(),
            "InvalidInput: the two crawls are not the same site");
  EXPECT_EQ(service::crawls::list_open_crawls(*backend->service()), open_before);
  backend->shutdown();
}

TEST(Cards, PageLimitsOfTheCardTable) {
  TempDir dir;
  // Fifty pages more than the cap of 10,000 rows.
  auto file = make_crawl_file(dir.path(), "big", pages_of("https://site.test/p", 10'050));
  file.store.reset();
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  ASSERT_TRUE(backend->open_stored_crawl(file.path.string()));
  auto built = backend->build_cards();
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(built->cards, 10'050u);
  CardsQuery q;
  // Without a limit set, a query answers 100 rows.
  EXPECT_EQ(backend->query_cards(q)->rows.size(), 100u);
  q.limit = 20'000;
  auto all = backend->query_cards(q);
  // The cap shortens the rows but not the total.
  EXPECT_EQ(all->rows.size(), 10'000u);
  EXPECT_EQ(all->total, 10'050u);
  backend->shutdown();
}

}  // namespace
}  // namespace brinvalk::backend::testing
