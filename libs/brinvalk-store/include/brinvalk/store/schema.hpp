#pragma once
// The crawl file's format: identity marks, tables, indexes and the page
// column table from which the `pages` table, its readers and writers are built.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "brinvalk/core/error.hpp"
#include "brinvalk/store/sqlite/connection.hpp"

namespace brinvalk::store {

// "BRVK" read as a big-endian 32-bit integer.
inline constexpr std::int64_t kApplicationId = 0x4252564B;
inline constexpr std::int64_t kSchemaVersion = 1;

struct PageColumn {
  std::string_view name;
  std::string_view decl;
};

// The columns of `pages` after `id`, in their fixed order.
inline constexpr std::array<PageColumn, 44> kPageColumns = {{
    {"url", "TEXT NOT NULL"},
    {"status", "INTEGER NOT NULL DEFAULT 0"},
    {"status_text", "TEXT"},
    {"resource_type", "INTEGER NOT NULL DEFAULT 0"},
    {"is_internal", "INTEGER NOT NULL DEFAULT 1"},
    {"is_https", "INTEGER NOT NULL DEFAULT 0"},
    {"depth", "INTEGER NOT NULL DEFAULT 0"},
    {"indexability", "INTEGER NOT NULL DEFAULT 0"},
    {"indexability_reason", "TEXT"},
    {"blocked", "INTEGER NOT NULL DEFAULT 0"},
    {"robots_flags", "INTEGER NOT NULL DEFAULT 0"},
    {"in_sitemap", "INTEGER NOT NULL DEFAULT 0"},
    {"content_type", "TEXT"},
    {"title", "TEXT"},
    {"title_len", "INTEGER"},
    {"title_px", "INTEGER"},
    {"meta_desc", "TEXT"},
    {"meta_desc_len", "INTEGER"},
    {"desc_px", "INTEGER"},
    {"h1", "TEXT"},
    {"h1_len", "INTEGER"},
    {"h2", "TEXT"},
    {"canonical", "TEXT"},
    {"lang", "TEXT"},
    {"word_count", "INTEGER"},
    {"size", "INTEGER NOT NULL DEFAULT 0"},
    {"response_ms", "INTEGER NOT NULL DEFAULT 0"},
    {"content_hash", "TEXT"},
    {"inlinks", "INTEGER NOT NULL DEFAULT 0"},
    {"unique_inlinks", "INTEGER NOT NULL DEFAULT 0"},
    {"outlinks", "INTEGER NOT NULL DEFAULT 0"},
    {"external_outlinks", "INTEGER NOT NULL DEFAULT 0"},
    {"link_score", "REAL"},
    {"redirect_url", "TEXT"},
    {"redirect_hops", "INTEGER NOT NULL DEFAULT 0"},
    {"duplicate_of", "TEXT"},
    {"near_duplicate_of", "TEXT"},
    {"near_duplicate_similarity", "REAL"},
    {"readability", "REAL"},
    {"error_kind", "TEXT"},
    {"crawled_at", "INTEGER NOT NULL DEFAULT 0"},
    {"toc_links", "INTEGER"},
    {"tables", "INTEGER"},
    {"lists", "INTEGER"},
}};

namespace schema {

// The create script: every table and index of a new crawl file except the
// tables that migrate_accepted_tables adds.
const std::string& create_script();

// Writes the whole schema and both identity marks into a new, empty
// database, in one transaction.
core::Status create_schema(sqlite::Connection& conn);

// Adds `accepted` and `issues_shelved` where missing; run on every open for writing.
core::Status migrate_accepted_tables(sqlite::Connection& conn);

// The indexes of `links` by target and of `pages` by URL, dropped while a
// new crawl stores its rows (see CrawlStore::defer_lookup_indexes); ensure
// builds those and the index of `issues` by URL where missing (a file an
// earlier version left mid-crawl lacks that one too).
core::Status drop_lookup_indexes(sqlite::Connection& conn);
core::Status ensure_lookup_indexes(sqlite::Connection& conn);
// The pages' index by URL alone (also the sort index of that column).
core::Status ensure_page_url_index(sqlite::Connection& conn);

// Runs a CREATE INDEX whose sort spills to temporary files past a 128th of
// the file (at least 4 MiB, at most 32 MiB): under the connections'
// temp_store=MEMORY SQLite's sorter never spills, and the index of the links
// by target held 32 bytes a link beside the analysis. With `sort_helpers`
// the sort's runs are sorted on that many threads of SQLite's, in the same
// memory. The connection's temp_store, cache size and threads are set back
// after it.
core::Status create_index(sqlite::Connection& conn, const std::string& sql, int sort_helpers = 0);

// "not a Brinvalk crawl file", or the schema-version text, unless both
// identity marks match.
core::Status check_file_identity(sqlite::Connection& conn);

// The text of the schema-version refusal for a found version.
std::string unsupported_version_message(std::int64_t found);

}  // namespace schema
}  // namespace brinvalk::store
