/*
 * Reads lists of URLs from sitemaps, delimited files, workbooks and plain text. The file extension
 * picks the reader; the bytes are unpacked or decoded where that reader calls for it, and the
 * entries come back in file order without repeats. Text and table entries pass through one parser
 * that returns the normalised URL, while sitemap entries are kept as written, apart from outer
 * whitespace. The set of seen URLs is passed by reference, so a caller can drop repeats across
 * several lists.
 */
#include "brinvalk/export/import/url_list.hpp"

#include "brinvalk/core/gzip.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/core/url_list_file.hpp"
#include "brinvalk/core/xml_pull.hpp"

namespace brinvalk::exports {

namespace {

bool has_whitespace(std::string_view s) {
  // utf8_next moves `i` past the character it reads, which is why the loop has no step of its own.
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

// Ignores an entry that gave no URL. The URL goes into `seen` before it is moved to the output, as
// the move empties it.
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
  // Whitespace left inside means prose or several values, not one URL.
  if (t.empty() || has_whitespace(t)) return std::nullopt;
  if (core::istarts_with_ascii(t, "http://") || core::istarts_with_ascii(t, "https://")) {
    auto url = core::Url::parse(t);
    if (!url || !url->has_host()) return std::nullopt;
    return std::string(url->href());
  }
  if (!allow_bare || t.find("://") != std::string_view::npos || t.find('.') == std::string_view::npos ||
      t.starts_with('.'))
    return std::nullopt;
  // A host name carries no user: "info@site.test" and "mailto:info@site.test"
  // are mail addresses, not the host after the "@".
  auto url = core::Url::parse("https://" + std::string(t));
  // The dot must be in the host itself: "page/index.html" passes the text test above, but its host
  // would be "page".
  if (!url || url->has_credentials() || url->hostname().find('.') == std::string::npos) return std::nullopt;
  return std::string(url->href());
}

std::vector<std::string> urls_from_lines(std::string_view text, SeenUrls& seen) {
  std::vector<std::string> out;
  for (std::string_view line : core::url_list::list_lines(text)) take(out, seen, parse_list_url(line, true));
  return out;
}

// Takes the leftmost cell with a full URL and leaves repeats in for the caller to drop. Bare hosts
// are refused because any cell is tried here, and "report.pdf" would pass as one.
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

// Only the first cell is tried, which makes it reasonable to accept bare hosts; a header such as
// "URL" has no dot and drops out.
std::vector<std::string> urls_from_first_cells(const std::vector<import::Row>& rows, SeenUrls& seen) {
  std::vector<std::string> out;
  for (const auto& row : rows)
    if (!row.empty()) take(out, seen, parse_list_url(row.front(), true));
  return out;
}

// Keeps the order of `first`, then adds what is new in `second`. URLs already in `seen` are left
// out of both.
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

// Most bytes a compressed list may inflate to.
constexpr std::size_t kMaxInflatedBytes = 209715200;

bool is_xml_space(std::string_view text) {
  // Empty text counts as space too.
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The <loc> of each entry directly under a <urlset> or <sitemapindex> root.
class SitemapLocs {
 public:
  // Keeps a view of the document, so the text must outlive the reader.
  explicit SitemapLocs(std::string_view doc) : doc_(doc) {}

  // Runs through the events until the document ends or a fault stops it; a fault discards the
  // locations found so far. It moves the result out at the end, so one object serves one read.
  core::Result<std::vector<std::string>> read() {
    core::xml::XmlPull pull(doc_, {.strict_references = true});
    for (;;) {
      const core::xml::XmlEvent ev = pull.next();
      switch (ev.kind) {
        case core::xml::XmlEventKind::StartTag:
          if (auto failed = start(ev)) return core::unexpected(std::move(*failed));
          break;
        case core::xml::XmlEventKind::EmptyTag:
          if (auto failed = start(ev)) return core::unexpected(std::move(*failed));
          // An empty tag is handled as a start and an end, so the stack of open names stays
          // balanced.
          if (auto failed = end(ev.name)) return core::unexpected(std::move(*failed));
          break;
        case core::xml::XmlEventKind::EndTag:
          if (auto failed = end(ev.name)) return core::unexpected(std::move(*failed));
          break;
        case core::xml::XmlEventKind::Text:
          if (!names_.empty()) {
            // Text is appended because one element's text may come in several events.
            text_ += ev.text;
          } else if (!is_xml_space(ev.text)) {
            const char* what = root_seen_ ? "junk after document element" : "not well-formed (invalid token)";
            return core::unexpected(malformed(what, ev.at));
          }
          break;
        case core::xml::XmlEventKind::End:
          if (!root_seen_) return core::unexpected(core::CoreError::parse("empty document"));
          return std::move(locs_);
        case core::xml::XmlEventKind::Error:
        case core::xml::XmlEventKind::NeedMore:  // a whole document never needs more
          return core::unexpected(fault(ev));
      }
    }
  }

 private:
  // Turns a byte offset into a line and column for the message.
  core::CoreError malformed(std::string_view what, std::size_t at) const {
    const auto pos = core::xml::position_of(doc_, at);
    return core::CoreError::other(std::string(what) + " at line " + std::to_string(pos.line) + " column " +
                                  std::to_string(pos.column));
  }

  core::CoreError fault(const core::xml::XmlEvent& ev) const {
    switch (ev.fault) {
      case core::xml::XmlFault::UnknownEntity: return core::CoreError::parse(ev.text);
      case core::xml::XmlFault::Unclosed: return core::CoreError::parse("unclosed elements");
      case core::xml::XmlFault::MismatchedTag: return malformed("mismatched tag", ev.at);
      case core::xml::XmlFault::Unterminated: return malformed("unclosed token", ev.at);
      case core::xml::XmlFault::BadReference: return malformed(ev.text, ev.at);
      case core::xml::XmlFault::Syntax:
      case core::xml::XmlFault::None: break;
    }
    return malformed("not well-formed (invalid token)", ev.at);
  }

  // Checks the root and opens an entry. The depth is tested before the name is pushed, so a size
  // of 1 means directly under the root.
  std::optional<core::CoreError> start(const core::xml::XmlEvent& ev) {
    text_.clear();
    if (names_.empty()) {
      if (root_seen_) return malformed("junk after document element", ev.at);
      if (ev.name != "urlset" && ev.name != "sitemapindex")
        return core::CoreError::parse("not a sitemap: root element <" + std::string(ev.name) + ">");
      root_seen_ = true;
    } else if (names_.size() == 1 && (ev.name == "url" || ev.name == "sitemap")) {
      in_entry_ = true;
      // Clears the location of the entry before, so that an entry without its own <loc> is
      // noticed.
      loc_.reset();
    }
    names_.push_back(ev.name);
    return std::nullopt;
  }

  // Stores a location at </loc> and hands it over when its entry closes. In <urlset><url><loc> u
  // </loc></url>, </loc> sets "u"; </url> then leaves one open name, the root, and "u" is added to
  // the list.
  std::optional<core::CoreError> end(std::string_view name) {
    // Must run before the text is cleared. An empty <loc/> gives an empty string, which counts as
    // present.
    if (name == "loc" && in_entry_) loc_ = std::string(core::trim_unicode_ws(text_));
    text_.clear();
    names_.pop_back();
    // The name is already popped, so this is the same depth at which start() opened the entry.
    if (names_.size() == 1 && in_entry_ && (name == "url" || name == "sitemap")) {
      in_entry_ = false;
      if (!loc_) return core::CoreError::parse("<" + std::string(name) + "> without <loc>");
      locs_.push_back(std::move(*loc_));
    }
    return std::nullopt;
  }

  std::string_view doc_;
  std::vector<std::string_view> names_;  // open elements
  bool root_seen_ = false;
  bool in_entry_ = false;
  std::optional<std::string> loc_;
  std::string text_;
  std::vector<std::string> locs_;
};

}  // namespace

// Goes by the leading bytes and not by the file name; other input is returned as a copy. The limit
// is 200 * 1,048,576 bytes, or 200 MiB.
core::Result<std::string> gunzip_if_gzip(std::string_view bytes) {
  if (!core::has_gzip_magic(bytes)) return std::string(bytes);
  auto out = core::gunzip(bytes, kMaxInflatedBytes);
  if (!out) return core::unexpected(core::CoreError::io_message(out.error()));
  return std::move(*out);
}

core::Result<std::vector<std::string>> parse_sitemap(std::string_view bytes) {
  auto raw = gunzip_if_gzip(bytes);
  if (!raw) return core::unexpected(raw.error());
  std::string text = core::lossy_utf8(*raw);
  std::string_view doc = text;
  // The mark would otherwise stand as text before the root element.
  if (doc.starts_with("\xEF\xBB\xBF")) doc.remove_prefix(3);
  return SitemapLocs(doc).read();
}

std::vector<std::string> urls_from_text(std::string_view text) {
  util::SeenUrls seen;
  return util::urls_from_lines(text, seen);
}

// The first cells are tried only when no row holds a full URL. One full URL anywhere therefore
// means that bare hosts in the other rows are ignored.
std::vector<std::string> urls_from_rows(const std::vector<import::Row>& rows) {
  auto first = dedup_keep_first(util::first_url_per_row(rows));
  if (!first.empty()) return first;
  util::SeenUrls seen;
  return util::urls_from_first_cells(rows, seen);
}

core::Result<std::vector<std::string>> parse_url_list_bytes(std::string_view bytes, std::string_view extension) {
  const auto kind = core::url_list::list_file_kind(std::string(extension));
  if (kind == core::url_list::ListFileKind::Sitemap) {
    auto locs = parse_sitemap(bytes);
    if (!locs) return core::unexpected(locs.error());
    // parse_sitemap returns repeats as they stand, so they are dropped here.
    return dedup_keep_first(std::move(*locs));
  }
  if (kind == core::url_list::ListFileKind::Csv || kind == core::url_list::ListFileKind::Tsv) {
    // A UTF-16 export (a spreadsheet's "Unicode text") is read as the UTF-8 it spells.
    auto wide = core::utf16_text_by_bom(bytes);
    const auto delimiter =
        kind == core::url_list::ListFileKind::Csv ? import::Delimiter::Comma : import::Delimiter::Tab;
    auto table = import::delimited_rows(wide ? std::move(*wide) : std::string(bytes), delimiter);
    auto rows = import::collect_rows(table);
    if (!rows) return core::unexpected(rows.error());
    return urls_from_rows(*rows);
  }
  // Unpacked before the byte-order mark is looked for, since in a compressed list the mark is
  // inside the packed data.
  auto raw = gunzip_if_gzip(bytes);
  if (!raw) return core::unexpected(raw.error());
  if (auto wide = core::utf16_text_by_bom(*raw)) return urls_from_text(*wide);
  return urls_from_text(core::lossy_utf8(*raw));
}

core::Result<std::vector<std::string>> load_url_list(const std::filesystem::path& path) {
  const auto ext = core::url_list::lowercase_extension(path);
  // A workbook is opened by its path, so it is handled before the file is read into memory as
  // bytes.
  if (core::url_list::list_file_kind(ext) == core::url_list::ListFileKind::Workbook) {
    auto table = import::read_table_file(path, import::Delimiter::Comma);
    if (!table) return core::unexpected(table.error());
    auto rows = import::collect_rows(*table);
    if (!rows) return core::unexpected(rows.error());
    return urls_from_rows(*rows);
  }
  auto bytes = core::url_list::read_file_bytes(path);
  if (!bytes) return core::unexpected(bytes.error());
  // A file without an extension is passed on with an empty one.
  return parse_url_list_bytes(*bytes, ext.value_or(""));
}

}  // namespace url_list

}  // namespace brinvalk::exports
