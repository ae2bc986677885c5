/*
 * Builds the demo's imported data table from a few numbers per source. The shared state holds only
 * each source's name, columns and row counts; the rows are generated from those counts on every
 * query, so the same page always gives the same cells. An import reads and checks a real file,
 * then replaces or adds a source and may set the active priority column. Access to the shared
 * state happens under its mutex, while file reading, row generation and sorting work on copies
 * outside it.
 */
#include "backend/demo/imported_data.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "backend/demo/demo_backend.hpp"
#include "backend/demo/generator.hpp"
#include "backend/demo/hash.hpp"
#include "backend/import_preview.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/export/table.hpp"
#include "i18n/translate.hpp"

namespace brinvalk::backend::demo {

namespace {

// Returns an empty string if the text does not fit the buffer; the callers here pass at most
// 40000, which is far shorter.
std::string fixed(double v, int decimals) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return ec == std::errc{} ? std::string(buf, end) : std::string();
}

}  // namespace

// The counts add up: 468 matched + 38 not in the crawl + 6 skipped = 512 read. The URL column has
// to come first, because imported_cell puts the URL at position 0 whatever that column is called.
ImportSourceRow canned_import_source() {
  ImportSourceRow s;
  s.name = "gsc";
  s.file = "~/Downloads/Pages.csv";
  s.columns = {{"Page", false}, {"Clicks", true}, {"Impressions", true}, {"CTR", true}, {"Position", true}};
  s.rows_read = 512;
  s.rows_matched = 468;
  s.rows_not_in_crawl = 38;
  s.rows_skipped = 6;
  return s;
}

store::ImportedRow::Cell imported_cell(const ImportColumn& column, std::size_t position, std::string_view url,
                                       std::uint64_t page) {
  if (position == 0) return {std::string(url), std::nullopt};
  // Depends on page and column position alone, so a cell shown in the table and in a page's detail
  // agree. The multiplier keeps the columns of one page from sharing a value.
  const std::uint64_t x = mix(page + position * 7919 + kGolden);
  // Ranges from 0.00 to 999.99; each named column below scales it to its own range.
  const double base = static_cast<double>(x % 100000) / 100.0;
  if (!column.numeric) {
    static constexpr std::string_view kKinds[] = {"brand", "organic", "blog"};
    // Eight pages in a row share a word: pages 0 to 7 give "brand", 8 to 15 "organic", 16 to 23
    // "blog", and page 24 starts again with "brand".
    return {std::string(kKinds[(page / 8) % 3]), std::nullopt};
  }
  if (column.name == "CTR") {
    // Rounds to two decimals, at most 25: a base of 500.00 gives 12.5, shown as "12.50%". The
    // number is kept without the percent sign so that sorting compares values, not text.
    const double v = std::round(base / 40.0 * 100.0) / 100.0;
    return {fixed(v, 2) + "%", v};
  }
  if (column.name == "Clicks") {
    const double v = std::round(base);
    return {fixed(v, 0), v};
  }
  if (column.name == "Position") {
    // Adding 1 first keeps the position above zero: the range is 0.1 to 100.1, and a base of 41.37
    // gives 4.2.
    const double v = std::round(base + 1.0) / 10.0;
    return {fixed(v, 1), v};
  }
  if (column.name == "Impressions") {
    const double v = std::round(base * 40.0);
    return {fixed(v, 0), v};
  }
  // Written as imported numbers are written back.
  return {exports::float_text(base), base};
}

// Cells are appended in column order, so values[k] belongs to source.columns[k]; sorting and the
// page detail rely on this.
store::ImportedRow imported_row(const ImportSourceRow& source, std::uint64_t row, bool matched) {
  const std::uint64_t page = matched ? row : row + 10000;
  store::ImportedRow out;
  out.source = source.name;
  out.url = page_url_for_index(page);
  out.matched = matched;
  for (std::size_t k = 0; k < source.columns.size(); ++k)
    out.values.push_back(imported_cell(source.columns[k], k, out.url, page));
  return out;
}

// The start URL is copied under the lock and the file read after it is released, so a slow file
// does not block other calls on the state.
Expected<ImportPreview> DemoBackend::sniff_import_file(std::string path) {
  std::string start_url;
  {
    std::lock_guard lock(shared_->mu);
    start_url = shared_->state.start_url;
  }
  return read_import_preview(path, start_url);
}

// Reads and checks the file for real; the counts are the demo's.
Expected<ImportOutcome> DemoBackend::run_data_import(std::string path, std::string name,
                                                     std::optional<std::uint64_t> url_column,
                                                     std::optional<std::uint64_t> priority_column) {
  // All checks come before the state is touched, so a refused import leaves the sources and the
  // active priority as they were.
  auto preview = sniff_import_file(path);
  if (!preview) return tl::unexpected(preview.error());
  // Trimmed before the test, so a name of only spaces is refused, and the trimmed form is what
  // later lookups must match.
  const std::string source(core::trim_unicode_ws(name));
  if (source.empty())
    return tl::unexpected(desktop::i18n::translate_key("crawl.import.error.name",
                                                       "Give the source a name, for example gsc, and import again."));
  const std::uint64_t n = preview->columns.size();
  // Column numbers count from zero: with 5 columns, 4 is the last one accepted.
  if (url_column && *url_column >= n)
    return tl::unexpected("the URL column " + std::to_string(*url_column) + " does not exist: the file has " +
                          std::to_string(n) + " columns");
  std::optional<core::ImportPriority> priority;
  if (priority_column) {
    if (*priority_column >= n)
      return tl::unexpected("the priority column " + std::to_string(*priority_column) +
                            " does not exist: the file has " + std::to_string(n) + " columns");
    const auto& column = preview->columns[*priority_column];
    if (!column.numeric)
      return tl::unexpected("the column '" + column.name + "' is not numeric: choose a numeric column as the priority column");
    priority = core::ImportPriority{source, column.name};
  }
  ImportSourceRow row;
  row.name = source;
  row.file = path;
  row.columns = preview->columns;
  row.rows_read = 506;
  row.rows_not_in_crawl = 38;
  {
    std::lock_guard lock(shared_->mu);
    DemoState& s = shared_->state;
    // Matched row i names page i, so the count may not exceed the number of pages: a crawl of 200
    // pages gets 200 matched rows, not 468.
    row.rows_matched = std::min<std::uint64_t>(s.pages, 468);
    // Importing under an existing name replaces that source and moves it to the end, which keeps
    // names unique among imports.
    std::erase_if(s.import_sources, [&](const ImportSourceRow& r) { return r.name == source; });
    s.import_sources.push_back(row);
    // Without a priority column the active choice stays as it was.
    if (priority) s.active_import = std::move(priority);
  }
  return ImportOutcome{row.name, row.columns, row.rows_read, row.rows_matched, row.rows_not_in_crawl, row.rows_skipped};
}

std::vector<ImportSourceRow> DemoBackend::import_sources() {
  std::lock_guard lock(shared_->mu);
  return shared_->state.import_sources;
}

ImportStats DemoBackend::import_source_stats() {
  std::lock_guard lock(shared_->mu);
  ImportStats st;
  for (const auto& s : shared_->state.import_sources) {
    ++st.sources;
    // Skipped rows are not counted: the canned source adds 506, not 512.
    st.urls += s.rows_matched + s.rows_not_in_crawl;
    st.matched += s.rows_matched;
    st.not_in_crawl += s.rows_not_in_crawl;
  }
  return st;
}

void DemoBackend::delete_import_source(std::string name) {
  std::lock_guard lock(shared_->mu);
  DemoState& s = shared_->state;
  std::erase_if(s.import_sources, [&](const ImportSourceRow& r) { return r.name == name; });
  // The active priority goes with its source, so it does not name one that was just deleted.
  if (s.active_import && s.active_import->source == name) s.active_import.reset();
}

bool imported_row_order(const std::optional<std::string>& key, bool descending,
                        const std::vector<ImportColumn>& columns, const store::ImportedRow& a,
                        const store::ImportedRow& b) {
  // Descending swaps the operands instead of negating the result. Equal values then compare false
  // both ways, as the sort requires.
  const auto ordered = [descending](const auto& x, const auto& y) { return descending ? y < x : x < y; };
  if (!key) return ordered(a.url, b.url);
  // The two fixed keys are tested before the imported columns, so they win over a column of the
  // same name.
  if (*key == "source") return ordered(a.source, b.source);
  if (*key == "matched") return ordered(a.matched, b.matched);
  const auto column = std::find_if(columns.begin(), columns.end(), [&](const auto& c) { return c.name == *key; });
  if (column == columns.end()) return ordered(a.url, b.url);
  const auto j = static_cast<std::size_t>(column - columns.begin());
  // A row may have fewer values than there are columns; its missing cell sorts as 0 or as empty
  // text.
  const auto* ca = j < a.values.size() ? &a.values[j] : nullptr;
  const auto* cb = j < b.values.size() ? &b.values[j] : nullptr;
  if (column->numeric) {
    const double x = ca && ca->number ? *ca->number : 0.0, y = cb && cb->number ? *cb->number : 0.0;
    // A plain < would break the sort's ordering rules if a value were NaN; strong_order places
    // every double.
    return descending ? std::strong_order(y, x) < 0 : std::strong_order(x, y) < 0;
  }
  return ordered(ca ? ca->text : std::string(), cb ? cb->text : std::string());
}

Expected<ImportedRowsPage> DemoBackend::imported_rows(ImportedRowsQuery query) {
  std::vector<ImportSourceRow> sources;
  {
    std::lock_guard lock(shared_->mu);
    for (const auto& s : shared_->state.import_sources)
      if (!query.source || s.name == *query.source) sources.push_back(s);
  }
  ImportedRowsPage page;
  // Columns are given only when one source is asked for. Across all sources the list stays empty,
  // and sorting by an imported column falls back to the URL.
  if (query.source && !sources.empty()) page.columns = sources.front().columns;
  std::vector<store::ImportedRow> rows;
  for (const auto& s : sources) {
    // Filter 1 leaves the matched rows, 2 the unmatched ones, and other values keep both.
    if (query.filter != 2)
      for (std::uint64_t i = 0; i < s.rows_matched; ++i) rows.push_back(imported_row(s, i, true));
    if (query.filter != 1)
      for (std::uint64_t i = 0; i < s.rows_not_in_crawl; ++i) rows.push_back(imported_row(s, i, false));
  }
  std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
    return imported_row_order(query.sort, query.descending, page.columns, a, b);
  });
  page.total = rows.size();
  const std::uint64_t limit = std::max<std::uint64_t>(query.limit, 1);
  // Comparing k - offset with the limit avoids overflow in offset + limit. With 506 rows, offset
  // 500 and limit 100 give the last 6; an offset past the end gives no rows but still the total.
  for (std::uint64_t k = query.offset; k < rows.size() && k - query.offset < limit; ++k)
    page.rows.push_back(std::move(rows[k]));
  return page;
}

std::optional<ImportPriority> DemoBackend::active_import() {
  std::lock_guard lock(shared_->mu);
  return shared_->state.active_import;
}

// No choice clears the priority. A source or column that is unknown, or a column that is not
// numeric, leaves the current one in place.
void DemoBackend::set_active_import(std::optional<std::pair<std::string, std::string>> choice) {
  std::lock_guard lock(shared_->mu);
  DemoState& s = shared_->state;
  if (!choice) {
    s.active_import.reset();
    return;
  }
  for (const auto& source : s.import_sources)
    if (source.name == choice->first)
      for (const auto& c : source.columns)
        if (c.name == choice->second && c.numeric) {
          s.active_import = core::ImportPriority{choice->first, choice->second};
          return;
        }
}

}  // namespace brinvalk::backend::demo
