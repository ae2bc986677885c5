/*
 * Imports a table of values per URL, from a text file or a spreadsheet, into the store of a crawl.
 * The file is read twice: inspect_import_file settles delimiter, header, columns and the set of
 * URLs in an ImportPlan and writes nothing, then read_import_rows streams the values in batches to
 * the store through write_import. Both passes must judge rows alike, so they share the plan,
 * is_blank_row and url_from_cell. preview_import_file looks at the first rows only and needs no
 * crawl. import_data is the asynchronous entry, which runs import_file_blocking through
 * run_blocking.
 */
#include "brinvalk/core/read_error.hpp"
#include "brinvalk/service/data_import.hpp"
#include "brinvalk/service/query_caches.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/url_utils.hpp"
#include "brinvalk/export/import/numbers.hpp"
#include "brinvalk/export/import/url_column.hpp"
#include "brinvalk/service/collectors.hpp"
#include "brinvalk/service/open_crawls.hpp"

namespace brinvalk::service::import {

namespace ximport = exports::import;
using ximport::is_blank_row;
using ximport::Row;

namespace {

// For messages and the stored file name only: the conversion is lossy, so files are opened by the
// path itself.
std::string path_text(const std::filesystem::path& path) { return core::lossy_utf8(path.native()); }

std::string trimmed(std::string_view cell) { return std::string(core::trim_unicode_ws(cell)); }

// Bytes read after the first line when the delimiter is sniffed.
constexpr std::size_t kHeadBytes = 65536;

ServiceError too_many_columns(std::size_t count) {
  return ServiceError::invalid_input(fmt::format(
      "the file has {} columns: at most {} columns per imported source, drop the columns you do not need and "
      "import it again",
      count, kMaxImportColumns));
}

// The first line that is not blank decides the delimiter of a text file,
// with the lines that a quoted field of it runs on to.
Result<ximport::Delimiter> sniff_delimiter(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return unexpected(error::from_errno(errno));
  std::string buffer;
  while (std::getline(in, buffer)) {
    // A lone carriage return ends a line as it ends a record: a file of
    // such lines is one getline, and only its first line decides.
    std::string_view rest = buffer;
    // Walks the lines that carriage returns make inside one getline result. With "\ra;b\rc;d" the
    // first line is empty and passed over, and "a;b" decides.
    while (!rest.empty()) {
      const auto cr = rest.find('\r');
      const std::string_view line = rest.substr(0, cr);
      if (!core::is_valid_utf8(line))
        return unexpected(ServiceError::make(ServiceErrorKind::Io, "stream did not contain valid UTF-8"));
      if (!core::trim_unicode_ws(line).empty()) {
        // A header cell that holds a line break goes on past it: what follows
        // the line is read too, enough for any header.
        std::string head(rest.substr(0, line.size() + kHeadBytes));
        // The head reached the end of what getline returned, so the newline that getline removed
        // is put back and the following bytes are read from the stream. If the buffer already
        // holds more than the head, no more is needed.
        if (head.size() == rest.size()) {
          head += '\n';
          std::string more(kHeadBytes, '\0');
          in.read(more.data(), static_cast<std::streamsize>(more.size()));
          // Near the end of the file fewer bytes arrive than asked for; gcount keeps the zero
          // padding out of the sniffed text.
          head.append(more, 0, static_cast<std::size_t>(in.gcount()));
        }
        return ximport::detect_delimiter(head);
      }
      rest = cr == std::string_view::npos ? std::string_view() : rest.substr(cr + 1);
    }
  }
  // getline stops both at the end of the file and on a read error; only the latter is reported. A
  // file of blank lines falls back to the comma.
  if (in.bad()) return unexpected(error::from_errno(errno));
  return ximport::Delimiter::Comma;
}

// The origin that cells such as "/shoes" are resolved against. It comes from the first start URL
// alone; with no start URL there is no base, and such cells count as having no URL.
std::optional<std::string> base_of(const core::CrawlConfig& config) {
  if (config.start_urls.empty()) return std::nullopt;
  return core::url_utils::origin_of(config.start_urls.front());
}

// A reader's failure names the file it could not read.
ServiceError read_failure(const std::filesystem::path& path, const core::CoreError& e) {
  // The kind of the store error is kept and only its message is replaced, by one that holds the
  // path.
  auto out = error::from_store_error(e);
  out.message = core::display_reading(e, path_text(path));
  return out;
}

ServiceError no_rows(const std::filesystem::path& path) {
  return ServiceError::invalid_input(
      fmt::format("{} has no rows: export the file with one row per URL and import it again", path_text(path)));
}

// The delimiter of a text file (none for a spreadsheet), its first rows and
// the table to read the rest from.
struct FileHead {
  // Empty for a spreadsheet, which the preview passes on as it is; the reading code puts the comma
  // in its place.
  std::optional<ximport::Delimiter> delimiter;
  std::vector<Row> rows;
  // Stands just past the sampled rows, so a caller that wants the whole file takes `rows` first
  // and then goes on with next_row.
  std::optional<ximport::ImportedTable> table;
};
Result<FileHead> read_file_head(const std::filesystem::path& path) {
  FileHead head;
  if (!ximport::is_spreadsheet_path(path)) {
    auto d = sniff_delimiter(path);
    if (!d) {
      auto e = std::move(d.error());
      e.message = fmt::format("cannot read {}: {}", path_text(path), e.message);
      return unexpected(std::move(e));
    }
    head.delimiter = *d;
  }
  // The reader takes a delimiter in either case; for a spreadsheet the comma only fills the
  // argument.
  auto table = ximport::read_table_file(path, head.delimiter.value_or(ximport::Delimiter::Comma));
  if (!table) return unexpected(read_failure(path, table.error()));
  head.table.emplace(std::move(*table));
  // A file shorter than the sample is fine: an empty row result marks its end. At least one row is
  // certain on success, which lets callers use rows.front() unchecked.
  while (head.rows.size() < kImportSampleRows) {
    auto row = head.table->next_row();
    if (!row) return unexpected(read_failure(path, row.error()));
    if (!*row) break;
    head.rows.push_back(std::move(**row));
  }
  if (head.rows.empty()) return unexpected(no_rows(path));
  return head;
}

// A null pointer means the caller offers no way to cancel. Relaxed order is enough, as the flag is
// read for its own value and no other data is handed over through it.
bool is_set(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

// A source's column is found by its name (the crawl's priority column, the
// exported headers): a name the file gives twice, or a "Column N" that a
// header also holds, is made distinct by " (2)", " (3)", ... on the later one.
// Otherwise a priority chosen on the second "Clicks" summed the first one.
// Each name's next number is kept, so a sheet of thousands of one name
// stays linear.
template <class Column>
void name_columns_once(std::vector<Column>& columns) {
  std::unordered_set<std::string> taken;
  std::unordered_map<std::string, int> next;
  for (auto& c : columns) {
    std::string name = c.name;
    if (taken.contains(name)) {
      // Counters are kept under the name as given, not the one made from it. "Clicks", "Clicks",
      // "Clicks (2)" become "Clicks", "Clicks (2)" and "Clicks (2) (2)": the third finds its name
      // taken by the second and starts a count of its own.
      int& n = next.try_emplace(c.name, 2).first->second;
      do name = fmt::format("{} ({})", c.name, n++);
      while (taken.contains(name));
    }
    taken.insert(name);
    c.name = std::move(name);
  }
}

// Tallies of one column, over cells that are not blank after trimming; `numbers` never exceeds
// `non_empty`, and their ratio decides whether the column is numeric.
struct ColumnCount {
  std::uint64_t non_empty = 0;
  std::uint64_t numbers = 0;
};

}  // namespace

// Inspection returns this error itself. The row reader can only pass its text on inside a core
// error, so import_file_blocking looks at the flag again and rebuilds it.
ServiceError import_cancelled() {
  return ServiceError::conflict("the data import was cancelled; no data was written");
}

// Accepts an absolute http or https URL in any letter case, or a cell that starts with "/" when a
// base is known. "example.com/a" gives none, since it has no scheme. The result is normalized
// under the crawl's configuration, as it serves as the key for has_page and for finding repeated
// URLs.
std::optional<std::string> url_from_cell(std::string_view cell, const std::optional<std::string>& base,
                                         const core::CrawlConfig& config) {
  const std::string_view t = core::trim_unicode_ws(cell);
  if (t.empty()) return std::nullopt;
  std::optional<std::string_view> against;
  // An absolute URL needs no base, so `against` stays empty on this branch.
  if (core::istarts_with_ascii(t, "http://") || core::istarts_with_ascii(t, "https://")) {
  } else if (t.starts_with('/') && base) {
    against = *base;
  } else {
    return std::nullopt;
  }
  auto url = core::url_utils::resolve_and_normalize_link(against, t, config);
  if (!url || !*url || (*url)->empty()) return std::nullopt;
  return std::move(**url);
}

// Falls back to a 1-based label where the header is absent, too short or blank at this place:
// position 2 gives "Column 3". Names may still repeat here; name_columns_once settles that later.
std::string column_name(const std::optional<Row>& header, std::size_t position) {
  if (header && position < header->size()) {
    std::string name = trimmed((*header)[position]);
    if (!name.empty()) return name;
  }
  return fmt::format("Column {}", position + 1);
}

// First pass over the file. It counts rows, finds the columns and collects each distinct URL; the
// store is only asked whether pages exist. Blank rows are not counted at all, while rows without a
// usable URL, or with one seen before, count as skipped. Column indexes are 0-based.
Result<ImportPlan> inspect_import_file(store::CrawlStore& store, const std::filesystem::path& path,
                                       const core::CrawlConfig& config, const std::string& source,
                                       std::optional<std::size_t> url_column,
                                       std::optional<std::size_t> priority_column,
                                       const std::atomic<bool>* cancel) {
  ImportPlan plan;
  auto head = read_file_head(path);
  if (!head) return unexpected(head.error());
  plan.delimiter = head->delimiter.value_or(ximport::Delimiter::Comma);
  auto& sample = head->rows;
  auto& table = head->table;

  plan.has_header = ximport::is_header_row(sample.front());
  std::optional<Row> header;
  // A copy, because the sample is cleared further down while a wider row may still need the header
  // for its column names.
  if (plan.has_header) header = sample.front();
  // The width of the sample is a first estimate; take_row widens it when a later row is longer.
  for (const auto& row : sample) plan.column_count = std::max(plan.column_count, row.size());
  if (plan.column_count == 0)
    return unexpected(ServiceError::invalid_input(fmt::format(
        "{} has no columns: export the file with one column of URLs and import it again", path_text(path))));
  if (plan.column_count > kMaxImportColumns) return unexpected(too_many_columns(plan.column_count));

  const auto base = base_of(config);
  if (url_column) {
    // Checked against the sample's width, so the URL column must occur within the first rows. The
    // priority column is checked after the whole file is read and may be one that only a later row
    // brought in.
    if (*url_column >= plan.column_count)
      return unexpected(ServiceError::invalid_input(
          fmt::format("the URL column {} does not exist: the file has {} columns (0-based), choose one from 0 to {}",
                      *url_column, plan.column_count, plan.column_count - 1)));
    plan.url_column = *url_column;
  } else {
    auto found = ximport::find_url_column(sample, base ? std::optional<std::string_view>(*base) : std::nullopt);
    if (!found) return unexpected(error::from_store_error(found.error()));
    plan.url_column = found->index;
  }

  // `numeric` is a placeholder until the whole file has been counted.
  for (std::size_t i = 0; i < plan.column_count; ++i) plan.columns.push_back({column_name(header, i), false});
  std::vector<ColumnCount> counts(plan.column_count);
  // With semicolons between cells the comma is free to be a decimal sign, as in "3,5".
  // read_import_rows derives the same flag from the plan, so a cell counted as a number here is
  // parsed the same way when stored.
  const bool decimal_comma = plan.delimiter == ximport::Delimiter::Semicolon;

  auto take_row = [&](const Row& row) -> Status {
    if (is_set(cancel)) return unexpected(import_cancelled());
    if (is_blank_row(row)) return {};
    // Widening comes before the URL test, so a skipped row can add columns too. It also keeps
    // `counts` at least as long as the row, which the indexing below relies on. The limit is
    // tested first, so no columns are added for a row that is too wide.
    if (row.size() > plan.column_count) {
      if (row.size() > kMaxImportColumns) return unexpected(too_many_columns(row.size()));
      for (std::size_t i = plan.column_count; i < row.size(); ++i) plan.columns.push_back({column_name(header, i), false});
      plan.column_count = row.size();
      counts.resize(plan.column_count);
    }
    ++plan.rows;
    const std::string_view cell = plan.url_column < row.size() ? std::string_view(row[plan.url_column]) : "";
    auto url = url_from_cell(cell, base, config);
    // The first row of a URL wins. For two rows of "/a" and one of "n/a", with a base known, the
    // plan ends with 3 rows, 2 of them skipped, and one URL.
    if (!url || plan.urls.contains(*url)) {
      ++plan.skipped;
      return {};
    }
    // Only whether it is a page: reading each row made this pass a third of a large import.
    auto page = store.has_page(*url);
    if (!page) return unexpected(error::from_store_error(page.error()));
    if (*page) ++plan.matched;
    plan.urls.insert(std::move(*url));
    // Cells are counted only for rows whose values will be stored, so skipped rows have no say in
    // whether a column is numeric.
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::string_view t = core::trim_unicode_ws(row[i]);
      if (t.empty()) continue;
      ++counts[i].non_empty;
      if (ximport::parse_number_cell(t, decimal_comma)) ++counts[i].numbers;
    }
    return {};
  };

  // The sampled rows have already left the reader, so they are taken from memory first, without
  // the header, and the reader supplies the rest.
  for (std::size_t i = plan.has_header ? 1 : 0; i < sample.size(); ++i)
    if (auto st = take_row(sample[i]); !st) return unexpected(st.error());
  sample.clear();
  for (;;) {
    auto row = table->next_row();
    if (!row) return unexpected(read_failure(path, row.error()));
    if (!*row) break;
    if (auto st = take_row(**row); !st) return unexpected(st.error());
  }

  // Waits until the last row, since any row may add a column. It must come before the URL and
  // priority names are copied, or those could hold a name that no stored column has.
  name_columns_once(plan.columns);
  // A column with no filled cell is never numeric; without that test 0 out of 0 would pass. At the
  // 95% named in the message below, 96 numbers in 100 filled cells pass and 90 do not.
  for (std::size_t i = 0; i < plan.column_count; ++i)
    plan.columns[i].numeric = counts[i].non_empty > 0 && static_cast<double>(counts[i].numbers) >=
                                                             kNumericShare * static_cast<double>(counts[i].non_empty);
  plan.url_column_name = plan.columns[plan.url_column].name;

  if (priority_column) {
    if (*priority_column >= plan.column_count)
      return unexpected(ServiceError::invalid_input(fmt::format(
          "the priority column {} does not exist: the file has {} columns (0-based)", *priority_column,
          plan.column_count)));
    const auto& column = plan.columns[*priority_column];
    if (!column.numeric)
      return unexpected(ServiceError::invalid_input(fmt::format(
          "the column '{}' is not numeric: at least 95% of its non-empty cells must be a number (a trailing % is "
          "accepted); choose a numeric column as the priority column",
          column.name)));
    // The priority is kept by source and column name, not by index, hence the need for distinct
    // names.
    plan.priority = core::ImportPriority{source, column.name};
    plan.priority_column = *priority_column;
  }
  return plan;
}

// Starts the second pass. The result holds pointers to `config`, `plan` and `source`, so all three
// must outlive it. `urls` is taken over, because reading uses it up. The cancel flag is left for
// the caller to set.
Result<ImportRows> open_import_rows(const std::filesystem::path& path, const core::CrawlConfig& config,
                                    const ImportPlan& plan, const std::string& source,
                                    std::unordered_set<std::string> urls) {
  auto table = ximport::read_table_file(path, plan.delimiter);
  if (!table) return unexpected(read_failure(path, table.error()));
  // The header row is read and dropped, so that both passes start at the same data row.
  if (plan.has_header) {
    if (auto header = table->next_row(); !header) return unexpected(read_failure(path, header.error()));
  }
  return ImportRows{std::move(*table), base_of(config), &plan, &config, &source, std::move(urls)};
}

// Gives the next batch, or an empty optional once the file is used up. The batch size is a
// threshold, not a cap: it is tested between rows, so a row's cells stay together and the last row
// may carry the batch past it. Skipped rows add nothing, and reading goes on until a value is
// found or the file ends, so an empty batch can only mean the end.
core::Result<std::optional<std::vector<store::ImportValue>>> read_import_rows(ImportRows& rows) {
  std::vector<store::ImportValue> batch;
  const bool decimal_comma = rows.plan->delimiter == ximport::Delimiter::Semicolon;
  while (batch.size() < kImportBatchValues) {
    auto next = rows.table.next_row();
    if (!next) return core::unexpected(std::move(next.error()));
    if (!*next) break;
    if (is_set(rows.cancel)) return core::unexpected(core::CoreError::other(import_cancelled().message));
    const Row& row = **next;
    if (is_blank_row(row)) continue;
    const std::size_t at = rows.plan->url_column;
    auto url = url_from_cell(at < row.size() ? std::string_view(row[at]) : "", rows.base, *rows.config);
    // Each URL takes its values from the first row that names it.
    if (!url || rows.urls.erase(*url) == 0) continue;
    // Values go only to columns the plan knows, which also keeps the index into plan->columns in
    // range.
    const std::size_t n = std::min(row.size(), rows.plan->column_count);
    for (std::size_t i = 0; i < n; ++i) {
      store::ImportValue v;
      v.source = *rows.source;
      v.url = *url;
      v.position = static_cast<std::uint16_t>(i);
      // Blank cells are stored too, as empty text. A cell that is no number in a numeric column
      // keeps its text, whatever the parser returns for `number`.
      v.text = trimmed(row[i]);
      if (rows.plan->columns[i].numeric) v.number = ximport::parse_number_cell(v.text, decimal_comma);
      batch.push_back(std::move(v));
    }
  }
  if (batch.empty()) return std::optional<std::vector<store::ImportValue>>();
  return std::optional(std::move(batch));
}

// The store pulls the batches by calling back, so the values of a large file are not all held at
// once. `rows` is captured by reference and is used up by the call.
core::Status write_import(store::CrawlStore& store, const store::ImportSource& source,
                          const std::vector<store::ImportColumn>& columns, ImportRows& rows) {
  return store.write_import_stream(source, columns, [&] { return read_import_rows(rows); });
}

// Runs the whole import on the calling thread. Everything that can be refused, such as the file,
// the writer, the number of sources and the columns, is tested before the first write; the
// priority is changed only after the values are in.
Result<ImportResult> import_file_blocking(OpenCrawlHandle& crawl, const std::filesystem::path& path,
                                          const std::string& name, std::optional<std::size_t> url_column,
                                          std::optional<std::size_t> priority_column, ImportCancel cancel) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    return unexpected(ServiceError::not_found(fmt::format("{} does not exist: choose the file to import", path_text(path))));
  auto& store = *crawl.store;
  // Refused before the file is read, not after, when another process writes the crawl.
  if (auto writable = store.require_writer(); !writable) return unexpected(error::from_store_error(writable.error()));
  // A local object, so its destructor runs on every return from here on, failures included.
  crawls::ReleaseWriterAtEnd release(crawl);
  auto sources = store.list_import_sources();
  if (!sources) return unexpected(error::from_store_error(sources.error()));
  // The limit holds back new names only: a crawl already at the limit can still take a newer file
  // for a source it has.
  const bool replaces = std::any_of(sources->begin(), sources->end(), [&](const auto& s) { return s.name == name; });
  if (!replaces && sources->size() >= kMaxImportSources)
    return unexpected(ServiceError::invalid_input(fmt::format(
        "a crawl holds at most {} imported sources: remove one, or import the new file under the name of a source "
        "it replaces",
        kMaxImportSources)));
  // Read before the import, so a failure here leaves the store as it was; it is compared with the
  // new columns after the write.
  auto current_priority = store.import_priority();
  if (!current_priority) return unexpected(error::from_store_error(current_priority.error()));
  const core::CrawlConfig config = store.config();

  auto plan = inspect_import_file(store, path, config, name, url_column, priority_column, cancel.get());
  if (!plan) return unexpected(plan.error());

  store::ImportSource record;
  record.name = name;
  record.file = path_text(path);
  record.imported_at = core::DateTime::now();
  record.rows_read = plan->rows;
  record.rows_matched = plan->matched;
  record.rows_skipped = plan->skipped;

  // From here on plan->urls is spent, while the counts and columns of the plan stay in use. `rows`
  // points into `*plan`, `config` and `name`, which all live to the end of this function.
  auto rows = open_import_rows(path, config, *plan, name, std::move(plan->urls));
  if (!rows) return unexpected(rows.error());
  rows->cancel = cancel.get();
  if (auto st = write_import(store, record, plan->columns, *rows); !st) {
    // A cancelled read comes back as a plain core error. The flag tells it apart, so the caller
    // gets the conflict and not a store failure.
    if (is_set(rows->cancel)) return unexpected(import_cancelled());
    return unexpected(error::from_store_error(st.error()));
  }

  // A newly chosen priority replaces the old one. With none chosen, the current one stays unless
  // priority_column_missing finds that the columns just imported no longer provide it; then it is
  // cleared.
  if (plan->priority) {
    if (auto st = store.set_import_priority(plan->priority); !st) return unexpected(error::from_store_error(st.error()));
  } else if (priority_column_missing(name, plan->columns, *current_priority)) {
    if (auto st = store.set_import_priority(std::nullopt); !st) return unexpected(error::from_store_error(st.error()));
  }

  ImportResult result;
  result.source = name;
  result.file = record.file;
  result.rows_read = plan->rows;
  result.rows_matched = plan->matched;
  result.rows_skipped = plan->skipped;
  // Each row is matched, skipped or a valid URL without a page: 10 rows with 6 matched and 1
  // skipped leave 3. The comparison guards the unsigned subtraction against wrapping round.
  result.rows_not_in_crawl =
      plan->rows >= plan->matched + plan->skipped ? plan->rows - plan->matched - plan->skipped : 0;
  for (const auto& c : plan->columns) result.columns.push_back({c.name, c.numeric});
  result.url_column = plan->url_column;
  result.url_column_name = plan->url_column_name;
  if (plan->priority_column) {
    result.priority_column = *plan->priority_column;
    result.priority_column_name = plan->priority->column;
  }
  queries::drop_query_caches(crawl);  // the priority sums follow the new values
  return result;
}

// Parameters are taken by value, because a coroutine may go on after its caller's variables are
// gone.
boost::asio::awaitable<Result<ImportResult>> import_data(std::shared_ptr<Service> service, std::string crawl_id,
                                                         std::filesystem::path path, std::string name,
                                                         std::optional<std::size_t> url_column,
                                                         std::optional<std::size_t> priority_column,
                                                         ImportCancel cancel) {
  // Trimmed before it is compared with stored names, so " gsc " replaces the source "gsc" and does
  // not become a second one.
  name = trimmed(name);
  if (name.empty())
    co_return unexpected(ServiceError::invalid_input(
        "the imported source needs a name, for example gsc: give it a name and import the file again"));
  auto crawl = crawls::get_open_crawl(*service, crawl_id);
  if (!crawl) co_return unexpected(crawl.error());
  auto job = [crawl = *crawl, path = std::move(path), name = std::move(name), url_column, priority_column,
              cancel = std::move(cancel)]() {
    return import_file_blocking(*crawl, path, name, url_column, priority_column, cancel);
  };
  co_return job_result(co_await core::async::run_blocking(std::move(job)));
}

// Makes a rectangular grid of at most `limit` rows: short rows are padded with empty cells and
// long ones cut. At width 3 the row {"a"} becomes {"a", "", ""}.
std::vector<std::vector<std::string>> preview_rows(std::span<const std::vector<std::string>> rows,
                                                   std::size_t limit, std::size_t width) {
  std::vector<std::vector<std::string>> grid;
  grid.reserve(std::min(limit, rows.size()));
  for (std::size_t r = 0; r < rows.size() && r < limit; ++r) {
    auto& cells = grid.emplace_back(width);
    for (std::size_t i = 0; i < width && i < rows[r].size(); ++i) cells[i] = rows[r][i];
  }
  return grid;
}

// Judges the file by its first rows alone, so widths and numeric marks can differ from those of
// the import. It also counts cells of every sampled row, repeated URLs included, where the import
// counts only the first row of each URL.
Result<ImportFilePreview> preview_import_file(const std::filesystem::path& path,
                                              const std::optional<std::string>& start_url) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    return unexpected(ServiceError::not_found(fmt::format("{} does not exist: choose the file to import", path_text(path))));
  if (!ximport::is_spreadsheet_path(path)) {
    // Opened once here so the dialog can say which file and why.
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (!probe)
      return unexpected(ServiceError::make(
          ServiceErrorKind::Io, fmt::format("{} cannot be read ({}): choose a CSV, TSV or XLSX file", path_text(path),
                                            std::generic_category().message(errno))));
    std::fclose(probe);
  }
  ImportFilePreview out;
  auto head = read_file_head(path);
  if (!head) return unexpected(head.error());
  out.delimiter = head->delimiter;
  const auto delimiter = head->delimiter.value_or(ximport::Delimiter::Comma);
  // Records whose cells are all blank stay: they are rows of the file.
  const auto& records = head->rows;
  out.has_header = ximport::is_header_row(records.front());
  std::optional<Row> header;
  if (out.has_header) header = records.front();
  std::size_t width = 0;
  for (const auto& row : records) width = std::max(width, row.size());
  if (width == 0)
    return unexpected(ServiceError::invalid_input(fmt::format(
        "{} has no columns: export the file with one column of URLs and import it again", path_text(path))));
  std::optional<std::string> base;
  if (start_url) base = core::url_utils::origin_of(*start_url);
  // Finding no URL column is not an error here: the field is left unset and the preview is still
  // returned.
  if (auto found = ximport::find_url_column(records, base ? std::optional<std::string_view>(*base) : std::nullopt))
    out.url_column = found->index;
  std::vector<ColumnCount> counts(width);
  const bool decimal_comma = delimiter == ximport::Delimiter::Semicolon;
  const std::size_t first = out.has_header ? 1 : 0;
  for (std::size_t r = first; r < records.size(); ++r) {
    const auto& row = records[r];
    for (std::size_t i = 0; i < row.size(); ++i) {
      auto cell = core::trim_unicode_ws(row[i]);
      if (cell.empty()) continue;
      ++counts[i].non_empty;
      if (ximport::parse_number_cell(cell, decimal_comma)) ++counts[i].numbers;
    }
  }
  // `first` is at most 1 and there is at least one record, so the subspan is valid; a file with
  // only a header gives an empty grid.
  out.sample_rows = preview_rows(std::span(records).subspan(first), kPreviewRows, width);
  for (std::size_t i = 0; i < width; ++i) {
    bool numeric = counts[i].non_empty > 0 &&
                   static_cast<double>(counts[i].numbers) >= kNumericShare * static_cast<double>(counts[i].non_empty);
    out.columns.push_back({column_name(header, i), numeric});
  }
  // The same renaming as in the import, so repeated headers are already told apart in the preview.
  name_columns_once(out.columns);
  return out;
}

}  // namespace brinvalk::service::import

namespace brinvalk::service::queries {

Result<std::vector<ImportedValue>> imported_values(OpenCrawlHandle& crawl, std::string_view url) {
  auto values = crawl.store->import_values_for_url(url);
  if (!values) return unexpected(error::from_store_error(values.error()));
  std::vector<ImportedValue> out;
  out.reserve(values->size());
  // The strings are moved out of the store's answer, which is local to this call and not read
  // again.
  for (auto& v : *values) out.push_back({std::move(v.source), std::move(v.column), std::move(v.text), v.number});
  return out;
}

}  // namespace brinvalk::service::queries

using brinvalk::core::json::field;
using brinvalk::service::import::ImportColumnInfo;
using brinvalk::service::import::ImportResult;

BRINVALK_JSON_DESCRIBE(ImportColumnInfo) {
  using T = ImportColumnInfo;
  return brinvalk::core::json::record<T>("ImportColumnInfo", {field<&T::name>("name"), field<&T::numeric>("numeric")});
}

// The quoted strings are the JSON keys and are independent of the member names; changing one
// changes what readers of the JSON see.
BRINVALK_JSON_DESCRIBE(ImportResult) {
  using T = ImportResult;
  return brinvalk::core::json::record<T>("ImportResult", {
                                                             field<&T::source>("source"),
                                                             field<&T::file>("file"),
                                                             field<&T::rows_read>("rows_read"),
                                                             field<&T::rows_matched>("rows_matched"),
                                                             field<&T::rows_not_in_crawl>("rows_not_in_crawl"),
                                                             field<&T::rows_skipped>("rows_skipped"),
                                                             field<&T::columns>("columns"),
                                                             field<&T::url_column>("url_column"),
                                                             field<&T::url_column_name>("url_column_name"),
                                                             field<&T::priority_column>("priority_column"),
                                                             field<&T::priority_column_name>("priority_column_name"),
                                                         });
}
