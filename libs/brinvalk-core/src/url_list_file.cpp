#include "brinvalk/core/url_list_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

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

Result<std::string> read_file_bytes(const std::filesystem::path& path, std::size_t max_bytes) {
  // Plain reads, so that a failed one (a folder given as the file, an I/O
  // error) is an error rather than the end of the file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return unexpected(CoreError::io(errno));
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return unexpected(CoreError::io(err));
    }
    if (n == 0) break;
    if (static_cast<std::size_t>(n) > max_bytes - data.size()) {
      ::close(fd);
      constexpr std::size_t kMiB = std::size_t{1} << 20;
      return unexpected(CoreError::io_message(max_bytes % kMiB == 0
                                                  ? fmt::format("larger than {} MiB", max_bytes / kMiB)
                                                  : fmt::format("larger than {} bytes", max_bytes)));
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

Result<std::optional<std::string>> read_utf16_stream(std::istream& in) {
  const int first = in.peek();
  if (in.bad()) {
    // A folder, an I/O error: the reader that follows meets it again and
    // names it where it stands.
    in.clear();
    return std::optional<std::string>();
  }
  if (first != 0xFF && first != 0xFE) return std::optional<std::string>();
  in.get();
  const int second = in.peek();
  if (second != (first == 0xFF ? 0xFE : 0xFF)) {
    in.unget();  // one byte back is always possible; two need not be
    return std::optional<std::string>();
  }
  in.get();
  std::string bytes{static_cast<char>(first), static_cast<char>(second)};
  bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return unexpected(CoreError::io(errno));
  return utf16_text_by_bom(bytes);
}

namespace {

// A lone carriage return ends a line too, as in the lists Excel for Mac
// saves: no URL holds one, and read as part of the line it would join two
// URLs into one that was never listed. A CR LF pair leaves a blank line.
constexpr std::string_view kLineEnds = "\r\n";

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
    const std::size_t nl = text.find_first_of(kLineEnds, start);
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
  bool any = false;  // bytes of a line not yet ended
  const auto feed = [&](std::string_view chunk) {
    while (!chunk.empty()) {
      const auto nl = chunk.find_first_of(kLineEnds);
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
  };
  auto wide = read_utf16_stream(in);
  if (!wide) return unexpected(wide.error());
  if (*wide) {
    feed(**wide);
  } else {
    char buf[65536];
    for (;;) {
      in.read(buf, sizeof buf);
      const auto n = static_cast<std::size_t>(in.gcount());
      if (n == 0) break;
      feed(std::string_view(buf, n));
    }
    if (in.bad()) return unexpected(CoreError::io(errno));
  }
  if (any) end_line();
  return too_long;
}

}  // namespace brinvalk::core::url_list
