/*
 * Checks the helpers that read values for a card: numbers and prices from loosely written text,
 * scalars and schema.org words from JSON, and the comparison of values with page text. Most tests
 * are tables of input and expected result, where a missing result means that the input has no
 * usable value. The number tables belong together: the general reader stops at a space, while the
 * price reader joins space-grouped digits, and the text search has to recognise the same amount in
 * either style.
 */
#include "brinvalk/analysis/card_values.hpp"

#include <gtest/gtest.h>

#include "brinvalk/core/json/json.hpp"

namespace brinvalk::analysis::cards {
namespace {

// Dereferences the parse result unchecked, so the text must be valid JSON.
Value json(std::string_view text) { return *core::json::parse(text); }

TEST(CardValues, NormalizeNumber) {
  // With both separators present, the last one is the decimal mark: "1.299,00" gives 1299.00. A
  // single separator followed by three digits groups thousands ("1.299" is 1299), while one or two
  // digits make decimals ("12,5" is 12.5). A leading "0," stays decimal, signs are dropped, and
  // reading ends at the first space after the digits.
  const std::vector<std::pair<std::string_view, std::optional<std::string>>> cases = {
      {"1.299,00 \u20ac", "1299.00"},
      {"1,299", "1299"},
      {"1.299", "1299"},
      {"1.29", "1.29"},
      {"12,5", "12.5"},
      {"1,000.50", "1000.50"},
      {"1.000.000", "1000000"},
      {"0,99", "0.99"},
      {".5", "0.5"},
      {"12.", "12"},
      {"000", "0"},
      {"EUR19.99", "19.99"},
      {"19.99 USD", "19.99"},
      {"-5", "5"},
      {"price: 7", "7"},
      {"no digits", std::nullopt},
      {"1 299,00", "1"},
      {"1\u00a0299,00", "1"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_number(in), out) << in;
  // Groups are counted from the right, so the first one may be shorter than three digits.
  EXPECT_EQ(group_thousands("1234567", '.'), "1.234.567");
  EXPECT_EQ(group_thousands("123", ','), "123");
}

// Shops write thousands split by spaces in the offer's price; the amount is
// the whole number, not its first group.
TEST(CardValues, PriceAmountJoinsSpaceGroupedDigits) {
  // Groups join only if the first has at most three digits and the following ones exactly three:
  // "2 499,00" is 2499.00, but "19 99" gives 19 and "1299 000" gives 1299. Unlike
  // normalize_number, a minus sign, U+2212 included, yields no amount.
  const std::vector<std::pair<std::string_view, std::optional<std::string>>> cases = {
      {"2 499,00 RUB", "2499.00"},
      {"1\u00a0299,00 \u20ac EUR", "1299.00"},
      {"1 234 567,89 EUR", "1234567.89"},
      {"\u20ac 5 000 EUR", "5000"},
      {"1.299,00 EUR", "1299.00"},
      {"19 99 EUR", "19"},
      {"12 EUR", "12"},
      {"1299 000", "1299"},
      {"free", std::nullopt},
      {"-5 USD", std::nullopt},
      {"\u22125,00 EUR", std::nullopt},
      {"EUR -1 299,00", std::nullopt},
      // An exponent is no digit group: 1e+21 is not 121.
      {"1e+21 EUR", std::nullopt},
      {"1.5E3 EUR", std::nullopt},
      {"1e309 EUR", std::nullopt},
      {"19.99EUR", "19.99"},
      {"EUR19.99", "19.99"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(price_amount(in), out) << in;
}

TEST(CardValues, PriceInText) {
  struct Case {
    std::string_view value, text;
    bool found;
  };
  // Amounts are compared as whole numbers, not as substrings, so 1299 is not found in "11299", "21
  // 299" or "1 299 000". Trailing zero cents do not matter: 19.5 equals "19,50". A value with
  // cents also matches its bare whole part ("19" for 19.99), but not different cents such as
  // 19.95.
  const Case cases[] = {
      {"1299.00", "now 1.299,00 EUR", true},
      {"1299.00", "now 1,299.00 USD", true},
      {"1299.00", "only 1299 today", true},
      {"1299.00", "item 11299", false},
      {"1299.00", "was 1299.5", false},
      {"1299.00", "21.299,00", false},
      {"19.5", "19,50 \u20ac", true},
      {"19.5", "for 19.50", true},
      {"19.99", "from 19 dollars", true},
      {"19.99", "price 19.95", false},
      {"25", "25,90 EUR", false},
      {"25", "25\u20ac", true},
      // A whole price shown with zero cents, and a price with cents shown
      // as a grouped whole number, are the same price.
      {"25", "25,00 EUR", true},
      {"1299", "now 1.299,00 \u20ac", true},
      {"1299", "now 1,299.00", true},
      {"1299", "now 1.299,50 \u20ac", false},
      {"1299.00", "now 1.299 \u20ac", true},
      {"1299.00", "now 21.299 \u20ac", false},
      // Thousands grouped with spaces of every kind, or an apostrophe.
      {"1299.00", "prix 1 299,00 \u20ac", true},
      {"1299.00", "prix 1\u00a0299,00\u00a0\u20ac", true},
      {"1299.00", "prix 1\u202f299,00 \u20ac", true},
      {"1299.50", "CHF 1'299.50", true},
      {"1299", "1\u2019299.\u2013", true},
      {"1299", "3 x 1 299 \u20ac", true},
      {"1299.00", "1 299,00 \u20ac, 2 pcs", true},
      {"345678", "total 12 345 678", false},
      {"1299", "1 299 000 \u20ac", false},
      {"1299", "21 299 \u20ac", false},
      // A value grouped with spaces is looked for as the whole amount.
      {"2 499,00 RUB", "only 2 left", false},
      {"2 499,00 RUB", "2\u00a0499,00 \u20bd", true},
      {"not a price", "anything 12", false},
  };
  for (const auto& c : cases) EXPECT_EQ(price_in_text(c.value, c.text), c.found) << c.value << " in " << c.text;
}

TEST(CardValues, JsonValueReaders) {
  // A null pointer is accepted, so the result of find can be passed on without a check for a
  // missing key.
  EXPECT_EQ(value_text(nullptr), std::nullopt);
  const Value v = json(R"({"s":" x ","e":"","t":true,"i":-3,"f":20.0,"g":19.90,"n":null,"a":[1],"o":{}})");
  EXPECT_EQ(value_text(v.find("s")), " x ");
  EXPECT_EQ(value_text(v.find("e")), "");
  EXPECT_EQ(value_text(v.find("t")), "true");
  EXPECT_EQ(value_text(v.find("i")), "-3");
  // A float keeps its decimal point, so 20.0 does not turn into "20", while the redundant last
  // zero of 19.90 is lost.
  EXPECT_EQ(value_text(v.find("f")), "20.0");
  EXPECT_EQ(value_text(v.find("g")), "19.9");
  for (auto k : {"n", "a", "o"}) EXPECT_EQ(value_text(v.find(k)), std::nullopt) << k;

  // A unit without a usable number gives nothing, so a bare "KGM" cannot end up as a value. A
  // plain number needs no unit.
  const Value q = json(R"({"w":{"value":2.5,"unitCode":"KGM"},"u":{"unitCode":"KGM"},"b":3,
      "blank":{"value":" ","unitCode":"KGM"}})");
  EXPECT_EQ(quantity_text(q.find("w")), "2.5 KGM");
  EXPECT_EQ(quantity_text(q.find("u")), std::nullopt);
  EXPECT_EQ(quantity_text(q.find("blank")), std::nullopt);
  EXPECT_EQ(quantity_text(q.find("b")), "3");

  // Strings, "url", "contentUrl" and nested lists are flattened in order. Entries without an
  // address are skipped, but a blank one is kept at this stage.
  EXPECT_EQ(image_urls(json(R"([{"url":" "},"b.jpg",["c.jpg"],{"contentUrl":"d.jpg"},{},7])")),
            (std::vector<std::string>{" ", "b.jpg", "c.jpg", "d.jpg"}));
}

TEST(CardValues, EnumerationWords) {
  const Value v =
      json(R"({"a":"https://schema.org/InStock","b":"SoldOut","c":"in_stock","d":" InStock","e":"Discontinued",)"
           R"("f":"schema:PreSale","g":"BackOrder","h":"NewCondition","i":"DamagedCondition","j":"used","k":"",)"
           R"("l":"http://schema.org/RefurbishedCondition","m":"https://schema.org/MadeToOrder","n":"MadeOrder"})");
  // Both the full schema.org address and the "schema:" prefix are accepted. The card's own
  // spelling "in_stock", a leading space or an unlisted word gives nothing.
  EXPECT_EQ(availability_word(v.find("a")), "in_stock");
  EXPECT_EQ(availability_word(v.find("b")), "out_of_stock");
  EXPECT_EQ(availability_word(v.find("c")), std::nullopt);
  EXPECT_EQ(availability_word(v.find("d")), std::nullopt);
  EXPECT_EQ(availability_word(v.find("e")), std::nullopt);
  EXPECT_EQ(availability_word(v.find("f")), "preorder");
  EXPECT_EQ(availability_word(v.find("g")), "backorder");
  EXPECT_EQ(availability_word(v.find("m")), "in_stock");
  EXPECT_EQ(availability_word(v.find("n")), "in_stock");
  EXPECT_EQ(condition_word(v.find("h")), "new");
  EXPECT_EQ(condition_word(v.find("i")), "used");
  EXPECT_EQ(condition_word(v.find("j")), "new");
  EXPECT_EQ(condition_word(v.find("k")), "new");
  EXPECT_EQ(condition_word(v.find("l")), "refurbished");
  // An absent condition stays absent instead of falling back to a word.
  EXPECT_EQ(condition_word(v.find("missing")), std::nullopt);
}

TEST(CardValues, TextMatching) {
  // Matching straightens curly quotes, folds case, trims the ends and turns each run of white
  // space, no-break spaces and newlines included, into one space.
  EXPECT_EQ(match_normalize("  \u201cBig\u00a0Red\u201d\n  Ship\u2019s  "), "\"big red\" ship's");
  EXPECT_EQ(normalize_typography("6\u2032 2\u2033"), "6' 2\"");
  // The typography step alone leaves the low quote U+201A and the ideographic space as they are.
  EXPECT_EQ(normalize_typography("\u201a\u3000x"), "\u201a\u3000x");
  // A blank search text counts as not found, although an empty string is formally part of any
  // text.
  EXPECT_FALSE(text_contains("anything", " \t "));
  EXPECT_TRUE(text_contains("He said \"GREAT  boots\" twice", "\u201cgreat boots\u201d"));
  EXPECT_TRUE(text_contains("ÉCOLE", "école"));

  EXPECT_TRUE(value_in_quote("Leather", "made of soft leather"));
  // Digits are compared across their grouping: "4 006381 333931" holds the same thirteen digits as
  // the value.
  EXPECT_TRUE(value_in_quote("4006381333931", "EAN 4 006381 333931 on the box"));
  EXPECT_FALSE(value_in_quote("7", "seven colours"));
}

}  // namespace
}  // namespace brinvalk::analysis::cards
