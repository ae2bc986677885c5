/*
 * Loads the whole URL table into one packed string plus start offsets by id. A first query gives
 * the row count, highest id and byte total, which decide whether a table by id pays and size both
 * buffers. A second appends the texts in id order, because find() takes the next start as a text's
 * end.
 */
#include "url_texts.hpp"

#include <algorithm>

#include "brinvalk/store/sqlite/row.hpp"
#include "brinvalk/store/sqlite/statement.hpp"

namespace brinvalk::store::read {

using core::unexpected;

core::Result<std::optional<UrlTexts>> read_url_texts(sqlite::Connection& conn) {
  auto range =
      conn.prepare("SELECT COUNT(*), COALESCE(MAX(id), 0), COALESCE(SUM(LENGTH(CAST(url AS BLOB))), 0) FROM urls");
  if (!range) return unexpected(std::move(range.error()));
  std::int64_t count = 0, max_id = 0, bytes = 0;
  auto counted = range->each([&](const sqlite::Row& row) -> core::Result<bool> {
    sqlite::RowReader r(row);
    count = r.int64();
    max_id = r.int64();
    bytes = r.int64();
    if (!r.ok()) return unexpected(r.take_error());
    return false;
  });
  if (!counted) return unexpected(std::move(counted.error()));
  // Ten URLs allow a highest id of 2 * 10 + 1024 = 1044; at 1045 the caller gets an empty
  // optional, not an error.
  if (max_id < 0 || max_id > 2 * count + 1024) return std::optional<UrlTexts>();
  UrlTexts t;
  t.bytes.reserve(static_cast<std::size_t>(std::max<std::int64_t>(bytes, 0)));
  // Slots 0 to max_id, then the end slot, which stops find()'s scan over kNone.
  t.starts.assign(static_cast<std::size_t>(max_id) + 2, UrlTexts::kNone);
  auto urls = conn.prepare("SELECT id, url FROM urls ORDER BY id");
  if (!urls) return unexpected(std::move(urls.error()));
  auto read = urls->each([&](const sqlite::Row& row) -> core::Result<bool> {
    auto id = row.int64(0);
    if (!id) return unexpected(std::move(id.error()));
    auto text = row.text_view(1);
    if (!text) return unexpected(std::move(text.error()));
    if (*id < 1 || *id > max_id) return true;  // not in one read: cannot be
    t.starts[static_cast<std::size_t>(*id)] = t.bytes.size();
    t.bytes.append(*text);
    return true;
  });
  if (!read) return unexpected(std::move(read.error()));
  t.starts.back() = t.bytes.size();
  return std::optional<UrlTexts>(std::move(t));
}

}  // namespace brinvalk::store::read
