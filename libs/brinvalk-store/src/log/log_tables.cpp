/*
 * Keeps one imported set of bot hits from server logs and answers the report queries on it.
 * write_log_import clears the three log tables and fills them again in one bulk_write callback, so
 * bot_hits and bot_days belong to the single log_import row. The listing and the filter counts run
 * SQL built in the log namespace, after a flush() and on a reader taken afterwards. They also
 * depend on the log_import row, because pages without hits are reported only if never_hit_known
 * accepts it.
 */
#include "brinvalk/store/log/log_tables.hpp"

#include "../common/rows.hpp"
#include "brinvalk/store/codec/records.hpp"
#include "brinvalk/store/crawl_store.hpp"

namespace brinvalk::store {

using core::CoreError;
using core::unexpected;

namespace {

// The order is a contract with read_bot_hit, which takes the columns in sequence. The callers
// append their own FROM.
constexpr const char* kBotHitColumns =
    "SELECT url, bot_id, family, hits, first, last, s2xx, s3xx, s4xx, s5xx, bytes, robots_blocked\n"
    "                 ";

// These words are read back by parse_family and compared literally in the report SQL, so all three
// places have to change together. A family other than Ai is stored as search.
std::string_view family_word(core::BotFamily f) { return f == core::BotFamily::Ai ? "ai" : "search"; }

// An unknown word is an error and not a default, so such a row is not silently counted under the
// wrong family.
core::Result<core::BotFamily> parse_family(std::string_view word) {
  if (word == "search") return core::BotFamily::Search;
  if (word == "ai") return core::BotFamily::Ai;
  return unexpected(CoreError::storage("unknown bot family '" + std::string(word) + "'"));
}

// NULL stays an absent time; a default of 0 would read as a real date.
std::optional<core::DateTime> opt_time(const std::optional<std::int64_t>& ms) {
  if (!ms) return std::nullopt;
  return core::millis_to_datetime(*ms);
}

std::optional<std::int64_t> opt_millis(const std::optional<core::DateTime>& t) {
  if (!t) return std::nullopt;
  return core::datetime_to_millis(*t);
}

core::Result<core::BotHit> read_bot_hit(const sqlite::Row& row) {
  sqlite::RowReader r(row);
  core::BotHit h;
  h.url = r.text();
  h.bot_id = r.text();
  // Held as text until ok() has passed, so a failed column read is reported as such and not as an
  // unknown family.
  std::string family = r.text();
  h.hits = rows::count(r.int64());
  h.first = core::millis_to_datetime(r.int64());
  h.last = core::millis_to_datetime(r.int64());
  h.s2xx = rows::count(r.int64());
  h.s3xx = rows::count(r.int64());
  h.s4xx = rows::count(r.int64());
  h.s5xx = rows::count(r.int64());
  h.bytes = rows::count(r.int64());
  h.robots_blocked = r.int64() != 0;
  if (!r.ok()) return unexpected(r.take_error());
  auto f = parse_family(family);
  if (!f) return unexpected(std::move(f.error()));
  h.family = *f;
  return h;
}

// "DELETE FROM log_import" on the given connection, inside the caller's transaction.
core::Status delete_log_import_row(sqlite::Connection& conn) {
  auto st = conn.prepare("DELETE FROM log_import");
  if (!st) return unexpected(std::move(st.error()));
  return st->run();
}

// The three tables go together, as hits without their log_import row would lack the record of
// whether URLs were capped. Once that row is gone, never_hit_known is false.
core::Status clear_log_tables(sqlite::Connection& conn) {
  if (auto st = conn.execute("DELETE FROM bot_hits"); !st) return st;
  if (auto st = conn.execute("DELETE FROM bot_days"); !st) return st;
  return delete_log_import_row(conn);
}

}  // namespace

// Replaces the previous import as a whole; nothing is added up across imports. Both vectors may be
// empty, and the log_import row is written all the same.
core::Status CrawlStore::write_log_import(const LogImportRecord& record, const std::vector<core::BotHit>& hits,
                                          const std::vector<core::BotDay>& days) {
  // Counts keep their bits as signed integers.
  auto bits = [](std::uint64_t v) { return static_cast<std::int64_t>(v); };
  return bulk_write([&]() -> core::Status {
    if (auto st = clear_log_tables(writer_); !st) return st;
    // The id is fixed at 1, the row that read_log_import asks for. This is a plain INSERT, so it
    // relies on clear_log_tables having removed the previous row. Absent first and last times are
    // stored as NULL.
    if (auto st = writer_.execute(
            "INSERT INTO log_import(id,imported_at,files,lines_read,lines_parsed,lines_unreadable,bot_lines,\n"
            "                                    other_host_lines,first,last,host,urls_capped)\n"
            "             VALUES(1,?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)",
            core::datetime_to_millis(record.imported_at), codec::encode_string_list(record.files),
            bits(record.lines_read), bits(record.lines_parsed), bits(record.lines_unreadable), bits(record.bot_lines),
            bits(record.other_host_lines), opt_millis(record.first),
            opt_millis(record.last), record.host, record.urls_capped ? 1 : 0);
        !st)
      return st;
    {
      // Prepared once and run for each hit. With OR REPLACE, a hit that clashes with an earlier
      // one under the table's key takes its place. Counts are not summed, so hits have to arrive
      // already merged.
      auto st = writer_.prepare(
          "INSERT OR REPLACE INTO bot_hits(url,bot_id,family,hits,first,last,s2xx,s3xx,s4xx,s5xx,bytes,robots_blocked)\n"
          "                     VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)");
      if (!st) return unexpected(std::move(st.error()));
      for (const auto& h : hits) {
        if (auto b = st->bind_all(h.url, h.bot_id, family_word(h.family), bits(h.hits),
                                  core::datetime_to_millis(h.first), core::datetime_to_millis(h.last), bits(h.s2xx),
                                  bits(h.s3xx), bits(h.s4xx), bits(h.s5xx), bits(h.bytes), h.robots_blocked ? 1 : 0);
            !b)
          return b;
        if (auto r = st->run(); !r) return r;
      }
    }
    auto st = writer_.prepare("INSERT OR REPLACE INTO bot_days(day,bot_id,hits) VALUES(?1,?2,?3)");
    if (!st) return unexpected(std::move(st.error()));
    // The day is stored as the text of format_date, which all_bot_days parses back, so the two
    // formats have to agree.
    for (const auto& d : days) {
      if (auto b = st->bind_all(core::format_date(d.day), d.bot_id, bits(d.hits)); !b) return b;
      if (auto r = st->run(); !r) return r;
    }
    return {};
  });
}

core::Status CrawlStore::clear_log_import() {
  return edit_write([&] { return clear_log_tables(writer_); });
}

// No imported logs give nullopt, which is not an error. A file list that does not decode is one,
// and it is looked at only after the columns have been read without failure.
core::Result<std::optional<LogImportRecord>> CrawlStore::read_log_import() {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().prepare(
      "SELECT imported_at, files, lines_read, lines_parsed, lines_unreadable, bot_lines,\n"
      "                        other_host_lines, first, last, host, urls_capped\n"
      "                 FROM log_import WHERE id=1");
  if (!st) return unexpected(std::move(st.error()));
  auto more = st->step();
  if (!more) return unexpected(std::move(more.error()));
  if (!*more) return std::optional<LogImportRecord>();
  auto row = st->row();
    sqlite::RowReader r(row);
  LogImportRecord rec;
  rec.imported_at = core::millis_to_datetime(r.int64());
  std::string files = r.text();
  rec.lines_read = rows::count(r.int64());
  rec.lines_parsed = rows::count(r.int64());
  rec.lines_unreadable = rows::count(r.int64());
  rec.bot_lines = rows::count(r.int64());
  rec.other_host_lines = rows::count(r.int64());
  rec.first = opt_time(r.opt_int64());
  rec.last = opt_time(r.opt_int64());
  rec.host = r.text();
  rec.urls_capped = r.int64() != 0;
  if (!r.ok()) return unexpected(r.take_error());
  auto list = codec::decode_string_list(files);
  if (!list) return unexpected(std::move(list.error()));
  rec.files = std::move(*list);
  return std::optional(std::move(rec));
}

namespace {

// Without imported logs no page counts as never hit; nor when the import
// dropped the hits of URLs past its cap, since any page may be among them.
bool never_hit_known(const std::optional<LogImportRecord>& import) { return import && !import->urls_capped; }

}  // namespace

// Runs two statements over the same base: a count for page.total, and the rows with order, limit
// and offset. A bot id narrows both.
core::Result<BotUrlPage> CrawlStore::query_bot_urls(log::BotHitFilter filter, const std::optional<std::string>& bot_id,
                                                    const std::optional<std::string>& sort_key, bool descending,
                                                    std::uint64_t offset, std::uint64_t limit) {
  // Comes before the reader is taken, so that the report is read after the flush and not beside
  // it.
  if (auto st = flush(); !st) return unexpected(std::move(st.error()));
  BotUrlPage page;
  // Filled first, so that the early return below also carries them. The limit shown is the one in
  // use after the cut to kMaxListingRows.
  page.offset = offset;
  page.limit = std::min(limit, kMaxListingRows);
  if (filter == log::BotHitFilter::NeverHit) {
    // read_log_import holds its own lease only until it returns, so it is finished before
    // take_reader below.
    auto import = read_log_import();
    if (!import) return unexpected(std::move(import.error()));
    // An unknown answer looks like an empty list, not an error. The sort key is not checked on
    // this path.
    if (!never_hit_known(*import)) return page;
  }
  auto lease = take_reader();
  if (!lease) return unexpected(std::move(lease.error()));
  auto& conn = lease->conn();
  std::string base = log::bot_hit_report_body(filter, bot_id.has_value());
  {
    auto st = conn.prepare("SELECT COUNT(*) FROM (" + base + ")");
    if (!st) return unexpected(std::move(st.error()));
    // Without a bot id the base has no placeholder, so nothing may be bound.
    if (bot_id)
      if (auto b = st->bind(1, *bot_id); !b) return unexpected(std::move(b.error()));
    auto n = rows::single_int(*st);
    if (!n) return unexpected(std::move(n.error()));
    page.total = rows::count(*n);
  }
  auto order = log::bot_hit_report_order(sort_key, descending);
  if (!order) return unexpected(std::move(order.error()));
  // The number of placeholders. With a bot id, ?1 is the bot, ?2 the limit and ?3 the offset;
  // without one, ?1 is the limit and ?2 the offset. The binds below count i up in that same order.
  int n = bot_id ? 3 : 2;
  auto st = conn.prepare(base + " ORDER BY " + *order + " LIMIT ?" + std::to_string(n - 1) + " OFFSET ?" +
                         std::to_string(n));
  if (!st) return unexpected(std::move(st.error()));
  int i = 0;
  if (bot_id)
    if (auto b = st->bind(++i, *bot_id); !b) return unexpected(std::move(b.error()));
  if (auto b = st->bind(++i, rows::capped(page.limit)); !b) return unexpected(std::move(b.error()));
  if (auto b = st->bind(++i, rows::capped(offset)); !b) return unexpected(std::move(b.error()));
  // Fits both forms of bot_hit_report_body, which share their column order. The last column,
  // robots_blocked, is selected but not read.
  auto got = rows::collect(*st, [](const sqlite::Row& row) -> core::Result<BotUrlRow> {
    sqlite::RowReader r(row);
    BotUrlRow u;
    u.url = r.text();
    u.hits = rows::count(r.int64());
    u.googlebot = rows::count(r.int64());
    u.other_search = rows::count(r.int64());
    u.ai = rows::count(r.int64());
    u.last = opt_time(r.opt_int64());
    u.errors = rows::count(r.int64());
    u.redirects = rows::count(r.int64());
    u.matched = r.int64() != 0;
    // NULL, as for a URL that is not among the pages, leaves the field unset. Clamping keeps the
    // cast from wrapping: 65736 would otherwise turn into 200.
    if (auto s = r.opt_int64()) u.status = static_cast<std::uint16_t>(std::clamp<std::int64_t>(*s, 0, 65535));
    if (auto x = r.opt_int64()) u.indexability = static_cast<std::uint8_t>(std::clamp<std::int64_t>(*x, 0, 255));
    if (!r.ok()) return unexpected(r.take_error());
    return u;
  });
  if (!got) return unexpected(std::move(got.error()));
  page.rows = std::move(*got);
  return page;
}

namespace {

// Has the same conditions as the NeverHit branch of bot_hit_report_body without a bot id. A change
// in one needs the other, or this count and the list's total will differ.
constexpr const char* kNeverHitCount =
    "SELECT COUNT(*) FROM pages p\n"
    "                 WHERE p.is_internal=1 AND p.resource_type=0 AND p.indexability=0\n"
    "                   AND NOT EXISTS(SELECT 1 FROM bot_hits h WHERE h.url=p.url)";

}  // namespace

// Counts the filters on bot_hits in one pass over r instead of one query each. They overlap, so
// their counts do not add up to all: a URL with 3 googlebot hits and 2 from an ai bot counts in
// all, search and ai.
core::Result<LogFilterCounts> CrawlStore::log_filter_counts() {
  if (auto st = flush(); !st) return unexpected(std::move(st.error()));
  auto import = read_log_import();
  if (!import) return unexpected(std::move(import.error()));
  auto lease = take_reader();
  if (!lease) return unexpected(std::move(lease.error()));
  auto& conn = lease->conn();
  // The conditions repeat those of filter_condition and have to stay equal to them, or a filter's
  // count will differ from its list. SUM over no rows is NULL, so COALESCE turns an empty bot_hits
  // into zeros.
  auto st = conn.prepare(log::bot_hit_report_view(false) +
                         "\n"
                         "                     SELECT COUNT(*),\n"
                         "                       COALESCE(SUM(CASE WHEN ai > 0 THEN 1 ELSE 0 END), 0),\n"
                         "                       COALESCE(SUM(CASE WHEN googlebot + other_search > 0 THEN 1 ELSE 0 END), 0),\n"
                         "                       COALESCE(SUM(CASE WHEN matched = 0 THEN 1 ELSE 0 END), 0),\n"
                         "                       COALESCE(SUM(CASE WHEN errors > 0 THEN 1 ELSE 0 END), 0),\n"
                         "                       COALESCE(SUM(CASE WHEN redirects > 0 THEN 1 ELSE 0 END), 0),\n"
                         "                       COALESCE(SUM(CASE WHEN indexability IS NOT NULL AND indexability <> 0 "
                         "THEN 1 ELSE 0 END), 0),\n"
                         "                       COALESCE(SUM(CASE WHEN robots_blocked = 1 THEN 1 ELSE 0 END), 0)\n"
                         "                     FROM r");
  if (!st) return unexpected(std::move(st.error()));
  auto more = st->step();
  if (!more) return unexpected(std::move(more.error()));
  LogFilterCounts c;
  if (*more) {
    auto row = st->row();
    sqlite::RowReader r(row);
    c.all = rows::count(r.int64());
    c.ai = rows::count(r.int64());
    c.search = rows::count(r.int64());
    c.not_in_crawl = rows::count(r.int64());
    c.bot_error = rows::count(r.int64());
    c.bot_redirect = rows::count(r.int64());
    c.hit_not_indexable = rows::count(r.int64());
    c.hit_despite_robots = rows::count(r.int64());
    if (!r.ok()) return unexpected(r.take_error());
  }
  // Ends the first query before the next one runs on the same connection.
  st->reset();
  // When the answer is unknown, never_hit keeps its initial value from LogFilterCounts.
  if (never_hit_known(*import)) {
    auto q = conn.prepare(kNeverHitCount);
    if (!q) return unexpected(std::move(q.error()));
    auto n = rows::single_int(*q);
    if (!n) return unexpected(std::move(n.error()));
    c.never_hit = rows::count(*n);
  }
  return c;
}

// Gives 0 both when no such page went without a hit and when the answer is unknown. A caller that
// must tell these apart has to look at read_log_import.
core::Result<std::uint64_t> CrawlStore::count_unhit_indexable_pages() {
  auto import = read_log_import();
  if (!import) return unexpected(std::move(import.error()));
  if (!never_hit_known(*import)) return std::uint64_t{0};
  auto lease = take_reader();
  if (!lease) return unexpected(std::move(lease.error()));
  auto q = lease->conn().prepare(kNeverHitCount);
  if (!q) return unexpected(std::move(q.error()));
  auto n = rows::single_int(*q);
  if (!n) return unexpected(std::move(n.error()));
  return rows::count(*n);
}

// One entry per stored bot row of the URL, busiest first, with bot_id settling ties. A URL without
// hits gives an empty vector.
core::Result<std::vector<core::BotHit>> CrawlStore::bot_hits_for_url(std::string_view url) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().prepare(std::string(kBotHitColumns) + "FROM bot_hits WHERE url = ?1 ORDER BY hits DESC, bot_id");
  if (!st) return unexpected(std::move(st.error()));
  if (auto b = st->bind(1, url); !b) return unexpected(std::move(b.error()));
  return rows::collect(*st, read_bot_hit);
}

// Groups by family as well, so a bot_id stored under two families gives two entries. urls counts
// distinct URLs while hits adds up: 5 hits on one URL and 1 on another are 6 hits and 2 urls.
core::Result<std::vector<BotTotal>> CrawlStore::bot_summaries() {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().prepare(
      "SELECT bot_id, family, SUM(hits), COUNT(DISTINCT url), MAX(last), SUM(s4xx+s5xx)\n"
      "                 FROM bot_hits GROUP BY bot_id, family ORDER BY SUM(hits) DESC, bot_id");
  if (!st) return unexpected(std::move(st.error()));
  return rows::collect(*st, [](const sqlite::Row& row) -> core::Result<BotTotal> {
    sqlite::RowReader r(row);
    BotTotal t;
    t.bot_id = r.text();
    std::string family = r.text();
    t.hits = rows::count(r.int64());
    t.urls = rows::count(r.int64());
    t.last = opt_time(r.opt_int64());
    t.errors = rows::count(r.int64());
    if (!r.ok()) return unexpected(r.take_error());
    auto f = parse_family(family);
    if (!f) return unexpected(std::move(f.error()));
    t.family = *f;
    return t;
  });
}

// Walks the hits through rows::visit in a fixed order and builds no vector here, unlike
// bot_hits_for_url.
core::Status CrawlStore::all_bot_hits(const Visitor<core::BotHit>& visit) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().prepare(std::string(kBotHitColumns) + "FROM bot_hits ORDER BY url, bot_id");
  if (!st) return unexpected(std::move(st.error()));
  return rows::visit(*st, read_bot_hit, visit);
}

core::Status CrawlStore::all_bot_days(const Visitor<core::BotDay>& visit) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().prepare("SELECT day, bot_id, hits FROM bot_days ORDER BY day, bot_id");
  if (!st) return unexpected(std::move(st.error()));
  return rows::visit(
      *st,
      [](const sqlite::Row& row) -> core::Result<core::BotDay> {
        sqlite::RowReader r(row);
        std::string day = r.text();
        core::BotDay d;
        d.bot_id = r.text();
        d.hits = rows::count(r.int64());
        if (!r.ok()) return unexpected(r.take_error());
        // Parsed only after ok(), so a failed read is not mistaken for a bad date. Text that is
        // not a date is an error and not a skipped day; the parser's own error is wrapped to fit
        // CoreError.
        auto parsed = core::parse_date(day);
        if (!parsed) return unexpected(CoreError::storage(parsed.error()));
        d.day = *parsed;
        return d;
      },
      visit);
}

}  // namespace brinvalk::store
