// The per-URL file exports: saved HTML, rendered HTML, extracted text,
// Markdown copies and screenshots, one file per page and an index.
#include "brinvalk/core/text.hpp"
#include "brinvalk/export/bulk.hpp"
#include "brinvalk/export/markdown.hpp"
#include "brinvalk/export/names.hpp"
#include "brinvalk/export/writers.hpp"
#include "brinvalk/parse/decode.hpp"
#include "brinvalk/store/seams.hpp"
#include "brinvalk/core/synced_rename.hpp"
#include "file_out.hpp"

namespace brinvalk::exports::util {

namespace {

// What the page record leaves out, read for the kinds that need it.
struct Stored {
  // Empty both when the store has no HTML for the page and when the saved body is empty. SavedHtml
  // skips the page in either case.
  std::string body;
  std::optional<std::string> rendered;
  std::optional<std::string> screenshot;
};

// Reads only what the kind needs: the screenshot, nothing at all for extracted text, or the HTML.
// A page without stored HTML is not an error; it leaves the fields empty and page_content decides
// what that means.
core::Result<Stored> stored_of(store::StoreReadSeam& reader, const core::PageRecord& page, BulkExportKind kind) {
  Stored s;
  if (kind == BulkExportKind::Screenshots) {
    auto png = reader.screenshot_by_url(page.url);
    if (!png) return core::unexpected(png.error());
    s.screenshot = std::move(*png);
  } else if (kind != BulkExportKind::ExtractedText) {
    auto html = reader.page_html_by_url(page.url);
    if (!html) return core::unexpected(html.error());
    if (*html) {
      s.body = std::move((*html)->body);
      s.rendered = std::move((*html)->rendered);
    }
  }
  return s;
}

// Tries three sources in order: the rendered HTML, the saved body, then a copy put together from
// the extracted heading and text. An empty rendered string counts as absent and falls through to
// the next.
std::optional<std::string> markdown_copy(const core::PageRecord& page, const Stored& stored) {
  if (stored.rendered && !stored.rendered->empty()) return markdown::html_to_markdown(*stored.rendered, {});
  // Stands before the body check, so a page without extracted data gets a copy only from its
  // rendered HTML.
  if (!page.data) return std::nullopt;
  // Read in the page's own encoding, as the crawl read it: a Shift_JIS or
  // windows-1252 page taken as UTF-8 became a copy of U+FFFD.
  if (!stored.body.empty())
    return markdown::html_to_markdown(parse::decode_body(stored.body, page.fetch.content_type).text, {});
  std::string text;
  const auto& d = *page.data;
  // The first h1 wins, then the first title, else there is no heading line. With no h1, the title
  // Home and the text Hi, the copy is "# Home", a blank line, then Hi.
  const std::string* heading = !d.h1.empty() ? &d.h1.front() : !d.titles.empty() ? &d.titles.front() : nullptr;
  if (heading) text = "# " + *heading + "\n\n";
  text += d.text;
  // The heading is already in the text here, so a page with a heading and no body text still gets
  // a file.
  if (core::trim_unicode_ws(text).empty()) return std::nullopt;
  return text + "\n";
}

// The content of the page's file for the kind, and its extension.
std::optional<std::string> page_content(const core::PageRecord& page, Stored& stored, BulkExportKind kind,
                                        std::string_view& ext) {
  switch (kind) {
    case BulkExportKind::SavedHtml:
      ext = "html";
      if (stored.body.empty()) return std::nullopt;
      // Moves the body out, so a Stored can serve one call only. export_page_files reads a new one
      // for each page.
      return std::move(stored.body);
    case BulkExportKind::RenderedHtml:
      ext = "html";
      // Tests only for presence: an empty rendered string still gets a file here, though
      // markdown_copy passes it over.
      if (!stored.rendered) return std::nullopt;
      return parse::rendered_html_file(*stored.rendered);
    case BulkExportKind::ExtractedText:
      ext = "txt";
      if (!page.data || page.data->text.empty()) return std::nullopt;
      return page.data->text;
    case BulkExportKind::MarkdownCopy:
      ext = "md";
      return markdown_copy(page, stored);
    // Screenshots lands here. A page without one returns an empty optional and is counted as
    // skipped.
    default:
      ext = "png";
      return std::move(stored.screenshot);
  }
}

}  // namespace

// Joins a readable stem, a hash of the URL and the extension. If shop/a?x=1 follows the scheme,
// the stem is shop_a_x_1, then come a dash, eight hex digits, a dot and the extension.
std::string page_file_name(std::string_view url, std::string_view extension) {
  std::string_view rest = url;
  while (rest.starts_with("https://")) rest.remove_prefix(8);
  while (rest.starts_with("http://")) rest.remove_prefix(7);
  std::string stem;
  stem.reserve(rest.size());
  std::size_t i = 0;
  while (i < rest.size()) {
    // Steps by code point, so a letter outside ASCII becomes one underscore and not one per byte.
    // Only ASCII is kept, which makes the cast to char below lossless.
    char32_t c = core::utf8_next(rest, i);
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_';
    stem += keep ? static_cast<char>(c) : '_';
  }
  // Trims underscores at both ends, so a trailing slash leaves no mark. A stem of nothing but
  // underscores becomes empty and is replaced by "page" below.
  std::size_t b = stem.find_first_not_of('_');
  stem = b == std::string::npos ? std::string() : stem.substr(b, stem.find_last_not_of('_') - b + 1);
  // The stem is pure ASCII by now, so cutting at a byte cannot split a character.
  if (stem.size() > 100) stem.resize(100);
  if (stem.empty()) stem = "page";
  // 64-bit FNV-1a over the whole URL, scheme included. It tells apart URLs whose stems agree, such
  // as the http and https forms of one page, or long URLs that differ only after the cut. Changing
  // it renames the files of later exports.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : url) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  // Room for eight hex digits and the terminating null; the format pads with zeros, so the length
  // is fixed.
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(h & 0xFFFFFFFFu));
  return stem + "-" + hex + "." + std::string(extension);
}

// The pages are written from inside the index table's row source: write_table runs the source,
// which walks the pages, writes each file and then adds its index row. The source may refer to
// locals because it is run before this function returns.
core::Result<PageFilesSummary> export_page_files(store::StoreReadSeam& reader, BulkExportKind kind,
                                                 const std::filesystem::path& folder, CancelFlag cancel) {
  if (is_table_kind(kind)) {
    return core::unexpected(core::CoreError::other(std::string(core::bulk_export_title(kind)) + " is a table export"));
  }
  if (auto st = create_folder(folder); !st) return core::unexpected(st.error());
  PageFilesSummary summary{folder.string(), 0, 0};
  // The index is written as the pages are, not held for the whole crawl.
  auto source = make_source([&](RowSink& sink) -> core::Status {
    // The page callback can return only a bool, so the reason for stopping is kept here and handed
    // back after the walk.
    core::Status failure;  // a store read or a file write
    auto st = reader.for_each_page_record([&](const core::PageRecord& page) {
      if (is_cancelled(cancel)) {
        failure = core::unexpected(cancelled_error());
        return false;
      }
      auto stored = stored_of(reader, page, kind);
      if (!stored) {
        failure = core::unexpected(stored.error());
        return false;
      }
      std::string_view ext;
      auto content = page_content(page, *stored, kind, ext);
      if (!content) {
        // A page without content for this kind is counted but gets no index row, and the walk goes
        // on.
        ++summary.skipped;
        return true;
      }
      std::string name = page_file_name(page.url, ext);
      // Synced together below: one sync per page made it many times slower.
      if (auto w = write_file(folder / name, *content, core::ReplacingFile::Sync::Deferred); !w) {
        failure = std::move(w);
        return false;
      }
      ++summary.files;
      // Comes after the file is written, so the index does not list a file whose write failed.
      failure = sink.write_row(make_row(text_cell(page.url), text_cell(std::move(name))));
      return failure.has_value();
    });
    // An error of the walk itself comes first; otherwise failure tells whether a callback stopped
    // it.
    if (!st) return st;
    return failure;
  });
  auto options = writers::default_write_options();
  options.cancel = std::move(cancel);
  auto written = writers::write_table(ExportTable{{"URL", "File"}, std::move(source)}, Format::Csv,
                                      folder / "_index.csv", options);
  if (!written) return core::unexpected(written.error());
  // Must stay after write_table, since the page files are written during that call with their own
  // sync deferred.
  core::sync_file_system(folder);
  return summary;
}

}  // namespace brinvalk::exports::util
