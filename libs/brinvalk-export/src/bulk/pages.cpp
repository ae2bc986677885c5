// Tables of what the pages carried: images, response headers (long and wide),
// cookies, and the redirect hops of every chain.
#include <map>

#include "brinvalk/core/text.hpp"
#include "brinvalk/export/chains.hpp"
#include "brinvalk/export/names.hpp"
#include "brinvalk/store/seams.hpp"
#include "bulk_tables.hpp"
#include "stream.hpp"

namespace brinvalk::exports::util {

// Gives one row per use of an image, so an image shown on three pages has three rows. The statuses
// are read first because an image's status and size come from the crawled page of its own URL.
core::Result<ExportTable> image_table(store::StoreReadSeam& reader, bool without_alt_only) {
  auto statuses = page_status_map(reader);
  if (!statuses) return core::unexpected(statuses.error());
  auto source = make_source([&reader, without_alt_only, statuses = std::move(*statuses)](RowSink& sink) mutable {
    Emitter emit(sink);
    auto st = reader.for_each_page_record([&](const core::PageRecord& page) {
      // A page without extracted data has no image list; returning true passes it over without
      // ending the walk.
      if (!page.data) return true;
      for (const auto& img : page.data->images) {
        // Missing means there is no alt attribute, Empty that it holds nothing or only white
        // space. Both pass the without-alt filter, and the Alt Status column keeps them apart.
        std::string_view alt_status = !img.alt                                   ? "Missing"
                                      : core::trim_unicode_ws(*img.alt).empty() ? "Empty"
                                                                                 : "Present";
        // A CSS background has no alt attribute to add, and the alt findings
        // pass it over as well.
        if (without_alt_only && (alt_status == "Present" || img.is_background)) continue;
        // The source is resolved against the page's URL, so that the lookup below can match. If it
        // cannot be resolved, the raw value is shown and looked up as it stands.
        std::string url = absolute_url(page.url, img.src).value_or(img.src);
        // Has to come before the row is built, since building it moves url away.
        const auto* target = statuses.find(url);
        Row row{text_cell(page.url),
                text_cell(std::move(url)),
                text_cell(img.alt),
                std::string(alt_status),
                img.alt ? Cell{static_cast<std::int64_t>(char_count(*img.alt))} : empty_cell(),
                text_cell(img.title),
                text_cell(img.width),
                text_cell(img.height),
                img.is_background,
                static_cast<std::int64_t>(img.srcset.size()),
                target ? Cell{std::int64_t{target->status}} : empty_cell(),
                target ? Cell{target->size} : empty_cell()};
        if (!emit(std::move(row))) return false;
      }
      return true;
    });
    // Dropped after the last lookup, so this source too can be run only once with its statuses.
    statuses = PageStatusMap();
    return emit.finish(std::move(st));
  });
  return ExportTable{{"Source", "Image URL", "Alt Text", "Alt Status", "Alt Length", "Title", "Width", "Height",
                      "Background Image", "Srcset Entries", "Image Status Code", "Image Size (bytes)"},
                     std::move(source)};
}

// The chain index is built at once, so a failed read is returned here and not while rows are
// written. The table then takes the index over.
core::Result<ExportTable> redirect_hops_table(store::StoreReadSeam& reader) {
  auto index = chains::build_chain_index(reader);
  if (!index) return core::unexpected(index.error());
  return chains::chain_hop_table(std::move(*index), chains::ChainMode::Redirects);
}

// The long form: one row per header as received, so a header sent twice has two rows and a page
// without headers has none.
ExportTable response_headers_table(store::StoreReadSeam& reader) {
  auto source = make_source([&reader](RowSink& sink) {
    Emitter emit(sink);
    auto st = reader.for_each_page_record([&](const core::PageRecord& page) {
      std::int64_t status = first_response_status(page);
      for (const auto& [name, value] : page.fetch.headers) {
        if (!emit(make_row(text_cell(page.url), status, text_cell(name), text_cell(value)))) return false;
      }
      return true;
    });
    return emit.finish(std::move(st));
  });
  return ExportTable{{"URL", "Status Code", "Header Name", "Header Value"}, std::move(source)};
}

// Walks the pages twice. The headings must be complete before the first row, so the first walk
// gathers the names here, and the second writes rows when the source runs.
core::Result<ExportTable> wide_headers_table(store::StoreReadSeam& reader) {
  std::map<std::string, std::string> names;  // lower-case key to the name first met
  auto st = reader.for_each_page_record([&](const core::PageRecord& page) {
    // Names that differ only in case share a column, titled with the spelling met first: after
    // Content-Type, a later content-type adds nothing. The map is ordered by key, so columns come
    // out sorted by lower-case name.
    for (const auto& [name, value] : page.fetch.headers) names.try_emplace(core::ascii_lowercase(name), name);
    return true;
  });
  if (!st) return core::unexpected(st.error());
  std::vector<std::string> headers = {"URL", "Status Code"};
  std::vector<std::string> keys;
  // Fills both lists in the same step, so keys[i] belongs to headers[i + 2], after URL and Status
  // Code. Sorting or filtering one list alone would put values under the wrong heading.
  for (auto& [key, title] : names) {
    keys.push_back(key);
    headers.push_back(std::move(title));
  }
  auto source = make_source([&reader, keys = std::move(keys)](RowSink& sink) {
    Emitter emit(sink);
    // Kept outside the callback and cleared for each page, so that no value carries over from the
    // page before.
    std::unordered_map<std::string, std::string> joined;
    auto st = reader.for_each_page_record([&](const core::PageRecord& page) {
      joined.clear();
      for (const auto& [name, value] : page.fetch.headers) {
        // A header sent more than once still has one cell: the values a and b become "a; b", in
        // the order received.
        auto [it, fresh] = joined.try_emplace(core::ascii_lowercase(name), value);
        if (!fresh) {
          it->second += "; ";
          it->second += value;
        }
      }
      Row row;
      row.reserve(keys.size() + 2);
      row.push_back(text_cell(page.url));
      row.push_back(std::int64_t{first_response_status(page)});
      // Going by keys and not by the page's own headers gives each row the same width, with an
      // empty cell for a header the page did not send.
      for (const auto& key : keys) {
        auto it = joined.find(key);
        // Moving the value out is fine because keys holds each name once, so no entry is read
        // again for this page.
        row.push_back(it == joined.end() ? empty_cell() : text_cell(std::move(it->second)));
      }
      // A page without headers still gets a row here, unlike in response_headers_table.
      return emit(std::move(row));
    });
    return emit.finish(std::move(st));
  });
  return ExportTable{std::move(headers), std::move(source)};
}

// Gives one row per stored cookie text, so a cookie set on many pages appears once for each, and a
// page that set none has no row.
ExportTable cookies_table(store::StoreReadSeam& reader) {
  auto source = make_source([&reader](RowSink& sink) {
    Emitter emit(sink);
    auto st = reader.for_each_page_record([&](const core::PageRecord& page) {
      for (const auto& text : page.fetch.cookies) {
        ParsedCookie c = parse_set_cookie(text);
        // The parsed cookie is local to this pass of the loop, so its strings can be moved. The
        // ten cells must keep the order of the headings below.
        Row row{text_cell(page.url), text_cell(std::move(c.name)),    text_cell(std::move(c.value)),
                text_cell(std::move(c.domain)), text_cell(std::move(c.path)), text_cell(std::move(c.expires)),
                text_cell(std::move(c.max_age)), c.secure, c.http_only, text_cell(std::move(c.same_site))};
        if (!emit(std::move(row))) return false;
      }
      return true;
    });
    return emit.finish(std::move(st));
  });
  return ExportTable{{"URL", "Cookie Name", "Cookie Value", "Domain", "Path", "Expires", "Max-Age", "Secure",
                      "HttpOnly", "SameSite"},
                     std::move(source)};
}

}  // namespace brinvalk::exports::util
