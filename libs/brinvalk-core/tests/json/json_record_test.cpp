// Records through their descriptors: object and array forms, presence rules,
// enumerations, tagged records, and the two reading paths.
#include <gtest/gtest.h>

#include "brinvalk/core/json/json.hpp"

namespace t {

// The order of the enumerators must match the order of the words given to BRINVALK_JSON_ENUM
// below.
enum class Mode : std::uint8_t { Site, List };

// The initialiser of count does not make it optional in JSON: its descriptor sets no default, so
// an object without count is refused.
struct Inner {
  std::uint32_t count = 0;
  std::optional<std::string> label;
  bool operator==(const Inner&) const = default;
};

struct Daily {
  std::string time;
  bool operator==(const Daily&) const = default;
};
struct Fixed {
  double value = 0;
  bool operator==(const Fixed&) const = default;
};
// Carries no data, so two of them are always equal and the word alone is written.
struct Off {
  bool operator==(const Off&) const = default;
};
using Spec = std::variant<Daily, Fixed, Off>;

struct Basic {
  std::string username;
  std::string password;
  bool operator==(const Basic&) const = default;
};
// Each pair is read and written as an array of two elements, so repeated names and their order
// survive.
struct Jar {
  std::vector<std::pair<std::string, std::string>> cookies;
  bool operator==(const Jar&) const = default;
};
using Auth = std::variant<Basic, Jar>;

// Has one field for each kind of value the codecs handle. Its fields may all be missing in JSON,
// because the descriptor starts from make_default() rather than from the initialisers here.
struct Rec {
  Mode mode = Mode::Site;
  std::uint32_t n = 0;
  std::uint64_t size = 7;
  std::optional<std::uint64_t> limit;
  std::vector<std::string> names;
  std::vector<std::pair<std::string, std::string>> headers;
  Inner inner;
  std::optional<Auth> auth;
  Spec spec = Off{};
  float ratio = 0.8f;
  std::vector<Inner> lenient;
  bool operator==(const Rec&) const = default;
};

// The name "a" makes this differ from Rec{}, so a reader that filled gaps from the initialisers
// instead of this function would be caught.
Rec make_default() {
  Rec r;
  r.names = {"a"};
  return r;
}

// One field for each presence rule: `a` must be given, `b` may be missing from an object because
// it is optional, and `c` falls back to 5 through its descriptor.
struct Strict {
  std::string a;
  std::optional<std::string> b;
  std::uint32_t c = 5;
};

enum class PageKind : std::uint8_t { Summary, PathTo };
struct Page {
  PageKind kind = PageKind::Summary;
  std::string url;  // path_to only
  bool operator==(const Page&) const = default;
};

enum class Shape : std::uint8_t { Dot, Line };

}  // namespace t

namespace brinvalk::core::json {
// Both arrays run parallel to the alternatives of Spec: Daily is "daily" and a struct, Fixed is
// "fixed" and a single value, Off is "off" and a bare word. Reordering the variant means
// reordering both.
template <>
struct VariantInfo<t::Spec> {
  static constexpr std::string_view words[] = {"daily", "fixed", "off"};
  static constexpr VariantKind kinds[] = {VariantKind::Struct, VariantKind::Newtype, VariantKind::Unit};
};
// The words follow the order of the alternatives, Basic then Jar. The tag is the key that selects
// one, and the name shows up in error messages.
template <>
struct TaggedInfo<t::Auth> {
  static constexpr std::string_view name = "AuthConfig";
  static constexpr std::string_view tag = "type";
  static constexpr std::string_view words[] = {"http", "cookies"};
};
// Reads and writes the bare number, so the text is {"fixed":0.5} without an inner object for the
// `value` member.
template <>
struct Codec<t::Fixed> {
  static bool read(Source& s, t::Fixed& v) { return Codec<double>::read(s, v.value); }
  static void write(Writer& w, const t::Fixed& v) { Codec<double>::write(w, v.value); }
};
}  // namespace brinvalk::core::json

// Describes a struct that acts as an enumeration in which some words carry a value. `kind` points
// at the member that selects the word, `data` at the one holding the value, and `kinds` follows
// the order of PageKind: summary stands alone, path_to carries the url.
template <>
struct brinvalk::core::json::DataEnumInfo<t::Page> {
  static constexpr auto kind = &t::Page::kind;
  static constexpr auto data = &t::Page::url;
  static constexpr VariantKind kinds[] = {VariantKind::Unit, VariantKind::Newtype};
};
// Here the tagged type is a plain enumeration, so the tag is the whole content and there are no
// further members to read.
template <>
struct brinvalk::core::json::TaggedInfo<t::Shape> {
  static constexpr std::string_view name = "Shape";
  static constexpr std::string_view tag = "kind";
  static constexpr std::string_view words[] = {"dot", "line"};
};

// The words are listed in enumerator order, "site" for Site and "list" for List, and are matched
// with case: "List" is refused.
BRINVALK_JSON_ENUM(t::Mode, "Mode", "site", "list")
BRINVALK_JSON_ENUM(t::PageKind, "PageKind", "summary", "path_to")
BRINVALK_JSON_DATA_ENUM(t::Page)
BRINVALK_JSON_TAGGED(t::Shape)
BRINVALK_JSON_RECORD(t::Inner)
BRINVALK_JSON_RECORD(t::Daily)
BRINVALK_JSON_RECORD(t::Basic)
BRINVALK_JSON_RECORD(t::Jar)
BRINVALK_JSON_VARIANT(t::Spec)
BRINVALK_JSON_TAGGED(t::Auth)
BRINVALK_JSON_RECORD(t::Rec)
BRINVALK_JSON_RECORD(t::Strict)

using namespace brinvalk::core::json;
using t::Inner;
using t::Rec;

// The order of the fields is the order in which they are written and also their position in the
// array form, so [1,null] sets count to 1 and leaves label empty.
BRINVALK_JSON_DESCRIBE(t::Inner) {
  return record<Inner>("Inner", {field<&Inner::count>("count"), field<&Inner::label>("label")});
}
// The last argument replaces the type name in error messages: a wrong value is met with "expected
// struct variant Spec::Daily" instead of "struct Daily".
BRINVALK_JSON_DESCRIBE(t::Daily) {
  return record<t::Daily>("Daily", {field<&t::Daily::time>("time")}, "struct variant Spec::Daily");
}
BRINVALK_JSON_DESCRIBE(t::Basic) {
  return record<t::Basic>("Basic", {field<&t::Basic::username>("username"), field<&t::Basic::password>("password")},
                          "struct variant AuthConfig::Http");
}
BRINVALK_JSON_DESCRIBE(t::Jar) {
  return record<t::Jar>("Jar", {field<&t::Jar::cookies>("cookies")}, "struct variant AuthConfig::Cookies");
}
// Missing fields keep what make_default() put there. as_usize() shows in the errors, where `size`
// expects usize while `limit`, of the same integer type, expects u64. lenient_list() drops
// elements that do not read instead of failing the record.
BRINVALK_JSON_DESCRIBE(t::Rec) {
  return record_with_default<Rec, t::make_default>(
      "Rec", {field<&Rec::mode>("mode"), field<&Rec::n>("n"), field<&Rec::size>("size").as_usize(),
              field<&Rec::limit>("limit"), field<&Rec::names>("names"), field<&Rec::headers>("headers"),
              field<&Rec::inner>("inner"), field<&Rec::auth>("auth"), field<&Rec::spec>("spec"),
              field<&Rec::ratio>("ratio"), field<&Rec::lenient>("lenient").lenient_list()});
}
// with_default() on `c` is what lets it be missing; without it the key would be required, as `a`
// is.
BRINVALK_JSON_DESCRIBE(t::Strict) {
  return record<t::Strict>("Strict", {field<&t::Strict::a>("a"), field<&t::Strict::b>("b"),
                                      field<&t::Strict::c>("c").with_default()});
}

namespace {

// Takes the text path, which reads the record straight from the characters and so can add line and
// column to its messages.
template <class T>
std::string err(std::string_view text) {
  auto r = from_text<T>(text);
  return r ? "ok" : r.error().display();
}

// Takes the value path: the text is first parsed into a value and the record is then read from
// that, so these errors have no position. The "parse: " prefix keeps a failure of the first step
// apart from one of the second.
template <class T>
std::string verr(std::string_view text) {
  auto v = parse(text);
  if (!v) return "parse: " + v.error().display();
  auto r = from_value<T>(*v);
  return r ? "ok" : r.error().display();
}

}  // namespace

// An empty array counts as all fields left off, just like an empty object.
TEST(JsonRecord, EmptyObjectAndArrayGiveTheDefaultAndWriteEveryKey) {
  auto a = from_text<Rec>("{}");
  auto b = from_text<Rec>("[]");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, t::make_default());
  EXPECT_EQ(*b, t::make_default());
  // The ratio must come out as 0.8, the shortest text for the float. Widened to double first, it
  // would show as 0.800000011920929.
  EXPECT_EQ(*to_compact(*a),
            R"({"mode":"site","n":0,"size":7,"limit":null,"names":["a"],"headers":[],"inner":{"count":0,"label":null},)"
            R"("auth":null,"spec":"off","ratio":0.8,"lenient":[]})");
}

// Compares the record and also the text written from it a second time, so a value that reads back
// equal but is written differently is caught too.
TEST(JsonRecord, WriteReadWriteIsStable) {
  Rec r = t::make_default();
  r.mode = t::Mode::List;
  r.limit = 12;
  r.headers = {{"X-A", "1"}};
  // Mixes a character outside ASCII with a tab and a quote, the last two of which JSON must
  // escape.
  r.inner.label = "é\t\"";
  r.auth = t::Basic{"u", "p"};
  r.spec = t::Daily{"09:00"};
  r.lenient = {Inner{3, {}}};
  for (bool pretty : {true, false}) {
    auto text = pretty ? to_pretty(r) : to_compact(r);
    ASSERT_TRUE(text);
    auto back = from_text<Rec>(*text);
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(*back, r);
    EXPECT_EQ(pretty ? *to_pretty(*back) : *to_compact(*back), *text);
  }
  // Switches to the other alternatives: a variant is written as an object with one key, a tagged
  // record as a flat object with its tag beside the members.
  r.spec = t::Fixed{0.5};
  r.auth = t::Jar{{{"sid", "x"}}};
  auto text = to_pretty(r);
  EXPECT_NE(text->find("\"spec\": {\n    \"fixed\": 0.5\n  }"), std::string::npos) << *text;
  EXPECT_NE(text->find("\"auth\": {\n    \"type\": \"cookies\",\n    \"cookies\": ["), std::string::npos) << *text;
  EXPECT_EQ(*from_text<Rec>(*text), r);
}

// Line and column count from 1, and for a bad scalar the column is that of its last character: in
// {"n":"5"} the closing quote is character 8, in {"n":-1} the digit is character 7. Integers out
// of range are invalid values, while a float is an invalid type even when it is whole, as 1.0 is.
TEST(JsonRecord, TextPathErrors) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {R"({"n":"5"})", "invalid type: string \"5\", expected u32 at line 1 column 8"},
      {R"({"n":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 7"},
      {R"({"n":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 8"},
      {R"({"n":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 15"},
      {R"({"size":"x"})", "invalid type: string \"x\", expected usize at line 1 column 11"},
      {R"({"limit":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 12"},
      // A float met is described in plain decimals, never with an exponent.
      {R"({"limit":1e16})", "invalid type: floating point `10000000000000000.0`, expected u64 at line 1 column 13"},
      {R"({"limit":1.5e-7})", "invalid type: floating point `0.00000015`, expected u64 at line 1 column 15"},
      {R"({"n":1,"n":1})", "duplicate field `n` at line 1 column 10"},
      {R"({"mode":"List"})", "unknown variant `List`, expected `site` or `list` at line 1 column 14"},
      {R"({"mode":{"list":1}})", "invalid type: integer `1`, expected unit at line 1 column 17"},
      {R"({"mode":{}})", "expected value at line 1 column 10"},
      {R"({"mode":{"list":null,"x":1}})", "expected value at line 1 column 20"},
      {R"({"mode":5})", "expected value at line 1 column 9"},
      {R"({"inner":null})", "invalid type: null, expected struct Inner at line 1 column 13"},
      {R"({"inner":{"label":"x"}})", "missing field `count` at line 1 column 22"},
      {R"({"inner":[]})", "invalid length 0, expected struct Inner with 2 elements at line 1 column 11"},
      {R"({"inner":[1,null,3]})", "trailing characters at line 1 column 18"},
      {R"({"inner":[1,null,]})", "trailing comma at line 1 column 18"},
      {R"({"headers":[["a"]]})", "invalid length 1, expected a tuple of size 2 at line 1 column 17"},
      {R"({"headers":{}})", "invalid type: map, expected a sequence at line 1 column 11"},
      {R"({"spec":"daily"})", "invalid type: unit variant, expected struct variant at line 1 column 15"},
      {R"({"spec":"fixed"})", "invalid type: unit variant, expected newtype variant at line 1 column 15"},
      {R"({"spec":{"daily":5}})", "invalid type: integer `5`, expected struct variant Spec::Daily at line 1 column 18"},
      {R"({"auth":{"type":"http","username":"u"}})", "missing field `password` at line 1 column 38"},
      {R"({"auth":{"type":"basic"}})", "unknown variant `basic`, expected `http` or `cookies` at line 1 column 23"},
      {R"({"auth":{"username":"u"}})", "missing field `type` at line 1 column 24"},
      {R"({"auth":{"type":1}})", "invalid type: integer `1`, expected variant identifier at line 1 column 17"},
      {R"({"auth":{"type":"http","type":"http"}})", "duplicate field `type` at line 1 column 29"},
      {R"({"auth":["http","u","p","x"]})", "invalid length 3, expected 2 elements in sequence at line 1 column 28"},
      {R"({"auth":"http"})", "invalid type: string \"http\", expected internally tagged enum AuthConfig at line 1 column 14"},
      {R"({"ratio":1e39})", "invalid value: floating point `1000000000000000000000000000000000000000.0`, expected f32 at line 1 column 13"},
      {R"("site")", "invalid type: string \"site\", expected struct Rec at line 1 column 6"},
      {R"({"x":{"y":[1,{"z":}]}})", "expected value at line 1 column 19"},
      {R"({} {})", "trailing characters at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(err<Rec>(c.text), c.want) << c.text;
  // Buffered members of a tagged record keep repeated keys.
  EXPECT_EQ(err<Rec>(R"({"auth":{"type":"http","username":"u","password":"p","username":"v"}})"),
            "duplicate field `username` at line 1 column 68");
}

// Some texts give another outcome here than on the text path. Repeated keys are no error, surplus
// array elements are counted instead of being trailing characters, and a wrong type for an
// enumeration is named.
TEST(JsonRecord, ValuePathDiffers) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {R"({"n":1,"n":2})", "ok"},
      {R"({"n":"5"})", "invalid type: string \"5\", expected u32"},
      {R"({"mode":{}})", "invalid value: map, expected map with a single key"},
      {R"({"mode":5})", "invalid type: integer `5`, expected string or map"},
      {R"({"mode":2e21})", "invalid type: floating point `2000000000000000000000.0`, expected string or map"},
      {R"({"mode":{"list":null}})", "ok"},
      {R"({"inner":[1,null,3]})", "invalid length 3, expected fewer elements in array"},
      {R"({"headers":[["a","b","c"]]})", "invalid length 3, expected fewer elements in array"},
      {R"({"auth":{"type":"http","username":"u","password":"p","username":"v"}})", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(verr<Rec>(c.text), c.want) << c.text;
  // The later of two equal keys wins, so n is 2.
  auto r = from_value<Rec>(*parse(R"({"n":1,"n":2})"));
  EXPECT_EQ(r->n, 2u);
}

// For an object, `b` and `c` may be missing and `a` may not.
TEST(JsonRecord, PresenceRules) {
  EXPECT_EQ(err<t::Strict>("{}"), "missing field `a` at line 1 column 2");
  auto s = from_text<t::Strict>(R"({"a":"x"})");
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->b);
  EXPECT_EQ(s->c, 5u);
  // Null is a proper value for an optional field.
  EXPECT_EQ(err<t::Strict>(R"({"a":"x","b":null})"), "ok");
  // An optional field without a default still needs its element in the array form.
  EXPECT_EQ(err<t::Strict>(R"(["x"])"), "invalid length 1, expected struct Strict with 3 elements at line 1 column 5");
  // Two elements are enough: `a` and `b` need theirs, and `c` at the end has a default.
  EXPECT_EQ(err<t::Strict>(R"(["x",null])"), "ok");
  // A default stands in for a missing key, not for a null.
  EXPECT_EQ(err<t::Strict>(R"({"a":"x","c":null})"), "invalid type: null, expected u32 at line 1 column 17");
}

TEST(JsonRecord, UnknownKeysAreSkippedWhateverTheirValue) {
  // Keys are matched with case. "Mode" is unknown and skipped; taken for `mode`, its value "x"
  // would be an error.
  auto r = from_text<Rec>(R"({"zz":{"a":[1,{"b":[[[]]]}]},"n":3,"Mode":"x"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->n, 3u);
  // Skipping still has to find the end of the value, so a list that is cut off fails.
  EXPECT_EQ(err<Rec>(R"({"zz":[1,2)"), "EOF while parsing a list at line 1 column 10");
}

// A skipped value is held to the rules of a read one: same limits, same
// messages, the nesting depth counted from the record's own level.
TEST(JsonRecord, SkippedValuesFollowTheReadingRules) {
  // nest(2) gives "[[]]". The record itself is level 1, so 126 levels inside it reach 127 and
  // pass, while 127 reach 128 and fail at the 127th bracket: 6 characters before it make column
  // 133. Two lists of 126 side by side pass, since leaving the first gives its levels back.
  auto nest = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // A number too large for a double is refused even when skipped, while one too small, 1e-400, is
  // accepted.
  struct Case {
    std::string text;
    const char* want;
  } cases[] = {
      {"{\"zz\":\"\xff\"}", "invalid unicode code point at line 1 column 9"},
      {"{\"zz\":{\"\xc3(\":1}}", "invalid unicode code point at line 1 column 11"},
      {R"({"zz":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"({"zz":["\ud800x"]})", "unexpected end of hex escape at line 1 column 15"},
      {R"({"zz":1e400})", "number out of range at line 1 column 11"},
      {R"({"zz":[-1e400]})", "number out of range at line 1 column 13"},
      {R"({"zz":1e-400,"n":2})", "ok"},
      {"{\"zz\":" + nest(126) + ",\"yy\":" + nest(126) + "}", "ok"},
      {"{\"zz\":" + nest(127) + "}", "recursion limit exceeded at line 1 column 133"},
      {"{\"zz\":[{\"a\":" + nest(126) + "}]}", "recursion limit exceeded at line 1 column 137"},
  };
  for (const auto& c : cases) EXPECT_EQ(err<Rec>(c.text), c.want) << c.text;
}

// Two of the four elements go: the one with a string for its count and the bare 5. The last one
// repeats its key and keeps the later value, 4, instead of being dropped.
TEST(JsonRecord, LenientListDropsBadElements) {
  auto r = from_text<Rec>(R"({"lenient":[{"count":1},{"count":"x"},5,{"count":3,"count":4}]})");
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->lenient.size(), 2u);
  EXPECT_EQ(r->lenient[1].count, 4u);
  // Leniency ends at the syntax of the list, so a trailing comma still fails the record.
  EXPECT_EQ(err<Rec>(R"({"lenient":[{"count":1},]})"), "trailing comma at line 1 column 25");
}

// The tag may stand anywhere in the object, so members met before it have to be held back until
// the type is known. Written text puts the tag first and then the members in descriptor order,
// which here differs from the input.
TEST(JsonRecord, TaggedRecordKeepsTagFirstWhenWritten) {
  auto r = from_text<Rec>(R"({"auth":{"password":"p","type":"http","username":"u"}})");
  ASSERT_TRUE(r);
  EXPECT_EQ(*to_compact(*r->auth), R"({"type":"http","username":"u","password":"p"})");
  // In the array form the tag is the first element and the fields of the chosen record follow: the
  // second element is the cookie list with one pair.
  auto arr = from_text<Rec>(R"({"auth":["cookies",[["a","b"]]]})");
  ASSERT_TRUE(arr) << arr.error().display();
  EXPECT_EQ(std::get<t::Jar>(*arr->auth).cookies.size(), 1u);
}

// JSON has no text for infinity, so the write fails as a whole and names the field instead of
// putting null in its place.
TEST(JsonRecord, NonFiniteFloats) {
  Rec r = t::make_default();
  r.ratio = std::numeric_limits<float>::infinity();
  auto w = to_compact(r);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message, "the value of `ratio` is not a finite number and cannot be written");
}

// A word without a value is a string, or an object holding null; a word with a value must be an
// object with that one key.
TEST(JsonRecord, WordsCarryingOneValueOfOneType) {
  EXPECT_EQ(from_text<t::Page>(R"("summary")")->kind, t::PageKind::Summary);
  EXPECT_EQ(from_text<t::Page>(R"({"summary":null})")->kind, t::PageKind::Summary);
  auto p = from_text<t::Page>(R"({"path_to":"https://a.test/"})");
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (t::Page{t::PageKind::PathTo, "https://a.test/"}));
  EXPECT_EQ(*to_compact(*p), R"({"path_to":"https://a.test/"})");
  // The url of a summary page is not written, so a value left in it would be lost.
  EXPECT_EQ(*to_compact(t::Page{}), R"("summary")");
  EXPECT_EQ(err<t::Page>(R"({"summary":1})"), "invalid type: integer `1`, expected unit at line 1 column 12");
  EXPECT_EQ(err<t::Page>(R"("path_to")"), "invalid type: unit variant, expected newtype variant at line 1 column 9");
  EXPECT_EQ(err<t::Page>(R"({"path_to":5})"), "invalid type: integer `5`, expected a string at line 1 column 12");
  EXPECT_EQ(verr<t::Page>(R"("x")"), "unknown variant `x`, expected `summary` or `path_to`");
}

// In an object the other members are skipped, but the array form must hold the tag alone. The
// length reported leaves the tag out: ["dot",1,2] has two elements too many.
TEST(JsonRecord, TaggedWordsIgnoreOtherMembersButNotExtraElements) {
  EXPECT_EQ(*from_text<t::Shape>(R"({"x":[1],"kind":"line"})"), t::Shape::Line);
  EXPECT_EQ(*from_text<t::Shape>(R"(["dot"])"), t::Shape::Dot);
  EXPECT_EQ(err<t::Shape>(R"(["dot",1,2])"), "invalid length 2, expected 0 elements in sequence at line 1 column 11");
  EXPECT_EQ(err<t::Shape>(R"("dot")"), "invalid type: string \"dot\", expected internally tagged enum Shape at line 1 column 5");
  EXPECT_EQ(*to_compact(t::Shape::Line), R"({"kind":"line"})");
}

// A repeated key keeps its first place and takes its last value, whether the
// map is short or long enough to be read through an index.
TEST(JsonRecord, OrderedMapRepeatedKeyKeepsItsPlaceAndTakesTheLastValue) {
  for (int n : {3, 40}) {
    std::string text = "{";
    for (int i = 0; i < n; ++i) text += "\"k" + std::to_string(i) + "\":\"a\",";
    // The repeats come in reverse order, k1 before k0, so a map that moved a repeated key to the
    // end would fail the order check below.
    text += R"("k1":"b","k0":"c"})";
    auto m = from_text<OrderedMap<std::string>>(text);
    ASSERT_TRUE(m) << n;
    // The two repeats add no entries; this also guards the indexing that follows.
    ASSERT_EQ(m->size(), std::size_t(n));
    for (int i = 0; i < n; ++i) EXPECT_EQ((*m)[i].first, "k" + std::to_string(i));
    EXPECT_EQ(*m->find("k0"), "c");
    EXPECT_EQ(*m->find("k1"), "b");
    EXPECT_EQ(*m->find("k2"), "a");
  }
}
