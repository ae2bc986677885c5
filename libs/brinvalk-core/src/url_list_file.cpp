#include "brinvalk/core/url_list_file.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>

#include "brinvalk/core/text.hpp"

namespace brinvalk::core::url_list {

std::optional<std::string> lowercase_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  if (ext.empty() || !is_valid_utf8(ext)) return std::nullopt;
  return ascii_lowercase(ext);
}

ListFileKind list_file_kind(const std::optional<std::string>& extension) {
  if (!extension) return ListFileKind::Text;
  const std::string& e = *extension;
  if (e == "xlsx" || e == "xlsm" || e == "xlsb" || e == "xls" || e == "ods") return ListFileKind::Workbook;
  if (e == "csv") return ListFileKind::Csv;
  if (e == "tsv") return ListFileKind::Tsv;
  if (e == "xml" || e == "gz") return ListFileKind::Sitemap;
  return ListFileKind::Text;
}

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return unexpected(CoreError::io(errno));
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return unexpected(CoreError::io(errno));
  return data;
}

std::vector<std::string_view> list_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? text.size() : nl + 1;
    line = trim_unicode_ws(line);
    while (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    line = trim_unicode_ws(line);
    if (!line.empty() && !line.starts_with('#')) lines.push_back(line);
  }
  return lines;
}

}  // namespace brinvalk::core::url_list
