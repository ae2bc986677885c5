/*
 * Keeps data imported per URL in SQLite and reads it back for single URLs, listings and sorting.
 * An import is one import_sources row, its numbered import_columns, and import_values rows that
 * find their column by source and position. The write methods replace a source whole inside one
 * bulk_write callback: old rows out, then source and columns, then values. The read methods lease
 * a connection, turn rows into structs and pass failures on as Result errors. The import priority
 * is a separate entry in meta, removed together with the source it names.
 */
#include "brinvalk/store/import/imported_data.hpp"

#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "../common/rows.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/store/codec/records.hpp"
#include "brinvalk/store/crawl_store.hpp"
#include "brinvalk/store/db.hpp"

namespace brinvalk::store {

using core::CoreError;
using core::unexpected;

namespace {

// Key of the one meta row that holds the encoded priority. No row means that no priority is set.
constexpr const char* kPriorityKey = "import_priority";

// Rows that carry the source's name go before the source row itself. A name that is not stored
// deletes nothing and still succeeds, so a first import takes the same path as a repeated one. The
// priority in meta is left alone here, so it outlives a re-import under the same name.
core::Status delete_source_rows(sqlite::Connection& conn, std::string_view name) {
  if (auto st = conn.execute("DELETE FROM import_values WHERE source=?1", name); !st) return st;
  if (auto st = conn.execute("DELETE FROM import_columns WHERE source=?1", name); !st) return st;
  return conn.execute("DELETE FROM import_sources WHERE name=?1", name);
}

// Replaces the source row and its columns; inside the caller's transaction.
core::Status replace_import_source(sqlite::Connection& conn, const ImportSource& source,
                                   const std::vector<ImportColumn>& columns) {
  if (auto st = delete_source_rows(conn, source.name); !st) return st;
  if (auto st = conn.execute(
          "INSERT INTO import_sources(name,file,imported_at,rows_read,rows_matched,rows_skipped) "
          "VALUES(?1,?2,?3,?4,?5,?6)",
          source.name, source.file, core::datetime_to_millis(source.imported_at),
          static_cast<std::int64_t>(source.rows_read), static_cast<std::int64_t>(source.rows_matched),
          static_cast<std::int64_t>(source.rows_skipped));
      !st)
    return st;
  // The index in the vector becomes the stored position, by which the reads join values to
  // columns. With columns {"Clicks", "Cost"}, a value at position 1 belongs to "Cost", so the
  // vector's order has to agree with ImportValue::position.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (auto st = conn.execute("INSERT INTO import_columns(source,position,name,numeric) VALUES(?1,?2,?3,?4)",
                               source.name, static_cast<std::int64_t>(i), columns[i].name, columns[i].numeric ? 1 : 0);
        !st)
      return st;
  }
  return {};
}

}  // namespace

// Replaces everything stored under source.name, even when values is empty: the source and its
// columns then remain without values. The first error ends the callback and is returned through
// bulk_write.
core::Status CrawlStore::write_import_values(const ImportSource& source, const std::vector<ImportColumn>& columns,
                                             const std::vector<ImportValue>& values) {
  return bulk_write([&]() -> core::Status {
    if (auto st = replace_import_source(writer_, source, columns); !st) return st;
    for (const auto& v : values) {
      // The URL gets its id now, so that the crawl keys it like every other URL.
      if (auto id = intern_url_id(v.url); !id) return unexpected(std::move(id.error()));
      // The row is filed under source.name, not v.source, so a differing source in the value has
      // no effect. OR IGNORE skips a row that breaks a uniqueness rule of the table instead of
      // failing the import, so the value stored first stays.
      if (auto st = writer_.execute(
              "INSERT OR IGNORE INTO import_values(source,url,position,text,number) VALUES(?1,?2,?3,?4,?5)",
              source.name, v.url, static_cast<std::int64_t>(v.position), v.text, v.number);
          !st)
        return st;
    }
    return {};
  });
}

// Stores the same rows as write_import_values but pulls them batch by batch, so they need not all
// be in memory at once. The source row is written before the first next_batch call, so its row
// counts must be final by then. The producer runs inside the bulk_write callback.
core::Status CrawlStore::write_import_stream(const ImportSource& source, const std::vector<ImportColumn>& columns,
                                             const ImportBatches& next_batch) {
  return bulk_write([&]() -> core::Status {
    if (auto st = replace_import_source(writer_, source, columns); !st) return st;
    for (;;) {
      // An error stops the import, an empty optional ends it with success, and a batch is written.
      // A batch with zero values is not the end; the loop just asks for the next one.
      auto batch = next_batch();
      if (!batch) return unexpected(std::move(batch.error()));
      if (!*batch) return {};
      for (const auto& v : **batch) {
        // The id itself is not used, as import_values stores the URL text. import_numbers later
        // joins urls on that text to get the id, and a URL absent from urls would drop out there.
        if (auto id = intern_url_id(v.url); !id) return unexpected(std::move(id.error()));
        if (auto st = writer_.execute(
                "INSERT OR IGNORE INTO import_values(source,url,position,text,number) VALUES(?1,?2,?3,?4,?5)",
                source.name, v.url, static_cast<std::int64_t>(v.position), v.text, v.number);
            !st)
          return st;
      }
    }
  });
}

// The priority is checked in the same edit_write callback as the deletion, so that it is not left
// pointing at a source that is gone.
core::Status CrawlStore::delete_import_source(std::string_view name) {
  return edit_write([&]() -> core::Status {
    if (auto st = delete_source_rows(writer_, name); !st) return st;
    auto value = read_meta(writer_, kPriorityKey);
    if (!value) return unexpected(std::move(value.error()));
    if (!*value) return {};
    // A stored value that does not decode names no source, so it is neither matched nor removed;
    // import_priority reads it as no priority.
    auto ref = codec::decode_import_priority(**value);
    if (ref && ref->source == name) return writer_.execute("DELETE FROM meta WHERE key=?1", kPriorityKey);
    return {};
  });
}

core::Status CrawlStore::set_import_priority(const std::optional<ImportRef>& priority) {
  // The lock comes first because writer_ is used below, and it is held until return. Pending
  // writes go out before the meta change; if they fail, the priority stays as it was.
  auto lock = lock_writer();
  if (!lock) return unexpected(std::move(lock.error()));
  if (auto st = write_pending(); !st) return st;
  if (priority) return write_meta(writer_, kPriorityKey, codec::encode_import_priority(*priority));
  return writer_.execute("DELETE FROM meta WHERE key=?1", kPriorityKey);
}

// A failed read is an error, while a missing key and a value that does not decode both give
// nullopt. An unreadable entry thus acts like no priority and does not stop the caller.
core::Result<std::optional<ImportRef>> CrawlStore::import_priority() {
  auto lease = take_reader();
  if (!lease) return unexpected(std::move(lease.error()));
  auto value = read_meta(lease->conn(), kPriorityKey);
  if (!value) return unexpected(std::move(value.error()));
  if (!*value) return std::optional<ImportRef>();
  auto ref = codec::decode_import_priority(**value);
  if (!ref) return std::optional<ImportRef>();
  return std::optional(std::move(*ref));
}

core::Result<std::vector<ImportSource>> CrawlStore::list_import_sources() {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().cached(
      "SELECT name,file,imported_at,rows_read,rows_matched,rows_skipped FROM import_sources ORDER BY name");
  if (!st) return unexpected(std::move(st.error()));
  // RowReader hands out columns in sequence, so the reads have to stay in the order of the SELECT
  // list. Errors are checked once with ok() after the last read; until then the struct may hold
  // unusable values.
  return rows::collect(*st, [](const sqlite::Row& row) -> core::Result<ImportSource> {
    sqlite::RowReader r(row);
    ImportSource s;
    s.name = r.text();
    s.file = r.text();
    s.imported_at = core::millis_to_datetime(r.int64());
    s.rows_read = rows::count(r.int64());
    s.rows_matched = rows::count(r.int64());
    s.rows_skipped = rows::count(r.int64());
    if (!r.ok()) return unexpected(r.take_error());
    return s;
  });
}

// Ordered by position, so index i in the result is the column that values with position i refer
// to. An unknown source gives an empty vector, not an error.
core::Result<std::vector<ImportColumn>> CrawlStore::import_columns(std::string_view source) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().cached("SELECT name,numeric FROM import_columns WHERE source=?1 ORDER BY position");
  if (!st) return unexpected(std::move(st.error()));
  if (auto b = st->bind(1, source); !b) return unexpected(std::move(b.error()));
  return rows::collect(*st, [](const sqlite::Row& row) -> core::Result<ImportColumn> {
    sqlite::RowReader r(row);
    ImportColumn c;
    c.name = r.text();
    c.numeric = r.int64() != 0;
    if (!r.ok()) return unexpected(r.take_error());
    return c;
  });
}

// The inner join gives each value its column's name and drops a value whose position has no column
// row. A URL without imported data gives an empty vector.
core::Result<std::vector<UrlImportValue>> CrawlStore::import_values_for_url(std::string_view url) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().cached(
      "SELECT v.source, c.name, v.text, v.number FROM import_values v\n"
      "JOIN import_columns c ON c.source=v.source AND c.position=v.position\n"
      "WHERE v.url=?1 ORDER BY v.source, v.position");
  if (!st) return unexpected(std::move(st.error()));
  if (auto b = st->bind(1, url); !b) return unexpected(std::move(b.error()));
  return rows::collect(*st, [](const sqlite::Row& row) -> core::Result<UrlImportValue> {
    sqlite::RowReader r(row);
    UrlImportValue v;
    v.source = r.text();
    v.column = r.text();
    v.text = r.text();
    v.number = r.opt_real();
    if (!r.ok()) return unexpected(r.take_error());
    return v;
  });
}

// Maps URL ids to the numbers of one named column of one source. A source may have several columns
// of the same name, so rows arrive sorted by URL and position and only the first row of each URL
// is used.
core::Result<std::unordered_map<std::int64_t, double>> CrawlStore::import_numbers(std::string_view source,
                                                                                  std::string_view column) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().cached(
      "SELECT u.id, v.number FROM import_values v\n"
      "JOIN import_columns c ON c.source=v.source AND c.position=v.position\n"
      "JOIN urls u ON u.url=v.url WHERE v.source=?1 AND c.name=?2 ORDER BY v.url, v.position");
  if (!st) return unexpected(std::move(st.error()));
  if (auto b = st->bind_all(source, column); !b) return unexpected(std::move(b.error()));
  std::unordered_map<std::int64_t, double> numbers;
  std::optional<std::int64_t> previous;
  auto done = st->each([&](const sqlite::Row& row) -> core::Status {
    sqlite::RowReader r(row);
    auto id = r.int64();
    auto number = r.opt_real();
    if (!r.ok()) return unexpected(r.take_error());
    // A second column of the name counts for nothing, a first without a number too.
    if (previous == id) return {};
    // Set even when number is empty, which makes the first column decisive. If positions 1 and 4
    // are both named "Rank", 1 without a number and 4 with 7.5, the URL gets no entry instead of
    // 7.5.
    previous = id;
    if (number) numbers.emplace(id, *number);
    return {};
  });
  if (!done) return unexpected(std::move(done.error()));
  return numbers;
}

// Passes each URL id with this issue to visit once, though a URL may have several rows that differ
// in detail.
core::Status CrawlStore::issue_url_ids(std::string_view issue_id, const IssueUrlVisitor& visit) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  // The key's own order, with a URL's rows side by side: no join, no sort.
  auto st = lease->conn().cached("SELECT url_id FROM issues WHERE issue_id=?1 ORDER BY issue_id, url_id, detail");
  if (!st) return unexpected(std::move(st.error()));
  if (auto b = st->bind(1, issue_id); !b) return unexpected(std::move(b.error()));
  // Remembering one id is enough because the order puts equal ids together: 4, 4, 9 reaches visit
  // as 4, 9. No set of seen ids has to be kept.
  std::optional<std::int64_t> previous;
  return st->each([&](const sqlite::Row& row) -> core::Result<bool> {
    auto id = row.int64(0);
    if (!id) return unexpected(std::move(id.error()));
    if (previous == *id) return true;
    previous = *id;
    return visit(*id);
  });
}

namespace {

// Shared by all_import_values and import_values_of_url, so both must select source, url, position,
// text and number in this order.
core::Result<ImportValue> read_import_value(const sqlite::Row& row) {
  sqlite::RowReader r(row);
  ImportValue v;
  v.source = r.text();
  v.url = r.text();
  // Clamped before the narrowing cast, which would otherwise wrap: a stored 65536 becomes 65535
  // here, not 0, and -1 becomes 0, not 65535.
  v.position = static_cast<std::uint16_t>(std::clamp<std::int64_t>(r.int64(), 0, 65535));
  v.text = r.text();
  v.number = r.opt_real();
  if (!r.ok()) return unexpected(r.take_error());
  return v;
}

}  // namespace

// Walks the whole table through rows::visit and builds no vector here, which matters for large
// imports.
core::Status CrawlStore::all_import_values(const Visitor<ImportValue>& visit) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().prepare("SELECT source,url,position,text,number FROM import_values ORDER BY source,url,position");
  if (!st) return unexpected(std::move(st.error()));
  return rows::visit(*st, read_import_value, visit);
}

core::Status CrawlStore::import_values_of_url(std::string_view url, const Visitor<ImportValue>& visit) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  // Sorted here, not by SQLite: its sorter copies every whole row, several
  // times over, so a long imported text took seven times its size.
  auto st = lease->conn().cached("SELECT source,url,position,text,number FROM import_values WHERE url=?1");
  if (!st) return unexpected(std::move(st.error()));
  if (auto b = st->bind(1, url); !b) return unexpected(std::move(b.error()));
  auto values = rows::collect(*st, read_import_value);
  if (!values) return unexpected(std::move(values.error()));
  // The url is equal in all these rows, so source and then position settle the order.
  std::sort(values->begin(), values->end(), [](const ImportValue& a, const ImportValue& b) {
    return std::tie(a.source, a.position) < std::tie(b.source, b.position);
  });
  // A false from visit stops the walk early and still counts as success.
  for (const auto& v : *values)
    if (!visit(v)) break;
  return {};
}

// A row here is a pair of source and URL, not a record of import_values: 2 URLs with 3 columns
// each are 6 records but count as 2. The match test depends only on the URL, so each pair falls in
// exactly one of matched and unmatched, and on unchanged data the two add up to rows.
core::Result<ImportCounts> CrawlStore::import_counts() {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto& conn = lease->conn();
  ImportCounts c;
  std::pair<std::uint64_t*, const char*> counts[] = {
      {&c.sources, "SELECT COUNT(*) FROM import_sources"},
      {&c.rows, "SELECT COUNT(*) FROM (SELECT 1 FROM import_values GROUP BY source, url)"},
      {&c.matched,
       "SELECT COUNT(*) FROM (SELECT 1 FROM import_values v WHERE EXISTS(SELECT 1 FROM pages p WHERE p.url=v.url) "
       "GROUP BY v.source, v.url)"},
      {&c.unmatched,
       "SELECT COUNT(*) FROM (SELECT 1 FROM import_values v WHERE NOT EXISTS(SELECT 1 FROM pages p WHERE "
       "p.url=v.url) GROUP BY v.source, v.url)"},
  };
  for (auto& [out, sql] : counts) {
    auto n = query_count(conn, sql);
    if (!n) return unexpected(std::move(n.error()));
    *out = *n;
  }
  return c;
}

// Builds two statements over the same WHERE and GROUP BY: one counts all pairs of source and URL
// for page.total, the other fetches the page. The cells are read afterwards for the listed rows
// only, so the sort does not have to carry them.
core::Result<ImportedRowsPage> CrawlStore::query_imported_rows(const std::optional<std::string>& source,
                                                               ImportMatchFilter filter,
                                                               const std::optional<std::string>& sort_key,
                                                               bool descending, std::uint64_t offset,
                                                               std::uint64_t limit) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto& conn = lease->conn();
  const char* dir = descending ? "DESC" : "ASC";

  std::vector<std::string> params;  // text parameters ?1 …
  std::string where = "1=1";
  // The source has to be the first parameter, since its condition says ?1 outright.
  if (source) {
    params.push_back(*source);
    where += " AND v.source=?1";
  }
  if (filter == ImportMatchFilter::Matched) where += " AND EXISTS(SELECT 1 FROM pages p WHERE p.url=v.url)";
  if (filter == ImportMatchFilter::Unmatched) where += " AND NOT EXISTS(SELECT 1 FROM pages p WHERE p.url=v.url)";
  const std::string group = " WHERE " + where + " GROUP BY v.source, v.url";

  std::string join;
  std::string order;
  // A key of only white space counts as none, and then descending is not used either.
  std::string key(sort_key ? core::trim_unicode_ws(*sort_key) : std::string_view());
  if (key.empty()) {
    order = "v.url ASC, v.source ASC";
  } else if (key == "url") {
    // Built-in keys are tested before imported columns, so they win over an imported column of the
    // same name. The fixed terms after the key make the order total, which keeps rows from moving
    // between pages on ties.
    order = std::string("v.url ") + dir + ", v.source ASC";
  } else if (key == "source") {
    order = std::string("v.source ") + dir + ", v.url ASC";
  } else if (key == "status" || key == "matched") {
    order = std::string("matched ") + dir + ", v.url ASC, v.source ASC";
  } else {
    // The lookup covers all sources, whatever the source filter. The name is bound as a parameter
    // below; only its placeholder number enters the SQL text.
    auto found = conn.query_value<std::int64_t>("SELECT 1 FROM import_columns WHERE name=?1 LIMIT 1", key);
    if (!found) return unexpected(std::move(found.error()));
    if (!*found) return unexpected(CoreError::storage("cannot sort by '" + key + "': not an imported column"));
    // Each source sorts by its own column of that name (its first, when it
    // has several), read as a number when that column is numeric.
    params.push_back(key);
    std::string name = "?" + std::to_string(params.size());
    std::string column = "(SELECT c.position FROM import_columns c WHERE c.source=v.source AND c.name=" + name +
                         " ORDER BY c.position LIMIT 1)";
    std::string numeric = "(SELECT c.numeric FROM import_columns c WHERE c.source=v.source AND c.name=" + name +
                          " ORDER BY c.position LIMIT 1)";
    // The left join keeps pairs without a value in the sort column. Their key is NULL, which
    // SQLite puts first when ascending and last when descending. A source without such a column
    // ends up the same way: both subqueries are NULL, nothing joins, and the CASE falls to an
    // sv.text that is NULL.
    join = " LEFT JOIN import_values sv ON sv.source=v.source AND sv.url=v.url AND sv.position=" + column;
    order = "CASE WHEN " + numeric + "<>0 THEN sv.number ELSE sv.text END " + dir + ", v.url ASC, v.source ASC";
  }

  ImportedRowsPage page;
  {
    // Built without join, so the source is the only parameter it can have and the sort key must
    // not be bound here.
    auto st = conn.prepare("SELECT COUNT(*) FROM (SELECT 1 FROM import_values v" + group + ")");
    if (!st) return unexpected(std::move(st.error()));
    if (source)
      if (auto b = st->bind(1, *source); !b) return unexpected(std::move(b.error()));
    auto n = rows::single_int(*st);
    if (!n) return unexpected(std::move(n.error()));
    page.total = rows::count(*n);
  }
  // LIMIT and OFFSET take the numbers after the text parameters. With a source and an imported
  // sort column k is 2, so ?1 is the source, ?2 the column name, ?3 the limit and ?4 the offset;
  // with neither, the limit is ?1 and the offset ?2.
  std::size_t k = params.size();
  auto st = conn.prepare("SELECT v.source, v.url, EXISTS(SELECT 1 FROM pages p WHERE p.url=v.url) AS matched "
                         "FROM import_values v" +
                         join + group + " ORDER BY " + order + " LIMIT ?" + std::to_string(k + 1) + " OFFSET ?" +
                         std::to_string(k + 2));
  if (!st) return unexpected(std::move(st.error()));
  for (std::size_t i = 0; i < k; ++i)
    if (auto b = st->bind(static_cast<int>(i + 1), params[i]); !b) return unexpected(std::move(b.error()));
  if (auto b = st->bind(static_cast<int>(k + 1), rows::capped(std::min(limit, kMaxListingRows))); !b)
    return unexpected(std::move(b.error()));
  if (auto b = st->bind(static_cast<int>(k + 2), rows::capped(offset)); !b) return unexpected(std::move(b.error()));
  auto got = rows::collect(*st, [](const sqlite::Row& row) -> core::Result<ImportedRow> {
    sqlite::RowReader r(row);
    ImportedRow out;
    out.source = r.text();
    out.url = r.text();
    out.matched = r.int64() != 0;
    if (!r.ok()) return unexpected(r.take_error());
    return out;
  });
  if (!got) return unexpected(std::move(got.error()));
  page.rows = std::move(*got);
  // One query per listed row, so the cut to kMaxListingRows above also bounds this work.
  for (auto& row : page.rows) {
    auto cells = conn.cached("SELECT text, number FROM import_values WHERE source=?1 AND url=?2 ORDER BY position");
    if (!cells) return unexpected(std::move(cells.error()));
    if (auto b = cells->bind_all(row.source, row.url); !b) return unexpected(std::move(b.error()));
    auto values = rows::collect(*cells, [](const sqlite::Row& r) -> core::Result<ImportedRow::Cell> {
      sqlite::RowReader rr(r);
      ImportedRow::Cell c;
      c.text = rr.text();
      c.number = rr.opt_real();
      if (!rr.ok()) return unexpected(rr.take_error());
      return c;
    });
    if (!values) return unexpected(std::move(values.error()));
    row.values = std::move(*values);
  }
  return page;
}

}  // namespace brinvalk::store
