// Reading and writing JSON text: layout, numbers, strings, syntax errors and
// their positions.
#include <limits>

#include <gtest/gtest.h>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/json/number_format.hpp"

using namespace brinvalk::core::json;

namespace {

std::string f64(double v) {
  std::string s;
  append_f64(s, v);
  return s;
}
std::string f32(float v) {
  std::string s;
  append_f32(s, v);
  return s;
}

// Gives "ok" for text that parses, so a case that should fail but is accepted shows up as "ok"
// against the message it wanted.
std::string parse_error(std::string_view text) {
  auto r = parse(text);
  return r ? "ok" : r.error().display();
}

}  // namespace

TEST(JsonNumbers, ShortestLayout) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {100000.0, "100000.0"}, {1e15, "1000000000000000.0"}, {1e16, "1e16"}, {1e20, "1e20"},
      {0.0001, "0.0001"},     {1.5e-7, "1.5e-7"},           {1e-6, "1e-6"}, {3.0, "3.0"},
      {0.8, "0.8"},           {-2.5, "-2.5"},               {0.0, "0.0"},   {123.456, "123.456"},
      {1.2345e21, "1.2345e21"}, {5e-324, "5e-324"},         {0.1, "0.1"},   {12345678901234567.0, "1.2345678901234568e16"},
  };
  // Plain notation still holds at 1e15 and gives way to an exponent at 1e16. The last case has
  // more digits than a double holds: above 2^53 neighbouring doubles are 2 apart, so
  // 12345678901234567 is stored as 12345678901234568 and that is what gets printed.
  for (const auto& c : cases) EXPECT_EQ(f64(c.v), c.want) << c.want;
  // A float takes the shortest digits of its own width, laid out as a double is.
  struct FloatCase {
    float v;
    const char* want;
  } float_cases[] = {
      {0.8f, "0.8"},       {0.1f, "0.1"},   {3.0f, "3.0"}, {0.00001f, "0.00001"}, {0.000005f, "5e-6"},
      {1e-6f, "1e-6"},     {1e14f, "100000000000000.0"},   {1e15f, "1000000000000000.0"},
      {1e16f, "1e16"},     {-0.0f, "-0.0"},
  };
  // Widening first would spoil these: 0.8f as a double is about 0.800000011920929. The small end
  // of plain notation shows here too: 0.00001 is written out, 5e-6 is not.
  for (const auto& c : float_cases) EXPECT_EQ(f32(c.v), c.want) << c.want;
  // Infinity has no JSON form; the formatter still returns a word for it.
  EXPECT_EQ(format_f64(std::numeric_limits<double>::infinity()), "inf");
}

TEST(JsonWriter, PrettyAndCompactLayouts) {
  Value v = Value::object();
  v.set("max_urls", 500);
  v.set("include", Value::array());
  Value prio = Value::object();
  prio.set("fixed", 0.5);
  v.set("priority", prio);
  v.set("empty", Value::object());
  // An array of one element still gets a line of its own in the pretty layout, while empty arrays
  // and objects stay closed up on the line of their key.
  Value one = Value::array();
  one.push_back("a");
  v.set("one", one);
  EXPECT_EQ(to_pretty_text(v),
            "{\n  \"max_urls\": 500,\n  \"include\": [],\n  \"priority\": {\n    \"fixed\": 0.5\n  },\n"
            "  \"empty\": {},\n  \"one\": [\n    \"a\"\n  ]\n}");
  EXPECT_EQ(to_compact_text(v), R"({"max_urls":500,"include":[],"priority":{"fixed":0.5},"empty":{},"one":["a"]})");
}

TEST(JsonWriter, StringEscapes) {
  std::string out;
  append_escaped(out, std::string("a\tb\"c\x01 d/\xc3\xa9\x7f\\\b\f\n\r", 17));
  EXPECT_EQ(out, "\"a\\tb\\\"c\\u0001 d/\xc3\xa9\x7f\\\\\\b\\f\\n\\r\"");
}

TEST(JsonReader, RoundTripsValues) {
  auto v = parse(R"( {"a": [1, -2, 3.5, true, null, "x\u00e9\ud83d\ude00"], "b": {}} )");
  ASSERT_TRUE(v) << v.error().display();
  EXPECT_EQ(to_compact_text(*v), "{\"a\":[1,-2,3.5,true,null,\"x\xc3\xa9\xf0\x9f\x98\x80\"],\"b\":{}}");
}

TEST(JsonReader, LongStringsAcrossBlocks) {
  std::string body = "0123456789abcdefghij\\\"klmnopqrstuvwxyzÃ©" + std::string(40, 'x');
  auto v = parse("\"" + body + "\"");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->as_string(), "0123456789abcdefghij\"klmnopqrstuvwxyzÃ©" + std::string(40, 'x'));
  // The quote and 33 letters fill columns 1 to 34, so the control byte itself is at column 35.
  EXPECT_EQ(parse_error("\"" + std::string(33, 'a') + "\x02\""), "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 35");
  // Bad UTF-8 is reported at the closing quote, not at the bad byte: the quote, 20 letters, two
  // bytes and 20 letters make 43 columns, and the closing quote is the 44th.
  EXPECT_EQ(parse_error("\"" + std::string(20, 'a') + "\xc3(" + std::string(20, 'b') + "\""), "invalid unicode code point at line 1 column 44");
}

TEST(JsonReader, RepeatedKeyKeepsFirstPlaceAndLastValue) {
  auto v = parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(v);
  EXPECT_EQ(to_compact_text(*v), R"({"a":3,"b":2})");
  // This reader keeps both members in the order they came, which is what lets repeated_key find
  // them afterwards.
  auto kept = parse_keeping_repeats(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(kept);
  EXPECT_EQ(to_compact_text(*kept), R"({"a":1,"b":2,"a":3})");
}

TEST(JsonReader, RepeatedKeyIsFoundAtAnyDepth) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {R"({"id":1,"id":2})", "id"},
      {R"({"a":{"b":[{"c":1},{"c":2,"d":{"e":0,"e":0}}]}})", "e"},
      {R"([{"x":1},{"x":2}])", std::nullopt},
      {R"({"a":{"k":1},"b":{"k":1}})", std::nullopt},
      {R"({"a":1,"A":2,"a\u0000":3})", std::nullopt},
      {R"({"\u0061":1,"a":2})", "a"},
      {R"("a")", std::nullopt},
  };
  for (const auto& [text, key] : cases) {
    auto v = parse_keeping_repeats(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(repeated_key(*v), key) << text;
  }
}

TEST(JsonReader, SyntaxErrorsWithPositions) {
  // Columns count from 1 and start again after a newline. Input that ends early is reported at the
  // last column read, which is 0 for empty text. A bad second half of a surrogate pair is reported
  // where its escape ends: the quote and two six-character escapes give column 13.
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "invalid number at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"[\n1,\n  x]", "expected value at line 3 column 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.want) << c.text;
}

// Lone surrogates read as U+FFFD; a pair still forms its character and the
// escape after a lone high surrogate is read on its own.
TEST(JsonReader, LoneSurrogatesAdmitted) {
  struct Case {
    std::string_view text, want;
  } cases[] = {
      {R"("\udcff")", "\xEF\xBF\xBD"},
      {R"("a\ud800")", "a\xEF\xBF\xBD"},
      {R"("\ud800x")", "\xEF\xBF\xBDx"},
      {R"("\ud800\u0041")", "\xEF\xBF\xBD" "A"},
      {R"("\ud800\ud800\udc00")", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
  };
  // With d800, d800, dc00 the first stands alone and becomes U+FFFD, while the second must still
  // pair with dc00 to give U+10000.
  for (const auto& c : cases) {
    auto v = parse_keeping_repeats_and_lone_surrogates(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error().display();
    EXPECT_EQ(v->as_string(), c.want) << c.text;
  }
  EXPECT_EQ(parse_keeping_repeats_and_lone_surrogates(R"("\ud800\u00zz")").error().display(),
            "invalid escape at line 1 column 12");
}

// Beyond a double's range only the lenient reader takes a number, as an
// infinity; below it the number is 0 for both.
TEST(JsonReader, HugeNumbersReadLeniently) {
  EXPECT_EQ(parse("[1e400]").error().display(), "number out of range at line 1 column 6");
  // The 400 nines overflow without an exponent, so plain digits have to take the same path to
  // infinity as 1e400.
  auto v = parse_keeping_repeats_and_huge_numbers("[1e400,-1e400," + std::string(400, '9') + ",1e-400,2]");
  ASSERT_TRUE(v) << v.error().display();
  const auto& a = v->as_array();
  EXPECT_EQ(a[0].as_double(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(a[1].as_double(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(a[2].as_double(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(a[3].as_double(), 0.0);
  EXPECT_EQ(a[4].as_double(), 2.0);
  // Each leniency is separate: accepting huge numbers does not admit lone surrogates.
  EXPECT_FALSE(parse_keeping_repeats_and_huge_numbers(R"(["\udcff"])"));
}

TEST(JsonReader, RecursionLimit) {
  std::string ok(127, '[');
  ok += std::string(127, ']');
  EXPECT_TRUE(parse(ok));
  // 127 nested arrays are the deepest accepted. The 128th bracket is refused as it opens, hence
  // column 128, before any closing bracket is read.
  std::string deep(128, '[');
  deep += std::string(128, ']');
  EXPECT_EQ(parse_error(deep), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonReader, NumbersKeepTheirKind) {
  // The largest unsigned and the smallest signed 64-bit values stay exact integers. One more than
  // the former becomes a float, and so does -0, whose sign an integer cannot hold.
  auto v = parse("[18446744073709551615, -9223372036854775808, 18446744073709551616, -0, 1e-400]");
  ASSERT_TRUE(v);
  const auto& a = v->as_array();
  EXPECT_EQ(a[0].as_uint(), 18446744073709551615ULL);
  EXPECT_EQ(a[1].as_int(), INT64_MIN);
  EXPECT_EQ(a[2].type(), Value::Type::Float);
  EXPECT_EQ(a[3].type(), Value::Type::Float);
  EXPECT_EQ(a[4].as_float(), 0.0);
}
