/*
 * Defines the tables and indexes of a crawl file and stamps and checks the two header numbers that
 * identify it. create_schema runs the script that create_script joins from fixed SQL and the page
 * column list, then sets the application id and version that check_file_identity later compares.
 * The lookup indexes can be dropped and built again, and their builds go through create_index,
 * which changes the connection's sort settings for one statement and puts them back. Two further
 * tables are not in the script and come from migrate_accepted_tables.
 */
#include "brinvalk/store/schema.hpp"

#include "brinvalk/store/db.hpp"

namespace brinvalk::store::schema {

using core::CoreError;
using core::unexpected;

namespace {

// Helper threads of the sorts of the indexes built beside the analysis.
constexpr int kLookupSortHelpers = 3;

// These three definitions are used both in the creation script and in the later rebuilds, so an
// index is the same whichever way it came about. They are macros because adjacent string literals
// join at compile time, and they start at the index name so that UNIQUE and IF NOT EXISTS can
// stand before it. IF NOT EXISTS compares the name alone: an index already in a file keeps its old
// definition when the text here changes.
#define LINK_TARGET_INDEX "idx_links_to ON links(to_id)"
#define ISSUE_URL_INDEX "idx_issues_url ON issues(url_id)"
#define PAGE_URL_INDEX "idx_pages_url ON pages(url)"

// Ends inside the column list of pages: create_script adds one line for each entry of
// kPageColumns, and kTail closes the table. None of the pieces is valid SQL alone.
constexpr std::string_view kHead =
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID;\n"
    "CREATE TABLE urls(id INTEGER PRIMARY KEY, url TEXT NOT NULL UNIQUE);\n"
    "CREATE TABLE pages(\n"
    "  id INTEGER PRIMARY KEY,\n";

// Starts with the table constraint of pages, which SQLite accepts only after the last column; that
// is why each generated column line can end in a comma. The statements have no IF NOT EXISTS, so
// running the script on a file that already has these tables fails instead of passing over them.
constexpr std::string_view kTail =
    "  CHECK(id > 0)\n"
    ");\n"
    "CREATE INDEX idx_pages_counts ON pages(is_internal, resource_type, status, indexability,"
    " robots_flags, blocked, is_https, in_sitemap);\n"
    "CREATE UNIQUE INDEX " PAGE_URL_INDEX ";\n"
    "CREATE TABLE page_blobs(id INTEGER PRIMARY KEY, data BLOB NOT NULL);\n"
    "CREATE TABLE page_html(id INTEGER PRIMARY KEY, body BLOB, rendered BLOB);\n"
    "CREATE TABLE page_screens(id INTEGER PRIMARY KEY, png BLOB NOT NULL);\n"
    "CREATE TABLE links(\n"
    "  from_id INTEGER NOT NULL,\n"
    "  to_id INTEGER NOT NULL,\n"
    "  kind INTEGER NOT NULL,\n"
    "  anchor TEXT,\n"
    "  alt TEXT,\n"
    "  nofollow INTEGER NOT NULL DEFAULT 0,\n"
    "  position INTEGER NOT NULL DEFAULT 0,\n"
    "  path_type INTEGER NOT NULL DEFAULT 0,\n"
    "  target TEXT,\n"
    "  rel TEXT,\n"
    "  rendered_only INTEGER NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE INDEX idx_links_from ON links(from_id);\n"
    "CREATE INDEX " LINK_TARGET_INDEX ";\n"
    "CREATE TABLE issues(\n"
    "  issue_id TEXT NOT NULL,\n"
    "  url_id INTEGER NOT NULL,\n"
    "  detail TEXT NOT NULL DEFAULT '',\n"
    "  PRIMARY KEY(issue_id, url_id, detail)\n"
    ") WITHOUT ROWID;\n"
    "CREATE INDEX " ISSUE_URL_INDEX ";\n"
    "CREATE TABLE frontier(\n"
    "  url_id INTEGER PRIMARY KEY,\n"
    "  depth INTEGER NOT NULL,\n"
    "  state INTEGER NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE INDEX idx_frontier_q ON frontier(state, depth, url_id);\n"
    "CREATE TABLE sitemap_urls(\n"
    "  url TEXT NOT NULL,\n"
    "  sitemap TEXT NOT NULL DEFAULT '',\n"
    "  lastmod TEXT,\n"
    "  changefreq TEXT,\n"
    "  priority REAL,\n"
    "  PRIMARY KEY(url, sitemap)\n"
    ") WITHOUT ROWID;\n"
    "CREATE TABLE link_opportunities(\n"
    "  source_id INTEGER NOT NULL,\n"
    "  target_id INTEGER NOT NULL,\n"
    "  keyword TEXT NOT NULL,\n"
    "  anchor TEXT NOT NULL,\n"
    "  context TEXT NOT NULL,\n"
    "  via_redirect INTEGER NOT NULL DEFAULT 0,\n"
    "  PRIMARY KEY(source_id, target_id)\n"
    ") WITHOUT ROWID;\n"
    "CREATE INDEX idx_linkopp_target ON link_opportunities(target_id);\n"
    "CREATE TABLE import_sources(\n"
    "  name TEXT PRIMARY KEY,\n"
    "  file TEXT NOT NULL,\n"
    "  imported_at INTEGER NOT NULL,\n"
    "  rows_read INTEGER NOT NULL,\n"
    "  rows_matched INTEGER NOT NULL,\n"
    "  rows_skipped INTEGER NOT NULL\n"
    ");\n"
    "CREATE TABLE import_columns(\n"
    "  source TEXT NOT NULL,\n"
    "  position INTEGER NOT NULL,\n"
    "  name TEXT NOT NULL,\n"
    "  numeric INTEGER NOT NULL,\n"
    "  PRIMARY KEY(source, position)\n"
    ");\n"
    "CREATE TABLE import_values(\n"
    "  source TEXT NOT NULL,\n"
    "  url TEXT NOT NULL,\n"
    "  position INTEGER NOT NULL,\n"
    "  text TEXT NOT NULL,\n"
    "  number REAL,\n"
    "  PRIMARY KEY(source, url, position)\n"
    ");\n"
    "CREATE INDEX idx_import_values_url ON import_values(url);\n"
    "CREATE INDEX idx_import_values_source ON import_values(source);\n"
    "CREATE TABLE log_import(\n"
    "  id INTEGER PRIMARY KEY CHECK(id=1),\n"
    "  imported_at INTEGER NOT NULL,\n"
    "  files TEXT NOT NULL,\n"
    "  lines_read INTEGER NOT NULL,\n"
    "  lines_parsed INTEGER NOT NULL,\n"
    "  lines_unreadable INTEGER NOT NULL,\n"
    "  bot_lines INTEGER NOT NULL,\n"
    "  other_host_lines INTEGER NOT NULL,\n"
    "  first INTEGER,\n"
    "  last INTEGER,\n"
    "  host TEXT NOT NULL,\n"
    "  urls_capped INTEGER NOT NULL\n"
    ");\n"
    "CREATE TABLE bot_hits(\n"
    "  url TEXT NOT NULL,\n"
    "  bot_id TEXT NOT NULL,\n"
    "  family TEXT NOT NULL,\n"
    "  hits INTEGER NOT NULL,\n"
    "  first INTEGER NOT NULL,\n"
    "  last INTEGER NOT NULL,\n"
    "  s2xx INTEGER NOT NULL,\n"
    "  s3xx INTEGER NOT NULL,\n"
    "  s4xx INTEGER NOT NULL,\n"
    "  s5xx INTEGER NOT NULL,\n"
    "  bytes INTEGER NOT NULL,\n"
    "  robots_blocked INTEGER NOT NULL,\n"
    "  PRIMARY KEY(url, bot_id)\n"
    ");\n"
    "CREATE INDEX idx_bot_hits_url ON bot_hits(url);\n"
    "CREATE INDEX idx_bot_hits_bot ON bot_hits(bot_id);\n"
    "CREATE TABLE bot_days(\n"
    "  day TEXT NOT NULL,\n"
    "  bot_id TEXT NOT NULL,\n"
    "  hits INTEGER NOT NULL,\n"
    "  PRIMARY KEY(day, bot_id)\n"
    ");\n"
    "CREATE TABLE cards(\n"
    "  url TEXT PRIMARY KEY,\n"
    "  kind TEXT NOT NULL,\n"
    "  title TEXT,\n"
    "  missing_openai INTEGER NOT NULL DEFAULT 0,\n"
    "  missing_merchant INTEGER NOT NULL DEFAULT 0,\n"
    "  not_found INTEGER NOT NULL DEFAULT 0,\n"
    "  proposals INTEGER NOT NULL DEFAULT 0,\n"
    "  ready_openai INTEGER NOT NULL DEFAULT 0,\n"
    "  ready_merchant INTEGER NOT NULL DEFAULT 0,\n"
    "  has_html INTEGER NOT NULL DEFAULT 0,\n"
    "  internal_rank REAL,\n"
    "  priority REAL,\n"
    "  bot_hits INTEGER NOT NULL DEFAULT 0,\n"
    "  built_at INTEGER NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE TABLE card_props(\n"
    "  url TEXT NOT NULL,\n"
    "  key TEXT NOT NULL,\n"
    "  value TEXT NOT NULL,\n"
    "  evidence TEXT NOT NULL,\n"
    "  class TEXT NOT NULL,\n"
    "  status TEXT NOT NULL,\n"
    "  source TEXT NOT NULL,\n"
    "  proposed_by TEXT,\n"
    "  created_at INTEGER NOT NULL DEFAULT 0,\n"
    "  updated_at INTEGER NOT NULL DEFAULT 0,\n"
    "  PRIMARY KEY(url, key)\n"
    ");\n"
    "CREATE INDEX idx_card_props_status ON card_props(status);\n"
    "CREATE TABLE card_scenarios(\n"
    "  id TEXT PRIMARY KEY,\n"
    "  name TEXT NOT NULL,\n"
    "  need TEXT NOT NULL,\n"
    "  expected TEXT NOT NULL DEFAULT '[]',\n"
    "  must_not TEXT NOT NULL DEFAULT '[]',\n"
    "  scope TEXT,\n"
    "  draft INTEGER NOT NULL DEFAULT 0,\n"
    "  updated_at INTEGER NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE TABLE card_runs(\n"
    "  id TEXT PRIMARY KEY,\n"
    "  label TEXT NOT NULL,\n"
    "  started_at INTEGER NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE TABLE card_run_answers(\n"
    "  run_id TEXT NOT NULL,\n"
    "  scenario_id TEXT NOT NULL,\n"
    "  scenario_name TEXT NOT NULL,\n"
    "  ranking TEXT NOT NULL DEFAULT '[]',\n"
    "  missing TEXT NOT NULL DEFAULT '[]',\n"
    "  outcome TEXT NOT NULL,\n"
    "  grounded REAL NOT NULL DEFAULT 0,\n"
    "  created_at INTEGER NOT NULL DEFAULT 0,\n"
    "  PRIMARY KEY(run_id, scenario_id)\n"
    ");\n";

// Each statement has IF NOT EXISTS, so the script can run on a file that has both tables, one or
// neither, and rows already there stay. The columns and key of issues_shelved are those of issues
// in kTail; a change to one needs a look at the other.
constexpr const char* kMigration =
    "CREATE TABLE IF NOT EXISTS accepted(\n"
    "  rule TEXT NOT NULL,\n"
    "  url_id INTEGER NOT NULL DEFAULT 0,\n"
    "  note TEXT NOT NULL DEFAULT '',\n"
    "  at INTEGER NOT NULL DEFAULT 0,\n"
    "  PRIMARY KEY(rule, url_id)\n"
    ") WITHOUT ROWID;\n"
    "CREATE TABLE IF NOT EXISTS issues_shelved(\n"
    "  issue_id TEXT NOT NULL,\n"
    "  url_id INTEGER NOT NULL,\n"
    "  detail TEXT NOT NULL DEFAULT '',\n"
    "  PRIMARY KEY(issue_id, url_id, detail)\n"
    ") WITHOUT ROWID;\n";

core::Result<std::int64_t> read_pragma(sqlite::Connection& conn, const char* name) {
  auto v = conn.query_value<std::int64_t>(std::string("PRAGMA ") + name);
  if (!v) return unexpected(std::move(v.error()));
  return v->value_or(0);
}

}  // namespace

// Built on the first call and kept for the life of the process; the static's initialization is
// thread-safe, and the returned reference stays valid. The columns of pages come out in the order
// of kPageColumns, after id, so moving an entry there moves the column in new files.
const std::string& create_script() {
  static const std::string script = [] {
    std::string s(kHead);
    for (const auto& c : kPageColumns) {
      s += "  ";
      s += c.name;
      s += ' ';
      s += c.decl;
      s += ",\n";
    }
    s += kTail;
    return s;
  }();
  return script;
}

// The tables and both header numbers are written in one transaction. SQLite keeps application_id
// and user_version in the database header and rolls them back with the rest, so a failure halfway
// does not leave tables without the numbers that check_file_identity asks for.
core::Status create_schema(sqlite::Connection& conn) {
  return sqlite::with_transaction(conn, [&]() -> core::Status {
    if (auto st = conn.exec(create_script()); !st) return st;
    if (auto st = conn.exec("PRAGMA application_id=" + std::to_string(kApplicationId)); !st) return st;
    return conn.exec("PRAGMA user_version=" + std::to_string(kSchemaVersion));
  });
}

// Can be called on every open: a second run changes nothing. A new file has these tables only
// after this call, since create_schema does not make them.
core::Status migrate_accepted_tables(sqlite::Connection& conn) { return conn.exec(kMigration); }

// Spares bulk writes the upkeep of two indexes; ensure_lookup_indexes builds them again. The names
// are spelled out here and must match those in LINK_TARGET_INDEX and PAGE_URL_INDEX: with IF
// EXISTS a wrong name would drop nothing and report no error. The index on issues is not dropped
// here.
core::Status drop_lookup_indexes(sqlite::Connection& conn) {
  return conn.exec("DROP INDEX IF EXISTS idx_links_to; DROP INDEX IF EXISTS idx_pages_url;");
}

core::Status ensure_lookup_indexes(sqlite::Connection& conn) {
  // The links' index of a million pages took 15 s beside the analysis, which
  // left the writer no time for the sort indexes before the write-back, and
  // most came after it (300,000 pages: 3.1 s alone, 1.3 with the helpers).
  if (auto st = create_index(conn, "CREATE INDEX IF NOT EXISTS " LINK_TARGET_INDEX, kLookupSortHelpers); !st) return st;
  // A unique build fails if two rows of pages hold the same url. The first failure ends the
  // function, leaving the indexes built before it in place; a later call passes over those and
  // goes on with the rest.
  if (auto st = create_index(conn, "CREATE UNIQUE INDEX IF NOT EXISTS " PAGE_URL_INDEX, kLookupSortHelpers); !st)
    return st;
  return create_index(conn, "CREATE INDEX IF NOT EXISTS " ISSUE_URL_INDEX, kLookupSortHelpers);
}

// Builds the one index that page lookups by URL need, without waiting for the larger one on links.
// The number of sort helpers is left to the default in the declaration.
core::Status ensure_page_url_index(sqlite::Connection& conn) {
  return create_index(conn, "CREATE UNIQUE INDEX IF NOT EXISTS " PAGE_URL_INDEX);
}

// Runs one CREATE INDEX with its own sort settings: reads temp_store, cache_size and threads, sets
// them for the build, then restores them. The three are read first, so a failed read returns with
// nothing changed. A switch of temp_store makes SQLite discard the connection's temporary tables,
// so the caller must not rely on any across this call.
core::Status create_index(sqlite::Connection& conn, const std::string& sql, int sort_helpers) {
  auto temp_store = conn.query_value<std::int64_t>("PRAGMA temp_store");
  if (!temp_store) return unexpected(std::move(temp_store.error()));
  auto cache_size = conn.query_value<std::int64_t>("PRAGMA cache_size");
  if (!cache_size) return unexpected(std::move(cache_size.error()));
  auto threads = conn.query_value<std::int64_t>("PRAGMA threads");
  if (!threads) return unexpected(std::move(threads.error()));
  // A million-page crawl's index of findings by URL took some 300 runs of
  // 4 MiB, and the small cache wrote the index's pages to the log twice. A
  // 128th of the file keeps a table's sort to a few passes. The page cache
  // may grow as far while the table is read, so both come to twice this
  // beside the analysis: at most 32 MiB (at 96 a million pages peaked at
  // 1,010 MiB against 854), and at 100,000 pages about the 4 MiB it was.
  auto kib = sort_memory_kib(conn, 128, 4096, 32 * 1024);
  if (!kib) return unexpected(std::move(kib.error()));
  // Each helper sorts a run of the cache's size while the reading thread
  // fills the next, so the cache is cut for the page cache and the runs to
  // take what the two took before (the links' index of 300,000 pages: the
  // same peak and the same log). The helpers' merge writes temporary files,
  // most of them gone before they reach the disk; a sort that fits in one
  // run uses no helper.
  const std::int64_t helpers = std::max(sort_helpers, 0);
  // With 3 helpers and 32768 KiB this gives 32768 * 2 / 5 = 13107 KiB. With 4096 KiB it gives
  // 1638, and the floor of 1024 takes over once the share falls below it. Without helpers the
  // cache is the full amount.
  const std::int64_t cache = helpers ? std::max<std::int64_t>(*kib * 2 / (helpers + 2), 1024) : *kib;
  // The minus sign makes SQLite read the number as KiB; a positive one would count pages.
  if (auto st = conn.exec("PRAGMA temp_store=FILE; PRAGMA cache_size=-" + std::to_string(cache) +
                          "; PRAGMA threads=" + std::to_string(helpers) + ";");
      !st)
    return st;
  auto built = conn.exec(sql);
  // Runs whether or not the build worked, so a failed index does not leave the connection with the
  // sort settings. The saved cache_size is written back as it was read, with its own sign:
  // negative for KiB, positive for pages.
  auto restored = conn.exec("PRAGMA temp_store=" + std::to_string(temp_store->value_or(0)) +
                            "; PRAGMA cache_size=" + std::to_string(cache_size->value_or(-2000)) +
                            "; PRAGMA threads=" + std::to_string(threads->value_or(0)) + ";");
  // The build's error comes first, as it is the one that explains the failure; an error of the
  // restore is reported only after a successful build.
  return built ? restored : built;
}

std::string unsupported_version_message(std::int64_t found) {
  return "crawl file schema v" + std::to_string(found) + " is not supported by this build (v" +
         std::to_string(kSchemaVersion) + "); create a new crawl";
}

// The application id is tested before the version, so another program's SQLite file is reported as
// foreign and not as a crawl file of some odd version. The version must match exactly: older and
// newer files are both refused.
core::Status check_file_identity(sqlite::Connection& conn) {
  auto app = read_pragma(conn, "application_id");
  if (!app) return unexpected(std::move(app.error()));
  auto version = read_pragma(conn, "user_version");
  if (!version) return unexpected(std::move(version.error()));
  if (*app != kApplicationId) return unexpected(CoreError::storage("not a Brinvalk crawl file"));
  if (*version != kSchemaVersion)
    return unexpected(CoreError::storage(unsupported_version_message(*version)));
  return {};
}

}  // namespace brinvalk::store::schema
