/*
 * Turns a URL list file into one list of distinct http and https entries, in the order they are
 * first met. The file's extension picks a reader, and each reader hands its candidates to
 * push_url_entry, the one place that trims, tests and deduplicates them. The readers share one
 * UrlEntries, which gathers the kept URLs and the counts of what was dropped for its size.
 * read_url_list_file sets the length limit on it before any reading and logs those counts
 * afterwards, so an oversized entry costs a warning, while a read error fails the whole load and
 * discards what was gathered.
 */
#include "brinvalk/crawler/listfile.hpp"

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>

#include <spdlog/spdlog.h>

#include "brinvalk/core/gzip.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/crawler/sitemap.hpp"
#include "brinvalk/core/sheets/csv_reader.hpp"
#include "brinvalk/core/sheets/workbook.hpp"
#include "brinvalk/core/url_list_file.hpp"

namespace brinvalk::crawler::listfile {

namespace {

using List = std::vector<std::string>;

std::string display_path(const std::filesystem::path& path) { return core::lossy_utf8(path.native()); }

core::CoreError path_error(const std::filesystem::path& path, const std::string& message) {
  return core::CoreError::parse(display_path(path) + ": " + message);
}

core::Result<void> read_text(const std::filesystem::path& path, UrlEntries& entries) {
  auto too_long = core::url_list::read_list_lines(path, [&](std::string_view line) { push_url_entry(entries, line); });
  if (!too_long) return core::unexpected(too_long.error());
  entries.too_big += *too_long;
  return {};
}

// Offers every field of every record as a candidate, so the URL column needs no header and no
// fixed place; headers and other text fall out at the scheme test in push_url_entry.
core::Result<void> read_delimited(const std::filesystem::path& path, char delimiter, UrlEntries& entries) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return core::unexpected(path_error(path, std::system_category().message(errno)));
  auto wide = core::url_list::read_utf16_stream(file);
  if (!wide) return core::unexpected(path_error(path, wide.error().message));
  std::istringstream text;
  // When the stream was UTF-16, its converted text is parsed from memory; otherwise the reader
  // goes on with the file itself. Both streams are declared before the reader, which reads from
  // one of them until the loop ends.
  if (*wide) text.str(std::move(**wide));
  // A huge cell (one stray quote makes one) is dropped alone: a short URL
  // beside it in the record is kept.
  core::sheets::CsvReader reader(*wide ? static_cast<std::istream&>(text) : file, delimiter,
                                 core::url_list::kMaxListRecordBytes, core::url_list::kMaxListLineBytes);
  std::vector<std::string> fields;
  for (;;) {
    auto more = reader.next(fields);
    if (!more) return core::unexpected(path_error(path, more.error()));
    if (!*more) break;
    // A record cut at the record limit is dropped whole and counted once, before its fields are
    // looked at; below that limit only the oversized fields are counted.
    if (reader.record_cut()) {
      ++entries.too_big_records;
      continue;
    }
    entries.too_big += reader.fields_cut();
    // All fields are checked before the first is pushed, and one bad field fails the file. The
    // field number in the message counts from 1, so index 0 is reported as field 1.
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (!core::is_valid_utf8(fields[i]))
        return core::unexpected(path_error(path, "invalid UTF-8 in record " + std::to_string(reader.record_number()) +
                                                     " (line " + std::to_string(reader.record_line()) + "), field " +
                                                     std::to_string(i + 1)));
    for (const auto& f : fields) push_url_entry(entries, f);
  }
  return {};
}

core::Result<void> read_workbook(const std::filesystem::path& path, UrlEntries& entries) {
  auto wb = core::sheets::open_workbook_auto(path);
  if (!wb) return core::unexpected(path_error(path, wb.error()));
  const auto names = (*wb)->sheet_names();
  // The sheet's position in the name list is also the index read_cells takes, so the names must
  // stay in workbook order.
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto cells = (*wb)->read_cells(i);
    if (!cells) return core::unexpected(core::CoreError::parse(names[i] + ": " + cells.error()));
    // Only text cells can hold a URL; numbers, dates and the like are passed over.
    for (const auto& cell : *cells)
      if (const auto* text = std::get_if<std::string>(&cell.value)) push_url_entry(entries, *text);
  }
  return {};
}

// Read as it comes, whatever the file's size: a sitemap file can be far
// larger than the URLs it lists, and reading stops where the document ends
// or breaks.
core::Result<void> read_sitemap(const std::filesystem::path& path, UrlEntries& entries) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return core::unexpected(core::CoreError::io(errno));
  // Entries go into the list while the document is still being read, so those found before a break
  // are already kept when it is noticed.
  sitemap::SitemapReader reader([&entries](sitemap::SitemapEntry&& e) { push_url_entry(entries, e.loc); });
  std::optional<core::GunzipStream> gunzip;
  bool more = true;  // the document goes on, and so does the inflated stream
  bool cut = false;   // the inflated stream reached its bound
  // Feeding comes before the test of `more`, so the piece is passed on in any case, and once
  // `more` has turned false it stays false and ends the loop.
  auto to_reader = [&](std::string_view piece) { more = reader.feed(piece) && more; };
  std::string buf(1 << 16, '\0');
  bool first = true;
  while (more) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const auto n = static_cast<std::size_t>(in.gcount());
    if (n == 0) break;
    const std::string_view piece(buf.data(), n);
    // Compression is recognised by the leading bytes, not by the file name, and only in the first
    // piece: the same bytes later on are plain data.
    if (first && n >= 3 && core::has_gzip_magic(piece)) gunzip.emplace(sitemap::kMaxInflatedBytes);
    first = false;
    if (gunzip) {
      auto fed = gunzip->feed(piece, to_reader);
      if (!fed) return core::unexpected(core::CoreError::parse("gzip: " + fed.error()));
      // A false result without an error means the inflated size reached its bound. That ends the
      // loop like a finished document, and `cut` remembers the cause for the warning below.
      cut = !*fed;
      more = more && *fed;
    } else {
      to_reader(piece);
    }
  }
  // A short last read sets only the eof and fail bits; bad() singles out a real read error.
  if (in.bad()) return core::unexpected(core::CoreError::io(errno));
  // The gzip stream is checked for completeness only when the input ran out. After an early stop
  // it is rightly unfinished, and finish() would be asked about data nobody read.
  if (gunzip && more) {
    if (auto done = gunzip->finish(); !done) return core::unexpected(core::CoreError::parse("gzip: " + done.error()));
  }
  auto kind = reader.finish();
  if (!kind) return core::unexpected(kind.error());
  // Kept, as a crawl keeps what a broken sitemap gave, but not in silence:
  // the rest of the list is lost.
  if (const auto& broken = reader.broken())
    spdlog::warn("{}: the sitemap breaks after {} entries, the rest is not read: {}", display_path(path),
                 reader.entries(), cut ? sitemap::inflated_cut_note(sitemap::kMaxInflatedBytes) : *broken);
  // The kind is known only once the document has been read, so entries may have been pushed by
  // now; the error makes the caller drop them.
  if (*kind == sitemap::SitemapKind::SitemapIndex) {
    std::string name = path.filename().string();
    name = core::is_valid_utf8(name) ? core::ascii_lowercase(name) : std::string();
    return core::unexpected(core::CoreError::config(
        name + " is a sitemap index; crawl it with sitemap discovery instead of loading it as a URL list"));
  }
  return {};
}

core::Result<void> read_entries(const std::filesystem::path& path, UrlEntries& entries) {
  using core::url_list::ListFileKind;
  switch (core::url_list::list_file_kind(core::url_list::lowercase_extension(path))) {
    case ListFileKind::Workbook: return read_workbook(path, entries);
    case ListFileKind::Csv: return read_delimited(path, ',', entries);
    case ListFileKind::Tsv: return read_delimited(path, '\t', entries);
    case ListFileKind::Sitemap: return read_sitemap(path, entries);
    case ListFileKind::Text: break;
  }
  return read_text(path, entries);
}

}  // namespace

// Outer blanks go first, then any run of double quotes at either end. The scheme test looks past
// blanks inside the quotes, but the text stored and compared is the one with only the quotes
// removed.
void push_url_entry(UrlEntries& entries, std::string_view candidate) {
  std::string_view kept = core::trim_unicode_ws(candidate);
  while (!kept.empty() && kept.front() == '"') kept.remove_prefix(1);
  while (!kept.empty() && kept.back() == '"') kept.remove_suffix(1);
  std::string_view tested = core::trim_unicode_ws(kept);
  if (!core::istarts_with_ascii(tested, "http://") && !core::istarts_with_ascii(tested, "https://")) return;
  // The limit counts bytes, and 0 means none: with 2000, an entry of 2000 bytes is kept and one of
  // 2001 is counted and dropped. Standing before the duplicate test, it counts a repeated long
  // entry each time.
  if (entries.max_url_length != 0 && kept.size() > entries.max_url_length) {
    ++entries.too_long;
    return;
  }
  if (entries.taken.contains(kept)) return;
  entries.urls.emplace_back(kept);
  // The set holds positions in `urls`, not copies of the strings, so the URL must be appended
  // before its index is inserted.
  entries.taken.insert(entries.urls.size() - 1);
}

core::Result<List> read_url_list_file(const std::filesystem::path& path, std::size_t max_url_length) {
  UrlEntries entries;
  entries.max_url_length = max_url_length;
  if (auto read = read_entries(path, entries); !read) return core::unexpected(read.error());
  if (entries.too_long > 0)
    spdlog::warn("{}: {} entries longer than the URL length limit skipped", display_path(path), entries.too_long);
  if (entries.too_big > 0)
    spdlog::warn("{}: {} lines or fields longer than {} bytes skipped", display_path(path), entries.too_big,
                 core::url_list::kMaxListLineBytes);
  if (entries.too_big_records > 0)
    spdlog::warn("{}: {} records holding more than {} bytes skipped", display_path(path), entries.too_big_records,
                 core::url_list::kMaxListRecordBytes);
  // The explicit move is needed because a member of a local is not moved from implicitly; without
  // it the whole list would be copied.
  return std::move(entries.urls);
}

}  // namespace brinvalk::crawler::listfile
