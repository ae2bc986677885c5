#include "brinvalk/export/import/url_list.hpp"

#include <expat.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "brinvalk/core/gzip.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"

namespace brinvalk::exports {

namespace {

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) core::utf8_append(out, core::utf8_next(bytes, i));
  return out;
}

bool has_whitespace(std::string_view s) {
  for (std::size_t i = 0; i < s.size();)
    if (core::is_unicode_whitespace(core::utf8_next(s, i))) return true;
  return false;
}

std::vector<std::string> dedup_keep_first(std::vector<std::string> urls) {
  util::SeenUrls seen;
  std::vector<std::string> out;
  for (auto& u : urls)
    if (seen.insert(u).second) out.push_back(std::move(u));
  return out;
}

void take(std::vector<std::string>& out, util::SeenUrls& seen, std::optional<std::string> url) {
  if (url && seen.insert(*url).second) out.push_back(std::move(*url));
}

}  // namespace

namespace util {

std::optional<std::string> parse_list_url(std::string_view entry, bool allow_bare) {
  std::string_view t = core::trim_unicode_ws(entry);
  auto strip = [](char c) { return c == '"' || c == '\'' || c == '<' || c == '>'; };
  while (!t.empty() && strip(t.front())) t.remove_prefix(1);
  while (!t.empty() && strip(t.back())) t.remove_suffix(1);
  if (t.empty() || has_whitespace(t)) return std::nullopt;
  if (core::istarts_with_ascii(t, "http://") || core::istarts_with_ascii(t, "https://")) {
    auto url = core::Url::parse(t);
    if (!url || !url->has_host()) return std::nullopt;
    return std::string(url->href());
  }
  if (!allow_bare || t.find("://") != std::string_view::npos || t.find('.') == std::string_view::npos ||
      t.starts_with('.'))
    return std::nullopt;
  auto url = core::Url::parse("https://" + std::string(t));
  if (!url || url->hostname().find('.') == std::string::npos) return std::nullopt;
  return std::string(url->href());
}

std::vector<std::string> urls_from_lines(std::string_view text, SeenUrls& seen) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = core::trim_unicode_ws(line);
    if (line.empty() || line.starts_with('#')) continue;
    take(out, seen, parse_list_url(line, true));
  }
  return out;
}

std::vector<std::string> first_url_per_row(const std::vector<import::Row>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows)
    for (const auto& cell : row)
      if (auto url = parse_list_url(cell, false)) {
        out.push_back(std::move(*url));
        break;
      }
  return out;
}

std::vector<std::string> urls_from_first_cells(const std::vector<import::Row>& rows, SeenUrls& seen) {
  std::vector<std::string> out;
  for (const auto& row : rows)
    if (!row.empty()) take(out, seen, parse_list_url(row.front(), true));
  return out;
}

std::vector<std::string> merge_url_lists(const std::vector<std::string>& first, const std::vector<std::string>& second,
                                         SeenUrls& seen) {
  std::vector<std::string> out;
  for (const auto* list : {&first, &second})
    for (const auto& u : *list)
      if (seen.insert(u).second) out.push_back(u);
  return out;
}

}  // namespace util

namespace url_list {

namespace {

// Lower-cased; none for a leading-dot name, an empty or non-UTF-8 extension.
std::string extension_of(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name == "..") return {};
  std::string ext = name.substr(dot + 1);
  if (!core::is_valid_utf8(ext)) return {};
  return core::ascii_lowercase(ext);
}

// Most bytes a compressed list may inflate to.
constexpr std::size_t kMaxInflatedBytes = 209715200;

struct SitemapParse {
  XML_Parser parser = nullptr;
  std::vector<std::string> names;  // open elements
  bool root_seen = false;
  bool in_entry = false;
  std::optional<std::string> loc;
  std::string text;
  std::vector<std::string> locs;
  std::optional<core::CoreError> error;

  void fail(core::CoreError e) {
    if (!error) error = std::move(e);
    XML_StopParser(parser, XML_FALSE);
  }
};

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char**) {
  auto& p = *static_cast<SitemapParse*>(data);
  const std::string n(name);
  p.text.clear();
  if (p.names.empty()) {
    if (n != "urlset" && n != "sitemapindex") return p.fail(core::CoreError::parse("not a sitemap: root element <" + n + ">"));
    p.root_seen = true;
  } else if (p.names.size() == 1 && (n == "url" || n == "sitemap")) {
    p.in_entry = true;
    p.loc.reset();
  }
  p.names.push_back(n);
}

void XMLCALL on_end(void* data, const XML_Char* name) {
  auto& p = *static_cast<SitemapParse*>(data);
  const std::string n(name);
  if (n == "loc" && p.in_entry) p.loc = std::string(core::trim_unicode_ws(p.text));
  p.text.clear();
  p.names.pop_back();
  if (p.names.size() == 1 && p.in_entry && (n == "url" || n == "sitemap")) {
    p.in_entry = false;
    if (!p.loc) return p.fail(core::CoreError::parse("<" + n + "> without <loc>"));
    p.locs.push_back(std::move(*p.loc));
  }
}

void XMLCALL on_text(void* data, const XML_Char* s, int len) {
  static_cast<SitemapParse*>(data)->text.append(s, static_cast<std::size_t>(len));
}

// With a default handler, references to entities a DTD declares are not
// expanded but handed here; declarations, comments and the like are ignored.
void XMLCALL on_default(void* data, const XML_Char* s, int len) {
  std::string_view t(s, static_cast<std::size_t>(len));
  if (t.size() > 2 && t.front() == '&' && t.back() == ';')
    static_cast<SitemapParse*>(data)->fail(core::CoreError::parse("unknown entity " + std::string(t)));
}

}  // namespace

core::Result<std::string> gunzip_if_gzip(std::string_view bytes) {
  if (!core::has_gzip_magic(bytes)) return std::string(bytes);
  auto out = core::gunzip(bytes, kMaxInflatedBytes);
  if (!out) return core::unexpected(core::CoreError::io_message(out.error()));
  return std::move(*out);
}

core::Result<std::vector<std::string>> parse_sitemap(std::string_view bytes) {
  auto raw = gunzip_if_gzip(bytes);
  if (!raw) return core::unexpected(raw.error());
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr),
                                                                                      &XML_ParserFree);
  SitemapParse p;
  p.parser = parser.get();
  XML_SetUserData(parser.get(), &p);
  XML_SetElementHandler(parser.get(), on_start, on_end);
  XML_SetCharacterDataHandler(parser.get(), on_text);
  XML_SetDefaultHandler(parser.get(), on_default);
  const auto status = XML_Parse(parser.get(), raw->data(), static_cast<int>(raw->size()), XML_TRUE);
  if (p.error) return core::unexpected(std::move(*p.error));
  if (status != XML_STATUS_OK) {
    const auto code = XML_GetErrorCode(parser.get());
    if (code == XML_ERROR_NO_ELEMENTS)
      return core::unexpected(core::CoreError::parse(p.root_seen ? "unclosed elements" : "empty document"));
    if (code == XML_ERROR_UNDEFINED_ENTITY) {
      const auto at = static_cast<std::size_t>(XML_GetCurrentByteIndex(parser.get()));
      const auto semi = raw->find(';', at);
      if (at < raw->size() && (*raw)[at] == '&' && semi != std::string::npos)
        return core::unexpected(core::CoreError::parse("unknown entity " + raw->substr(at, semi - at + 1)));
    }
    return core::unexpected(core::CoreError::other(std::string(XML_ErrorString(code)) + " at line " +
                                                   std::to_string(XML_GetCurrentLineNumber(parser.get())) +
                                                   " column " +
                                                   std::to_string(XML_GetCurrentColumnNumber(parser.get()) + 1)));
  }
  return std::move(p.locs);
}

std::vector<std::string> urls_from_text(std::string_view text) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  util::SeenUrls seen;
  return util::urls_from_lines(text, seen);
}

std::vector<std::string> urls_from_rows(const std::vector<import::Row>& rows) {
  auto first = dedup_keep_first(util::first_url_per_row(rows));
  if (!first.empty()) return first;
  util::SeenUrls seen;
  return util::urls_from_first_cells(rows, seen);
}

core::Result<std::vector<std::string>> parse_url_list_bytes(std::string_view bytes, std::string_view extension) {
  if (extension == "gz" || extension == "xml") {
    auto locs = parse_sitemap(bytes);
    if (!locs) return core::unexpected(locs.error());
    return dedup_keep_first(std::move(*locs));
  }
  if (extension == "csv" || extension == "tsv") {
    auto table = import::delimited_rows(std::string(bytes),
                                        extension == "csv" ? import::Delimiter::Comma : import::Delimiter::Tab);
    auto rows = import::collect_rows(table);
    if (!rows) return core::unexpected(rows.error());
    return urls_from_rows(*rows);
  }
  auto raw = gunzip_if_gzip(bytes);
  if (!raw) return core::unexpected(raw.error());
  return urls_from_text(lossy_utf8(*raw));
}

core::Result<std::vector<std::string>> load_url_list(const std::filesystem::path& path) {
  const std::string ext = extension_of(path);
  if (ext == "xls" || ext == "ods" || ext == "xlsx" || ext == "xlsm" || ext == "xlsb") {
    auto table = import::read_table_file(path, import::Delimiter::Comma);
    if (!table) return core::unexpected(table.error());
    auto rows = import::collect_rows(*table);
    if (!rows) return core::unexpected(rows.error());
    return urls_from_rows(*rows);
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return core::unexpected(core::CoreError::io(errno));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return core::unexpected(core::CoreError::io(errno));
  return parse_url_list_bytes(bytes, ext);
}

}  // namespace url_list

}  // namespace brinvalk::exports
