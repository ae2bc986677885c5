#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "brinvalk/export/cards.hpp"
#include "crawl_fixture.hpp"
#include "unused_reads.hpp"

namespace {

using namespace brinvalk;
using namespace brinvalk::exports::cards;
namespace fs = std::filesystem;
using core::CardPropertyClass;
using core::CardPropertyStatus;

core::CardProperty prop(std::string key, std::string value,
                        CardPropertyStatus status = CardPropertyStatus::Verified,
                        CardPropertyClass cls = CardPropertyClass::Fact) {
  core::CardProperty p;
  p.key = std::move(key);
  p.value = std::move(value);
  p.status = status;
  p.property_class = cls;
  return p;
}

core::PageCard product(std::vector<core::CardProperty> props, std::string url = "https://shop.test/p/x") {
  core::PageCard c;
  c.url = std::move(url);
  c.kind = core::CardKind::Product;
  c.properties = std::move(props);
  return c;
}

std::vector<core::CardProperty> complete_props(std::string price = "19.99 EUR") {
  return {prop("title", "Red shoe"),         prop("description", "A red shoe"), prop("brand", "Acme"),
          prop("image", "https://shop.test/r.jpg"), prop("availability", "in_stock"), prop("price", price)};
}

std::vector<CardExportItem> items_of(std::vector<core::PageCard> cards) {
  std::vector<CardExportItem> items;
  for (auto& c : cards) {
    CardExportItem item;
    item.page = std::make_shared<core::PageRecord>(fixture::page(c.url));
    item.link_score = item.page->link_score;
    item.card = std::move(c);
    items.push_back(std::move(item));
  }
  return items;
}

TEST(CardsFiles, UrlFilePaths) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://s.test/", "index.md"},
      {"https://s.test/shop/", "shop/index.md"},
      {"https://s.test/shop/red%20shoe", "shop/red_shoe.md"},
      {"https://s.test/a?x=1", "a.md"},
      {"https://s.test/%%%/b", "b.md"},
      {"https://s.test/%2e%2e%2f/x", "x.md"},
      {"https://s.test/..%2f..%2fetc/passwd", ".._.._etc/passwd.md"},
      {"not a url", "index.md"},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(url_file_path(url, "md"), want) << url;
  EXPECT_EQ(url_file_path("https://s.test/" + std::string(100, 'x'), "md"), std::string(80, 'x') + ".md");
  // Letters outside the BMP take four bytes each: a name stays within what a
  // file system takes (255 bytes), cut between two characters.
  std::string math;
  for (int i = 0; i < 82; ++i) math += "\U0001D400";
  EXPECT_EQ(url_file_path("https://s.test/" + math, "json"), math.substr(0, 240) + ".json");
  EXPECT_EQ(url_file_path("https://s.test/x" + math, "md"), "x" + math.substr(0, 236) + ".md");
}

TEST(CardsFiles, UniquePathsNeverMeet) {
  UniqueNames names;
  EXPECT_EQ(unique_path(names, "pages/a.md"), "pages/a.md");
  EXPECT_EQ(unique_path(names, "pages/a.md"), "pages/a-2.md");
  EXPECT_EQ(unique_path(names, "pages/a-2.md"), "pages/a-2-2.md");
  EXPECT_EQ(unique_path(names, "pages/a.md"), "pages/a-3.md");
  EXPECT_EQ(unique_path(names, "pages/dir.v1/x"), "pages/dir.v1/x");
  EXPECT_EQ(unique_path(names, "pages/dir.v1/x"), "pages/dir.v1/x-2");
}

TEST(CardsFiles, JoinStaysInsideFolder) {
  EXPECT_TRUE(join_inside("/tmp/out", "pages/a.md"));
  EXPECT_FALSE(join_inside("/tmp/out", "pages/../../a.md"));
  EXPECT_FALSE(join_inside("/tmp/out", "/etc/passwd"));
}

TEST(CardsFiles, CsvFieldsAndQuotes) {
  EXPECT_EQ(csv_field("-5"), "-5");
  EXPECT_EQ(csv_field("-x"), "'-x");
  EXPECT_EQ(csv_field("=1+2"), "'=1+2");
  EXPECT_EQ(csv_field("a,b"), "\"a,b\"");
  EXPECT_EQ(csv_field("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(quote_text("a\"b\tc"), "\"a\\\"b\\tc\"");
  EXPECT_EQ(quote_text("\xC2\x85|\xC2\xA0"), "\"\\u0085|\xC2\xA0\"");
  EXPECT_EQ(markdown_twin_url("https://s.test/"), "https://s.test/index.md");
  EXPECT_EQ(markdown_twin_url("https://s.test/shop//"), "https://s.test/shop/index.md");
  EXPECT_EQ(markdown_twin_url("https://s.test/p?x=1"), "https://s.test/p?x=1.md");
}

TEST(CardsFiles, ProductIdAndPrice) {
  auto c = product({prop("sku", "S1", CardPropertyStatus::Rejected), prop("mpn", "M1", CardPropertyStatus::Accepted)});
  EXPECT_EQ(product_id(c), "M1");
  EXPECT_EQ(product_id(product({})).size(), 8u);
  EXPECT_EQ(feed_price_text(product({prop("price", "free")}), false), "free");
  EXPECT_EQ(feed_price_text(product({prop("price", "1.299,00 EUR")}), false), "1299.00 EUR");
  // A price text with its own sign or code still ends in the currency code of the offer.
  EXPECT_EQ(feed_price_text(product({prop("price", "1.299,00 € EUR")}), false), "1299.00 EUR");
  EXPECT_EQ(feed_price_text(product({prop("price", "€ 12,50 EUR")}), false), "12.50 EUR");
  EXPECT_EQ(feed_price_text(product({prop("price", "12,50 €")}), false), "12.50 €");
  // Without priceCurrency the code may lead the value, and a number is never the currency.
  EXPECT_EQ(feed_price_text(product({prop("price", "EUR 19.99")}), false), "19.99 EUR");
  EXPECT_EQ(feed_price_text(product({prop("price", "2 499,00")}), false), "2499.00");
  EXPECT_EQ(feed_price_text(product({prop("price", "free shipping")}), false), "free shipping");
  EXPECT_EQ(feed_price_text(product({prop("price", "2 499,00 RUB")}), false), "2499.00 RUB");
  // A negative price keeps its sign rather than becoming a positive one.
  EXPECT_EQ(feed_price_text(product({prop("price", "-5 USD")}), false), "-5 USD");
  EXPECT_EQ(feed_price_text(product({prop("price", "9 EUR", CardPropertyStatus::NotFound)}), false), "");
  EXPECT_EQ(feed_price_text(product({prop("price", "9 EUR", CardPropertyStatus::NotFound)}), true), "9 EUR");
}

TEST(CardsLlms, SectionOrderIsByLinkScoreAndStable) {
  std::vector<CardExportItem> items(6);
  const std::vector<std::optional<double>> scores = {0.4, std::nullopt, 0.9, std::nan(""), 0.0, 0.9};
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i].card.url = std::to_string(i);
    items[i].link_score = scores[i];
  }
  std::vector<const CardExportItem*> list;
  for (const auto& it : items) list.push_back(&it);
  order_section_cards(list);
  std::string order;
  for (const auto* c : list) order += c->card.url;
  // 0.9 twice in input order, 0.4, then none and 0 as equals, the NaN last.
  EXPECT_EQ(order, "250143");
}

TEST(CardsFiles, ImageLinesDropOnlyCrlfAndEmptyLines) {
  using V = std::vector<std::string>;
  EXPECT_EQ(nonempty_lines("a.jpg\r\n\r\nb.jpg\n"), (V{"a.jpg", "b.jpg"}));
  EXPECT_EQ(nonempty_lines("  \nc.jpg\r"), (V{"  ", "c.jpg\r"}));
  EXPECT_EQ(nonempty_lines("x\ry\n"), (V{"x\ry"}));
  EXPECT_TRUE(nonempty_lines("").empty());
}

TEST(CardsFeeds, SelectionAndLines) {
  auto single_word = complete_props("19.99");
  auto page_with_brand = core::PageCard{};
  page_with_brand.url = "https://shop.test/about";
  page_with_brand.properties = {prop("brand", "Acme")};
  auto proposed = complete_props();
  proposed.back().status = CardPropertyStatus::Proposed;
  // Two numbers and no currency: the feed row would have no currency.
  auto numbers_only = complete_props("2 499,00");
  auto items = items_of({product(complete_props()), product(single_word, "https://shop.test/p/y"), page_with_brand,
                         product(proposed, "https://shop.test/p/z"), product(numbers_only, "https://shop.test/p/w")});
  core::CardsExportOptions options;
  options.seller_name = "Shop";
  options.target_countries = {"DE"};
  options.store_country = "DE";
  auto openai = build_openai_feed(items, options);
  EXPECT_EQ(openai.rows, 1u);
  EXPECT_EQ(openai.skipped, 4u);
  EXPECT_EQ(openai.text.substr(0, openai.text.find(",\"title\"")), "{\"item_id\":\"" + product_id(items[0].card) + "\"");
  EXPECT_NE(openai.text.find("\"price\":\"19.99 EUR\",\"target_countries\":[\"DE\"],\"store_country\":\"DE\"}"),
            std::string::npos);

  auto extra = complete_props();
  extra.push_back(prop("gtin", "123"));
  extra.push_back(prop("review_count", "12"));
  extra.push_back(prop("star_rating", "NaN"));
  extra.push_back(prop("additional_images", "https://a/1.jpg\n\nhttps://a/2.jpg\n"));
  auto line = build_openai_feed(items_of({product(extra)}), options).text;
  EXPECT_NE(line.find("\"store_country\":\"DE\",\"gtin\":\"123\",\"review_count\":12.0,\"star_rating\":null,"
                      "\"additional_image_urls\":[\"https://a/1.jpg\",\"https://a/2.jpg\"]}\n"),
            std::string::npos)
      << line;

  auto tabbed = complete_props();
  tabbed[0].value = "Red\tshoe";
  tabbed[1].value = "One.\r\nTwo.";
  auto merchant = build_merchant_feed(items_of({product(tabbed), product(complete_props())}), false);
  std::istringstream lines(merchant.text);
  std::string l;
  int count = 0;
  while (std::getline(lines, l)) {
    EXPECT_EQ(std::count(l.begin(), l.end(), '\t'), 16) << l;
    ++count;
  }
  EXPECT_EQ(count, 3);
  EXPECT_NE(merchant.text.find("\tRed shoe\tOne.  Two.\t"), std::string::npos);
}

// Both feeds take image links as absolute URLs; the page's own relative ones
// are resolved against the page.
TEST(CardsFeeds, RelativeImagesResolveAgainstThePage) {
  auto props = complete_props();
  props[3].value = "../img/r.jpg";
  props.push_back(prop("additional_images", "/img/2.jpg\nhttps://cdn.test/3.jpg"));
  auto items = items_of({product(props)});
  auto openai = build_openai_feed(items, {}).text;
  EXPECT_NE(openai.find("\"image_url\":\"https://shop.test/img/r.jpg\""), std::string::npos) << openai;
  EXPECT_NE(openai.find("\"additional_image_urls\":[\"https://shop.test/img/2.jpg\",\"https://cdn.test/3.jpg\"]"),
            std::string::npos)
      << openai;
  EXPECT_EQ(merchant_feed_cells(kMerchantColumns, items[0].card, "")[4], "https://shop.test/img/r.jpg");
}

TEST(CardsFeeds, MerchantCellsTakeOnlyTheFirstProperty) {
  auto c = product({prop("brand", "A", CardPropertyStatus::Rejected), prop("brand", "B", CardPropertyStatus::Accepted),
                    prop("gtin", "9", CardPropertyStatus::Proposed), prop("price", "5 EUR")});
  auto cells = merchant_feed_cells(kMerchantColumns, c, "7\nUSD");
  ASSERT_EQ(cells.size(), 17u);
  EXPECT_EQ(cells[7], "");   // brand
  EXPECT_EQ(cells[8], "");   // gtin
  EXPECT_EQ(cells[6], "7 USD");
  EXPECT_EQ(cells[3], c.url);
}

TEST(CardsFeeds, VerificationAndGuide) {
  auto c = product({prop("title", "T"), prop("brand", "B", CardPropertyStatus::NotFound)});
  c.properties[1].evidence = "x, y";
  std::string csv = verification_csv(items_of({c}));
  EXPECT_EQ(csv,
            "URL,Property,Status,Feed,Evidence\n"
            "https://shop.test/p/x,brand,not_found,,\"x, y\"\n"
            "https://shop.test/p/x,description,missing,OpenAI,\n"
            "https://shop.test/p/x,brand,missing,OpenAI,\n"
            "https://shop.test/p/x,image,missing,OpenAI,\n"
            "https://shop.test/p/x,availability,missing,OpenAI,\n"
            "https://shop.test/p/x,price,missing,OpenAI,\n"
            "https://shop.test/p/x,description,missing,Merchant Center,\n"
            "https://shop.test/p/x,brand,missing,Merchant Center,\n"
            "https://shop.test/p/x,image,missing,Merchant Center,\n"
            "https://shop.test/p/x,availability,missing,Merchant Center,\n"
            "https://shop.test/p/x,price,missing,Merchant Center,\n");
  std::string merchant_only = publishing_notes(false, true);
  EXPECT_NE(merchant_only.find("## Product feeds\n\n`feeds/merchant.tsv`"), std::string::npos);
  EXPECT_EQ(merchant_only.find("openai.jsonl"), std::string::npos);
  EXPECT_NE(publishing_notes(false, false).find("## Product feeds\n\n## What is not here\n"), std::string::npos);
  EXPECT_NE(publishing_notes(true, false)
                .find("## Product feeds\n\n`feeds/openai.jsonl` follows the OpenAI product feed specification. Upload it "
                      "where OpenAI accepts feeds\n(see "),
            std::string::npos);
}

TEST(CardsPages, FrontMatterAndJsonLd) {
  auto c = product({prop("title", "Say \"hi\"\nnow"), prop("price", "9 EUR"),
                    prop("color", "red", CardPropertyStatus::Accepted, CardPropertyClass::Inference)});
  auto items = items_of({c});
  items[0].page->data->text = "Body text";
  items[0].page->data->structured.json_ld = {" {\"a\":1} ", "{\"b\":2}"};
  std::string md = markdown_copy(items[0], "", {}, "2026-01-02");
  EXPECT_EQ(md,
            "---\n"
            "url: \"https://shop.test/p/x\"\n"
            "type: \"Product\"\n"
            "updated: \"2026-01-02\"\n"
            "title: \"Say \\\"hi\\\"\\nnow\"\n"
            "product:\n"
            "  price: \"9 EUR\"\n"
            "---\n\n"
            "# Title of https://shop.test/p/x\n\n"
            "Body text\n"
            "\n```json\n{\"a\":1}\n```\n"
            "\n```json\n{\"b\":2}\n```\n");
  std::string html_md = markdown_copy(items[0], "<html><body><main><h1>Hi</h1></main></body></html>", {}, "d");
  EXPECT_NE(html_md.find("---\n\n# Hi\n"), std::string::npos) << html_md;

  EXPECT_TRUE(needs_jsonld(c));
  EXPECT_FALSE(needs_jsonld(product(complete_props())));
  auto full = complete_props();
  full.push_back(prop("additional_images", "https://shop.test/2.jpg"));
  full.push_back(prop("availability", "ignored"));
  full[4].value = "OutOfStock";
  std::string json = jsonld_product(product(full));
  EXPECT_NE(json.find("\"image\": [\n    \"https://shop.test/r.jpg\",\n    \"https://shop.test/2.jpg\"\n  ]"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"availability\": \"https://schema.org/InStock\""), std::string::npos);
  EXPECT_NE(jsonld_product(c).find("\"color\": \"red\""), std::string::npos);
}

TEST(CardsLlms, SectionsLimitAndOptional) {
  EXPECT_EQ(llms_txt({}, 5, false), "# \n\n");
  auto page = [](std::string url) {
    core::PageCard card;
    card.url = std::move(url);
    return card;
  };
  auto items = items_of({page("https://s.test/blog/a"), page("https://s.test/about"), page("https://s.test/blog/b"),
                         product({}, "https://s.test/blog/p")});
  items[2].link_score = 5;
  items[2].card.title = "B";
  std::string text = llms_txt(items, 0, true);
  EXPECT_EQ(text,
            "# s.test\n\n"
            "## Products\n\n- [https://s.test/blog/p](https://s.test/blog/p.md)\n\n"
            "## about\n\n- [https://s.test/about](https://s.test/about.md)\n\n"
            "## blog\n\n- [B](https://s.test/blog/b.md)\n\n"
            "## Optional\n\n- [https://s.test/blog/a](https://s.test/blog/a.md)\n\n");
}

TEST(CardsLlms, LineBreaksInNamesKeepOneLinePerEntry) {
  auto items = items_of({product({prop("description", " Two\r\nlines\tand\u2028more ")}, "https://s.test/"),
                         product({}, "https://s.test/p/b")});
  items[0].card.title = "Line one\nLine two";
  items[0].page->data->structured.json_ld = {R"({"@type":"Organization","name":"Hostile\nShop"})"};
  items[1].card.title = "A\u0085B";
  EXPECT_EQ(llms_txt(items, 5, false),
            "# Hostile Shop\n\n"
            "## Products\n\n"
            "- [Line one Line two](https://s.test/): Two lines and more\n"
            "- [A B](https://s.test/p/b)\n\n");
}

TEST(CardsLlms, SiteNameFromTypesWrittenAsIris) {
  for (const char* type :
       {R"("https://schema.org/Organization")", R"("schema:WebSite")", R"(["Thing","http://schema.org/Store"])"}) {
    auto items = items_of({product({}, "https://s.test/")});
    items[0].page->data->titles = {"Home title"};
    items[0].page->data->structured.json_ld = {std::string(R"({"@type":)") + type + R"(,"name":"Acme"})"};
    EXPECT_EQ(llms_txt(items, 5, false).rfind("# Acme\n\n", 0), 0u) << type;
  }
}

// A small shop as a crawl file: home, a category, products, pages that share
// a file name, a path that decodes to "..", and pages the export leaves out.
class ShopExport : public ::testing::Test {
 protected:
  static core::PageRecord shop_page(const std::string& url, std::string text) {
    auto p = fixture::page(url);
    p.data->text = std::move(text);
    return p;
  }
  static core::PageRecord product_page(const std::string& url, const std::string& name, bool with_brand) {
    auto p = shop_page(url, name + " by Acme for 19.99 EUR");
    p.data->h1 = {name};
    std::string brand = with_brand ? R"("brand":{"@type":"Brand","name":"Acme"},)" : "";
    p.data->structured.json_ld = {R"({"@context":"https://schema.org","@type":"Product","name":")" + name +
                                  R"(","description":"Fine shoe",)" + brand +
                                  R"("image":["https://shop.test/1.jpg","https://shop.test/2.jpg"],)"
                                  R"("offers":{"@type":"Offer","price":"19.99","priceCurrency":"EUR",)"
                                  R"("availability":"https://schema.org/InStock"}})"};
    return p;
  }

  void SetUp() override {
    auto home = shop_page("https://shop.test/", "Welcome");
    home.data->meta_descriptions = {"  The   test shop "};
    home.data->structured.json_ld = {R"({"@type":"Organization","name":" Shop Test "})"};
    crawl.add(home)
        .add(shop_page("https://shop.test/shop/", "All shoes"))
        .add(product_page("https://shop.test/p/red", "Red Shoe", true))
        .add(product_page("https://shop.test/p/blue", "Blue Shoe", false))
        .add(shop_page("https://shop.test/a", "A one"))
        .add(shop_page("https://shop.test/a?x=1", "A two"))
        .add(shop_page("https://shop.test/a-2", "A three"))
        .add(shop_page("https://shop.test/%2e%2e%2f/x", "Sneaky"))
        .add(fixture::resource("https://shop.test/gone", 404, core::ResourceType::Html))
        .add(fixture::page("https://other.test/")); 
    auto other = fixture::page("https://other.test/ext");
    other.is_internal = false;
    crawl.add(other);
    auto inference = prop("suited_for", "running", CardPropertyStatus::Accepted, CardPropertyClass::Inference);
    inference.url = "https://shop.test/p/red";
    inference.evidence = "Red Shoe";
    EXPECT_TRUE(crawl.store().save_card_props({inference}));
    core::CardRun run;
    run.id = "r1";
    core::CardRunAnswer answer;
    answer.scenario_name = "Gift";
    answer.answer.missing = {"size chart"};
    run.answers = {answer};
    EXPECT_TRUE(crawl.store().save_card_run(run));
    run.id = "r2";
    EXPECT_TRUE(crawl.store().save_card_run(run));
  }

  fixture::Crawl crawl;
  TempDir out;
};

TEST_F(ShopExport, WritesTheWholeFolder) {
  core::CardsExportOptions options;
  options.markdown = options.llms = options.openai_feed = options.merchant_feed = options.jsonld = true;
  options.seller_name = "Shop";
  options.target_countries = {"DE"};
  options.store_country = "DE";
  std::atomic<bool> cancel{false};
  fs::path folder = out.path() / "ai";
  auto result = export_cards(crawl.read(), options, folder, cancel);
  ASSERT_TRUE(result) << result.error().display();
  // Internal, indexable, 200 and parsed: the fixture's other.test root counts
  // as internal too, being built by the same helper.
  EXPECT_EQ(result->cards, 9u);
  for (const char* name : {"pages/index.md", "pages/shop/index.md", "pages/p/red.md", "pages/p/blue.md",
                           "pages/a.md", "pages/a-2.md", "pages/a-2-2.md", "pages/x.md", "pages/index-2.md",
                           "jsonld/p/blue.json", "llms.txt", "feeds/openai.jsonl", "feeds/merchant.tsv",
                           "verification.csv", "content-suggestions.csv", "HOW-TO-PUBLISH.md"})
    EXPECT_TRUE(fs::exists(folder / name)) << name;
  EXPECT_FALSE(fs::exists(folder / "jsonld/p/red.json"));
  EXPECT_EQ(result->files, 9u + 1 + 1 + 1 + 1 + 3);
  EXPECT_EQ(result->feed_rows, 2u);

  std::string red = read_file(folder / "pages/p/red.md");
  EXPECT_EQ(red.rfind("---\nurl: \"https://shop.test/p/red\"\ntype: \"Product\"\nupdated: \"", 0), 0u) << red;
  EXPECT_NE(red.find("\nproduct:\n  additional_images: \"https://shop.test/2.jpg\"\n  brand: \"Acme\"\n"), std::string::npos) << red;
  EXPECT_NE(read_file(folder / "pages/a-2.md").find("A two"), std::string::npos);

  std::string merchant = read_file(folder / "feeds/merchant.tsv");
  std::istringstream lines(merchant);
  std::string l;
  int count = 0;
  while (std::getline(lines, l)) {
    EXPECT_EQ(std::count(l.begin(), l.end(), '\t'), 16);
    ++count;
  }
  EXPECT_EQ(count, 2);
  EXPECT_NE(merchant.find("\thttps://shop.test/p/red\thttps://shop.test/1.jpg\tin_stock\t19.99 EUR\tAcme\t"),
            std::string::npos)
      << merchant;

  std::string json = read_file(folder / "jsonld/p/blue.json");
  EXPECT_NE(json.find("\"https://shop.test/2.jpg\""), std::string::npos) << json;
  EXPECT_EQ(read_file(folder / "llms.txt").rfind("# Shop Test\n\n> The test shop\n\n## Products\n", 0), 0u);
  EXPECT_EQ(read_file(folder / "content-suggestions.csv"),
            "URL,Key,Text,Quote,Origin\n"
            "https://shop.test/p/red,suited_for,running,Red Shoe,agent\n"
            ",missing_information,Gift: size chart,,test\n");
}

// The cards wait for the files after the Markdown copies with only what
// those read: a page card still gives its description, its values not found
// and its accepted inferences.
TEST_F(ShopExport, PageCardsKeepWhatTheLaterFilesList) {
  auto about = shop_page("https://shop.test/about", "We sell shoes");
  about.data->meta_descriptions = {"About us"};
  crawl.add(about);
  auto missing = prop("brand", "Acme", CardPropertyStatus::NotFound);
  auto inferred = prop("suited_for", "runners", CardPropertyStatus::Accepted, CardPropertyClass::Inference);
  auto proposed = prop("gift_for", "parents", CardPropertyStatus::Proposed, CardPropertyClass::Inference);
  missing.evidence = "no brand named";
  inferred.evidence = proposed.evidence = "shoes";
  for (auto* p : {&missing, &inferred, &proposed}) p->url = "https://shop.test/about";
  ASSERT_TRUE(crawl.store().save_card_props({missing, inferred, proposed}));
  core::CardsExportOptions options;
  options.markdown = options.llms = true;
  std::atomic<bool> cancel{false};
  auto result = export_cards(crawl.read(), options, out.path(), cancel);
  ASSERT_TRUE(result) << result.error().display();
  const std::string llms = read_file(out.path() / "llms.txt");
  EXPECT_NE(llms.find("## about\n\n- [Title of https://shop.test/about](https://shop.test/about): About us\n"),
            std::string::npos)
      << llms;
  EXPECT_NE(read_file(out.path() / "verification.csv").find("https://shop.test/about,brand,not_found,,no brand named\n"),
            std::string::npos);
  const std::string suggestions = read_file(out.path() / "content-suggestions.csv");
  EXPECT_NE(suggestions.find("https://shop.test/about,suited_for,runners,shoes,agent\n"), std::string::npos)
      << suggestions;
  EXPECT_EQ(suggestions.find("gift_for"), std::string::npos);
}

// Cards that only llms.txt reads are let go during the scan; the others
// stay for the later files. Both keep their places in llms.txt.
TEST_F(ShopExport, CardsOnlyLlmsReadsKeepTheirOrder) {
  for (const char* name : {"a", "b", "c"}) {
    auto page = shop_page(std::string("https://shop.test/blog/") + name, "Post");
    page.data->meta_descriptions = {std::string("Post ") + name};
    crawl.add(page);
  }
  auto missing = prop("brand", "Acme", CardPropertyStatus::NotFound);
  missing.url = "https://shop.test/blog/b";
  missing.evidence = "no brand";
  ASSERT_TRUE(crawl.store().save_card_props({missing}));
  core::CardsExportOptions options;
  options.llms = true;
  options.llms_section_limit = 1;
  std::atomic<bool> cancel{false};
  auto result = export_cards(crawl.read(), options, out.path(), cancel);
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->cards, 12u);
  const std::string llms = read_file(out.path() / "llms.txt");
  EXPECT_NE(llms.find("## blog\n\n- [Title of https://shop.test/blog/a](https://shop.test/blog/a): Post a\n\n"),
            std::string::npos)
      << llms;
  const auto optional = llms.find("## Optional\n\n");
  ASSERT_NE(optional, std::string::npos) << llms;
  const auto b = llms.find("- [Title of https://shop.test/blog/b](https://shop.test/blog/b): Post b\n", optional);
  const auto c = llms.find("- [Title of https://shop.test/blog/c](https://shop.test/blog/c): Post c\n", optional);
  EXPECT_NE(b, std::string::npos) << llms;
  EXPECT_NE(c, std::string::npos) << llms;
  EXPECT_LT(b, c);
  const std::string verification = read_file(out.path() / "verification.csv");
  EXPECT_NE(verification.find("\nhttps://shop.test/blog/b,brand,not_found,,no brand\n"), std::string::npos)
      << verification;
  EXPECT_EQ(verification.find("blog/a"), std::string::npos);
}

TEST_F(ShopExport, CancelledBeforeTheScan) {
  std::atomic<bool> cancel{true};
  fs::path folder = out.path() / "ai";
  core::CardsExportOptions markdown_only;
  markdown_only.markdown = true;
  auto result = export_cards(crawl.read(), markdown_only, folder, cancel);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "cancelled");
  EXPECT_TRUE(fs::is_empty(folder));
}

// The crawl as the export reads it, with a cancel that arrives once the scan
// has passed two card pages.
class CancelAfterTwoPages final : public exports::test::UnusedReads {
 public:
  CancelAfterTwoPages(store::CrawlStore& crawl, std::atomic<bool>& cancel) : crawl_(crawl), cancel_(cancel) {}
  core::Status for_each_page_record(const store::Visitor<core::PageRecord>& visit) override {
    int seen = 0;
    return crawl_.for_each_page_record([&](const core::PageRecord& page) {
      const bool more = visit(page);
      if (++seen == 2) cancel_ = true;
      return more;
    });
  }
  core::Result<std::vector<core::CardProperty>> card_props_for_url(std::string_view url) override {
    return crawl_.card_props_for_url(url);
  }
  core::Result<std::optional<store::PageHtml>> page_html_by_url(std::string_view url) override {
    return crawl_.page_html_by_url(url);
  }

 private:
  store::CrawlStore& crawl_;
  std::atomic<bool>& cancel_;
};

// The copies of the pages scanned before the cancel are not written: the
// folder keeps what an earlier export left in it.
TEST_F(ShopExport, CancelledDuringTheScanLeavesTheFolderAsItWas) {
  const fs::path folder = out.path() / "ai";
  fs::create_directories(folder / "pages");
  std::ofstream(folder / "pages/index.md") << "earlier";
  std::atomic<bool> cancel{false};
  CancelAfterTwoPages reads(crawl.read(), cancel);
  core::CardsExportOptions markdown_only;
  markdown_only.markdown = true;
  auto result = export_cards(reads, markdown_only, folder, cancel);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "cancelled");
  std::vector<std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(folder)) entries.push_back(fs::relative(e.path(), folder));
  EXPECT_EQ(entries, (std::vector<std::string>{"pages", "pages/index.md"}));
  EXPECT_EQ(read_file(folder / "pages/index.md"), "earlier");
}

TEST(CardsExport, NoItemsStillWritesThreeFiles) {
  fixture::Crawl crawl;
  TempDir out;
  std::atomic<bool> cancel{false};
  core::CardsExportOptions options;
  options.markdown = options.llms = options.jsonld = true;
  auto result = export_cards(crawl.read(), options, out.path(), cancel);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->cards, 0u);
  EXPECT_EQ(result->files, 4u);
  EXPECT_FALSE(fs::exists(out.path() / "pages"));
  EXPECT_FALSE(fs::exists(out.path() / "jsonld"));
}

// Shops that nest the product under the page's mainEntity, give the offer by
// @id and list the old price first still land in both feeds with the price
// the customer pays.
TEST(CardsExport, NestedShopProductsReachBothFeeds) {
  fixture::Crawl crawl;
  auto page = fixture::page("https://shop.test/p/pan");
  page.data->h1 = {"Steel Pan"};
  page.data->text = "Steel Pan by Cooky, now 35,00 EUR instead of 49,00 EUR";
  page.data->structured.json_ld = {R"({"@context":"https://schema.org","@graph":[
      {"@type":"ItemPage","mainEntity":{"@type":"Product","name":"Steel Pan","description":"Pan",
       "image":"https://shop.test/pan.jpg","brand":[{"@type":"Brand","name":"Cooky"}],"offers":{"@id":"#offer"}}},
      {"@type":"Offer","@id":"#offer","availability":"https://schema.org/InStock","priceCurrency":"EUR",
       "priceSpecification":[{"price":"49.00","priceType":"https://schema.org/StrikethroughPrice"},
                             {"price":"35.00"}]}]})"};
  crawl.add(page);
  TempDir out;
  std::atomic<bool> cancel{false};
  core::CardsExportOptions options;
  options.openai_feed = options.merchant_feed = true;
  options.seller_name = "Shop";
  options.target_countries = {"DE"};
  options.store_country = "DE";
  auto result = export_cards(crawl.read(), options, out.path(), cancel);
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->feed_rows, 2u);
  EXPECT_EQ(result->feed_skipped, 0u);
  EXPECT_NE(read_file(out.path() / "feeds/merchant.tsv")
                .find("\thttps://shop.test/p/pan\thttps://shop.test/pan.jpg\tin_stock\t35.00 EUR\tCooky\t"),
            std::string::npos);
  EXPECT_NE(read_file(out.path() / "feeds/openai.jsonl").find(R"("price":"35.00 EUR")"), std::string::npos);
  EXPECT_EQ(read_file(out.path() / "verification.csv"), "URL,Property,Status,Feed,Evidence\n");
}

}  // namespace

TEST(CardsCollector, KeepsInternalParsedIndexableAnswersOfStatus200InStoreOrder) {
  fixture::Crawl crawl;
  auto with = [](std::string url, auto change) {
    auto p = fixture::page(url);
    change(p);
    return p;
  };
  crawl.add(fixture::page("https://s.test/b"));
  for (std::uint16_t status : {201, 204, 301, 404})
    crawl.add(with("https://s.test/" + std::to_string(status), [status](auto& p) { p.fetch.status = status; }));
  crawl.add(with("https://s.test/ext", [](auto& p) { p.is_internal = false; }))
      .add(with("https://s.test/noindex", [](auto& p) { p.indexability = core::Indexability::NonIndexable; }))
      .add(with("https://s.test/unparsed", [](auto& p) { p.data.reset(); }))
      .add(fixture::page("https://s.test/a"));
  std::atomic<bool> cancel{false};
  CardCollector collect{cancel, crawl.read(), {}, false};
  ASSERT_TRUE(crawl.read().for_each_page_record([&](const core::PageRecord& p) { return collect(p); }));
  std::vector<std::string> urls;
  for (const auto& item : collect.items) urls.push_back(item.card.url);
  EXPECT_EQ(urls, (std::vector<std::string>{"https://s.test/b", "https://s.test/a"}));
  EXPECT_FALSE(collect.cancelled);
}
