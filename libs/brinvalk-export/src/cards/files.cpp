// Paths, names, CSV fields and product ids shared by every file of the cards export.
#include <fmt/format.h>

#include <system_error>

#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/export/cards.hpp"
#include "brinvalk/export/names.hpp"
#include "brinvalk/export/writers.hpp"
#include "file_out.hpp"

namespace brinvalk::exports::cards {

namespace {

// %XX escapes decoded, the bytes read as UTF-8 with U+FFFD for bad sequences.
std::string percent_decoded_text(std::string_view piece) {
  // Bytes are gathered first and read as UTF-8 at the end, because one character may span several
  // escapes: %C3%A9 is a single letter.
  std::string bytes;
  for (std::size_t i = 0; i < piece.size(); ++i) {
    // A percent sign without two hex digits after it is kept as it stands, as in "100%" or "%zz".
    if (piece[i] == '%' && i + 2 < piece.size()) {
      int hi = core::hex_value(piece[i + 1]), lo = core::hex_value(piece[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += piece[i];
  }
  return core::lossy_utf8(bytes);
}

std::string_view trim_underscores(std::string_view s) {
  while (!s.empty() && s.front() == '_') s.remove_prefix(1);
  while (!s.empty() && s.back() == '_') s.remove_suffix(1);
  return s;
}

// File systems take names of at most 255 bytes: 80 letters of a script
// outside the BMP are 320. 240 leaves room for "-n" and the extension.
constexpr std::size_t kMaxSegmentBytes = 240;

// Cuts only between characters. With a limit of 240, 80 characters of four bytes (320) are cut to
// 60, while 80 of three bytes fit exactly.
std::string cut_at_bytes(std::string s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    core::utf8_next(s, i);
    if (i > max_bytes) break;
    end = i;
  }
  s.resize(end);
  return s;
}

// Also true for empty text, where no other character is found.
bool all_dots(std::string_view s) { return s.find_first_not_of('.') == std::string_view::npos; }

std::uint32_t fnv1a_low32(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  // The bytes must be unsigned: a signed char above 0x7f would be sign-extended and change the
  // upper bits of the hash.
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return static_cast<std::uint32_t>(h);
}

}  // namespace

// A value with any other status, NotFound included, is treated by usable_value as if the card did
// not have it.
bool usable(const core::CardProperty& property) {
  using S = core::CardPropertyStatus;
  return property.status == S::Verified || property.status == S::NotChecked || property.status == S::Accepted;
}

std::string usable_value(const core::PageCard& card, std::string_view key) {
  const core::CardProperty* p = core::cards::find_card_property(card, key);
  if (!p || !usable(*p)) return {};
  return p->value;
}

std::vector<std::string> path_file_segments(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    // The path is split before it is decoded, so an escaped slash (%2F) does not start a new
    // segment.
    std::string cleaned = sanitize_file_name(percent_decoded_text(path.substr(start, end - start)));
    std::string piece = cut_at_bytes(take_chars(trim_underscores(cleaned), 80), kMaxSegmentBytes);
    // "." and ".." would name the folder itself or its parent.
    if (!piece.empty() && !all_dots(piece)) out.push_back(std::move(piece));
    start = end + 1;
  }
  return out;
}

std::string url_file_path(std::string_view url, std::string_view extension) {
  std::string path = "/";
  if (auto u = core::Url::parse(url)) path = std::string(u->pathname());
  // The trailing slash is noted now because the segments no longer show it. It keeps /p/
  // (p/index.md) apart from /p (p.md).
  const bool dir = !path.empty() && path.back() == '/';
  std::vector<std::string> segments = path_file_segments(path);
  // The home page, a URL that does not parse, and a path with no segment left all end up here.
  if (segments.empty()) return fmt::format("index.{}", extension);
  std::string joined;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i) joined += '/';
    joined += segments[i];
  }
  if (dir) return fmt::format("{}/index.{}", joined, extension);
  return fmt::format("{}.{}", joined, extension);
}

// The map holds the last number tried for each name. The first "a.md" is returned as it is, the
// second becomes "a-2.md", and a page whose own path is "a-2.md" then becomes "a-2-2.md".
std::string unique_path(UniqueNames& names, const std::string& path) {
  auto [it, fresh] = names.try_emplace(path, 0);
  if (fresh) {
    it->second = 1;
    return path;
  }
  // Number on until the name is one that no page took yet, and keep it, so a
  // later page whose own path is that name is numbered in turn.
  for (;;) {
    std::uint64_t n = ++it->second;
    std::string candidate;
    auto dot = path.rfind('.');
    auto slash = path.rfind('/');
    // A dot before the last slash belongs to a folder name, so the number then goes at the very
    // end.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
      candidate = fmt::format("{}-{}.{}", path.substr(0, dot), n, path.substr(dot + 1));
    else
      candidate = fmt::format("{}-{}", path, n);
    auto [taken, added] = names.try_emplace(candidate, 1);
    if (added) return candidate;
  }
}

core::Result<std::filesystem::path> join_inside(const std::filesystem::path& folder, std::string_view relative) {
  std::filesystem::path rel{std::string(relative)};
  bool escapes = rel.is_absolute() || rel.has_root_name();
  // Whole components are compared, so a name such as "a..b" passes while "a/../b" is refused.
  for (const auto& part : rel)
    if (part == ".." || part == ".") escapes = true;
  if (escapes) return tl::unexpected(core::CoreError::io_message(fmt::format("path '{}' leaves the export folder", relative)));
  return folder / rel;
}

core::Status write_file(const std::filesystem::path& path, std::string_view bytes, core::ReplacingFile::Sync sync) {
  if (auto made = create_parent(path); !made) return made;
  // The qualifier is needed: the plain name would find this function again and recurse without
  // end.
  return exports::write_file(path, bytes, sync);
}

std::string csv_field(std::string_view text) {
  // The guard runs before the quoting, so that whatever it returns is quoted as well.
  std::string guarded = writers::guard_formula(text);
  if (guarded.find_first_of("\",\n\r") == std::string::npos) return guarded;
  std::string out = "\"";
  for (char c : guarded) {
    // A quote inside a quoted field is doubled: a "b", c is written as "a ""b"", c".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// The first usable identifier wins, in this order. Without one, the id is eight hex digits hashed
// from the URL, so the same page gets the same id in every export.
std::string product_id(const core::PageCard& card) {
  for (std::string_view key : {"sku", "mpn", "gtin"})
    if (auto v = usable_value(card, key); !v.empty()) return v;
  return fmt::format("{:08x}", fnv1a_low32(card.url));
}

std::vector<std::string> nonempty_lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Only a CR that ends a CRLF pair goes; a lone trailing CR is data.
    if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) out.emplace_back(line);
    start = end + 1;
  }
  return out;
}

}  // namespace brinvalk::exports::cards
