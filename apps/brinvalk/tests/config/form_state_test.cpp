// The form's read-back: every typed field, the order of its checks and the
// texts a configuration is shown with.
#include "screens/config/form_state.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "brinvalk/core/regex.hpp"
#include "i18n/locale.hpp"
#include "screens/config/line_parsers.hpp"
#include "screens/config/sections.hpp"

namespace brinvalk::desktop::screens::config {
namespace {

using core::CrawlConfig;

// A form together with the configuration it was opened on. base must stay declared before state,
// whose default is computed from it. A test that changes base afterwards has to rebuild state with
// form_from_config, or the form still shows the old values.
struct Form {
  CrawlConfig base = core::default_crawl_config();
  ConfigFormState state = form_from_config(base);

  // Returns the form itself so that edits can be chained on a temporary, as in
  // Form().set(...).ok().
  Form& set(Field f, std::string text) {
    state.text(f) = std::move(text);
    return *this;
  }
  // i is the position in the threshold list, the same index threshold_label() takes.
  Form& threshold(std::size_t i, std::string text) {
    state.thresholds[i] = std::move(text);
    return *this;
  }
  // Reads the form afresh on each call and changes nothing, so one Form can be edited and applied
  // repeatedly.
  tl::expected<CrawlConfig, std::string> apply() const { return config_from_form(state, base); }
  // The message is only evaluated when the expectation fails, which is when error() may be read.
  // The default configuration returned then lets the test carry on.
  CrawlConfig ok() const {
    auto c = apply();
    EXPECT_TRUE(c) << c.error();
    return c ? *c : CrawlConfig{};
  }
  // An unexpected success fails the test and gives an empty string, which matches no expected
  // message.
  std::string error() const {
    auto c = apply();
    EXPECT_FALSE(c);
    return c ? std::string() : c.error();
  }
};

// Fills fields of each shape: optional numbers, line lists, pairs, a password with outer spaces,
// and rows of all three kinds. Comparing the whole configuration also catches a field that the
// form drops.
TEST(ConfigForm, UntouchedFormGivesItsConfigurationBack) {
  CrawlConfig c = core::default_crawl_config();
  c.max_urls = 500;
  c.max_rps = 2;
  c.headers = {{"Accept", "x"}, {"X-Y", "1"}};
  c.include = {"^https://a\\.test/"};
  c.url_rewrite.regex_replace = {{"a", "b => c"}};
  c.url_rewrite.remove_parameters = {"utm_source", "sid"};
  c.auth = core::HttpAuth{"me", "  secret "};
  c.custom_searches = {{"s", "x+", true, false}};
  c.custom_extractors = {{"e", core::ExtractorKind::Regex, "(\\d+)", std::nullopt}};
  c.custom_scripts = {{"j", "return 1;", true}};
  Form f{c, form_from_config(c)};
  EXPECT_EQ(f.ok(), c);
}

// A rewrite pattern holding "=>" is shown so that it reads back as the same
// rule, not as a pattern cut at its "=>" with the rest in the replacement.
TEST(ConfigForm, RewritePatternsWithAnArrowComeBackAsTheirRules) {
  CrawlConfig c = core::default_crawl_config();
  // The second rule has the arrow twice in its pattern and once in its replacement, so cutting at
  // the first or at the last arrow would both be wrong.
  c.url_rewrite.regex_replace = {{"/go=>(\\d+)", "/go/\\1"}, {"a=>=>b", "c => d"}};
  const auto back = Form{c, form_from_config(c)}.ok().url_rewrite.regex_replace;
  ASSERT_EQ(back.size(), 2u);
  for (std::size_t i = 0; i < back.size(); ++i) {
    const auto& [pattern, replacement] = c.url_rewrite.regex_replace[i];
    EXPECT_EQ(back[i].second, replacement);
    // The pattern may come back spelled differently, so the two are compared by what they do. The
    // three URLs match the first rule, the second rule, and neither.
    auto was = core::compile_regex(pattern), is = core::compile_regex(back[i].first);
    ASSERT_TRUE(was && is) << back[i].first;
    for (const char* url : {"/go=>42", "xa=>=>by", "/go=42"})
      EXPECT_EQ(core::regex_replace_all(*is, url, replacement), core::regex_replace_all(*was, url, replacement))
          << back[i].first << " " << url;
  }
  // Shown again, the rules stay as they are.
  Form again{c, form_from_config(c)};
  again.state = form_from_config(again.ok());
  EXPECT_EQ(again.ok().url_rewrite.regex_replace, back);
}

// Sizes are stored in bytes but shown in whole larger units, rounded down: 5,000,000 / 1,048,576
// shows "4" and 1,500 / 1,024 shows "1". An unset limit shows an empty text with the "unlimited"
// placeholder.
TEST(ConfigForm, InitialTexts) {
  CrawlConfig c = core::default_crawl_config();
  c.max_urls.reset();
  c.max_depth.reset();
  c.max_query_strings.reset();
  c.max_rps.reset();
  c.max_page_bytes = 5'000'000;
  c.thresholds.image_max_bytes = 1'500;
  c.thresholds.near_duplicate_similarity = 0.9;
  c.headers = {{"Accept", "x"}, {"X-Y", "1"}};
  c.url_rewrite.remove_parameters = {"a", "b"};
  // Cookies without a user name select the form login method and leave both credential texts
  // blank.
  c.auth = core::CookieAuth{};
  auto s = form_from_config(c);
  for (Field f : {Field::MaxUrls, Field::MaxDepth, Field::MaxQueryStrings, Field::MaxRps}) {
    EXPECT_EQ(s.text(f), "");
    EXPECT_EQ(field_def(f).placeholder_key, "config.limits.unlimited");
  }
  EXPECT_EQ(s.text(Field::MaxPageSize), "4");
  EXPECT_EQ(s.thresholds[12], "1");
  EXPECT_EQ(s.thresholds[17], "0.9");
  EXPECT_EQ(s.text(Field::Headers), "Accept: x\nX-Y: 1");
  EXPECT_EQ(s.text(Field::RemoveParams), "a, b");
  EXPECT_EQ(s.auth, AuthMethod::FormLogin);
  EXPECT_EQ(s.text(Field::Username), "");
  EXPECT_EQ(s.text(Field::Password), "");
  // A whole rate is shown without a fraction, "2" and not "2.0".
  c.max_rps = 2;
  EXPECT_EQ(form_from_config(c).text(Field::MaxRps), "2");
}

// Fixed examples are shown as they stand in every language: a word in them
// would stay English.
TEST(ConfigForm, FixedPlaceholdersHoldNoWords) {
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    const auto text = std::string(field_def(static_cast<Field>(i)).placeholder);
    // Looks for a run of lower-case letters with a space on both sides. In "see the page" the
    // space at 3 starts a run that ends at the space at 7, so it is reported. The search resumes
    // at at + 1, so a space that closes one word can open the next.
    for (std::size_t at = text.find(' '); at != std::string::npos; at = text.find(' ', at + 1)) {
      std::size_t end = at + 1;
      while (end < text.size() && text[end] >= 'a' && text[end] <= 'z') ++end;
      EXPECT_FALSE(end > at + 1 && end < text.size() && text[end] == ' ') << text;
    }
  }
}

TEST(ConfigForm, NumberSyntaxAndUnits) {
  EXPECT_EQ(Form().set(Field::Threads, "+5").ok().threads, 5u);
  // Outer blanks are trimmed before the number is parsed; the blank inside "5 000" below is still
  // refused.
  EXPECT_EQ(Form().set(Field::Threads, " 7 ").ok().threads, 7u);
  for (const char* bad : {"-5", "5 000", "5.0", "0x10"})
    EXPECT_EQ(Form().set(Field::Threads, bad).error(), std::string("Threads: '") + bad + "' is not a valid number");
  // Both ends of the range are tried from each side: 0 and 257 fail, 256 passes.
  EXPECT_EQ(Form().set(Field::Threads, "0").error(), "Threads must be between 1 and 256");
  EXPECT_EQ(Form().set(Field::Threads, "257").error(), "Threads must be between 1 and 256");
  EXPECT_EQ(Form().set(Field::Threads, "256").ok().threads, 256u);

  // A blank limit means no limit, and a lone space counts as blank.
  auto blanks = Form()
                    .set(Field::MaxUrls, " ")
                    .set(Field::MaxDepth, "")
                    .set(Field::MaxQueryStrings, "")
                    .set(Field::MaxRps, "")
                    .ok();
  EXPECT_FALSE(blanks.max_urls);
  EXPECT_FALSE(blanks.max_depth);
  EXPECT_FALSE(blanks.max_query_strings);
  EXPECT_FALSE(blanks.max_rps);
  // This field has no unlimited state, so blank is an error here.
  EXPECT_EQ(Form().set(Field::MaxRedirects, "").error(), "Redirect hop limit: '' is not a valid number");
  // Depth is held in 32 bits, and 4294967296 is the first value that does not fit.
  EXPECT_EQ(Form().set(Field::MaxDepth, "4294967296").error(), "Max depth: '4294967296' is not a valid number");

  // Typed megabytes and kilobytes are multiplied by 1024 steps: 50 * 1,048,576 = 52,428,800 and
  // 100 * 1,024 = 102,400. Threshold 18 is kept in kilobytes and stays 100.
  EXPECT_EQ(Form().set(Field::MaxPageSize, "50").ok().max_page_bytes, 52'428'800u);
  EXPECT_EQ(Form().threshold(12, "100").ok().thresholds.image_max_bytes, 102'400u);
  EXPECT_EQ(Form().threshold(18, "100").ok().thresholds.page_weight_kb, 100u);
  // A size whose bytes do not fit is no number either, rather than wrapping.
  EXPECT_EQ(Form().set(Field::MaxPageSize, "18446744073709551615").error(),
            "Max page size (MB): '18446744073709551615' is not a valid number");
}

TEST(ConfigForm, MaxUrlsPerSecondMustBePositiveAndFinite) {
  EXPECT_EQ(*Form().set(Field::MaxRps, "0.5").ok().max_rps, 0.5);
  EXPECT_EQ(*Form().set(Field::MaxRps, "2").ok().max_rps, 2.0);
  // All of these parse as numbers, so they reach the range check and get its message. NaN compares
  // false with everything and -0 equals 0, so neither is greater than 0.
  for (const char* bad : {"0", "-1", "inf", "nan", "-0"})
    EXPECT_EQ(Form().set(Field::MaxRps, bad).error(), "Max URLs per second must be greater than 0") << bad;
  // Text that is no number fails earlier, in the parser, with the other message.
  EXPECT_EQ(Form().set(Field::MaxRps, "fast").error(), "Max URLs per second: 'fast' is not a valid number");
}

// Values a crawl refuses at its start never become the defaults of every crawl.
TEST(ConfigForm, ValuesEveryCrawlWouldRefuse) {
  for (const char* zero : {"0", "+0", "000"})
    EXPECT_EQ(Form().set(Field::MaxUrls, zero).error(), "Total URLs must be at least 1; leave it blank for no limit")
        << zero;
  EXPECT_EQ(*Form().set(Field::MaxUrls, "1").ok().max_urls, 1u);
  // A 0 the form was built with (a profile's) is refused as well.
  CrawlConfig capped = core::default_crawl_config();
  // The form shows this as "0" and nobody edits it, yet the check still applies to it.
  capped.max_urls = 0;
  EXPECT_FALSE((Form{capped, form_from_config(capped)}.apply()));

  const std::pair<const char*, const char*> bad_headers[] = {
      {"X Debug: 1", "X Debug"}, {": x", ""}, {"X-A: 1\nX\xc3\xa9: 2", "X\xc3\xa9"}, {"a/b: c", "a/b"}};
  // The message quotes the name before the first colon, which is empty for ": x". In the third
  // text the first line is fine, so the later lines must be checked as well.
  for (const auto& [text, name] : bad_headers)
    EXPECT_EQ(Form().set(Field::Headers, text).error(),
              std::string("Custom request headers: '") + name + "' is not a valid header name")
        << text;
  // All the punctuation that HTTP allows in a header name, in one name.
  EXPECT_EQ(Form().set(Field::Headers, "X-Forwarded-For: 1\nx_y!#$%&'*+.^`|~: 2").ok().headers.size(), 2u);
  // Headers each request sets for itself.
  for (const char* name : {"Host", "content-length", "Transfer-Encoding", "CONNECTION"})
    EXPECT_EQ(Form().set(Field::Headers, std::string("X-A: 1\n") + name + ": x").error(),
              std::string("Custom request headers: '") + name + "' is set by the crawler itself")
        << name;
  // Only the whole name is reserved; a longer name that contains "Host" or "Connection" is the
  // user's to set.
  EXPECT_TRUE(Form().set(Field::Headers, "X-Forwarded-Host: a\nConnection-Id: 1").apply());

  // Control characters pasted into a value; a tab and bytes above ASCII pass.
  for (const char* text : {"X-A: a\x01" "b", "X-A: 1\nX-B: a\x7f" "b", "X-A: a\x1b[0m"})
    EXPECT_EQ(Form().set(Field::Headers, text).error().substr(0, 37), "Custom request headers: the value of ")
        << text;
  // DEL counts as a control character, even as the last one of the value.
  EXPECT_EQ(Form().set(Field::Headers, "X-B: a\x7f").error(),
            "Custom request headers: the value of 'X-B' holds a control character");
  EXPECT_EQ(Form().set(Field::Headers, "X-A: a\tb \xc3\xa4").ok().headers[0].second, "a\tb \xc3\xa4");
  for (const char* text : {"bot\x01", "bot\x7f/1"})
    EXPECT_EQ(Form().set(Field::UserAgent, text).error(), "User-Agent: the text holds a control character") << text;
  // The literal is split after \xbc because a hex escape would otherwise swallow the following
  // "fb", which are hex digits too.
  EXPECT_EQ(Form().set(Field::UserAgent, "Pr\xc3\xbc" "fbot\t1").ok().user_agent, "Pr\xc3\xbc" "fbot\t1");
}

TEST(ConfigForm, NearDuplicateSimilarityRange) {
  // Both ends of the range are allowed.
  for (const char* good : {"0", "1", "0.85"}) EXPECT_TRUE(Form().threshold(17, good).apply()) << good;
  for (const char* bad : {"1.01", "-0.1", "nan"})
    EXPECT_EQ(Form().threshold(17, bad).error(), "Near-duplicate similarity must be between 0 and 1") << bad;
  // Every threshold is parsed before the range is checked.
  EXPECT_EQ(Form().threshold(17, "2").threshold(20, "x").error(), "Minimum H2 headings: 'x' is not a valid number");
  // Thresholds have no unlimited state, so a blank one is refused, unlike the limits.
  EXPECT_EQ(Form().threshold(16, "").error(), "Slow response: '' is not a valid number");
}

// Pins the order of the checks by giving two or more faults at once: numbers and ranges of the
// text fields, include patterns, exclude patterns, thresholds, search rows, then page scripts. A
// check that is moved changes which message the user sees first.
TEST(ConfigForm, FirstErrorWins) {
  EXPECT_EQ(Form().set(Field::MaxUrls, "abc").set(Field::Threads, "0").error(),
            "Max URLs: 'abc' is not a valid number");
  EXPECT_EQ(Form().set(Field::Retries, "x").set(Field::Include, "(").error(), "Retries: 'x' is not a valid number");
  // Only the failing line is quoted, not the whole text of the field.
  EXPECT_EQ(Form().set(Field::Include, "ok\n(").set(Field::Exclude, "[").error(), "Invalid regular expression: (");
  EXPECT_EQ(Form().set(Field::Exclude, "[").threshold(0, "x").error(), "Invalid regular expression: [");
  // Three faults in one form, removed one at a time so that each next message comes to light.
  Form rows;
  rows.state.searches = {{"a", "(", true, true}};
  rows.state.scripts = {{"a", "1", false}, {"a", "2", false}};
  rows.threshold(3, "-");
  EXPECT_EQ(rows.error(), "Title max pixels: '-' is not a valid number");
  rows.threshold(3, "600");
  EXPECT_EQ(rows.error(), "Invalid regular expression: (");
  // As plain text "(" is no longer compiled, so only the doubled script name is left.
  rows.state.searches[0].is_regex = false;
  EXPECT_EQ(rows.error(), "Each page script needs its own name.");
}

TEST(ConfigForm, PatternsCompileWithTheCrawlersEngine) {
  for (const char* bad : {"(", "a{2,1}", "*a", "a)"})
    EXPECT_EQ(Form().set(Field::Include, bad).error(), std::string("Invalid regular expression: ") + bad);
  // A parenthesis in a class or behind a backslash opens no group, named groups are supported, and
  // a blank field holds no pattern.
  for (const char* good : {"[(]", "\\(", "(?<year>\\d{4})", ""}) EXPECT_TRUE(Form().set(Field::Exclude, good).apply()) << good;
  // Rewrite rules are refused by the crawl when they do not compile, so Apply refuses them first.
  EXPECT_EQ(Form().set(Field::RegexReplace, "/old/ => /new/\n(x => y").error(), "Invalid regular expression: (x");
  // Exclude patterns are checked before rewrite rules.
  EXPECT_EQ(Form().set(Field::Exclude, "[").set(Field::RegexReplace, "( => y").error(), "Invalid regular expression: [");
  // Nothing after the arrow is a valid rule: the match is replaced by an empty text.
  EXPECT_TRUE(Form().set(Field::RegexReplace, "\\?sid=\\w+ => ").apply());
  // Hide from Findings takes wildcards and regexes; a crawl refuses one that does not compile.
  EXPECT_EQ(Form().set(Field::IssueHide, "/wp-admin/\n*.pdf\n/cart(").error(), "Invalid regular expression: /cart(");
  // The patterns are stored as typed; checking them does not rewrite a wildcard into a regex.
  EXPECT_EQ(Form().set(Field::IssueHide, "/tmp/?x\n^/a/(b|c)$").ok().issue_exclude_url_patterns,
            (std::vector<std::string>{"/tmp/?x", "^/a/(b|c)$"}));
  Form search;
  search.state.searches = {{"", "a{2,1}", false, true}};
  EXPECT_TRUE(search.apply());  // plain text is no pattern
  search.state.searches[0].is_regex = true;
  EXPECT_EQ(search.error(), "Invalid regular expression: a{2,1}");
  Form extractors;
  // The last number is the kind: 0 is XPath, 1 a CSS path, 2 a regex. "*" is a fine selector but
  // no regex, so the first row passes only if it is checked by its kind.
  extractors.state.extractors = {{"css", "*", "", 1}, {"price", "(\\d+", "", 2}};
  EXPECT_EQ(extractors.error(), "Invalid regular expression: (\\d+");  // only the regex kind is a pattern
  extractors.state.extractors[1].expr = "(\\d+) EUR";
  EXPECT_TRUE(extractors.apply());
}

// Lines that cannot be split, such as "broken" and "no arrow", are dropped without an error.
// Headers split at their first colon and rules at their first arrow, so "X-B:a:b" keeps "a:b" and
// "a => b => c" keeps "b => c". Carriage returns, blank lines and empty list items vanish.
TEST(ConfigForm, LinesHeadersAndRewrites) {
  auto c = Form()
               .set(Field::Headers, "X-A: 1\nbroken\nX-B:a:b\r\n\n")
               .set(Field::RegexReplace, "a => b => c\nno arrow\n a=>")
               .set(Field::RemoveParams, " utm_source,, sid ,")
               .set(Field::Include, "  one \r\n\n two")
               .set(Field::Proxy, "   ")
               .set(Field::UserAgent, "  UA/1 ")
               .ok();
  EXPECT_EQ(c.headers, (std::vector<core::StringPair>{{"X-A", "1"}, {"X-B", "a:b"}}));
  EXPECT_EQ(c.url_rewrite.regex_replace, (std::vector<core::StringPair>{{"a", "b => c"}, {"a", ""}}));
  EXPECT_EQ(c.url_rewrite.remove_parameters, (std::vector<std::string>{"utm_source", "sid"}));
  EXPECT_EQ(c.include, (std::vector<std::string>{"one", "two"}));
  // Only blanks means no proxy, not a proxy with an empty name.
  EXPECT_FALSE(c.proxy);
  EXPECT_EQ(c.user_agent, "UA/1");

  EXPECT_EQ(parse_header_line("Accept-Language : de "), (TextPair{"Accept-Language", "de"}));
  // An empty name is returned rather than dropped, which is what lets the form refuse ": x" with a
  // message.
  EXPECT_EQ(parse_header_line(":x"), (TextPair{"", "x"}));
  EXPECT_FALSE(parse_header_line("no colon"));
  EXPECT_EQ(parse_regex_replace_line("a=>b=>c"), (TextPair{"a", "b=>c"}));
  // The two characters must stand together to count as an arrow.
  EXPECT_FALSE(parse_regex_replace_line("a = > b"));
  // U+3000 and U+00A0 are white space too.
  EXPECT_EQ(form_lines("\xe3\x80\x80x\xc2\xa0\n"), std::vector<std::string>{"x"});
}

TEST(ConfigForm, Authentication) {
  Form http;
  http.state.auth = AuthMethod::Http;
  // The user name is trimmed, but the password keeps its outer spaces because they may be part of
  // it.
  http.set(Field::Username, " me ").set(Field::Password, "  pass word ");
  EXPECT_EQ(http.ok().auth, (core::AuthConfig{core::HttpAuth{"me", "  pass word "}}));

  // The copy still holds both credential texts; with no method chosen they are ignored.
  Form none = http;
  none.state.auth = AuthMethod::None;
  EXPECT_FALSE(none.ok().auth);

  // Form login gives empty cookies here, since the base configuration has none to keep.
  Form login = http;
  login.state.auth = AuthMethod::FormLogin;
  EXPECT_EQ(login.ok().auth, (core::AuthConfig{core::CookieAuth{}}));

  // Cookies a profile set stay while the method stays form login.
  Form kept;
  kept.base.auth = core::CookieAuth{{{"sid", "42"}}};
  // The base changed after the form was built, so the state is made again from it.
  kept.state = form_from_config(kept.base);
  EXPECT_EQ(kept.state.auth, AuthMethod::FormLogin);
  EXPECT_EQ(kept.ok().auth, kept.base.auth);
}

// 5,000,000 bytes are shown as "4", and reading that back would shrink them to 4,194,304. A text
// still equal to the one shown therefore keeps the stored bytes.
TEST(ConfigForm, UnchangedTextKeepsTheStoredValue) {
  Form f;
  f.base.max_page_bytes = 5'000'000;
  f.base.thresholds.image_max_bytes = 1'500;
  f.state = form_from_config(f.base);
  auto c = f.ok();
  EXPECT_EQ(c.max_page_bytes, 5'000'000u);
  EXPECT_EQ(c.thresholds.image_max_bytes, 1'500u);
  // Typed again, even the same number, it is the typed number.
  f.set(Field::MaxPageSize, "4 ").threshold(12, "+1");
  c = f.ok();
  EXPECT_EQ(c.max_page_bytes, 4'194'304u);
  EXPECT_EQ(c.thresholds.image_max_bytes, 1'024u);
  // Checks still apply to a stored value nobody touched.
  Form stored;
  // Invalid from the start: the untouched text keeps the 0, and the range check then refuses it.
  stored.base.threads = 0;
  stored.state = form_from_config(stored.base);
  EXPECT_EQ(stored.error(), "Threads must be between 1 and 256");
}

TEST(ConfigForm, CustomRows) {
  // Names, patterns and code are trimmed, and a row whose pattern, expression or code is blank is
  // dropped. An attribute of only blanks is stored as none.
  Form f;
  f.state.searches = {{" n ", "  ", false, true}, {"", " x ", true, false}};
  f.state.extractors = {{"e", "  ", "", 1}, {"e2", "//h1", "  ", 0}, {" e3 ", " .a ", " href ", 1}};
  // An unnamed script is named after its row in the form, not its place in the result: the second
  // row is dropped and the third still becomes "script 3".
  f.state.scripts = {{"", "return 1;", false}, {"", "   ", true}, {"", "\n\n  return 3;  \n", true}};
  auto c = f.ok();
  EXPECT_EQ(c.custom_searches, (std::vector<core::CustomSearch>{{"", "x", true, false}}));
  EXPECT_EQ(c.custom_extractors, (std::vector<core::CustomExtractor>{
                                     {"e2", core::ExtractorKind::XPath, "//h1", std::nullopt},
                                     {"e3", core::ExtractorKind::CssPath, ".a", "href"}}));
  EXPECT_EQ(c.custom_scripts,
            (std::vector<core::CustomScript>{{"script 1", "return 1;", false}, {"script 3", "return 3;", true}}));

  f.state.scripts = {{"", "a", false}, {"", "b", false}};
  EXPECT_EQ(f.ok().custom_scripts[1].name, "script 2");
  // The default name of the second row is "script 2", which the first row already has, so defaults
  // must be filled in before names are compared.
  f.state.scripts = {{"script 2", "a", false}, {"", "b", false}};
  EXPECT_EQ(f.error(), "Each page script needs its own name.");
  // A blank-code row is dropped before the names are compared.
  f.state.scripts = {{"a", "x", false}, {"a", " ", false}};
  // Both rows are named "a", but only one has code, so nothing clashes.
  EXPECT_EQ(f.ok().custom_scripts.size(), 1u);
  // Names compare exactly.
  f.state.scripts = {{"A", "x", false}, {"a", "y", false}};
  EXPECT_TRUE(f.apply());

  // Rows added, a choice changed, a row removed; a stale index changes nothing.
  auto& rows = f.state.searches;
  // Rows given only a name and a text take the defaults checked next: the text must be present,
  // and it is not a regex.
  rows = {SearchRow{"first", "1"}, SearchRow{"second", "2"}};
  EXPECT_TRUE(rows[1].must_contain);
  EXPECT_FALSE(rows[1].is_regex);
  EXPECT_TRUE(remove_row(rows, 0));
  // One row is left after the first removal, so index 1 is now past the end.
  EXPECT_FALSE(remove_row(rows, 1));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "second");
  // A new extractor row starts as a CSS path.
  EXPECT_EQ(ExtractorRow{}.kind, 1);
}

// A crawl keeps one result per name: two searches or extractors of one name
// (two left unnamed, say) would share one result.
TEST(ConfigForm, SearchesAndExtractorsNeedTheirOwnNames) {
  struct Case {
    std::vector<SearchRow> searches;
    std::vector<ExtractorRow> extractors;
    const char* error;  // none: accepted
  };
  // Names are trimmed before they are compared, so " price " clashes with "price", and two unnamed
  // rows share the empty name. Searches and extractors are compared apart: the last case has one
  // unnamed row of each and passes.
  const Case cases[] = {
      {{{"", "Home"}, {"", "Beta"}}, {}, "Each text search needs its own name."},
      {{{" price ", "EUR"}, {"price", "USD"}}, {}, "Each text search needs its own name."},
      {{}, {{"", "h1", "", 1}, {"", "h2", "", 1}}, "Each extractor needs its own name."},
      {{{"a", "x"}, {"a", " "}}, {{"e", "h1", "", 1}, {"e", "", "", 1}}, nullptr},  // blank rows are dropped first
      {{{"A", "x"}, {"a", "y"}}, {{"E", "h1", "", 1}, {"e", "h2", "", 1}}, nullptr},  // names compare exactly
      {{{"", "x"}}, {{"", "h1", "", 1}}, nullptr},
  };
  for (const auto& c : cases) {
    Form f;
    f.state.searches = c.searches;
    f.state.extractors = c.extractors;
    if (c.error)
      EXPECT_EQ(f.error(), c.error);
    else
      EXPECT_TRUE(f.apply()) << f.apply().error();
  }
  Form twice;
  twice.state.extractors = {{"sku", "h1", "", 1}, {"sku", "h2", "", 1}};
  // The message is made when the form is applied, in the locale current at that moment. The locale
  // is shared by the whole process, so English has to be set again for the tests that follow.
  i18n::set_current_locale("de");
  EXPECT_EQ(twice.error(), "Jeder Extraktor braucht einen eigenen Namen.");
  i18n::set_current_locale("en");
}

// The crawl skips a selector it cannot parse with only a log line: a CSS-path
// extractor then extracts nothing, a content selector limits nothing.
TEST(ConfigForm, SelectorsParseAsTheCrawlParsesThem) {
  // A stray bracket, a combinator without a right side, an unknown pseudo-class and an empty list
  // item. Each is tried in both content fields and as a CSS-path extractor; the good line "main"
  // before it must not appear in the message.
  for (const char* bad : {"div[", "main >", "p:nope", "a,,b"}) {
    EXPECT_EQ(Form().set(Field::ContentInclude, std::string("main\n") + bad).error(),
              std::string("Invalid CSS selector: ") + bad);
    EXPECT_EQ(Form().set(Field::ContentExclude, bad).error(), std::string("Invalid CSS selector: ") + bad);
    Form f;
    f.state.extractors = {{"price", bad, "", 1}};
    EXPECT_EQ(f.error(), std::string("Invalid CSS selector: ") + bad);
  }
  // XPath as the crawl compiles it, not as a selector.
  Form xpath;
  // Kind 0 is XPath. The expression would not parse as a selector, so it also shows that the kind
  // decides the check.
  xpath.state.extractors = {{"price", "//span[@class='price']/text()", "", 0}};
  EXPECT_TRUE(xpath.apply()) << xpath.apply().error();
  xpath.state.extractors[0].expr = "//span[";
  EXPECT_EQ(xpath.error(), "Invalid XPath expression: //span[");
  i18n::set_current_locale("de");
  EXPECT_EQ(xpath.error(), "Ungültiger XPath-Ausdruck: //span[");
  i18n::set_current_locale("en");
  Form good;
  // Selectors are split by line only: the comma stays inside the first one, which makes two
  // entries and not three.
  good.set(Field::ContentInclude, "main article > p, .content\n#body").set(Field::ContentExclude, "nav\nfooter");
  good.state.extractors = {{"sku", "span[data-sku]", "data-sku", 1}};
  EXPECT_EQ(good.ok().content_include_selectors.size(), 2u);
}

TEST(ConfigForm, SwitchBindingsTouchOneFieldEach) {
  // A new switch has to be counted here. The check is fatal because the loop below would prove
  // little on a wrong table.
  ASSERT_EQ(switch_bindings().size(), 19u);
  for (const auto& binding : switch_bindings()) {
    const CrawlConfig before = core::default_crawl_config();
    CrawlConfig after = before;
    // Flipping must change the configuration and flipping back must restore it whole, so a setter
    // that also writes a fixed value to some other field is caught.
    binding.set(after, !binding.get(before));
    EXPECT_NE(after, before) << binding.id;
    binding.set(after, binding.get(before));
    EXPECT_EQ(after, before) << binding.id;
  }
  CrawlConfig c = core::default_crawl_config();
  const bool js = c.crawl_js;
  // Two switches that could easily be bound to each other's field: changing one must leave the
  // other as it was.
  find_switch("c-css")->set(c, !c.crawl_css);
  EXPECT_EQ(c.crawl_js, js);
  // This switch means the opposite of its field: on sets check_outside_start_folder to false.
  find_switch("c-out")->set(c, true);
  EXPECT_FALSE(c.check_outside_start_folder);
  find_switch("c-rmall")->set(c, true);
  EXPECT_TRUE(c.url_rewrite.remove_all_parameters);
  // An unknown id gives null, so a caller with an id that may not exist must check before using
  // the result.
  EXPECT_EQ(find_switch("c-nope"), nullptr);
}

TEST(ConfigForm, ChoicesAndSectionTables) {
  CrawlConfig c = core::default_crawl_config();
  // Choices are set by their position in the control, so reordering the options would change what
  // a stored index selects.
  set_choice(c, Choice::Robots, 2);
  EXPECT_EQ(c.robots, core::RobotsMode::IgnoreButReport);
  EXPECT_EQ(choice_index(c, Choice::Robots), 2u);
  set_choice(c, Choice::Cookies, 2);
  EXPECT_EQ(c.cookies, core::CookieMode::None);
  // Set to 1 and then back to 0, so that at least one of the two steps is a real change whatever
  // the default is.
  set_choice(c, Choice::Render, 1);
  EXPECT_EQ(c.render, core::RenderMode::JavaScript);
  set_choice(c, Choice::Render, 0);
  EXPECT_EQ(c.render, core::RenderMode::TextOnly);
  set_choice(c, Choice::PerformanceProfile, 1);
  EXPECT_EQ(choice_index(c, Choice::PerformanceProfile), 1u);

  EXPECT_EQ(section_title_key(0), "config.section.spider");
  EXPECT_EQ(section_title_key(10), "config.section.authentication");
  EXPECT_EQ(section_title_key(11), "config.section.preferences");
  // There are twelve sections, 0 to 11. An index past the end gives the last section instead of
  // failing.
  EXPECT_EQ(section_title_key(12), "config.section.preferences");
  // One icon per section, in strip order; past the last, the last one's.
  constexpr std::string_view kIcons[] = {"globe",       "gauge",    "app-window", "bot",
                                         "link-2",      "list-filter", "worm",    "smartphone",
                                         "search",      "file-text", "shield-check", "sliders-horizontal"};
  for (std::uint32_t s = 0; s < std::size(kIcons); ++s) EXPECT_EQ(section_icon(s), kIcons[s]) << s;
  EXPECT_EQ(section_icon(40), "sliders-horizontal");
  EXPECT_EQ(section_label(8), "Find & extract");
  EXPECT_EQ(threshold_label(0), "Title min characters");
  // Thresholds follow the same rule: 99 is past the end and gives the last label.
  EXPECT_EQ(threshold_label(99), "Days before a content date is stale");
}

}  // namespace
}  // namespace brinvalk::desktop::screens::config
