/*
 * Checks how single access log lines turn into LogLine values. Common and combined lines are read
 * on their own, while W3C lines can only be read with the column positions taken from a header by
 * parse_w3c_fields_header. Both parsers give UTC times and return no value for a line they can't
 * read. The last test covers the small helpers for decoding, URL schemes and counts.
 */
#include "brinvalk/analysis/log_formats.hpp"

#include <gtest/gtest.h>

namespace brinvalk::analysis::logs {
namespace {

// The base line that other cases extend in front or behind. Its client address is nine characters
// long, which the proxy cases rely on.
constexpr std::string_view kCommon =
    R"(127.0.0.1 - - [10/Oct/2000:13:55:36 -0700] "GET /a.html?x=1 HTTP/1.0" 200 2326)";

// Dereferences the conversion result unchecked, so callers must pass a real date and time.
core::DateTime utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return *core::from_utc_fields({y, static_cast<std::uint8_t>(mo), static_cast<std::uint8_t>(d),
                                 static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(mi),
                                 static_cast<std::uint8_t>(s), 0});
}

TEST(CombinedLines, CommonCombinedAndVirtualHost) {
  const auto common = parse_combined_log_line(kCommon);
  ASSERT_TRUE(common);
  // 13:55:36 at -0700 is 20:55:36 UTC. A common line has no user agent or host, so both stay
  // empty.
  EXPECT_EQ(*common, (LogLine{"/a.html?x=1", std::nullopt, std::nullopt, 2326, utc(2000, 10, 10, 20, 55, 36), 200}));

  const auto combined = parse_combined_log_line(
      std::string(kCommon) + R"x( "http://ref.test/" "Mozilla/5.0 (compatible; \"Googlebot\"/2.1)")x");
  ASSERT_TRUE(combined);
  // An escaped quote doesn't end the quoted field, and its backslash stays in the user agent.
  // Request paths are treated differently: there the escapes are converted.
  EXPECT_EQ(combined->user_agent, R"x(Mozilla/5.0 (compatible; \"Googlebot\"/2.1))x");

  const auto vhost = parse_combined_log_line("shop.test:443 " + std::string(kCommon) + R"( "-" "-")");
  ASSERT_TRUE(vhost);
  EXPECT_EQ(vhost->host, "shop.test:443");
  // A quoted dash means no value, not a user agent named "-".
  EXPECT_EQ(vhost->user_agent, std::nullopt);
  EXPECT_EQ(vhost->time, common->time);

  // nginx's $host of a request to an IPv6 address keeps its brackets.
  for (std::string_view host : {"[::1]", "[2001:db8::7]:8080"}) {
    const auto v6 = parse_combined_log_line(std::string(host) + " " + std::string(kCommon));
    ASSERT_TRUE(v6) << host;
    EXPECT_EQ(v6->host, host);
    EXPECT_EQ(v6->time, common->time);
  }

  // A proxy's X-Forwarded-For chain as the client field, with and without a
  // virtual host in front.
  for (auto [prefix, host] : std::initializer_list<std::pair<std::string_view, std::optional<std::string>>>{
           {"203.0.113.7, 10.0.0.1", std::nullopt},
           {"2001:db8::1, 10.0.0.1, 10.0.0.2", std::nullopt},
           {"shop.test 203.0.113.7, 10.0.0.1", "shop.test"},
       }) {
    const std::string line = std::string(prefix) + std::string(kCommon).substr(9);
    const auto proxied = parse_combined_log_line(line);
    ASSERT_TRUE(proxied) << line;
    EXPECT_EQ(proxied->host, host) << line;
    EXPECT_EQ(proxied->path, "/a.html?x=1") << line;
    EXPECT_EQ(proxied->time, common->time) << line;
  }

  // One bracketed token with its zone; "-" as size; an absolute-form target.
  const auto single = parse_combined_log_line(
      "1.2.3.4\t- -\t[01/Jan/2024:00:00:00+0100] \"GET https://x.test/p HTTP/1.1\" 304 - \"-\" \"curl\"");
  ASSERT_TRUE(single);
  EXPECT_EQ(single->path, "https://x.test/p");
  EXPECT_EQ(single->bytes, 0u);
  EXPECT_EQ(single->status, 304);
  // Midnight at +0100 is 23:00 UTC on the day before, here also in the year before.
  EXPECT_EQ(single->time, utc(2023, 12, 31, 23, 0, 0));

  // Hours, minutes and seconds without their leading zero read as the
  // pattern reads them, like a one-digit day.
  const auto unpadded = parse_combined_log_line(R"(1.2.3.4 - - [1/Oct/2000:3:5:9 -0700] "GET / HTTP/1.1" 200 1)");
  ASSERT_TRUE(unpadded);
  // 3:5:9 reads as 03:05:09, and seven hours more give 10:05:09 UTC.
  EXPECT_EQ(unpadded->time, utc(2000, 10, 1, 10, 5, 9));

  // The widest zone an offset can be.
  const auto far = parse_combined_log_line(R"(1.2.3.4 - - [01/Jan/2024:00:00:00 -2359] "GET / HTTP/1.1" 200 1)");
  ASSERT_TRUE(far);
  // A negative offset is added to reach UTC, so midnight at -2359 becomes 23:59 on the same day.
  EXPECT_EQ(far->time, utc(2024, 1, 1, 23, 59, 0));
}

TEST(CombinedLines, Unreadable) {
  // Nearly every log line here breaks one thing in an otherwise readable entry: the request, the
  // zone, the number of fields, the size, the status or the month name. A bad size such as 12k
  // rejects the whole line and is not read as 0.
  for (std::string_view line : {
           R"(127.0.0.1 - - [10/Oct/2000:13:55:36 -0700] "-" 400 0)",
           R"(127.0.0.1 - - [10/Oct/2000:13:55:36 -0700] "GET a.html HTTP/1.0" 200 1)",
           R"(127.0.0.1 - - [10/Oct/2000:13:55:36] "GET / HTTP/1.0" 200 1)",
           R"(127.0.0.1 - [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.0" 200 1)",
           R"(127.0.0.1 - - [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.0" 200 12k)",
           R"(127.0.0.1 - - [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.0" 70000 1)",
           R"(127.0.0.1 - - [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.0" 200)",
           R"(127.0.0.1 - - [10/Okt/2000:13:55:36 -0700] "GET / HTTP/1.0" 200 1)",
           R"(127.0.0.1 - - [10/Oct/2000:13:55:36 -0700)",
           "",
           // three or four fields, none a time stamp
           "a b c", "GET /x HTTP/1.1", "a b c d",
           // zones that are not "+hhmm" or "-hhmm"
           R"(127.0.0.1 - - [10/Oct/2000:13:55:36 -] "GET / HTTP/1.0" 200 1)",
           R"(127.0.0.1 - - [10/Oct/2000:13:55:36 -0] "GET / HTTP/1.0" 200 1)",
           R"(127.0.0.1 - - [10/Oct/2000:13:55:36 -x] "GET / HTTP/1.0" 200 1)",
           R"(127.0.0.1 - - [10/Oct/2000:13:55:36 +9999] "GET / HTTP/1.0" 200 1)",
           R"(127.0.0.1 - - [10/Oct/2000:13:55:36 +0160] "GET / HTTP/1.0" 200 1)",
           R"(127.0.0.1 - - [10/Oct/2000:13:55:36 -2400] "GET / HTTP/1.0" 200 1)",
       })
    EXPECT_EQ(parse_combined_log_line(line), std::nullopt) << line;
  EXPECT_EQ(request_path("GET /a HTTP/1.1"), "/a");
  EXPECT_EQ(request_path("GET"), std::nullopt);
  // A path that starts with a slash isn't enough; a dash is not taken as a method.
  EXPECT_EQ(request_path("- /a"), std::nullopt);
}

// nginx and Apache log a request line's raw non-ASCII bytes, quotes and
// backslashes escaped with a backslash.
TEST(CombinedLines, EscapedRequestBytes) {
  const auto line = parse_combined_log_line(
      R"(::1 - - [10/Oct/2000:13:55:36 -0700] "GET /caf\xC3\xA9?q=\x22a\x22 HTTP/1.1" 200 1 "-" "GPTBot/1.0")");
  ASSERT_TRUE(line);
  // Each \xHH becomes %HH, so \xC3\xA9 turns into %C3%A9 and the path stays plain ASCII.
  EXPECT_EQ(line->path, "/caf%C3%A9?q=%22a%22");
  // Escaped quotes and backslashes are percent-encoded as well. Incomplete escapes, such as \xZZ,
  // \x4 or a backslash at the end, are kept as they are.
  for (auto [request, path] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {R"(GET /a\"b\\c HTTP/1.1)", "/a%22b%5Cc"},
           {R"(GET /a\xZZ\x4 HTTP/1.1)", R"(/a\xZZ\x4)"},
           {R"(GET /trailing\ HTTP/1.1)", R"(/trailing\)"},
           {R"(GET https://x.test/\xE2\x82\xAC HTTP/1.1)", "https://x.test/%E2%82%AC"},
       })
    EXPECT_EQ(request_path(request), path) << request;
}

TEST(W3cLines, HeaderAndLines) {
  const auto f =
      parse_w3c_fields_header(" date time c-ip cs-method cs-uri-stem cs-uri-query sc-status sc-bytes cs(User-Agent)");
  ASSERT_TRUE(f);
  // The values are zero-based columns in the order of the struct, not of the header: sc-status (6)
  // stands before cs-uri-query (5). Unused columns such as c-ip still count towards the positions.
  EXPECT_EQ(*f, (W3cFields{0, 1, 4, 6, 5, 7, 8, std::nullopt}));

  const auto line =
      parse_w3c_log_line("2024-03-07 23:59:59 10.0.0.1 GET /p - 200 - Mozilla/5.0+(compatible;+GPTBot/1.0)", *f);
  ASSERT_TRUE(line);
  // A dash as query adds no question mark to the path, a dash as size reads as 0, and plus signs
  // in the user agent become spaces.
  EXPECT_EQ(*line,
            (LogLine{"/p", std::nullopt, "Mozilla/5.0 (compatible; GPTBot/1.0)", 0, utc(2024, 3, 7, 23, 59, 59), 200}));
  EXPECT_EQ(parse_w3c_log_line("2024-03-07 00:00:00 1 GET /p q=1 404 12 -", *f)->path, "/p?q=1");
  EXPECT_EQ(parse_w3c_log_line("2024-03-07 00:00:00 1 GET /p", *f), std::nullopt);  // no status field
  // A one-digit hour is accepted, but the next lines show that missing seconds or three-digit
  // seconds are not.
  EXPECT_EQ(parse_w3c_log_line("2024-03-07 7:05:09 1 GET /p - 200 1 -", *f)->time, utc(2024, 3, 7, 7, 5, 9));
  EXPECT_EQ(parse_w3c_log_line("2024-03-07 00:00 1 GET /p - 200 1 -", *f), std::nullopt);
  EXPECT_EQ(parse_w3c_log_line("2024-03-07 00:00:100 1 GET /p - 200 1 -", *f), std::nullopt);
  EXPECT_EQ(parse_w3c_log_line("07/03/2024 00:00:00 1 GET /p - 200 1 -", *f), std::nullopt);
  EXPECT_EQ(parse_w3c_log_line("2024-0x-07 00:00:00 1 GET /p - 200 1 -", *f), std::nullopt);  // fails before the seconds

  const auto host = parse_w3c_fields_header("date time cs-uri cs-host x-host-header sc-status cs-bytes");
  ASSERT_TRUE(host);
  EXPECT_EQ(host->uri_stem, 2u);
  // Of the two host columns x-host-header at 4 is used, not cs-host at 3. The line below confirms
  // it by giving b and not a.
  EXPECT_EQ(host->host, 4u);
  EXPECT_EQ(host->bytes, 6u);
  EXPECT_EQ(parse_w3c_log_line("2024-03-07 00:00:00 /x a b 200 9", *host)->host, "b");
  // A header is refused without sc-status, and the next one without time.
  EXPECT_EQ(parse_w3c_fields_header("date time cs-uri-stem"), std::nullopt);
  EXPECT_EQ(parse_w3c_fields_header("date cs-uri sc-status"), std::nullopt);
}

TEST(W3cLines, FieldHelpers) {
  // %41 is decoded, while %zz and the cut-off %4 stay as text.
  EXPECT_EQ(decode_w3c_field("%41%zz%4"), "A%zz%4");
  EXPECT_EQ(decode_w3c_field("plain"), "plain");
  // Bytes are decoded as UTF-8 after unescaping: C3 A9 is one letter, and the lone FF becomes the
  // replacement character.
  EXPECT_EQ(decode_w3c_field("%C3%A9+%FF"), "\u00e9 \ufffd");

  // Splits at the first separator only, so later ones stay in the rest. An empty scheme is
  // allowed, as the next line shows.
  EXPECT_EQ(split_scheme("a://b://c"), (std::pair<std::string_view, std::string_view>{"a", "b://c"}));
  EXPECT_EQ(split_scheme("://x"), (std::pair<std::string_view, std::string_view>{"", "x"}));
  EXPECT_EQ(split_scheme("a:/x"), std::nullopt);
  EXPECT_EQ(after_scheme_or(split_scheme("https://h/p"), "d"), "h/p");
  EXPECT_EQ(after_scheme_or(std::nullopt, "d"), "d");

  EXPECT_EQ(parse_count("+42"), 42u);
  // Signs other than plus, inner spaces, a missing value and a bare plus give 0, so callers can't
  // tell them from a real zero.
  EXPECT_EQ(parse_count("-1"), 0u);
  EXPECT_EQ(parse_count("4 2"), 0u);
  // One above the 64-bit maximum gives 0 instead of wrapping or stopping at the maximum, which
  // itself is still read.
  EXPECT_EQ(parse_count("18446744073709551616"), 0u);
  EXPECT_EQ(parse_count("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(parse_count(std::nullopt), 0u);
  EXPECT_EQ(parse_count("+"), 0u);
}

}  // namespace
}  // namespace brinvalk::analysis::logs
