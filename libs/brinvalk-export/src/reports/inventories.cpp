// Response header and cookie inventories, one pass over the fetch results.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "brinvalk/core/text.hpp"
#include "brinvalk/export/util.hpp"
#include "brinvalk/store/seams.hpp"
#include "report_parts.hpp"

namespace brinvalk::exports::reports {

namespace {
// Values listed per header in the "Values" sheet, the most frequent first.
constexpr std::size_t kValuesPerHeader = 50;
}  // namespace

// One pass fills two tables keyed by the lowercased header name: how many pages carry the header,
// and how often each exact value occurs. The sheets are built from those tables afterwards, so a
// failed read returns its error and no partial report.
Sections header_inventory(store::StoreReadSeam& reader) {
  struct Name {
    std::string display;
    std::uint64_t urls = 0;
  };
  // Only pages with at least one header are counted, so "Share (%)" is a share of these and not of
  // all pages read.
  std::uint64_t pages = 0;
  std::map<std::string, Name> names;
  std::unordered_map<std::string, std::unordered_map<std::string, std::uint64_t>> values;
  std::unordered_set<std::string> seen;
  auto st = reader.for_each_page_fields(store::PageFields::Headers, [&](const core::PageRecord& page) {
    if (page.fetch.headers.empty()) return true;
    ++pages;
    seen.clear();
    for (const auto& [name, value] : page.fetch.headers) {
      std::string key = core::ascii_lowercase(name);
      // The first spelling met becomes the display name; "X-Cache" and "x-cache" then share one
      // entry. `seen` is cleared per page, so a header sent several times raises the page count
      // once.
      if (seen.insert(key).second) ++names.try_emplace(key, Name{name, 0}).first->second.urls;
      ++values[key][value];
    }
    return true;
  });
  if (!st) return core::unexpected(st.error());

  auto n = [](std::uint64_t v) { return Cell{static_cast<std::int64_t>(v)}; };
  // Pointers into `names` stay valid because the map is not changed after the pass.
  std::vector<std::pair<const std::string*, const Name*>> order;
  for (const auto& [key, name] : names) order.emplace_back(&key, &name);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    if (a.second->urls != b.second->urls) return a.second->urls > b.second->urls;
    return *a.first < *b.first;
  });
  TableRows headers{{"Header Name", "URLs", "Share (%)", "Distinct Values"}, {}};
  for (const auto& [key, name] : order) {
    // Scaling by 10000 before rounding and dividing by 100 after it keeps two decimals: 1 of 3
    // pages gives 3333, then 33.33.
    Cell share = pages == 0 ? empty_cell()
                            : Cell{std::round(static_cast<double>(name->urls) * 10000.0 / static_cast<double>(pages)) /
                                   100.0};
    headers.rows.push_back(make_row(text_cell(name->display), n(name->urls), std::move(share), n(values[*key].size())));
  }
  TableRows value_rows{{"Header Name", "Header Value", "URLs"}, {}};
  for (const auto& [key, name] : names) {
    std::vector<std::pair<const std::string*, std::uint64_t>> vs;
    for (const auto& [v, c] : values[key]) vs.emplace_back(&v, c);
    // The hash map has no fixed order, so ties are settled by the value's text to keep the output
    // the same between runs.
    std::sort(vs.begin(), vs.end(), [](const auto& a, const auto& b) {
      if (a.second != b.second) return a.second > b.second;
      return *a.first < *b.first;
    });
    // The cut comes after the sort, so the rarest values are dropped. "Distinct Values" on the
    // first sheet still gives the full number.
    if (vs.size() > kValuesPerHeader) vs.resize(kValuesPerHeader);
    for (const auto& [v, c] : vs) value_rows.rows.push_back(make_row(text_cell(name.display), text_cell(*v), n(c)));
  }
  std::vector<ReportSection> out;
  out.push_back(make_section("Headers", std::move(headers)));
  out.push_back(make_section("Values", std::move(value_rows)));
  return out;
}

// Cookies are grouped by name and domain, and the ordered map gives the rows in that order.
Sections cookie_inventory(store::StoreReadSeam& reader) {
  struct Entry {
    std::string path;
    std::string same_site;
    std::uint64_t urls = 0, secure = 0, http_only = 0;
  };
  std::map<std::pair<std::string, std::string>, Entry> cookies;
  std::set<std::pair<std::string, std::string>> seen;
  auto st = reader.for_each_page_fields(store::PageFields::Cookies, [&](const core::PageRecord& page) {
    seen.clear();
    std::optional<std::string> host;
    // Tells "not tried yet" from "the URL has no host", so the page URL is parsed at most once,
    // and only when a cookie names no domain.
    bool host_read = false;
    for (const auto& text : page.fetch.cookies) {
      util::ParsedCookie c = util::parse_set_cookie(text);
      std::string domain = c.domain;
      if (domain.empty()) {
        if (!host_read) {
          host = util::url_host(page.url);
          host_read = true;
        }
        domain = host.value_or("");
      }
      auto key = std::pair(c.name, domain);
      // A cookie set twice by one page counts once, with the attributes of its first occurrence.
      // This keeps `secure` and `http_only` from exceeding `urls`.
      if (!seen.insert(key).second) continue;
      Entry& e = cookies[key];
      ++e.urls;
      if (c.secure) ++e.secure;
      if (c.http_only) ++e.http_only;
      // The first non-empty value stays; a page that sends another one later does not replace it.
      if (e.same_site.empty()) e.same_site = c.same_site;
      if (e.path.empty()) e.path = c.path;
    }
    return true;
  });
  if (!st) return core::unexpected(st.error());
  TableRows t{{"Cookie Name", "Domain", "Path", "URLs", "Always Secure", "Always HttpOnly", "SameSite"}, {}};
  for (const auto& [key, e] : cookies) {
    // The "Always" columns compare counts: secure on 3 of 3 pages is true, on 2 of 3 false.
    t.rows.push_back(make_row(text_cell(key.first), text_cell(key.second), text_cell(e.path),
                         static_cast<std::int64_t>(e.urls), e.secure == e.urls, e.http_only == e.urls,
                         text_cell(e.same_site)));
  }
  std::vector<ReportSection> out;
  out.push_back(make_section(std::string(core::report_title(ReportKind::CookieInventory)), std::move(t)));
  return out;
}

}  // namespace brinvalk::exports::reports
