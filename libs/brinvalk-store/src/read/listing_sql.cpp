#include "brinvalk/store/read/listing_sql.hpp"

#include "brinvalk/core/text.hpp"

namespace brinvalk::store::read {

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

std::optional<std::string> url_encoded_text(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  bool changed = false;
  for (char c : text) {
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
  if (!changed) return std::nullopt;
  return out;
}

bool like_can_match(std::string_view text) { return text.find('\0') == std::string_view::npos; }

SqlCondition broken_link_conditions(std::string_view search, BrokenLinkFilter filter) {
  SqlCondition out;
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
    out.sql +=
        " AND (p.url LIKE ?1 ESCAPE '\\' OR l.anchor LIKE ?1 ESCAPE '\\'"
        " OR l.from_id IN (SELECT id FROM urls WHERE url LIKE ?1 ESCAPE '\\')";
    out.params.push_back(contains_pattern(trimmed));
    if (auto encoded = url_encoded_text(trimmed)) {
      out.sql +=
          " OR p.url LIKE ?2 ESCAPE '\\' OR l.from_id IN (SELECT id FROM urls WHERE url LIKE ?2 ESCAPE '\\')";
      out.params.push_back(contains_pattern(*encoded));
    }
    out.sql += ")";
  }
  return out;
}

SqlCondition link_opportunity_conditions(std::string_view search) {
  auto trimmed = core::trim_unicode_ws(search);
  if (trimmed.empty()) return {"1", {}};
  if (!like_can_match(trimmed)) return {"0", {}};
  return {"(s.url LIKE ?1 ESCAPE '\\' OR t.url LIKE ?1 ESCAPE '\\' OR o.keyword LIKE ?1 ESCAPE '\\'"
          " OR o.anchor LIKE ?1 ESCAPE '\\')",
          {contains_pattern(trimmed)}};
}

std::vector<ResponseTimeBucket> assemble_response_time_buckets(const std::vector<std::uint64_t>& edges,
                                                               const std::vector<std::uint64_t>& counts) {
  std::vector<ResponseTimeBucket> out;
  out.reserve(edges.size() + 1);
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
