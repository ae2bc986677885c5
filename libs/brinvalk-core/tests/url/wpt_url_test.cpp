// The web-platform-tests URL data, run in full. Every case passes except the
// ones listed beside each test with the reason this parser differs; a listed
// case that starts passing fails the test, so the lists stay true.
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brinvalk/core/json/json.hpp"

#include "brinvalk/core/url/percent_encoding.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"

namespace brinvalk::core {
namespace {

using json::Value;

// The key must be present, as the result of find is dereferenced unchecked; optional keys are
// tested with find before they get here.
const std::string& str(const Value& object, std::string_view key) { return object.find(key)->as_string(); }
bool is_null(const Value& object, std::string_view key) { return object.find(key)->is_null(); }

// Tells whether a JSON escape with a value from lo to hi starts at i. The length test comes first,
// so a caller may ask about a place past the end, as the pair check below does with i + 6. Four
// hex digits are expected after the "u".
bool is_escape_at(const std::string& s, std::size_t i, unsigned lo, unsigned hi) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return false;
  const unsigned v = std::stoul(s.substr(i + 2, 4), nullptr, 16);
  return v >= lo && v <= hi;
}

// Browsers hand the parser scalar values only: a lone surrogate in the data
// becomes U+FFFD, as JavaScript's string conversion does.
std::string replace_lone_surrogates(std::string s) {
  for (std::size_t i = 0; (i = s.find("\\u", i)) != std::string::npos;) {
    if (i > 0 && s[i - 1] == '\\') {  // an escaped backslash, not an escape
      i += 2;
      continue;
    }
    if (is_escape_at(s, i, 0xD800, 0xDBFF)) {
      // A proper pair is stepped over as a whole; otherwise its low half would be met next and
      // taken for a lone one.
      if (is_escape_at(s, i + 6, 0xDC00, 0xDFFF)) {
        i += 12;
        continue;
      }
      s.replace(i, 6, "\\uFFFD");
    } else if (is_escape_at(s, i, 0xDC00, 0xDFFF)) {
      s.replace(i, 6, "\\uFFFD");
    }
    i += 6;
  }
  return s;
}

// Surrogates are replaced before json::parse, while they are still visible as escapes. A file that
// cannot be read or parsed fails the test and yields an empty array. ADD_FAILURE is used because
// the fatal assertions of gtest need a function returning void.
Value load(const std::string& name) {
  const std::string path = std::string(BRINVALK_SHARED_DATA) + "/wpt-url/" + name;
  std::ifstream f(path);
  std::stringstream text;
  text << f.rdbuf();
  auto parsed = json::parse(replace_lone_surrogates(text.str()));
  if (!f || !parsed) {
    ADD_FAILURE() << "cannot read " << path;
    return Value::array();
  }
  return std::move(*parsed);
}

// Collects mismatches per case and checks them against the known differences.
class Report {
 public:
  // The map goes from case id to the reason for the difference; an empty map means that each
  // mismatch is a failure.
  explicit Report(std::map<std::string, std::string> known) : known_(std::move(known)) {}

  // Marks a case as run. A listed case counts as stale only if it was seen here, so a test with an
  // empty list has no need to call this.
  void saw(const std::string& id) { seen_.insert(id); }
  // A listed case goes into failed_ too, since finish needs to know that it still differs. One id
  // may mismatch on several fields; each adds its own line to the message, while the set holds the
  // id once.
  void mismatch(const std::string& id, const std::string& what) {
    failed_.insert(id);
    if (!known_.count(id)) unexpected_ << "\n  " << id << ": " << what;
  }
  void check(const std::string& id, const std::string& field, std::string_view got, const std::string& want) {
    if (got != want) mismatch(id, field + " = \"" + std::string(got) + "\", want \"" + want + "\"");
  }
  // Must be called at the end of each test: mismatches are only collected until then, and nothing
  // else turns them into failures. Listed cases that were never seen are passed over, because one
  // list serves two data files and a case need not be in both.
  void finish() {
    std::string stale;
    for (const auto& [id, reason] : known_)
      if (seen_.count(id) && !failed_.count(id)) stale += "\n  " + id;
    EXPECT_TRUE(unexpected_.str().empty()) << "cases that fail:" << unexpected_.str();
    EXPECT_TRUE(stale.empty()) << "listed as different but passing:" << stale;
  }

 private:
  std::map<std::string, std::string> known_;
  // failed_ holds the ids with at least one mismatch, listed or not; seen_ minus failed_ is what
  // passed.
  std::set<std::string> seen_, failed_;
  std::ostringstream unexpected_;
};

// Parses the query into pairs and writes them back, which normalizes it: "a=1&&b" comes out as
// "a=1&b=". A missing query counts as an empty one.
std::string search_params(const Url& url) {
  return form_urlencoded_serialize(form_urlencoded_parse(url.query().value_or("")));
}

// Compares the components one by one under the same id, so a wrong URL shows all its differing
// fields at once.
void check_components(Report& r, const std::string& id, const Url& u, const Value& want) {
  r.check(id, "href", u.href(), str(want, "href"));
  r.check(id, "protocol", u.protocol(), str(want, "protocol"));
  r.check(id, "username", u.username(), str(want, "username"));
  r.check(id, "password", u.password(), str(want, "password"));
  r.check(id, "host", u.host(), str(want, "host"));
  r.check(id, "hostname", u.hostname(), str(want, "hostname"));
  r.check(id, "port", u.port_text(), str(want, "port"));
  r.check(id, "pathname", u.pathname(), str(want, "pathname"));
  r.check(id, "search", u.search(), str(want, "search"));
  r.check(id, "hash", u.hash(), str(want, "hash"));
  // Not all cases of the data carry an origin or search parameters, so these two are compared
  // where present.
  if (want.find("origin")) r.check(id, "origin", u.origin(), str(want, "origin"));
  if (want.find("searchParams")) r.check(id, "searchParams", search_params(u), str(want, "searchParams"));
}

TEST(WptUrl, ParsesEveryUrlTestCase) {
  // The parser follows the current Standard in full: nothing differs here.
  Report report({});
  const Value data = load("urltestdata.json");
  // The entries that are not objects are remarks between the cases.
  for (const auto& t : data.as_array()) {
    if (!t.is_object()) continue;
    const std::string& input = str(t, "input");
    const bool has_base = !is_null(t, "base");
    // The base is part of the id because the same input may occur with different bases and give
    // different results.
    const std::string id = input + (has_base ? " against " + str(t, "base") : std::string());
    // Three states are kept apart: no base, a base that failed to parse, and a parsed base.
    std::optional<tl::expected<Url, UrlError>> base;
    if (has_base) base = Url::parse(str(t, "base"));
    // Starts out as an error and stays one if the base does not parse, so a bad base counts as a
    // failure of the whole case instead of being dropped. Which error it holds does not matter to
    // the cases that want failure, as those look only at whether parsing failed.
    tl::expected<Url, UrlError> url = tl::unexpected(UrlError::RelativeUrlWithoutBase);
    // The pointer goes through the optional and the expected to the Url held in base, which lives
    // until the end of this iteration.
    if (!base || *base) url = Url::parse(input, base ? &**base : nullptr);
    if (t.find("failure") && t.find("failure")->as_bool()) {
      if (url) report.mismatch(id, "parsed as " + std::string(url->href()) + ", want failure");
      continue;
    }
    if (!url) {
      report.mismatch(id, "failed: " + std::string(url_error_message(url.error())));
      continue;
    }
    check_components(report, id, *url, t);
  }
  report.finish();
}

TEST(WptUrl, AppliesEverySetterCase) {
  Report report({});
  const Value data = load("setters_tests.json");
  for (const auto& [attr, cases] : data.as_object()) {
    // The data keeps its notes under this key, beside the attribute names.
    if (attr == "comment") continue;
    for (const auto& t : cases.as_array()) {
      const std::string& href = str(t, "href");
      const std::string& value = str(t, "new_value");
      const std::string id = attr + " of " + href + " = " + value;
      auto url = Url::parse(href);
      if (!url) {
        report.mismatch(id, "href does not parse");
        continue;
      }
      Url& u = *url;
      // A refused value is no test failure in itself: the expected components of the case say what
      // the URL must look like afterwards, so the results of the fallible setters are dropped.
      if (attr == "href") (void)u.set_href(value);
      else if (attr == "protocol") u.set_protocol(value);
      else if (attr == "username") u.set_username(value);
      else if (attr == "password") u.set_password(value);
      else if (attr == "host") (void)u.set_host(value);
      else if (attr == "hostname") (void)u.set_hostname(value);
      else if (attr == "port") u.set_port(value);
      else if (attr == "pathname") u.set_pathname(value);
      else if (attr == "search") u.set_search(value);
      else if (attr == "hash") u.set_hash(value);
      else ADD_FAILURE() << "unknown setter " << attr;
      // A case lists only the components it cares about; the others are not compared.
      for (const auto& [key, want_value] : t.find("expected")->as_object()) {
        const std::string& want = want_value.as_string();
        std::string got;
        // A key that none of the branches knows leaves got empty, and so shows up as a mismatch
        // whenever the wanted value is not empty.
        if (key == "href") got = u.href();
        else if (key == "protocol") got = u.protocol();
        else if (key == "username") got = u.username();
        else if (key == "password") got = u.password();
        else if (key == "host") got = u.host();
        else if (key == "hostname") got = u.hostname();
        else if (key == "port") got = u.port_text();
        else if (key == "pathname") got = u.pathname();
        else if (key == "search") got = u.search();
        else if (key == "hash") got = u.hash();
        report.check(id, key, got, want);
      }
    }
  }
  report.finish();
}

// A host case runs as browsers run it: in "https://<input>/x", and through the
// host and hostname setters of "https://x/x".
void run_host_case(Report& r, const Value& t, bool setters) {
  const std::string& input = str(t, "input");
  // Comes before all checks, so that a listed case which passes them all is reported as stale by
  // finish.
  r.saw(input);
  // A null output in the data means that the host must be refused.
  const bool fails = is_null(t, "output");
  const std::string want = fails ? "" : str(t, "output");
  auto url = Url::parse("https://" + input + "/x");
  if (fails && url) r.mismatch(input, "parsed as " + std::string(url->href()) + ", want failure");
  if (!fails && !url) r.mismatch(input, "failed: " + std::string(url_error_message(url.error())));
  if (!fails && url) {
    r.check(input, "host", url->host(), want);
    r.check(input, "hostname", url->hostname(), want);
    // Shows that the input stayed within the host: a delimiter read as the host's end would move
    // the rest of it into the path.
    r.check(input, "pathname", url->pathname(), "/x");
    r.check(input, "href", url->href(), "https://" + want + "/x");
  }
  if (!setters) return;
  // Each setter gets a fresh URL, so what the first one did cannot hide a fault of the second. A
  // refused host must leave the old one in place, which is why a failing case wants "x" here.
  auto host_set = *Url::parse("https://x/x");
  (void)host_set.set_host(input);
  r.check(input, "host after set_host", host_set.host(), fails ? "x" : want);
  auto hostname_set = *Url::parse("https://x/x");
  (void)hostname_set.set_hostname(input);
  r.check(input, "hostname after set_hostname", hostname_set.hostname(), fails ? "x" : want);
}

// ICU 72 implements UTS #46 for Unicode 15.0; the data follows a later
// version, whose mapping table changed for these code points.
constexpr const char* kGeorgianCapitals =
    "Georgian capitals U+10A0-U+10C5 map to small letters since UTS #46 15.1; Unicode 15.0 disallows them";
constexpr const char* kCapitalSharpS = "U+1E9E maps to U+00DF since UTS #46 15.1; Unicode 15.0 maps it to \"ss\"";
constexpr const char* kNewCaseMappings =
    "U+04C0, U+2132 and U+2183 map to small letters since UTS #46 15.1; Unicode 15.0 disallows them";
constexpr const char* kCjkCompatibility =
    "these CJK compatibility ideographs are mapped since UTS #46 15.1; Unicode 15.0 disallows them";
constexpr const char* kDefaultIgnorables =
    "default-ignorable code points are ignored since UTS #46 16.0; Unicode 15.0 disallows them";
// UTS #46 disallows unassigned code points, so these hosts are refused.
constexpr const char* kCjkExtensionJ = "CJK Extension J ideographs are not assigned in Unicode 15.0";

const std::map<std::string, std::string> kUnicodeVersionSkew = {
    // kGeorgianCapitals
    {"=\u0338\u1899>\u0338.\u1109\u1169\u11BE-\u1874\u10A0", kGeorgianCapitals},
    {"SS.\U000102F3\u10AC\u0FB8", kGeorgianCapitals},
    {"SS\u3002\U000102F3\u10AC\u0FB8", kGeorgianCapitals},
    {"SS\uAAF6\u18A5.\u22B6\u10C1\u10B6", kGeorgianCapitals},
    {"SS\uFF61\U000102F3\u10AC\u0FB8", kGeorgianCapitals},
    {"Ss.\U000102F3\u10AC\u0FB8", kGeorgianCapitals},
    {"Ss\u3002\U000102F3\u10AC\u0FB8", kGeorgianCapitals},
    {"Ss\uAAF6\u18A5.\u22B6\u10C1\u2D16", kGeorgianCapitals},
    {"Ss\uFF61\U000102F3\u10AC\u0FB8", kGeorgianCapitals},
    {"\u00DF\u3002\U000102F3\u10AC\u0FB8", kGeorgianCapitals},
    {"\u00DF\uFF61\U000102F3\u10AC\u0FB8", kGeorgianCapitals},
    {"\u03A3\u10C5.\u075A", kGeorgianCapitals},
    {"\u03A3\u10C5\u3002\u075A", kGeorgianCapitals},
    {"\u03C2\u10C5\u3002\u075A", kGeorgianCapitals},
    {"\u08BB.\u10A3\U0001E012", kGeorgianCapitals},
    {"\u10A1\u755D.<\u0338", kGeorgianCapitals},
    {"\u10A1\u755D.\u226E", kGeorgianCapitals},
    {"\u10B5.\u06F0<\u0338SS\u0745", kGeorgianCapitals},
    {"\u10B5.\u06F0<\u0338Ss\u0745", kGeorgianCapitals},
    {"\u10B5.\u06F0\u226ESS\u0745", kGeorgianCapitals},
    {"\u10B5.\u06F0\u226ESs\u0745", kGeorgianCapitals},
    {"\u10B5\u3002\u06F0<\u0338SS\u0745", kGeorgianCapitals},
    {"\u10B5\u3002\u06F0<\u0338Ss\u0745", kGeorgianCapitals},
    {"\u10B5\u3002\u06F0<\u0338\u00DF\u0745", kGeorgianCapitals},
    {"\u10B5\u3002\u06F0\u226ESS\u0745", kGeorgianCapitals},
    {"\u10B5\u3002\u06F0\u226ESs\u0745", kGeorgianCapitals},
    {"\u10B5\u3002\u06F0\u226E\u00DF\u0745", kGeorgianCapitals},
    {"\u10B6\u0366.", kGeorgianCapitals},
    {"\u10BA.\u03A3", kGeorgianCapitals},
    {"\u10BA.\u03C2", kGeorgianCapitals},
    {"\u10BA.\u03C3", kGeorgianCapitals},
    {"\u10BA\U000102F8.5\uD7F6\u103A", kGeorgianCapitals},
    {"\u10BA\U000102F8\U000E0104\u30025\uD7F6\u103A", kGeorgianCapitals},
    {"\u10BA\U000102F8\U000E0104\u3002\U0001D7DD\uD7F6\u103A", kGeorgianCapitals},
    {"\u10C1\u10B16\u0318.SS\u1B03", kGeorgianCapitals},
    {"\u10C1\u10B16\u0318\u3002SS\u1B03", kGeorgianCapitals},
    {"\u10C1\u10B16\u0318\u3002\u00DF\u1B03", kGeorgianCapitals},
    {"\u10C1\u2D116\u0318.Ss\u1B03", kGeorgianCapitals},
    {"\u10C1\u2D116\u0318\u3002Ss\u1B03", kGeorgianCapitals},
    {"\u2260\u1899\u226F.\uC1A3-\u1874\u10A0", kGeorgianCapitals},
    {"\u3002\u3002\u10A3>\u0338", kGeorgianCapitals},
    {"\u3002\u3002\u10A3\u226F", kGeorgianCapitals},
    {"\u650C\uABED.\u1896-\u10B8", kGeorgianCapitals},
    {"\U00010A57.\u10A9\u10B5", kGeorgianCapitals},
    {"\U00010A57.\u10A9\u2D15", kGeorgianCapitals},
    {"\U0001E903.\u1844\u10AE", kGeorgianCapitals},
    {"\U0001E903\U000E016E.\u1844\u10AE", kGeorgianCapitals},
    {"\U0001E903\U000E016E\uFF0E\u1844\u10AE", kGeorgianCapitals},
    {"\U0001E925.\u1844\u10AE", kGeorgianCapitals},
    {"\U0001E925\U000E016E.\u1844\u10AE", kGeorgianCapitals},
    {"\U0001E925\U000E016E\uFF0E\u1844\u10AE", kGeorgianCapitals},
    {"\U0001F0B4\u10AB.<\u0338", kGeorgianCapitals},
    {"\U0001F0B4\u10AB.\u226E", kGeorgianCapitals},
    // kCapitalSharpS
    {"FA\u1E9E.DE", kCapitalSharpS},
    {"FA\u1E9E.de", kCapitalSharpS},
    {"\u1E9E.com", kCapitalSharpS},
    {"\u1E9E.foo.com", kCapitalSharpS},
    // kDefaultIgnorables
    {"look\u180Eout.net", kDefaultIgnorables},
    {"look\u206Bout.net", kDefaultIgnorables},
    {"\u06B9.\u1873\u115F", kDefaultIgnorables},
    {"\u06B9\uFF0E\u1873\u115F", kDefaultIgnorables},
    {"\u17B4.\u110D\u1170\u11AE-", kDefaultIgnorables},
    {"\u17B4.\uCB87-", kDefaultIgnorables},
    {"\U0001D175\u30029\U0001E008\u4B3A1.", kDefaultIgnorables},
    {"\U0001F57C.\u1160", kDefaultIgnorables},
    {"\U0001F57C\uFF0E\uFFA0", kDefaultIgnorables},
    // kNewCaseMappings
    {"\u04C0.com", kNewCaseMappings},
    {"\u2132\u17D2.=\u0338", kNewCaseMappings},
    {"\u2132\u17D2.\u2260", kNewCaseMappings},
    {"\u2183.com", kNewCaseMappings},
    {"\uA846\u3002\u2183\u0FB5\u1102\u116A\u11C1-", kNewCaseMappings},
    {"\uA846\u3002\u2183\u0FB5\uB1AE-", kNewCaseMappings},
    {"\uA9D0\u04C0\u1BAA\u08F6.\u1102\u116F\u11BC", kNewCaseMappings},
    {"\uA9D0\u04C0\u1BAA\u08F6.\uB235", kNewCaseMappings},
    {"\uA9D0\u04C0\u1BAA\u08F6\uFF0E\u1102\u116F\u11BC", kNewCaseMappings},
    {"\uA9D0\u04C0\u1BAA\u08F6\uFF0E\uB235", kNewCaseMappings},
    // kCjkCompatibility
    {"\uF951\U0002F868\U0002F874\U0002F91F\U0002F95F\U0002F9BF", kCjkCompatibility},
    {"\U0002F868.com", kCjkCompatibility},
    // kCjkExtensionJ
    {"\U0003293120.\u97F3.\uA8661.", kCjkExtensionJ},
    {"\U00032B9A9\uA369\u17D3.SS", kCjkExtensionJ},
    {"\U00032B9A9\uA369\u17D3.ss", kCjkExtensionJ},
};

// Also runs the setters, so a host must be accepted or refused alike by the parser, set_host and
// set_hostname.
TEST(WptUrl, ConvertsEveryToAsciiCase) {
  Report report(kUnicodeVersionSkew);
  const Value data = load("toascii.json");
  for (const auto& t : data.as_array())
    if (t.is_object()) run_host_case(report, t, true);
  report.finish();
}

TEST(WptUrl, ConvertsEveryIdnaTestCase) {
  Report report(kUnicodeVersionSkew);
  const Value data = load("IdnaTestV2.json");
  for (const auto& t : data.as_array()) {
    // An empty host cannot be written into a URL text.
    if (!t.is_object() || str(t, "input").empty()) continue;
    // These cases go through the parser alone. The id is again the bare input, which lets this
    // test share its list with the one above.
    run_host_case(report, t, false);
  }
  report.finish();
}

TEST(WptUrl, PercentEncodesQueriesAsUtf8) {
  // Without a query encoder a query is UTF-8; the legacy encodings of the
  // data (big5, euc-kr, shift_jis, …) are run with the page parser's encoders.
  Report report({});
  const Value data = load("percent-encoding.json");
  for (const auto& t : data.as_array()) {
    if (!t.is_object()) continue;
    const std::string& input = str(t, "input");
    // The input stands in both the query and the fragment, as the data intends, but only the query
    // is compared below.
    auto url = Url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    if (!url) {
      report.mismatch(input, "does not parse");
      continue;
    }
    // The output is an object keyed by encoding name, from which only the UTF-8 form is read.
    const std::string& want = str(*t.find("output"), "utf-8");
    report.check(input, "query", url->query().value_or(""), want);
  }
  report.finish();
}

}  // namespace
}  // namespace brinvalk::core
