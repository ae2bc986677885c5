#include "brinvalk/crawler/listfile.hpp"

#include <fstream>
#include <iterator>

#include "brinvalk/core/text.hpp"
#include "brinvalk/crawler/sitemap.hpp"
#include "brinvalk/core/sheets/csv_reader.hpp"
#include "brinvalk/core/sheets/workbook.hpp"
#include "lossy_utf8.hpp"

namespace brinvalk::crawler::listfile {

namespace {

using List = std::vector<std::string>;
using Taken = std::unordered_set<std::string>;

enum class Way { Text, Csv, Tsv, Workbook, Sitemap };

// The extension of the file name: after its last dot, unless that dot is the
// name's first character; none when it is not UTF-8.
std::optional<std::string> extension_of(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  if (!core::is_valid_utf8(ext)) return std::nullopt;
  return ext;
}

Way way_of(const std::optional<std::string>& ext) {
  if (!ext) return Way::Text;
  const std::string e = core::ascii_lowercase(*ext);
  if (e == "xlsx" || e == "xlsm" || e == "xlsb" || e == "xls" || e == "ods") return Way::Workbook;
  if (e == "csv") return Way::Csv;
  if (e == "tsv") return Way::Tsv;
  if (e == "xml" || e == "gz") return Way::Sitemap;
  return Way::Text;
}

std::string display_path(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

core::CoreError path_error(const std::filesystem::path& path, const std::string& message) {
  return core::CoreError::parse(display_path(path) + ": " + message);
}

core::Result<std::string> read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return core::unexpected(core::CoreError::io(errno));
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return core::unexpected(core::CoreError::io(errno));
  return data;
}

core::Result<List> read_text(const std::filesystem::path& path) {
  auto bytes = read_all(path);
  if (!bytes) return core::unexpected(bytes.error());
  List list;
  Taken taken;
  const std::string decoded = lossy_utf8(*bytes);
  std::string_view data = decoded;
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t nl = data.find('\n', start);
    std::string_view line = data.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? data.size() : nl + 1;
    std::string_view t = core::trim_unicode_ws(line);
    while (t.starts_with("\xEF\xBB\xBF")) t.remove_prefix(3);
    if (t.starts_with('#')) continue;
    push_url_entry(list, taken, t);
  }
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
  auto bytes = read_all(path);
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
  switch (way_of(extension_of(path))) {
    case Way::Workbook: return read_workbook(path);
    case Way::Csv: return read_delimited(path, ',');
    case Way::Tsv: return read_delimited(path, '\t');
    case Way::Sitemap: return read_sitemap(path);
    case Way::Text: break;
  }
  return read_text(path);
}

}  // namespace brinvalk::crawler::listfile
