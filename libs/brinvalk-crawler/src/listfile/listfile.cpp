#include "brinvalk/crawler/listfile.hpp"

#include <fstream>

#include "brinvalk/core/text.hpp"
#include "brinvalk/crawler/sitemap.hpp"
#include "brinvalk/core/sheets/csv_reader.hpp"
#include "brinvalk/core/sheets/workbook.hpp"
#include "brinvalk/core/url_list_file.hpp"

namespace brinvalk::crawler::listfile {

namespace {

using List = std::vector<std::string>;
using Taken = std::unordered_set<std::string>;

std::string display_path(const std::filesystem::path& path) { return core::lossy_utf8(path.native()); }

core::CoreError path_error(const std::filesystem::path& path, const std::string& message) {
  return core::CoreError::parse(display_path(path) + ": " + message);
}

core::Result<List> read_text(const std::filesystem::path& path) {
  auto bytes = core::url_list::read_file_bytes(path);
  if (!bytes) return core::unexpected(bytes.error());
  List list;
  Taken taken;
  const std::string decoded = core::lossy_utf8(*bytes);
  for (std::string_view line : core::url_list::list_lines(decoded)) push_url_entry(list, taken, line);
  return list;
}

core::Result<List> read_delimited(const std::filesystem::path& path, char delimiter) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return core::unexpected(path_error(path, std::system_category().message(errno)));
  core::sheets::CsvReader reader(in, delimiter);
  List list;
  Taken taken;
  std::vector<std::string> fields;
  for (;;) {
    auto more = reader.next(fields);
    if (!more) return core::unexpected(path_error(path, more.error()));
    if (!*more) break;
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (!core::is_valid_utf8(fields[i]))
        return core::unexpected(path_error(path, "invalid UTF-8 in record " + std::to_string(reader.record_number()) +
                                                     " (line " + std::to_string(reader.record_line()) + "), field " +
                                                     std::to_string(i + 1)));
    for (const auto& f : fields) push_url_entry(list, taken, f);
  }
  return list;
}

core::Result<List> read_workbook(const std::filesystem::path& path) {
  auto wb = core::sheets::open_workbook_auto(path);
  if (!wb) return core::unexpected(path_error(path, wb.error()));
  List list;
  Taken taken;
  const auto names = (*wb)->sheet_names();
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto cells = (*wb)->read_cells(i);
    if (!cells) return core::unexpected(core::CoreError::parse(names[i] + ": " + cells.error()));
    // Only text cells can hold a URL; numbers, dates and the like are passed over.
    for (const auto& cell : *cells)
      if (const auto* text = std::get_if<std::string>(&cell.value)) push_url_entry(list, taken, *text);
  }
  return list;
}

core::Result<List> read_sitemap(const std::filesystem::path& path) {
  auto bytes = core::url_list::read_file_bytes(path);
  if (!bytes) return core::unexpected(bytes.error());
  auto doc = sitemap::parse_sitemap_xml(*bytes);
  if (!doc) return core::unexpected(doc.error());
  if (doc->kind == sitemap::SitemapKind::SitemapIndex) {
    std::string name = path.filename().string();
    name = core::is_valid_utf8(name) ? core::ascii_lowercase(name) : std::string();
    return core::unexpected(core::CoreError::config(
        name + " is a sitemap index; crawl it with sitemap discovery instead of loading it as a URL list"));
  }
  List list;
  Taken taken;
  for (const auto& e : doc->entries) push_url_entry(list, taken, e.loc);
  return list;
}

}  // namespace

void push_url_entry(List& list, Taken& taken, std::string_view candidate) {
  std::string_view kept = core::trim_unicode_ws(candidate);
  while (!kept.empty() && kept.front() == '"') kept.remove_prefix(1);
  while (!kept.empty() && kept.back() == '"') kept.remove_suffix(1);
  std::string_view tested = core::trim_unicode_ws(kept);
  if (!core::istarts_with_ascii(tested, "http://") && !core::istarts_with_ascii(tested, "https://")) return;
  std::string value(kept);
  if (taken.contains(value)) return;
  taken.insert(value);
  list.push_back(std::move(value));
}

core::Result<List> read_url_list_file(const std::filesystem::path& path) {
  using core::url_list::ListFileKind;
  switch (core::url_list::list_file_kind(core::url_list::lowercase_extension(path))) {
    case ListFileKind::Workbook: return read_workbook(path);
    case ListFileKind::Csv: return read_delimited(path, ',');
    case ListFileKind::Tsv: return read_delimited(path, '\t');
    case ListFileKind::Sitemap: return read_sitemap(path);
    case ListFileKind::Text: break;
  }
  return read_text(path);
}

}  // namespace brinvalk::crawler::listfile
