#pragma once
// SQL pieces of the paged listings. Caller text never enters the SQL text:
// it travels as bound parameters, with its LIKE wildcards escaped.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinvalk::store::read {

// "%" + text with "\" before each "%", "_" and "\" + "%", for LIKE … ESCAPE '\'.
// The caller trims.
std::string contains_pattern(std::string_view text);

// "Column contains the text", ASCII letters in any case, with its parameter
// `param` ("?1", "?"). SQLite refuses a LIKE pattern over 50,000 bytes: a
// longer text is compared with instr() on ASCII-lower-cased texts, as LIKE
// compares them.
struct ContainsTest {
  bool like = true;
  std::string value;  // the value to bind
  std::string sql(std::string_view column, std::string_view param) const;
};
ContainsTest contains_test(std::string_view text);

// The text as stored URLs spell it: URLs hold "é" and " " percent-encoded, so
// "café" is searched as "caf%C3%A9" too. Empty when that changes nothing.
std::optional<std::string> url_encoded_text(std::string_view text);

// SQLite's LIKE reads its pattern only up to a NUL, so "a\0b" would search
// for "a"; no stored URL, title or anchor holds a NUL, so such a search must
// find nothing.
bool like_can_match(std::string_view text);

enum class BrokenLinkFilter : std::uint8_t { All, Internal, External, ClientError, ServerError, NoResponse };

struct SqlCondition {
  std::string sql;
  std::vector<std::string> params;  // text parameters ?1, ?2, … in order
};

// The WHERE text of the broken-links listing (aliases: p the target page,
// l the link) and its search parameter, when the trimmed search is not empty.
SqlCondition broken_link_conditions(std::string_view search, BrokenLinkFilter filter);

// The search condition of the link-opportunities listing: "1" without a search.
SqlCondition link_opportunity_conditions(std::string_view search);

struct ResponseTimeBucket {
  std::uint64_t lower = 0;
  std::optional<std::uint64_t> upper;  // absent for the last bucket
  std::uint64_t count = 0;
  bool operator==(const ResponseTimeBucket&) const = default;
};

// n ascending edges and n + 1 counts give n + 1 buckets; a missing count is 0.
std::vector<ResponseTimeBucket> assemble_response_time_buckets(const std::vector<std::uint64_t>& edges,
                                                               const std::vector<std::uint64_t>& counts);

}  // namespace brinvalk::store::read
