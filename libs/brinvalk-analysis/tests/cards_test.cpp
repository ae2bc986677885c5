/*
 * Checks how a page record becomes a card: JSON-LD blocks give properties with evidence paths and
 * notes, and build_page_card then adds values from meta data, checks values against the page and
 * carries over stored agent properties. Pages are built in memory, so each test controls exactly
 * which sources exist. Extraction results are compared as ordered text listings, which makes the
 * order of properties and the evidence path part of the expectation. The last tests cover the
 * wording of notes and the plain text form of the facts.
 */
#include "brinvalk/analysis/cards.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace brinvalk::analysis::cards {
namespace {

using core::CardPropertySource;
using core::CardPropertyStatus;

// Each string is one JSON-LD block, and its position is the n in json_ld[n] of the evidence. The
// record from html_page must already hold parsed data, because data is dereferenced unchecked.
core::PageRecord page_with(std::vector<std::string> json_ld, std::string text = "") {
  auto p = testing::html_page("https://shop.test/p");
  p.data->structured.json_ld = std::move(json_ld);
  p.data->text = std::move(text);
  return p;
}

// key=value (evidence), one per property.
std::vector<std::string> listing(const std::vector<CardProperty>& props) {
  std::vector<std::string> out;
  for (const auto& p : props) out.push_back(p.key + "=" + p.value + " (" + p.evidence + ")");
  return out;
}

const CardProperty* prop(const PageCard& card, std::string_view key) {
  // The tests dereference the result directly, so they look up keys that the card is known to
  // hold.
  return core::cards::find_card_property(card, key);
}

TEST(CardExtraction, FullProductInOrder) {
  // The product is the second entry of the top-level array, which gives the path json_ld[0][1].
  // Its type is a list with a full schema.org address in it, and that is enough to be recognised.
  const auto facts = card_from_structured_data(page_with({R"([{"@type":"WebPage"},{
    "@type":["Thing","https://schema.org/Product"], "name":" Trail Shoe ", "description":"Light.",
    "image":["a.jpg","b.jpg"], "brand":{"@type":"Brand","name":"Acme"}, "gtin13":"4006381333931", "mpn":"M1",
    "sku":"S1", "material":["mesh",7,null], "color":"red", "size":"42", "category":"Shoes",
    "weight":{"value":0.3,"unitCode":"KGM"}, "width":"10 cm", "depth":"30 cm",
    "offers":{"@type":"Offer","price":19.9,"priceCurrency":"EUR","availability":"https://schema.org/InStock",
              "itemCondition":"https://schema.org/UsedCondition"},
    "aggregateRating":{"ratingValue":4.5,"ratingCount":12}}])"}));
  EXPECT_TRUE(facts.is_product);
  EXPECT_TRUE(facts.notes.empty());
  // The title is trimmed, the first image is separated from the rest, and the null in material is
  // skipped while the number 7 becomes text. Some evidence paths are fixed labels rather than the
  // keys found: "width,height,depth" appears although height is missing, and the count read from
  // ratingCount is listed under reviewCount.
  EXPECT_EQ(listing(facts.properties), (std::vector<std::string>{
                                           "title=Trail Shoe (json_ld[0][1].name)",
                                           "description=Light. (json_ld[0][1].description)",
                                           "image=a.jpg (json_ld[0][1].image[0])",
                                           "additional_images=b.jpg (json_ld[0][1].image[1..])",
                                           "brand=Acme (json_ld[0][1].brand.name)",
                                           "gtin=4006381333931 (json_ld[0][1].gtin13)",
                                           "mpn=M1 (json_ld[0][1].mpn)",
                                           "sku=S1 (json_ld[0][1].sku)",
                                           "material=mesh, 7 (json_ld[0][1].material)",
                                           "color=red (json_ld[0][1].color)",
                                           "size=42 (json_ld[0][1].size)",
                                           "product_category=Shoes (json_ld[0][1].category)",
                                           "weight=0.3 KGM (json_ld[0][1].weight)",
                                           "dimensions=10 cm x 30 cm (json_ld[0][1].width,height,depth)",
                                           "price=19.9 EUR (json_ld[0][1].offers.price)",
                                           "availability=in_stock (json_ld[0][1].offers.availability)",
                                           "condition=used (json_ld[0][1].offers.itemCondition)",
                                           "star_rating=4.5 (json_ld[0][1].aggregateRating.ratingValue)",
                                           "review_count=12 (json_ld[0][1].aggregateRating.reviewCount)",
                                       }));
  for (const auto& p : facts.properties) {
    EXPECT_EQ(p.source, CardPropertySource::JsonLd);
    // Extraction alone does not compare values with the page; that happens in build_page_card, so
    // the status here is still NotChecked and the proposal fields are unset.
    EXPECT_EQ(p.status, CardPropertyStatus::NotChecked);
    EXPECT_FALSE(p.proposed_by || p.created_at || p.updated_at);
  }
}

TEST(CardExtraction, NodesAndPaths) {
  // A product inside "@graph" of an object without "@type"; the wrapper is no node.
  auto f = card_from_structured_data(page_with({"not json", R"({"@graph":[1,{"@type":"Product","name":"G"}]})"}));
  // Entries that cannot be used still count in the indexes: the unparsable block is json_ld[0] and
  // the number 1 is @graph[0], so the product is found at json_ld[1].@graph[1].
  EXPECT_EQ(listing(f.properties), std::vector<std::string>{"title=G (json_ld[1].@graph[1].name)"});
  // A "@graph" that is a single object instead of a list gets no index in the path.
  f = card_from_structured_data(page_with({R"({"@graph":{"@type":"Product","name":"S"}})"}));
  EXPECT_EQ(listing(f.properties), std::vector<std::string>{"title=S (json_ld[0].@graph.name)"});
  // A single-element top-level array keeps the plain block path.
  f = card_from_structured_data(page_with({R"([{"@type":"ProductModel","name":"M"}])"}));
  // Compare the path json_ld[0][1] of a longer array: the inner index appears only when there is
  // more than one element. ProductModel counts as a product type too.
  EXPECT_EQ(listing(f.properties), std::vector<std::string>{"title=M (json_ld[0].name)"});
  EXPECT_FALSE(card_from_structured_data(page_with({R"({"@type":"Vehicle","name":"V"})"})).is_product);

  f = card_from_structured_data(
      page_with({R"({"@type":"Product","name":"One"})", R"({"@type":"Product","name":"Two"})"}));
  // The count in the note covers all products found, while the properties come from the first one
  // alone.
  EXPECT_EQ(f.notes, std::vector<std::string>{"multiple_products:2"});
  EXPECT_EQ(listing(f.properties), std::vector<std::string>{"title=One (json_ld[0].name)"});
}

// How shops nest and link their product data: the product under the page's
// mainEntity or an Offer's itemOffered, offers by @id, "was" prices in a
// priceSpecification list, several brands.
TEST(CardExtraction, ShopLayouts) {
  struct Case {
    const char* json_ld;
    std::vector<std::string> props;
    std::vector<std::string> notes;
  };
  // The evidence names the place where a value really stands: an offer reached by "@id" is listed
  // under its own node, @graph[1], and a product inside an Offer takes its price from the
  // surrounding json_ld[0]. In a priceSpecification list, struck-through prices and prices for a
  // reference quantity are passed over, so 249.00 is chosen over 299.00 and 4.99 over 2.50. A list
  // price is still used when it is the only one. Blank brand names are skipped, and a plain string
  // brand also gets the ".name" path.
  const Case cases[] = {
      {R"({"@type":"ItemPage","name":"Hat page","mainEntity":{"@type":"Product","name":"Hat",
          "offers":{"price":"15","priceCurrency":"EUR"}}})",
       {"title=Hat (json_ld[0].mainEntity.name)", "price=15 EUR (json_ld[0].mainEntity.offers.price)"},
       {}},
      {R"({"@graph":[{"@type":"WebPage","mainEntity":[{"@type":"Product","name":"Vase"}]}]})",
       {"title=Vase (json_ld[0].@graph[0].mainEntity[0].name)"},
       {}},
      {R"({"@type":"Offer","price":"25.00","priceCurrency":"EUR","availability":"InStock",
          "itemOffered":{"@type":"Product","name":"Gift"}})",
       {"title=Gift (json_ld[0].itemOffered.name)", "price=25.00 EUR (json_ld[0].price)",
        "availability=in_stock (json_ld[0].availability)"},
       {}},
      {R"({"@graph":[{"@type":"Product","name":"Pan","offers":{"@id":"#offer"}},
          {"@type":"Offer","@id":"#offer","price":"35.00","priceCurrency":"EUR"}]})",
       {"title=Pan (json_ld[0].@graph[0].name)", "price=35.00 EUR (json_ld[0].@graph[1].price)"},
       {}},
      // An id that no node of the page carries stays unresolved.
      {R"({"@type":"Product","offers":[{"@id":"#elsewhere"}]})", {}, {"unresolved_id:json_ld[0].offers[0]"}},
      {R"({"@type":"Product","offers":{"priceCurrency":"GBP","priceSpecification":[
          {"price":"299.00","priceType":"https://schema.org/StrikethroughPrice"},{"price":"249.00"}]}})",
       {"price=249.00 GBP (json_ld[0].offers.priceSpecification[1].price)"},
       {}},
      {R"({"@type":"Product","offers":{"priceCurrency":"EUR","priceSpecification":[{"price":"2.50",
          "referenceQuantity":{"value":100,"unitCode":"GRM"}},{"price":"4.99"}]}})",
       {"price=4.99 EUR (json_ld[0].offers.priceSpecification[1].price)"},
       {}},
      {R"({"@type":"Product","offers":{"priceSpecification":[{"price":"9","priceType":"ListPrice"}]}})",
       {"price=9 (json_ld[0].offers.priceSpecification[0].price)"},
       {}},
      {R"({"@type":"Product","brand":[{"@type":"Brand","name":" "},{"name":"Alpha"},"Beta"]})",
       {"brand=Alpha (json_ld[0].brand[1].name)"},
       {}},
      {R"({"@type":"Product","brand":["Beta"]})", {"brand=Beta (json_ld[0].brand[0].name)"}, {}},
  };
  for (const auto& c : cases) {
    const auto f = card_from_structured_data(page_with({c.json_ld}));
    // Holds even for the case without properties: an offer that cannot be resolved does not stop
    // the page from being a product page.
    EXPECT_TRUE(f.is_product) << c.json_ld;
    EXPECT_EQ(listing(f.properties), c.props) << c.json_ld;
    EXPECT_EQ(f.notes, c.notes) << c.json_ld;
  }
  // Variants stay inside their group: one product, no note.
  const auto group = card_from_structured_data(page_with({R"({"@type":"ProductGroup","name":"Tee",
      "hasVariant":[{"@type":"Product","name":"Tee S"},{"@type":"Product","name":"Tee M"}]})"}));
  // Two variants counted as separate products would produce a multiple_products note here.
  EXPECT_TRUE(group.notes.empty());
  EXPECT_EQ(listing(group.properties), std::vector<std::string>{"title=Tee (json_ld[0].name)"});
  // A page that only lists products is no product page.
  EXPECT_FALSE(card_from_structured_data(page_with({R"({"@type":"CollectionPage","mainEntity":{"@type":"ItemList",
      "itemListElement":[{"@type":"ListItem","item":{"@type":"Product","name":"P"}}]}})"}))
                   .is_product);
}

TEST(CardExtraction, ValueEdgeCases) {
  auto f = card_from_structured_data(page_with({R"({"@type":"Product",
      "image":[{"url":" "},"b.jpg",["c.jpg"]], "brand":"Plain", "gtin13":"", "gtin8":"12345670",
      "height":"5 cm"})"}));
  // The blank first image leaves no image property, and the next entries do not move up: b.jpg and
  // c.jpg stay additional images, joined by a newline. No gtin is listed although gtin8 has digits
  // beside the empty gtin13.
  EXPECT_EQ(listing(f.properties), (std::vector<std::string>{
                                       "additional_images=b.jpg\nc.jpg (json_ld[0].image[1..])",
                                       "brand=Plain (json_ld[0].brand.name)",
                                       "dimensions=5 cm (json_ld[0].width,height,depth)",
                                   }));

  f = card_from_structured_data(page_with({R"({"@type":"Product","offers":{"@type":"AggregateOffer","lowPrice":"9.99",
      "priceCurrency":"USD","offers":{"lowPrice":"8"}}})"}));
  // The nested offer is followed, so its lowest price 8 is used instead of the outer 9.99. The
  // outer currency is not carried along, which leaves the price without one, and the note names
  // the nested path.
  EXPECT_EQ(f.notes, std::vector<std::string>{"aggregate_offer:json_ld[0].offers.offers"});
  EXPECT_EQ(listing(f.properties), std::vector<std::string>{"price=8 (json_ld[0].offers.offers.lowPrice)"});

  f = card_from_structured_data(page_with({R"({"@type":"Product","offers":[{"@id":"#o1"},{"price":"5"}]})"}));
  // The first offer decides: since its reference leads nowhere, the price 5 of the second offer is
  // not taken in its place.
  EXPECT_EQ(f.notes, std::vector<std::string>{"unresolved_id:json_ld[0].offers[0]"});
  EXPECT_TRUE(f.properties.empty());

  f = card_from_structured_data(
      page_with({R"({"@type":"Product","offers":{"priceSpecification":[3,{"priceCurrency":"EUR"},
      {"price":"12.00","priceCurrency":"CHF"}],"priceCurrency":"EUR"}})"}));
  // The number and the entry without a price are skipped but still counted, hence index 2. The
  // currency of the offer itself, EUR, wins over the CHF beside the nested price.
  EXPECT_EQ(listing(f.properties),
            std::vector<std::string>{"price=12.00 EUR (json_ld[0].offers.priceSpecification[2].price)"});

  // Blank entries of a list, and a unit without its number, leave no
  // separators or units behind.
  f = card_from_structured_data(page_with({R"({"@type":"Product","image":["a.jpg","b.jpg",""," ","c.jpg"],
      "material":[" ","wool"],"color":["red",""],"weight":{"value":"","unitCode":"KGM"},
      "width":{"value":" ","unitCode":"CMT"},"height":"","depth":{"value":3,"unitCode":"CMT"}})"}));
  // Width and height are blank, so the dimensions consist of the depth alone with no " x " around
  // it. The weight disappears as a whole because its value is empty.
  EXPECT_EQ(listing(f.properties), (std::vector<std::string>{
                                       "image=a.jpg (json_ld[0].image[0])",
                                       "additional_images=b.jpg\nc.jpg (json_ld[0].image[1..])",
                                       "material=wool (json_ld[0].material)",
                                       "color=red (json_ld[0].color)",
                                       "dimensions=3 CMT (json_ld[0].width,height,depth)",
                                   }));

  // A blank currency is none: the currency beside the nested price counts.
  f = card_from_structured_data(page_with({R"({"@type":"Product","offers":{"priceCurrency":" ",
      "priceSpecification":{"price":12,"priceCurrency":"EUR"}}})"}));
  EXPECT_EQ(listing(f.properties),
            std::vector<std::string>{"price=12 EUR (json_ld[0].offers.priceSpecification.price)"});

  // A blank price leaves no price, not the currency alone.
  f = card_from_structured_data(page_with({R"({"@type":"Product","offers":{"price":" ","priceCurrency":"EUR"}})"}));
  EXPECT_TRUE(f.properties.empty());
}

TEST(PageCard, FallbacksChecksAndCarryOver) {
  // The brand is written in another case and the price in another number format than in the text,
  // so the checks below pass only if both are compared by meaning rather than byte for byte.
  auto page = page_with({R"({"@type":"Product","name":"Trail Shoe","brand":"Acme","offers":{"price":"1299.00"}})"},
                        "The trail shoe by ACME costs 1.299,00 EUR. Fits wide feet.");
  page.data->titles = {"Shop"};
  page.data->h1 = {"Trail shoe"};
  // Serves as the description because the product has none; the spaces around it must be gone in
  // the card. The og:image below fills the missing image in the same way.
  page.data->meta_descriptions = {"  Good shoes  "};
  page.data->og.set("og:image", "https://shop.test/i.jpg");
  page.data->lang = "en";

  const auto agent = [](std::string key, std::string value, std::string quote, CardPropertyStatus status) {
    // The quote is stored as the evidence, and this is what gets looked up in the page text when a
    // card is built again.
    auto p = make_card_property("https://shop.test/p", std::move(key), std::move(value), std::move(quote),
                                CardPropertySource::Agent);
    p.status = status;
    p.proposed_by = "agent";
    return p;
  };
  // suited_for stays accepted because its quote is still in the text, while the quote for material
  // is not, which turns the proposal stale. The rejected color keeps its status although its quote
  // is missing, so a user's refusal is not lost.
  const std::vector<CardProperty> stored = {
      agent("brand", "Other", "Fits wide feet.", CardPropertyStatus::Accepted),  // extracted again: dropped
      agent("suited_for", "wide feet", "Fits wide feet.", CardPropertyStatus::Accepted),
      agent("material", "mesh", "Upper of mesh.", CardPropertyStatus::Proposed),
      agent("color", "red", "In red.", CardPropertyStatus::Rejected),
      agent("size", "42", "Fits wide feet.", CardPropertyStatus::Stale),
  };
  const PageCard card = build_page_card(page, stored);
  EXPECT_EQ(card.kind, core::CardKind::Product);
  EXPECT_EQ(card.title, "Trail Shoe");
  EXPECT_EQ(card.lang, "en");
  EXPECT_TRUE(card.built_at.has_value());

  std::vector<std::string> keys;
  for (const auto& p : card.properties) keys.push_back(p.key);
  // Extracted properties come first, then those filled from meta data, then the stored agent
  // properties in their stored order. The page's own brand stands in place of the stored one.
  EXPECT_EQ(keys, (std::vector<std::string>{"title", "brand", "price", "description", "image", "suited_for", "material",
                                            "color", "size"}));
  EXPECT_EQ(prop(card, "title")->status, CardPropertyStatus::Verified);  // found in the H1 only
  EXPECT_EQ(prop(card, "brand")->status, CardPropertyStatus::Verified);
  // 1299.00 is recognised in the text as "1.299,00".
  EXPECT_EQ(prop(card, "price")->status, CardPropertyStatus::Verified);
  EXPECT_EQ(prop(card, "description")->value, "Good shoes");
  EXPECT_EQ(prop(card, "description")->source, CardPropertySource::Meta);
  EXPECT_EQ(prop(card, "description")->status, CardPropertyStatus::NotChecked);
  EXPECT_EQ(prop(card, "image")->evidence, "og:image");
  EXPECT_EQ(prop(card, "suited_for")->status, CardPropertyStatus::Accepted);
  // The property class follows from the key: suited_for is an inference even though its value
  // occurs word for word in the quote.
  EXPECT_EQ(prop(card, "suited_for")->property_class, core::CardPropertyClass::Inference);
  EXPECT_EQ(prop(card, "material")->status, CardPropertyStatus::Stale);
  EXPECT_EQ(prop(card, "color")->status, CardPropertyStatus::Rejected);
  // The quote for size is present in the text, yet a stale property does not become valid again by
  // a rebuild.
  EXPECT_EQ(prop(card, "size")->status, CardPropertyStatus::Stale);  // never turned back

  // Only the text changes, so brand and price, verified a moment ago, have nothing left to be
  // found in. No stored properties are passed this time.
  page.data->text = "Nothing here.";
  const PageCard unchecked = build_page_card(page, {});
  EXPECT_EQ(prop(unchecked, "brand")->status, CardPropertyStatus::NotFound);
  EXPECT_EQ(prop(unchecked, "price")->status, CardPropertyStatus::NotFound);
}

TEST(PageCard, WithoutJsonLdOrParsedData) {
  auto page = page_with({});
  page.data->titles = {" Home "};
  const PageCard card = build_page_card(page, {});
  // Without a product in the JSON-LD the card describes an ordinary page, with the trimmed page
  // title as its only property.
  EXPECT_EQ(card.kind, core::CardKind::Page);
  EXPECT_EQ(card.title, "Home");
  ASSERT_EQ(card.properties.size(), 1u);
  EXPECT_EQ(card.properties[0].source, CardPropertySource::Meta);
  // A title taken from the page's own meta data counts as verified at once, whereas a meta
  // description stays NotChecked, as the test above shows.
  EXPECT_EQ(card.properties[0].status, CardPropertyStatus::Verified);

  // With no parsed data there is nothing to check against: the card keeps just the URL, and the
  // stored agent property is left out as well. Even built_at stays unset, which tells such a card
  // from a built one.
  page.data.reset();
  const PageCard bare = build_page_card(page, {make_card_property("u", "title", "x", "q", CardPropertySource::Agent)});
  EXPECT_EQ(bare.url, page.url);
  EXPECT_TRUE(bare.properties.empty() && bare.notes.empty());
  EXPECT_FALSE(bare.title || bare.lang || bare.built_at);
}

TEST(CardNotes, Messages) {
  // The part before the first colon selects the message and the rest is inserted as it is, so
  // "json_ld[0]:x" keeps its own colon. Kinds match case-sensitively, and an unknown kind or a
  // note without a colon is returned unchanged. An empty rest still gives the message, which then
  // begins with a space.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"multiple_products:2", "2 products on this page; the first one is used"},
      {"Multiple_products:2", "Multiple_products:2"},
      {"unresolved_id:", " is an unresolved @id reference; its values are not guessed"},
      {"aggregate_offer:json_ld[0]:x", "json_ld[0]:x is an AggregateOffer: the lowest price is used"},
      {"no colon", "no colon"},
      {"other:1", "other:1"},
  };
  for (const auto& [note, message] : cases) EXPECT_EQ(note_message(note), message) << note;
}

TEST(CardNotes, FactsText) {
  // Each property adds its value and its evidence on a line of their own; key and source are left
  // out. Empty evidence still takes its line, which explains the two newlines at the end.
  EXPECT_EQ(facts_text({make_card_property("u", "a", "1", "e1", CardPropertySource::Meta),
                        make_card_property("u", "b", "2", "", CardPropertySource::Meta)}),
            "1\ne1\n2\n\n");
}

}  // namespace
}  // namespace brinvalk::analysis::cards
