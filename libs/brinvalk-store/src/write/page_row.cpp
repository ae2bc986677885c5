/*
 * Turns a crawled page's record into the values of one `pages` row, builds the SQL that inserts,
 * reads and updates such a row, and finds which columns differ from the stored one. Everything
 * hangs on position: value i belongs to `kPageColumns[i]` and to parameter i + 2, with ?1 kept for
 * the id. For a page already stored, the row read with `page_select_sql` goes to
 * `changed_page_columns`, whose indexes fit `page_update_sql`.
 */
#include <cstring>

#include "brinvalk/store/schema.hpp"
#include "brinvalk/store/sqlite/row.hpp"
#include "brinvalk/store/write/pending.hpp"

namespace brinvalk::store::write {

namespace {

// Empty text is stored as NULL, so a missing value and an empty one look the same in the table and
// in later comparisons.
DbValue text_or_null(const std::string& s) { return s.empty() ? DbValue(nullptr) : DbValue(s); }
DbValue text_or_null(const std::optional<std::string>& s) {
  return s && !s->empty() ? DbValue(*s) : DbValue(nullptr);
}
DbValue int_or_null(const std::optional<std::uint32_t>& v) {
  return v ? DbValue(static_cast<std::int64_t>(*v)) : DbValue(nullptr);
}
DbValue real_or_null(const std::optional<double>& v) { return v ? DbValue(*v) : DbValue(nullptr); }
DbValue int_of(std::uint64_t v) { return static_cast<std::int64_t>(v); }
DbValue flag(bool b) { return std::int64_t{b ? 1 : 0}; }

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "Été" is 5 bytes but gives
// 3.
std::int64_t characters(const std::string& s) {
  std::int64_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The first element when there is one and it is not empty; a later one is never used.
const std::string* first_text(const std::vector<std::string>& list) {
  return !list.empty() && !list.front().empty() ? &list.front() : nullptr;
}

// Text and length are NULL together when the list has no usable first element. A `len_col` of -1
// means the text has no length column.
void put_first(PageRowValues& row, int text_col, int len_col, const std::vector<std::string>& list) {
  const std::string* t = first_text(list);
  row[text_col] = t ? DbValue(*t) : DbValue(nullptr);
  if (len_col >= 0) row[len_col] = t ? DbValue(characters(*t)) : DbValue(nullptr);
}

bool is_https(const std::string& url) {
  static constexpr char kHttps[] = "https://";
  if (url.size() < 8) return false;
  for (int i = 0; i < 8; ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kHttps[i]) return false;
  }
  return true;
}

// Indexed by the numeric value of the fetch error's kind, so the order here must follow that enum.
constexpr std::string_view kErrorKindNames[] = {"dns", "connection_refused", "timeout", "tls",
                                                "too_large", "blocked_by_robots", "other"};

}  // namespace

// `none` implies noindex and nofollow and has a bit of its own: alone it gives 1 + 2 + 4 = 7, with
// noarchive 15.
std::int64_t robots_flags(const core::Directives& d) {
  std::int64_t f = 0;
  if (d.noindex || d.none) f |= 1;
  if (d.nofollow || d.none) f |= 2;
  if (d.none) f |= 4;
  if (d.noarchive) f |= 8;
  if (d.nosnippet) f |= 16;
  if (d.noimageindex) f |= 32;
  return f;
}

PageRowValues page_row_from_record(const core::PageRecord& r, std::int64_t crawled_at_ms) {
  const core::FetchResult& f = r.fetch;
  const core::PageData* d = r.data ? &*r.data : nullptr;
  PageRowValues row;
  // Columns set only under a condition below, such as those taken from page data or the error
  // name, rely on this to be NULL otherwise.
  row.fill(nullptr);
  row[0] = r.url;
  row[1] = std::int64_t{f.status};
  row[2] = text_or_null(f.status_text);
  row[3] = std::int64_t{static_cast<std::uint8_t>(r.resource_type)};
  row[4] = flag(r.is_internal);
  row[5] = flag(is_https(r.url));
  row[6] = std::int64_t{r.depth};
  row[7] = std::int64_t{static_cast<std::uint8_t>(r.indexability)};
  row[8] = text_or_null(r.indexability_reason);
  row[9] = flag(r.blocked_by_robots);
  // A PDF or image is not parsed, yet its X-Robots-Tag noindex made the crawl
  // call it "noindex": its flags say so too.
  if (d)
    row[10] = robots_flags(d->directives);
  else
    row[10] = std::int64_t{r.indexability_reason && *r.indexability_reason == "noindex" ? 1 : 0};
  row[11] = flag(r.in_sitemap);
  row[12] = text_or_null(f.content_type);
  if (d) put_first(row, 13, 14, d->titles);
  row[15] = int_or_null(r.title_px);
  if (d) put_first(row, 16, 17, d->meta_descriptions);
  row[18] = int_or_null(r.desc_px);
  if (d) {
    put_first(row, 19, 20, d->h1);
    put_first(row, 21, -1, d->h2);
    put_first(row, 22, -1, d->canonicals);
    row[23] = text_or_null(d->lang);
    row[24] = int_of(d->word_count);
  }
  row[25] = int_of(f.size_bytes);
  row[26] = int_of(f.response_ms);
  if (d) row[27] = text_or_null(d->content_hash);
  row[28] = std::int64_t{r.inlinks};
  row[29] = std::int64_t{r.unique_inlinks};
  row[30] = std::int64_t{r.outlinks};
  row[31] = std::int64_t{r.external_outlinks};
  row[32] = real_or_null(r.link_score);
  // Filled only when the fetch ended at another URL than the one asked for.
  row[33] = !f.final_url.empty() && f.final_url != r.url ? DbValue(f.final_url) : DbValue(nullptr);
  row[34] = static_cast<std::int64_t>(f.redirect_chain.size());
  row[35] = text_or_null(r.duplicate_of);
  row[36] = text_or_null(r.near_duplicate_of);
  row[37] = real_or_null(r.near_duplicate_similarity);
  row[38] = real_or_null(r.readability);
  if (f.error) row[39] = std::string(kErrorKindNames[static_cast<std::size_t>(f.error->first)]);
  row[40] = crawled_at_ms;
  if (d) {
    row[41] = int_of(d->toc_links);
    row[42] = int_of(d->tables);
    row[43] = int_of(d->lists);
  }
  return row;
}

// Built once, on the first call; the reference stays valid for the rest of the program.
const std::string& page_insert_sql() {
  static const std::string sql = [] {
    std::string s = "INSERT INTO pages(id";
    for (const auto& c : kPageColumns) {
      s += ',';
      s += c.name;
    }
    s += ") VALUES(?1";
    // Column 0 binds to ?2, column 1 to ?3 and so on, since ?1 is the id.
    for (std::size_t i = 0; i < kPageColumns.size(); ++i) s += ",?" + std::to_string(i + 2);
    s += ")";
    return s;
  }();
  return sql;
}

const std::string& page_select_sql() {
  static const std::string sql = [] {
    std::string s = "SELECT ";
    for (std::size_t i = 0; i < kPageColumns.size(); ++i) {
      if (i) s += ',';
      s += kPageColumns[i].name;
    }
    return s + " FROM pages WHERE id=?1";
  }();
  return sql;
}

// Parameters keep the numbers they have in the insert, so columns {1, 10} use ?3 and ?12, not ?2
// and ?3. The list must not be empty: SET without an assignment is a syntax error.
std::string page_update_sql(const std::vector<std::size_t>& columns) {
  std::string s = "UPDATE pages SET ";
  for (std::size_t n = 0; n < columns.size(); ++n) {
    if (n) s += ',';
    s += kPageColumns[columns[n]].name;
    s += "=?" + std::to_string(columns[n] + 2);
  }
  return s + " WHERE id=?1";
}

namespace {

// The storage class must match as well as the value: an integer 1 is not the same as a real 1.0. A
// value that cannot be read counts as different, so its column is written again.
bool same_stored(const sqlite::Row& stored, int i, const DbValue& v) {
  const auto type = stored.type(i);
  return std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          return type == sqlite::StorageClass::Null;
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          if (type != sqlite::StorageClass::Integer) return false;
          auto got = stored.int64(i);
          return got && *got == x;
        } else if constexpr (std::is_same_v<T, double>) {
          if (type != sqlite::StorageClass::Real) return false;
          auto got = stored.real(i);
          // Compared bit for bit, with no tolerance for rounding.
          return got && std::memcmp(&*got, &x, sizeof x) == 0;
        } else {
          if (type != sqlite::StorageClass::Text) return false;
          auto got = stored.text_view(i);
          return got && *got == x;
        }
      },
      v);
}

}  // namespace

// `stored` must have its columns in `kPageColumns` order, as `page_select_sql` selects them. An
// empty result means nothing but perhaps the crawl time differs.
std::vector<std::size_t> changed_page_columns(const sqlite::Row& stored, const PageRowValues& row) {
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < row.size(); ++i) {
    // The time differs on each crawl, so counting it would make an otherwise unchanged page look
    // changed.
    if (kPageColumns[i].name == "crawled_at") continue;
    if (!same_stored(stored, static_cast<int>(i), row[i])) changed.push_back(i);
  }
  return changed;
}

}  // namespace brinvalk::store::write
