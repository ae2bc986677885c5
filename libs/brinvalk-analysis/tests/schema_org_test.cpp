/*
 * Feeds short JSON-LD texts and type names to the schema.org checks and compares the findings that
 * come back. Where a test compares a whole vector, an extra finding or a changed order fails it
 * just as a missing one does, so the order in which the rules run is part of what is pinned. Other
 * tests only count findings; their inputs fill in whatever else would be reported, so that the
 * count speaks for one rule. The later tests call the helpers for base types, node lists, type
 * names and present values directly. The tests share only constants and a small builder, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include "brinvalk/analysis/schema_org.hpp"
#include "brinvalk/core/json/json.hpp"

namespace brinvalk::analysis::schema_org {
namespace {

constexpr SchemaSeverity E = SchemaSeverity::Error, W = SchemaSeverity::Warning;

// Takes the severity first so that expected lists read by weight, while SchemaIssue itself is
// filled in the order subject, property, message, severity. Pass std::nullopt as the property for
// a finding about a whole node or block.
SchemaIssue issue(SchemaSeverity s, std::string subject, std::optional<std::string> property, std::string message) {
  return {std::move(subject), std::move(property), std::move(message), s};
}

// Goes right after an object's opening brace. It ends in a comma, so at least one more member must
// follow or the text is no longer valid JSON.
const std::string kContext = R"("@context":"https://schema.org",)";

TEST(SchemaOrg, BlockLevelFindings) {
  // A page without structured data is no finding in itself.
  EXPECT_TRUE(validate_structured_data({}).empty());

  // Only the start of the message is compared, because what follows the prefix describes the parse
  // failure and may be worded differently.
  const auto invalid = validate_json_ld("{");
  ASSERT_EQ(invalid.size(), 1u);
  EXPECT_EQ(invalid[0].subject, "(document)");
  EXPECT_EQ(invalid[0].property, std::nullopt);
  EXPECT_TRUE(invalid[0].message.starts_with("invalid JSON: ")) << invalid[0].message;

  // The values of a top-level array are judged one by one: the 1 gives the single error, and the
  // Brand beside it adds nothing.
  EXPECT_EQ(validate_json_ld(R"([1, {)" + kContext + R"("@type":"Brand","name":"X"}])"),
            (std::vector<SchemaIssue>{issue(E, "(document)", std::nullopt, "top-level JSON-LD value is not an object")}));

  // A graph's holder needs no @type; the same object without a graph does.
  EXPECT_TRUE(validate_json_ld(R"({)" + kContext + R"("@graph":[{"@type":"Brand"}]})").empty());
  EXPECT_EQ(validate_json_ld(R"({)" + kContext + R"("name":"x"})"),
            (std::vector<SchemaIssue>{issue(E, "(document)", "@type", "node has no @type")}));
  // A graph of one node may hold it without an array; the node is still checked.
  EXPECT_EQ(validate_json_ld(R"({)" + kContext + R"("@graph":{"@type":"Question","name":"q"}})"),
            (std::vector<SchemaIssue>{issue(E, "Question", "acceptedAnswer", "required property is missing")}));
  // A string is no graph, so the object is not excused as a graph's holder and is reported for its
  // own missing type.
  EXPECT_EQ(validate_json_ld(R"({)" + kContext + R"("@graph":"x"})"),
            (std::vector<SchemaIssue>{issue(E, "(document)", "@type", "node has no @type")}));
}

TEST(SchemaOrg, Contexts) {
  // Takes the value of an "@context", not a whole block. The parse result is dereferenced at once,
  // so the argument has to be valid JSON.
  auto accepted = [](const char* json) { return context_is_schema_org(*core::json::parse(json)); };
  // "@vocab" sets the vocabulary for names without a prefix, so it makes plain names schema.org
  // ones; the http form with a trailing slash counts as well.
  EXPECT_TRUE(accepted(R"({"@vocab":"http://schema.org/"})"));
  // This only defines the prefix "schema". A plain name such as "Brand" would still not belong to
  // schema.org, so the context is refused, as the full block at the end of this test shows.
  EXPECT_FALSE(accepted(R"({"schema":"https://schema.org/"})"));
  // One schema.org entry in an array is enough, and it need not be the first.
  EXPECT_TRUE(accepted(R"(["https://example.org/vocab", "https://schema.org"])"));
  EXPECT_FALSE(accepted(R"("https://example.org/")"));
  EXPECT_EQ(validate_json_ld(R"({"@context":{"schema":"https://schema.org/"},"@type":"Brand"})"),
            (std::vector<SchemaIssue>{issue(E, "(document)", "@context", "missing or non-schema.org @context")}));
}

TEST(SchemaOrg, ProductNeedsAnOfferReviewOrRating) {
  // The three alternatives give one error, filed under "offers", rather than one for each. It
  // comes after the warnings for recommended properties, which keep the order listed here.
  EXPECT_EQ(validate_json_ld(R"({)" + kContext + R"("@type":"Product","name":"Shoe"})"),
            (std::vector<SchemaIssue>{
                issue(W, "Product", "image", "recommended property is missing"),
                issue(W, "Product", "description", "recommended property is missing"),
                issue(W, "Product", "sku", "recommended property is missing"),
                issue(W, "Product", "brand", "recommended property is missing"),
                issue(E, "Product", "offers",
                      "Google requires one of offers, review or aggregateRating for product rich results"),
            }));
}

TEST(SchemaOrg, ChildrenAreCheckedUnderTheirExpectedType) {
  // The offer has neither "@type" nor "@context": its type comes from the property that holds it,
  // and its context from the block. The Product has all its recommended properties, so every
  // finding belongs to the child.
  const auto found = validate_json_ld(R"({)" + kContext +
                                      R"("@type":"Product","name":"Shoe","image":"i","description":"d","sku":"s",
                                          "brand":"b","offers":{"url":"u"}})");
  // The missing currency is not mentioned here. It is asked for only once there is a price, as in
  // the next case, where a price of "9" without priceCurrency is the one error.
  EXPECT_EQ(found, (std::vector<SchemaIssue>{
                       issue(W, "Offer", "availability", "recommended property is missing"),
                       issue(W, "Offer", "priceValidUntil", "recommended property is missing"),
                       issue(E, "Offer", "price", "required property is missing"),
                   }));
  const auto offer = validate_json_ld(R"({)" + kContext + R"("@type":"Offer","price":"9","url":"u",
      "availability":"a","priceValidUntil":"2025-01-01"})");
  EXPECT_EQ(offer, (std::vector<SchemaIssue>{issue(E, "Offer", "priceCurrency", "required property is missing")}));
}

// Graphs as WordPress SEO plugins and shop themes write them: offers, reviews
// and FAQ questions point at other nodes of the graph by "@id"; only the nodes
// themselves are checked, where they stand.
TEST(SchemaOrg, NodeReferencesAreNotCheckedAsNodes) {
  // Checked as nodes, the bare references would be reported for lacking names, answers and prices.
  // The only finding is for the Offer where it stands in the graph. No node has the id "#r", and
  // that goes unreported: references are not looked up here.
  const auto found = validate_json_ld(R"({)" + kContext + R"("@graph":[
      {"@type":"FAQPage","@id":"#faq","mainEntity":[{"@id":"#q1"}]},
      {"@type":"Question","@id":"#q1","name":"Why?","acceptedAnswer":{"@type":"Answer","text":"Because."}},
      {"@type":"Product","@id":"#p","name":"Shoe","image":"i","description":"d","sku":"s","brand":"b",
       "offers":{"@id":"#o"},"review":[{"@id":"#r"}]},
      {"@type":"Offer","@id":"#o","url":"u","availability":"a","priceValidUntil":"2030-01-01"}]})");
  EXPECT_EQ(found, (std::vector<SchemaIssue>{issue(E, "Offer", "price", "required property is missing")}));
  // An object with more than the "@id" is a node of its own.
  EXPECT_EQ(validate_json_ld(R"({)" + kContext + R"("@type":"FAQPage","mainEntity":{"@id":"#q","text":"x"}})"),
            (std::vector<SchemaIssue>{issue(E, "Question", "name", "required property is missing"),
                                      issue(E, "Question", "acceptedAnswer", "required property is missing")}));
}

// The page parser reads blocks wrapped in an HTML comment or a CDATA section;
// the checks and the node list read them alike instead of calling them invalid.
TEST(SchemaOrg, WrappedBlocksAreRead) {
  const std::string node = R"({)" + kContext + R"("@type":"Brand","name":"Acme"})";
  // The wrappers are an HTML comment, a CDATA section behind script comment marks, and the second
  // inside the first.
  for (const std::string& text : {"\n<!--\n" + node + "\n-->\n", "//<![CDATA[\n" + node + "\n//]]>",
                                  "<!-- //<![CDATA[ " + node + " //]]> -->"}) {
    EXPECT_TRUE(validate_json_ld(text).empty()) << text;
    // The node count shows that the block was really read, which an empty list of findings alone
    // would not prove.
    EXPECT_EQ(json_ld_nodes(text).size(), 1u) << text;
  }
}

TEST(SchemaOrg, TypesPropertiesAndDates) {
  // Two types: each checked; children follow the first one's base type.
  const auto two = validate_json_ld(R"({)" + kContext + R"("@type":["Product","Thing"],"name":"n","image":"i",
      "description":"d","sku":"s","brand":"b","review":{"author":"a","reviewRating":{"ratingValue":5}},
      "datePublished":"01/05/2024","colour":"red","og:title":"t","@id":"x"})");
  // Findings come type by type, then those of the children. The bad date is reported under both
  // types, but the unknown properties only under Product, as Thing does not report them.
  // "og:title" and "@id" are not reported as unknown. The review is checked once, as a Review, and
  // its rating owes no count.
  EXPECT_EQ(two, (std::vector<SchemaIssue>{
                     issue(W, "Product", "datePublished", "property is not recognised for this type"),
                     issue(W, "Product", "colour", "property is not recognised for this type"),
                     issue(W, "Product", "datePublished", "`01/05/2024` is not an ISO 8601 date"),
                     issue(W, "Thing", "datePublished", "`01/05/2024` is not an ISO 8601 date"),
                     issue(W, "Review", "datePublished", "recommended property is missing"),
                 }));

  // The subject is the last part of the type's address, here what follows the "#".
  EXPECT_EQ(validate_json_ld(R"({)" + kContext + R"("@type":"http://example.org/ns#Gadget"})"),
            (std::vector<SchemaIssue>{issue(W, "Gadget", std::nullopt, "type is not a recognised schema.org type")}));

  // The value is pasted in as raw JSON, so a string must bring its own quotes. A Brand without a
  // name gives no finding, which leaves the date as the only thing counted.
  auto date_findings = [&](const std::string& value) {
    return validate_json_ld(R"({)" + kContext + R"("@type":"Brand","datePublished":)" + value + "}").size();
  };
  // Only the shape is checked: "2024-13-45" passes although there is no month 13. A space may take
  // the place of the "T", and a bare number is not reported.
  for (const char* ok : {"\"2024\"", "\"2024-05\"", "\"2024-05-01\"", "\"2024-05-01 10:00\"",
                         "\"2024-05-01T10:00:00.000+02:00\"", "\"2024-05-01T10:00Z\"", "\"2024-13-45\"", "20240501"})
    EXPECT_EQ(date_findings(ok), 0u) << ok;
  // The "T" and "Z" must be capitals, and an offset needs the form +02:00, so "+02h00" and "+1"
  // fail. A string of blanks is reported too.
  for (const char* bad : {"\"01/05/2024\"", "\"2024-05-01t10:00\"", "\"2024-05-01T10:00z\"", "\"  \"",
                          "\"2024-05-01T10:00+02h00\"", "\"2024-05-01T10:00:00+1\""})
    EXPECT_EQ(date_findings(bad), 1u) << bad;
}

TEST(SchemaOrg, RulesOfSingleTypes) {
  // The item is a plain URL, so there is no item.name to fall back on and the name is an error.
  // The list's own warning comes before those of its entries.
  const auto crumbs = validate_json_ld(R"({)" + kContext + R"("@type":"BreadcrumbList",
      "itemListElement":[{"position":1,"item":"https://a.example/"}]})");
  EXPECT_EQ(crumbs, (std::vector<SchemaIssue>{
                        issue(W, "BreadcrumbList", "itemListElement", "Google expects at least two list items"),
                        issue(E, "ListItem", "name", "required property is missing (name or item.name)"),
                    }));
  // A Q&A page's question may have only suggested answers; an FAQ's may not.
  const std::string question = R"({"@type":"Question","name":"q","suggestedAnswer":{"@type":"Answer","text":"a"}})";
  // The same question is given to both kinds of page, so the differing results come from the
  // parent alone: the check of a child has to know which type holds it.
  EXPECT_TRUE(validate_json_ld(R"({)" + kContext + R"("@type":"QAPage","mainEntity":)" + question + "}").empty());
  EXPECT_EQ(validate_json_ld(R"({)" + kContext + R"("@type":"FAQPage","mainEntity":[)" + question + "]}"),
            (std::vector<SchemaIssue>{issue(E, "Question", "acceptedAnswer", "required property is missing")}));
  EXPECT_EQ(validate_json_ld(R"({)" + kContext + R"("@type":"Question","name":"q"})"),
            (std::vector<SchemaIssue>{issue(E, "Question", "acceptedAnswer", "required property is missing")}));
  // The last crumb names the page itself and needs no URL; the others do.
  const auto trail = [&](const char* first, const char* last) {
    // Both arguments are pasted directly behind a name's closing quote, so one that adds a member
    // must begin with a comma.
    return validate_json_ld(R"({)" + kContext + R"("@type":"BreadcrumbList","itemListElement":[{"position":1,
        "name":"Home")" + first + R"(},{"position":2,"name":"Page")" + last + "}]}");
  };
  EXPECT_TRUE(trail(R"(,"item":"https://a.example/")", "").empty());
  // A URL on the last crumb does not make up for the first one's missing URL.
  EXPECT_EQ(trail("", R"(,"item":"https://a.example/p")"),
            (std::vector<SchemaIssue>{issue(W, "ListItem", "item", "recommended property is missing")}));
  // Outside a list there is no last crumb to excuse, so the URL is recommended here.
  EXPECT_EQ(validate_json_ld(R"({)" + kContext + R"("@type":"ListItem","position":1,"name":"n"})"),
            (std::vector<SchemaIssue>{issue(W, "ListItem", "item", "recommended property is missing")}));
  const auto headline = [&](std::size_t chars) {
    std::string h;
    // This letter takes two bytes in UTF-8, so 110 of them are 220 bytes and still pass: the limit
    // counts characters, not bytes.
    for (std::size_t i = 0; i < chars; ++i) h += "\u00E9";
    return validate_json_ld(R"({)" + kContext + R"("@type":"Article","headline":")" + h +
                            R"(","image":"i","datePublished":"2024","dateModified":"2024","author":"a"})");
  };
  EXPECT_TRUE(headline(110).empty());
  EXPECT_EQ(headline(111),
            (std::vector<SchemaIssue>{issue(W, "Article", "headline", "headline longer than 110 characters")}));
  // Either count would do, so the one error is filed under ratingCount and names both.
  EXPECT_EQ(validate_json_ld(R"({)" + kContext + R"("@type":"AggregateRating","ratingValue":4})"),
            (std::vector<SchemaIssue>{issue(E, "AggregateRating", "ratingCount",
                                            "one of ratingCount or reviewCount is required")}));
  // Rating has AggregateRating as its base type, yet a single rating owes no count. A rule applied
  // by base type alone would break this.
  EXPECT_TRUE(validate_json_ld(R"({)" + kContext + R"("@type":"Rating","ratingValue":4})").empty());
}

TEST(SchemaOrg, NodesBelowDepthTwelveAreNotChecked) {
  // Depth 0 is the block's node; each "x" nests one deeper. The node at depth
  // d is an unrecognised type "Td".
  auto nested = [&](int depth) {
    // Builds from the inside out. For depth 2 the text starts as the node T2, is wrapped in T1 and
    // then in T0.
    std::string json = R"({"@type":"T)" + std::to_string(depth) + R"("})";
    for (int d = depth - 1; d >= 0; --d) json = R"({"@type":"T)" + std::to_string(d) + R"(","x":)" + json + "}";
    // Position 1 is just behind the outermost brace, so only T0 carries the context and the nodes
    // below rely on it.
    return validate_json_ld(json.insert(1, kContext));
  };
  const auto at12 = nested(12);
  // T0 to T12 are 13 nodes with one warning each for the unknown type; the property "x" adds none
  // of its own.
  EXPECT_EQ(at12.size(), 13u);
  EXPECT_EQ(at12.back().subject, "T12");
  // T13 is the fourteenth node and is passed over silently: the cut itself gives no finding.
  EXPECT_EQ(nested(13).size(), 13u);
}

TEST(SchemaOrg, MicrodataAndRdfaTypes) {
  // Only type names are given here, so the Product is not reported for missing properties. Blanks
  // around a name are trimmed, and an address that ends at the vocabulary's slash names no type
  // and is passed over.
  core::StructuredData sd;
  // A WordPress theme's header, menu and footer.
  sd.microdata_types = {"https://schema.org/Product", " http://example.org/Widget ", "https://schema.org/",
                        "https://schema.org/WPHeader", "https://schema.org/SiteNavigationElement",
                        "https://schema.org/WPFooter"};
  sd.rdfa_types = {"schema:Gizmo"};
  // Microdata findings come before RDFa ones, and the "schema:" prefix is gone from the subject.
  EXPECT_EQ(validate_structured_data(sd),
            (std::vector<SchemaIssue>{issue(W, "Widget", std::nullopt, "type is not a recognised schema.org type"),
                                      issue(W, "Gizmo", std::nullopt, "type is not a recognised schema.org type")}));
}

TEST(SchemaOrg, Vocabulary) {
  // The base type decides which rules a more specific type shares, and which types its children
  // are expected to have. Names are matched with their case.
  const std::pair<const char*, const char*> bases[] = {
      {"NewsArticle", "Article"}, {"Restaurant", "LocalBusiness"}, {"AggregateOffer", "Offer"},
      {"Rating", "AggregateRating"}, {"OnlineStore", "Organization"}, {"Festival", "Event"},
      {"Thing", ""}, {"ItemList", ""}, {"SoftwareApplication", ""}, {"product", ""}, {"Unlisted", ""},
  };
  for (auto [name, base] : bases) EXPECT_EQ(base_type(name), base) << name;
  EXPECT_TRUE(is_recognised_type("ItemList"));
  // What WordPress's SEO plugins and Google's rich-result examples write is no unknown type.
  EXPECT_EQ(validate_json_ld(R"({)" + kContext + R"("@graph":[
      {"@type":"WebSite","name":"s","potentialAction":[{"@type":"SearchAction",
        "target":{"@type":"EntryPoint","urlTemplate":"https://example.com/?s={q}"},
        "query-input":{"@type":"PropertyValueSpecification","valueRequired":true,"valueName":"q"}}]},
      {"@type":"Article","headline":"h","image":"i","datePublished":"2024","dateModified":"2024","author":"a",
        "potentialAction":[{"@type":"CommentAction","name":"Comment","target":["https://example.com/a#respond"]}]},
      {"@type":"VideoObject","name":"v","thumbnailUrl":"t","uploadDate":"2024","description":"d","contentUrl":"c",
        "embedUrl":"e","duration":"PT1M","interactionStatistic":{"@type":"InteractionCounter",
        "interactionType":{"@type":"WatchAction"},"userInteractionCount":5},
        "potentialAction":{"@type":"SeekToAction","target":"https://example.com/v?t={s}","startOffset-input":"s"}},
      {"@type":"Dataset","name":"d","description":"d","temporalCoverage":"1950/2013","spatialCoverage":"World",
        "includedInDataCatalog":{"@type":"DataCatalog","name":"c"},
        "distribution":[{"@type":"DataDownload","encodingFormat":"CSV","contentUrl":"https://example.com/d.csv"}]},
      {"@type":"DiscussionForumPosting","headline":"h","author":{"@type":"Person","name":"p"},"datePublished":"2024"},
      {"@type":["MathSolver","LearningResource"],"name":"m","potentialAction":[{"@type":"SolveMathAction",
        "target":"https://example.com/solve?q={q}","mathExpression-input":"required name=q"}]},
      {"@type":"HowTo","name":"h","step":[{"@type":"HowToStep","itemListElement":[{"@type":"HowToTip","text":"t"}]}]},
      {"@type":"Quiz","educationalAlignment":[{"@type":"AlignmentObject","alignmentType":"educationalSubject"}]},
      {"@type":"Occupation","name":"o","estimatedSalary":[{"@type":"MonetaryAmountDistribution","name":"base",
        "currency":"USD","median":1}]}]})"),
            std::vector<SchemaIssue>{});
  EXPECT_TRUE(is_recognised_type("Service"));
  EXPECT_FALSE(is_recognised_type("service"));

  // Counts every finding, not just those for unknown properties. The properties passed must
  // therefore include what the type requires or recommends, or the count is too high. A comma
  // stands before them, so at least one is needed.
  auto unknown_props = [&](const char* type, const char* props) {
    return validate_json_ld(R"({)" + kContext + R"("@type":")" + type + R"(",)" + props + "}").size();
  };
  EXPECT_EQ(unknown_props("WebSite", R"("issn":"1","headline":"h")"), 0u);
  EXPECT_EQ(unknown_props("WebPage", R"("breadcrumb":"b")"), 0u);
  EXPECT_EQ(unknown_props("ImageGallery", R"("breadcrumb":"b")"), 1u);
  // Media objects take what describes their file, each only its own kind's;
  // a product group what ties its variants together; a broadcast whether it
  // is live.
  EXPECT_EQ(unknown_props("ImageObject", R"("contentUrl":"u","width":1,"height":1,"caption":"c","exifData":"e",
      "license":"l","acquireLicensePage":"a","creditText":"c","copyrightNotice":"n")"), 0u);
  EXPECT_EQ(unknown_props("AudioObject", R"("contentUrl":"u","duration":"PT1M","transcript":"t")"), 0u);
  EXPECT_EQ(unknown_props("MediaObject", R"("encodingFormat":"f","caption":"c")"), 1u);
  EXPECT_EQ(unknown_props("ImageObject", R"("transcript":"t")"), 1u);
  // Photograph and Book are works rather than files here, so properties that describe a file are
  // unknown to them.
  EXPECT_EQ(unknown_props("Photograph", R"("width":1)"), 1u);
  EXPECT_EQ(unknown_props("Book", R"("contentUrl":"u")"), 1u);
  // The creative works of rich results take their own, and only theirs.
  EXPECT_EQ(unknown_props("Course", R"("hasCourseInstance":{},"coursePrerequisites":"p",
      "totalHistoricalEnrollment":9)"), 0u);
  // The empty array and object only have to be accepted as values; they add no findings of their
  // own.
  EXPECT_EQ(unknown_props("Dataset", R"("distribution":[],"variableMeasured":"v","includedInDataCatalog":{})"), 0u);
  EXPECT_EQ(unknown_props("Book", R"("isbn":"1","bookFormat":"f","numberOfPages":3)"), 0u);
  EXPECT_EQ(unknown_props("Movie", R"("director":"d","trailer":{})"), 0u);
  EXPECT_EQ(unknown_props("HowTo", R"("step":[],"tool":"t","supply":"s")"), 0u);
  EXPECT_EQ(unknown_props("Book", R"("director":"d")"), 1u);
  EXPECT_EQ(unknown_props("ProfilePage", R"("dateCreated":"2024","mainEntity":{"@type":"Person","name":"p",
      "interactionStatistic":{},"agentInteractionStatistic":{}})"), 0u);
  EXPECT_EQ(unknown_props("LiveBlogPosting", R"("headline":"h","image":"i","datePublished":"2024","dateModified":"2024",
      "author":"a","coverageStartTime":"2024-05-01T10:00Z","liveBlogUpdate":[])"), 0u);
  EXPECT_EQ(unknown_props("ProductGroup", R"("name":"n","image":"i","description":"d","sku":"s","brand":"b",
      "review":"r","productGroupID":"g","variesBy":"https://schema.org/size","hasVariant":[])"), 0u);
  // The review meets the rule that asks for offers, a review or a rating, so the one finding left
  // is variesBy, which belongs to the group and not to a single product.
  EXPECT_EQ(unknown_props("Product", R"("name":"n","image":"i","description":"d","sku":"s","brand":"b",
      "review":"r","variesBy":"https://schema.org/size")"), 1u);
  // Fills in the event properties so that only the ones added behind it can be counted. It ends in
  // a comma, so something must follow.
  const std::string event = R"("name":"n","startDate":"2024","location":"l","description":"d","endDate":"2024",
      "image":"i","offers":"o","organizer":"o","eventStatus":"s","performer":"p",)";
  // The joined string is a temporary that lives until the end of this statement, long enough
  // because the helper returns a count and keeps no pointer.
  EXPECT_EQ(unknown_props("BroadcastEvent", (event + R"("isLiveBroadcast":true,"publishedOn":"p")").c_str()), 0u);
  // A video's live broadcast is no event page: it owes no name or place.
  EXPECT_EQ(unknown_props("VideoObject", R"("name":"v","thumbnailUrl":"t","uploadDate":"2024","description":"d",
      "contentUrl":"c","embedUrl":"e","duration":"PT1M","publication":{"@type":"BroadcastEvent",
      "isLiveBroadcast":true,"startDate":"2024-05-01T10:00Z","endDate":"2024-05-01T11:00Z"})"), 0u);
  EXPECT_EQ(unknown_props("MusicEvent", (event + R"("isLiveBroadcast":true)").c_str()), 1u);
}

TEST(SchemaOrg, JsonLdNodes) {
  // Four nodes come out: A, the object with "b", their holder G, and the object with "c". Members
  // of a graph precede their holder, which puts G at index 2. The 2 and the "x" are dropped as
  // they are not objects, while objects without "@type" are kept.
  const auto nodes = json_ld_nodes(R"([{"@graph":[{"@type":"A"},2,{"b":1}],"@type":"G"},"x",{"c":1}])");
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[2].find("@type")->as_string(), "G");
  // A holder with nothing but its graph is not listed itself.
  const auto single = json_ld_nodes(R"({"@graph":{"@type":"A"}})");
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].find("@type")->as_string(), "A");
  // Text that cannot be parsed gives an empty list here; the error for it comes from
  // validate_json_ld.
  EXPECT_TRUE(json_ld_nodes("{").empty());
  // Blanks, the prefix and the address are stripped, the number is skipped, and the names keep
  // their order.
  EXPECT_EQ(node_types(*core::json::parse(R"({"@type":[" schema:Product ",3,"https://schema.org/Offer"]})")),
            (std::vector<std::string>{"Product", "Offer"}));
}

TEST(SchemaOrg, HasValue) {
  // Arrays are searched to any depth shown here: one holding only null, blank strings and further
  // such arrays counts as absent.
  for (const char* absent : {"null", R"("   ")", "[]", R"([null, "", [" "]])"})
    EXPECT_FALSE(has_value(*core::json::parse(absent))) << absent;
  // False and zero are real values, and an object counts even when its only member is null. In an
  // array, one present element is enough.
  for (const char* present : {"false", "0", R"({"a":null})", "[null, 1]", R"("x")"})
    EXPECT_TRUE(has_value(*core::json::parse(present))) << present;
}

}  // namespace
}  // namespace brinvalk::analysis::schema_org
