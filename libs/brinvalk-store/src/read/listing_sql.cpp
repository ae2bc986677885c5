/*
 * Turns search text and filters into SQL conditions whose values travel separately as bound
 * parameters, and builds response time buckets from edges and counts. Both condition builders trim
 * the search, rule out text LIKE cannot handle, then let contains_test choose between LIKE and
 * instr. Parameters are stored in the order of their ?1, ?2 numbers, so a caller must bind them in
 * that order.
 */
#include "brinvalk/store/read/listing_sql.hpp"

#include "brinvalk/core/text.hpp"

namespace brinvalk::store::read {

// Wildcards in the text are escaped to match literally: 5%_a becomes %5\%\_a%. The pattern needs
// the ESCAPE clause that ContainsTest::sql adds.
std::string contains_pattern(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '%';
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

namespace {
// SQLite's SQLITE_MAX_LIKE_PATTERN_LENGTH, which a connection cannot raise.
constexpr std::size_t kMaxLikePattern = 50000;
}  // namespace

ContainsTest contains_test(std::string_view text) {
  auto pattern = contains_pattern(text);
  // The limit applies to the finished pattern, so the two outer % signs and each escape count:
  // 49,998 plain bytes still fit.
  if (pattern.size() <= kMaxLikePattern) return {true, std::move(pattern)};
  return {false, core::ascii_lowercase(text)};
}

std::string ContainsTest::sql(std::string_view column, std::string_view param) const {
  if (like) return std::string(column) + " LIKE " + std::string(param) + " ESCAPE '\\'";
  // instr is case sensitive, so the column is lowered to meet the value contains_test already
  // lowercased.
  return "instr(lower(" + std::string(column) + ")," + std::string(param) + ")>0";
}

std::optional<std::string> url_encoded_text(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  bool changed = false;
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative, failing the test below and
    // indexing kHex out of range.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 || b == ' ') {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
      changed = true;
    } else {
      out += c;
    }
  }
  // Nothing encoded means a second test would repeat the first, so callers skip it.
  if (!changed) return std::nullopt;
  return out;
}

bool like_can_match(std::string_view text) { return text.find('\0') == std::string_view::npos; }

SqlCondition broken_link_conditions(std::string_view search, BrokenLinkFilter filter) {
  SqlCondition out;
  // Status 0 counts as broken only when the page was not blocked.
  out.sql = "(p.status >= 400 OR (p.status = 0 AND p.blocked = 0))";
  switch (filter) {
    case BrokenLinkFilter::All: break;
    case BrokenLinkFilter::Internal: out.sql += " AND p.is_internal != 0"; break;
    case BrokenLinkFilter::External: out.sql += " AND p.is_internal = 0"; break;
    case BrokenLinkFilter::ClientError: out.sql += " AND p.status BETWEEN 400 AND 499"; break;
    case BrokenLinkFilter::ServerError: out.sql += " AND p.status >= 500"; break;
    case BrokenLinkFilter::NoResponse: out.sql += " AND p.status = 0"; break;
  }
  auto trimmed = core::trim_unicode_ws(search);
  if (!trimmed.empty() && !like_can_match(trimmed)) {
    out.sql += " AND 0";
  } else if (!trimmed.empty()) {
    auto test = contains_test(trimmed);
    out.sql += " AND (" + test.sql("p.url", "?1") + " OR " + test.sql("l.anchor", "?1") +
               " OR l.from_id IN (SELECT id FROM urls WHERE " + test.sql("url", "?1") + ")";
    out.params.push_back(std::move(test.value));
    // A search for "a b" also looks for a%20b, in URLs but not in anchors.
    if (auto encoded = url_encoded_text(trimmed)) {
      auto url_test = contains_test(*encoded);
      out.sql += " OR " + url_test.sql("p.url", "?2") + " OR l.from_id IN (SELECT id FROM urls WHERE " +
                 url_test.sql("url", "?2") + ")";
      out.params.push_back(std::move(url_test.value));
    }
    out.sql += ")";
  }
  return out;
}

SqlCondition link_opportunity_conditions(std::string_view search) {
  auto trimmed = core::trim_unicode_ws(search);
  // A constant keeps the caller's WHERE clause valid without a search.
  if (trimmed.empty()) return {"1", {}};
  if (!like_can_match(trimmed)) return {"0", {}};
  auto test = contains_test(trimmed);
  return {"(" + test.sql("s.url", "?1") + " OR " + test.sql("t.url", "?1") + " OR " + test.sql("o.keyword", "?1") +
              " OR " + test.sql("o.anchor", "?1") + ")",
          {std::move(test.value)}};
}

std::vector<ResponseTimeBucket> assemble_response_time_buckets(const std::vector<std::uint64_t>& edges,
                                                               const std::vector<std::uint64_t>& counts) {
  std::vector<ResponseTimeBucket> out;
  out.reserve(edges.size() + 1);
  // One more bucket than edges: {100, 500} gives 0 to 100, 100 to 500, and 500 with no upper set.
  // Missing counts become 0.
  for (std::size_t i = 0; i <= edges.size(); ++i) {
    ResponseTimeBucket b;
    b.lower = i == 0 ? 0 : edges[i - 1];
    if (i < edges.size()) b.upper = edges[i];
    b.count = i < counts.size() ? counts[i] : 0;
    out.push_back(b);
  }
  return out;
}

}  // namespace brinvalk::store::read
