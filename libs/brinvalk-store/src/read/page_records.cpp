#include <functional>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "../common/rows.hpp"
#include "brinvalk/core/async/side_by_side.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/store/codec/blob.hpp"
#include "brinvalk/store/codec/records.hpp"
#include "brinvalk/store/crawl_store.hpp"
#include "brinvalk/store/schema.hpp"

namespace brinvalk::store {

using core::CoreError;
using core::unexpected;

namespace {

// The UTF-8 decoder's description of the first fault, or nothing.
std::optional<std::string> utf8_fault(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    std::size_t start = i;
    std::size_t k = 1;
    bool bad = len == 0 || (len == 2 && b < 0xC2) || (len == 4 && b > 0xF4);
    for (; !bad && k < len; ++k) {
      if (start + k >= s.size()) return "incomplete utf-8 byte sequence from index " + std::to_string(start);
      auto c = static_cast<unsigned char>(s[start + k]);
      bool ok = (c & 0xC0) == 0x80;
      if (k == 1 && len == 3) ok = ok && !(b == 0xE0 && c < 0xA0) && !(b == 0xED && c > 0x9F);
      if (k == 1 && len == 4) ok = ok && !(b == 0xF0 && c < 0x90) && !(b == 0xF4 && c > 0x8F);
      if (!ok) break;
    }
    if (bad || k < len)
      return "invalid utf-8 sequence of " + std::to_string(bad ? 1 : k) + " bytes from index " + std::to_string(start);
    i = start + len;
  }
  return std::nullopt;
}

}  // namespace

core::Result<std::optional<core::PageRecord>> CrawlStore::page_record_by_url(std::string_view url) {
  return page_record_at(url, codec::decode_page_record);
}

core::Result<std::optional<core::PageRecord>> CrawlStore::page_alternates_by_url(std::string_view url) {
  return page_record_at(url, codec::decode_page_alternates);
}

core::Result<std::optional<core::PageRecord>> CrawlStore::page_record_at(
    std::string_view url, core::Result<core::PageRecord> (*decode)(std::string_view)) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().cached("SELECT b.data FROM urls u JOIN page_blobs b ON b.id=u.id WHERE u.url=?1");
  if (!st) return unexpected(std::move(st.error()));
  if (auto b = st->bind(1, url); !b) return unexpected(std::move(b.error()));
  auto more = st->step();
  if (!more) return unexpected(std::move(more.error()));
  if (!*more) return std::optional<core::PageRecord>();
  auto blob = st->row().blob(0);
  if (!blob) return unexpected(std::move(blob.error()));
  auto record = decode(*blob);
  if (!record) return unexpected(std::move(record.error()));
  return std::optional(std::move(*record));
}

core::Result<std::unordered_set<std::string>> CrawlStore::failed_page_urls() {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().prepare("SELECT u.url FROM pages p JOIN urls u ON u.id=p.id WHERE p.error_kind IS NOT NULL OR p.status IN (429, 503)");
  if (!st) return unexpected(std::move(st.error()));
  std::unordered_set<std::string> out;
  auto done = st->each([&](const sqlite::Row& row) -> core::Result<bool> {
    auto url = row.text_view(0);
    if (!url) return unexpected(std::move(url.error()));
    out.emplace(*url);
    return true;
  });
  if (!done) return unexpected(std::move(done.error()));
  return out;
}

core::Result<std::vector<std::pair<std::int64_t, core::PageRecord>>> CrawlStore::page_records_by_ids(
    const std::vector<std::int64_t>& ids) {
  std::vector<std::pair<std::int64_t, core::PageRecord>> out;
  if (ids.empty()) return out;
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  const std::string list = rows::json_id_list(ids);
  auto st = lease->conn().cached("SELECT id, data FROM page_blobs WHERE id IN (SELECT value FROM json_each(?1))");
  if (!st) return unexpected(std::move(st.error()));
  if (auto b = st->bind(1, std::string_view(list)); !b) return unexpected(std::move(b.error()));
  std::unordered_map<std::int64_t, core::PageRecord> found;
  auto done = st->each([&](const sqlite::Row& row) -> core::Status {
    auto id = row.int64(0);
    if (!id) return unexpected(std::move(id.error()));
    auto blob = row.blob(1);
    if (!blob) return unexpected(std::move(blob.error()));
    auto record = codec::decode_page_record(*blob);
    if (!record) return unexpected(std::move(record.error()));
    found.emplace(*id, std::move(*record));
    return {};
  });
  if (!done) return unexpected(std::move(done.error()));
  out.reserve(found.size());
  for (auto id : ids)
    if (auto it = found.find(id); it != found.end()) out.emplace_back(id, std::move(it->second));
  return out;
}

core::Status CrawlStore::for_each_page_record(const Visitor<core::PageRecord>& visit) {
  return walk_page_records(codec::decode_page_record, [&](std::int64_t, core::PageRecord& r) { return visit(r); });
}

core::Status CrawlStore::take_each_page_record(const std::function<bool(core::PageRecord&&)>& visit) {
  return walk_page_records(codec::decode_page_record,
                           [&](std::int64_t, core::PageRecord& r) { return visit(std::move(r)); });
}

core::Status CrawlStore::take_each_stored_page(const std::function<bool(std::int64_t id, core::PageRecord&&)>& visit) {
  return walk_page_records(codec::decode_page_record,
                           [&](std::int64_t id, core::PageRecord& r) { return visit(id, std::move(r)); });
}

core::Status CrawlStore::for_each_page_brief(const Visitor<core::PageRecord>& visit) {
  return walk_page_records(codec::decode_page_brief, [&](std::int64_t, core::PageRecord& r) { return visit(r); });
}

core::Status CrawlStore::for_each_page_alternates(const Visitor<core::PageRecord>& visit) {
  return walk_page_records(codec::decode_page_alternates, [&](std::int64_t, core::PageRecord& r) { return visit(r); });
}

core::Status CrawlStore::for_each_page_fields(PageFields fields, const Visitor<core::PageRecord>& visit) {
  return walk_page_records(codec::page_fields_decoder(fields),
                           [&](std::int64_t, core::PageRecord& r) { return visit(r); });
}

// A page that answered without a redirect has every one of those facts in
// its row: only a redirect's record is read, for its chain. Inflating every
// record took most of a link export's first 20 s on a million pages. In
// runs of ids, as walk_page_records reads.
core::Status CrawlStore::for_each_page_status(const Visitor<core::PageRecord>& visit) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto& conn = lease->conn();
  auto rows = conn.prepare(
      "SELECT p.id, p.url, p.status, p.size, p.is_internal, p.blocked,"
      " p.redirect_hops>0 OR p.redirect_url IS NOT NULL OR p.status BETWEEN 300 AND 399, b.id IS NOT NULL"
      " FROM pages p LEFT JOIN page_blobs b ON b.id=p.id WHERE p.id > ?1 ORDER BY p.id LIMIT ?2");
  if (!rows) return unexpected(std::move(rows.error()));
  auto blob = conn.prepare("SELECT data FROM page_blobs WHERE id=?1");
  if (!blob) return unexpected(std::move(blob.error()));
  constexpr std::int64_t kRun = 4096;
  bool go = true;
  std::int64_t after = std::numeric_limits<std::int64_t>::min();
  core::PageRecord page;
  for (std::int64_t read = kRun; go && read == kRun;) {
    read = 0;
    if (auto b = rows->bind_all(after, kRun); !b) return b;
    auto walked = rows->each([&](const sqlite::Row& row) -> core::Result<bool> {
      sqlite::RowReader r(row);
      after = r.int64();
      ++read;
      auto url = r.text_view();
      const auto status = r.int64();
      const auto size = r.int64();
      const bool internal = r.int64() != 0;
      const bool blocked = r.int64() != 0;
      const bool redirect = r.int64() != 0;
      const bool stored = r.int64() != 0;
      if (!r.ok()) return unexpected(r.take_error());
      // A row without its record is no page of the record walk either.
      if (!stored) return true;
      if (redirect) {
        if (auto b = blob->bind(1, after); !b) return unexpected(std::move(b.error()));
        auto more = blob->step();
        if (!more) return unexpected(std::move(more.error()));
        if (!*more) return true;
        auto data = blob->row().blob(0);
        if (!data) return unexpected(std::move(data.error()));
        auto record = codec::decode_page_status(*data);
        blob->reset();
        if (!record) return unexpected(std::move(record.error()));
        go = visit(*record);
        return go;
      }
      page.url.assign(url);
      page.is_internal = internal;
      page.blocked_by_robots = blocked;
      page.fetch.status = static_cast<std::uint16_t>(status);
      page.fetch.size_bytes = static_cast<std::uint64_t>(size);
      go = visit(page);
      return go;
    });
    if (!walked) return walked;
  }
  return {};
}

// Each record is the walk's own until the visitor returns.
core::Status CrawlStore::walk_page_records(core::Result<core::PageRecord> (*decode_record)(std::string_view),
                                           const std::function<bool(std::int64_t id, core::PageRecord&)>& visit) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  // Read in runs of ids, each its own read of the file: a walk that takes
  // seconds (a plugin's, beside the analysis's write-back) then holds no
  // snapshot for its whole length, and the log can be copied into the file
  // while it goes on instead of all at the close. Rows have stable ids.
  auto st = lease->conn().prepare("SELECT id, data FROM page_blobs WHERE id > ?1 ORDER BY id LIMIT ?2");
  if (!st) return unexpected(std::move(st.error()));
  constexpr std::int64_t kRun = 1024;
  // Inflating and parsing the records took most of a walk's time: those of
  // a batch are decoded side by side on helpers while this thread visits the
  // batch before, one record at a time, in order, and reads the next. Small
  // batches spent a fifth of a walk waking and waiting for the helpers.
  constexpr std::size_t kBatch = 128;
  constexpr std::size_t kBatchBytes = 2 << 20;
  // A record this large packed ends its batch: the lists of a page of tens
  // of thousands of images pack some twentyfold, and four such records to a
  // batch, two batches at a time, held 800 MB decoded.
  constexpr std::size_t kLargeBlobBytes = 256 << 10;
  struct Batch {
    std::vector<std::int64_t> ids;
    std::vector<std::string> blobs;
    std::vector<core::Result<core::PageRecord>> records;
    std::size_t bytes = 0;
  };
  Batch filling, decoding;
  const std::function<void(std::size_t)> decode = [&](std::size_t i) {
    try {
      decoding.records[i] = decode_record(decoding.blobs[i]);
    } catch (const std::exception& e) {
      decoding.records[i] = unexpected(CoreError::storage(e.what()));
    }
  };
  // Declared after the batches: its helpers stop before the batches go.
  core::async::SideBySide decoders(core::async::SideBySide::helpers_for(4));
  bool in_flight = false;
  struct Settle {
    core::async::SideBySide& decoders;
    bool& in_flight;
    ~Settle() {
      if (in_flight) decoders.wait();
    }
  } settle{decoders, in_flight};
  auto visit_records = [&](Batch& batch) -> core::Result<bool> {
    for (std::size_t i = 0; i < batch.records.size(); ++i) {
      auto& record = batch.records[i];
      if (!record) return unexpected(std::move(record.error()));
      text_counts_.fill(batch.ids[i], *record);
      if (!visit(batch.ids[i], *record)) return false;
    }
    return true;
  };
  // The batch read so far goes to the helpers; the one they decoded before
  // is visited meanwhile.
  auto hand_off = [&]() -> core::Result<bool> {
    if (in_flight) decoders.wait();
    in_flight = false;
    std::swap(filling, decoding);
    decoding.records.clear();
    decoding.records.resize(decoding.blobs.size());
    decoders.start(decoding.blobs.size(), decode);
    in_flight = true;
    auto more = visit_records(filling);
    filling.ids.clear();
    filling.blobs.clear();
    filling.records.clear();
    filling.bytes = 0;
    return more;
  };
  bool go = true, handed = false;
  // A row that cannot be read ends the walk only once the records read
  // before it have been visited; a record that fails to decode ends it at once.
  bool record_failed = false;
  std::optional<CoreError> read_failed;
  std::int64_t after = std::numeric_limits<std::int64_t>::min();
  for (std::int64_t rows = kRun; go && rows == kRun;) {
    rows = 0;
    if (auto b = st->bind(1, after); !b) return b;
    if (auto b = st->bind(2, kRun); !b) return b;
    auto walked = st->each([&](const sqlite::Row& row) -> core::Result<bool> {
      auto id = row.int64(0);
      if (!id) return unexpected(std::move(id.error()));
      after = *id;
      ++rows;
      auto blob = row.blob(1);
      if (!blob) return unexpected(std::move(blob.error()));
      filling.ids.push_back(*id);
      filling.blobs.emplace_back(*blob);
      filling.bytes += blob->size();
      if (filling.blobs.size() < kBatch && filling.bytes < kBatchBytes && blob->size() < kLargeBlobBytes) return true;
      handed = true;
      auto more = hand_off();
      if (more) go = *more;
      else record_failed = true;
      return more;
    });
    if (!walked) {
      if (record_failed) return walked;
      read_failed = std::move(walked.error());
      break;
    }
  }
  if (!go) return {};
  auto end = [&]() -> core::Status {
    if (read_failed) return unexpected(std::move(*read_failed));
    return {};
  };
  // A walk that never fills a batch (a small crawl) starts no helpers.
  if (!handed) {
    std::swap(filling, decoding);
    decoding.records.resize(decoding.blobs.size());
    for (std::size_t i = 0; i < decoding.blobs.size(); ++i) decode(i);
    auto more = visit_records(decoding);
    if (!more) return unexpected(std::move(more.error()));
    return *more ? end() : core::Status{};
  }
  if (!filling.blobs.empty()) {
    auto more = hand_off();
    if (!more) return unexpected(std::move(more.error()));
    if (!*more) return {};
  }
  decoders.wait();
  in_flight = false;
  auto more = visit_records(decoding);
  if (!more) return unexpected(std::move(more.error()));
  return *more ? end() : core::Status{};
}

core::Result<std::optional<PageHtml>> CrawlStore::page_html_by_url(std::string_view url) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().cached("SELECT h.body, h.rendered FROM urls u JOIN page_html h ON h.id=u.id WHERE u.url=?1");
  if (!st) return unexpected(std::move(st.error()));
  if (auto b = st->bind(1, url); !b) return unexpected(std::move(b.error()));
  auto more = st->step();
  if (!more) return unexpected(std::move(more.error()));
  if (!*more) return std::optional<PageHtml>();
  auto body = st->row().opt_blob(0);
  if (!body) return unexpected(std::move(body.error()));
  auto rendered = st->row().opt_blob(1);
  if (!rendered) return unexpected(std::move(rendered.error()));
  PageHtml html;
  if (*body) {
    auto b = codec::decode_blob(**body);
    if (!b) return unexpected(std::move(b.error()));
    html.body = std::move(*b);
  }
  if (*rendered) {
    auto r = codec::decode_blob(**rendered);
    if (!r) return unexpected(std::move(r.error()));
    if (auto fault = utf8_fault(*r)) return unexpected(CoreError::storage(*fault));
    html.rendered = std::move(*r);
  }
  return std::optional(std::move(html));
}

core::Result<std::optional<std::string>> CrawlStore::screenshot_by_url(std::string_view url) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().cached("SELECT s.png FROM urls u JOIN page_screens s ON s.id=u.id WHERE u.url=?1");
  if (!st) return unexpected(std::move(st.error()));
  if (auto b = st->bind(1, url); !b) return unexpected(std::move(b.error()));
  auto more = st->step();
  if (!more) return unexpected(std::move(more.error()));
  if (!*more) return std::optional<std::string>();
  auto png = st->row().blob(0);
  if (!png) return unexpected(std::move(png.error()));
  return std::optional<std::string>(std::string(*png));
}

core::Status CrawlStore::all_page_rows(const Visitor<PageRow>& visit) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().prepare("SELECT " + read::page_select_list() + " FROM pages ORDER BY id");
  if (!st) return unexpected(std::move(st.error()));
  return st->each([&](const sqlite::Row& row) -> core::Result<bool> {
    auto r = read::decode_page_row(row);
    if (!r) return unexpected(std::move(r.error()));
    return visit(*r);
  });
}

core::Result<std::optional<PageRow>> CrawlStore::page_row_by_url(std::string_view url) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  // Through the URL table: the pages' own index by URL is built at the end
  // of a new crawl.
  auto st = lease->conn().cached("SELECT " + read::page_select_list() +
                                 " FROM pages WHERE id=(SELECT id FROM urls WHERE url=?1) AND url=?1");
  if (!st) return unexpected(std::move(st.error()));
  if (auto b = st->bind(1, url); !b) return unexpected(std::move(b.error()));
  auto more = st->step();
  if (!more) return unexpected(std::move(more.error()));
  if (!*more) return std::optional<PageRow>();
  auto r = read::decode_page_row(st->row());
  if (!r) return unexpected(std::move(r.error()));
  return std::optional(std::move(*r));
}

core::Result<bool> CrawlStore::has_page(std::string_view url) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().cached("SELECT 1 FROM pages WHERE id=(SELECT id FROM urls WHERE url=?1) AND url=?1");
  if (!st) return unexpected(std::move(st.error()));
  if (auto b = st->bind(1, url); !b) return unexpected(std::move(b.error()));
  return st->step();
}

core::Status CrawlStore::ensure_sort_index(sqlite::Connection& writer, std::string_view column) {
  if (column == "id") return {};
  {
    std::lock_guard lock(sort_mu_);
    if (sort_indexes_.count(std::string(column))) return {};
  }
  std::string c(column);
  // The pages' index by URL is put off while a new crawl stores its rows: a
  // sort by URL meanwhile makes it, as a sort makes the other columns' ones.
  const auto on = read::computed_sort_index_expression(c).value_or(c);
  auto built = c == "url" ? schema::ensure_page_url_index(writer)
                          : schema::create_index(writer, "CREATE INDEX IF NOT EXISTS idx_pages_s_" + c + " ON pages(" +
                                                             std::string(on) + ")");
  if (!built) return built;
  std::lock_guard lock(sort_mu_);
  sort_indexes_.insert(std::move(c));
  return {};
}

}  // namespace brinvalk::store
