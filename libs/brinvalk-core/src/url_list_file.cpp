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
  // istream::read turns a failing read (a folder, a device error) into
  // badbit; iterating the buffer would let its exception escape instead.
  std::string data;
  char chunk[1 << 16];
  for (;;) {
    errno = 0;
    in.read(chunk, sizeof chunk);
    data.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (!in) break;
  }
  if (in.bad()) return unexpected(CoreError::io(errno != 0 ? errno : EIO));
  return data;
}

namespace {

// One line as a candidate: trimmed, byte-order marks dropped; none for a
// blank line or a comment.
std::optional<std::string_view> candidate_of(std::string_view line) {
  line = trim_unicode_ws(line);
  while (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
  line = trim_unicode_ws(line);
  if (line.empty() || line.starts_with('#')) return std::nullopt;
  return line;
}

}  // namespace

std::vector<std::string_view> list_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? text.size() : nl + 1;
    if (auto c = candidate_of(line)) lines.push_back(*c);
  }
  return lines;
}

Result<std::size_t> read_list_lines(const std::filesystem::path& path,
                                    const std::function<void(std::string_view line)>& each,
                                    std::size_t max_line_bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return unexpected(CoreError::io(errno));
  std::size_t too_long = 0;
  std::string line;
  bool over = false;  // the current line passed the bound: its bytes are dropped
  const auto end_line = [&] {
    if (over) {
      ++too_long;
    } else {
      // A line feed never sits inside a UTF-8 sequence, so lines decode alone.
      const std::string decoded = lossy_utf8(line);
      if (auto c = candidate_of(decoded)) each(*c);
    }
    line.clear();
    over = false;
  };
  char buf[65536];
  bool any = false;  // bytes of a line not yet ended
  for (;;) {
    in.read(buf, sizeof buf);
    const auto n = static_cast<std::size_t>(in.gcount());
    if (n == 0) break;
    std::string_view chunk(buf, n);
    while (!chunk.empty()) {
      const auto nl = chunk.find('\n');
      const std::string_view part = chunk.substr(0, nl);
      if (!over && line.size() + part.size() <= max_line_bytes) {
        line.append(part);
      } else if (!over) {
        over = true;
        line.clear();
      }
      any = true;
      if (nl == std::string_view::npos) break;
      end_line();
      any = false;
      chunk.remove_prefix(nl + 1);
    }
  }
  if (in.bad()) return unexpected(CoreError::io(errno));
  if (any) end_line();
  return too_long;
}

}  // namespace brinvalk::core::url_list
