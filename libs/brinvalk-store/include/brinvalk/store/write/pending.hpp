#pragma once
// The write buffer's rows and the `pages` row derived from a page record.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "brinvalk/core/records/issue.hpp"
#include "brinvalk/core/records/page_record.hpp"
#include "brinvalk/store/write/row_units.hpp"

namespace brinvalk::store::sqlite {
class Row;
}

namespace brinvalk::store::write {

using DbValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
using PageRowValues = std::array<DbValue, 44>;

struct PendingPage {
  std::string url;
  std::int64_t id = 0;  // the URL's, where known; else looked up by `url`
  PageRowValues row;
  std::string record_blob;
  std::optional<std::string> screenshot;
  bool has_html = false;
  std::optional<std::string> raw_html;       // blob
  std::optional<std::string> rendered_html;  // blob
  std::optional<core::PageData::LetterWords> letter_words;  // as the parser counted them
  std::uint64_t call = 0;
};

template <class T>
struct Tagged {
  T value;
  std::uint64_t call = 0;
};

// A link row with its target's url_hash, worked out as it is queued so that
// the writer only looks the target up.
struct PendingLink {
  core::Link value;
  std::uint64_t call = 0;
  std::size_t to_hash = 0;
};

struct PendingWrites {
  std::vector<PendingPage> pages;
  std::vector<PendingLink> links;
  std::vector<Tagged<core::Issue>> issues;
  std::optional<std::chrono::steady_clock::time_point> first_queued_at;

  bool empty() const { return pages.empty() && links.empty() && issues.empty(); }
  // pages + links / 10 + issues / 10, each link by its row_units: a buffer
  // or group of long links closes as much sooner as its rows are larger.
  std::uint64_t weight() const { return weight_of(pages.size(), link_units(), issues.size()); }
  static std::uint64_t weight_of(std::size_t pages, std::uint64_t link_units, std::size_t issues) {
    return pages + link_units / 10 + issues / 10;
  }
  std::uint64_t link_units() const { return link_units_of(links); }
  static std::uint64_t link_units_of(const std::vector<PendingLink>& links) {
    std::uint64_t units = 0;
    for (const auto& l : links) units += link_row_units(l.value);
    return units;
  }
  static std::size_t link_row_units(const core::Link& l) {
    return row_units(l.from.size() + l.to.size() + l.anchor.size());
  }
  // The memory the rows hold, their texts and blobs included.
  std::uint64_t held_bytes() const;
};

// The 44 values of the page's `pages` row in page column order.
PageRowValues page_row_from_record(const core::PageRecord& record, std::int64_t crawled_at_ms);

// robots_flags bits: 1 noindex|none, 2 nofollow|none, 4 none, 8 noarchive,
// 16 nosnippet, 32 noimageindex.
std::int64_t robots_flags(const core::Directives& d);

// The insert of all 44 columns ("INSERT INTO pages(id,url,…) VALUES(?1,…,?45)")
// and the stored row's 44 columns ("SELECT url,…,lists FROM pages WHERE id=?1").
const std::string& page_insert_sql();
const std::string& page_select_sql();
// The update of the given columns (page column indexes), column i bound at
// ?(i+2) as in the insert: "UPDATE pages SET url=?2,status=?3 WHERE id=?1".
// crawled_at is never among them, so a rewritten record keeps its crawl time.
std::string page_update_sql(const std::vector<std::size_t>& columns);
// The column indexes, crawled_at left out, whose value in the stored row
// differs from `row`: equal only with the same storage class and the same
// value (reals bit for bit), so a value SQLite would store converted counts
// as changed.
std::vector<std::size_t> changed_page_columns(const sqlite::Row& stored, const PageRowValues& row);

}  // namespace brinvalk::store::write
