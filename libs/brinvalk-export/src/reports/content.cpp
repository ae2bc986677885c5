// Page content reports: mixed content, snippet lengths, orphan pages and
// browser console messages stream from the crawl while written; structured
// data is tallied in one pass.
#include <algorithm>
#include <map>
#include <set>

#include "brinvalk/core/text.hpp"
#include "brinvalk/export/names.hpp"
#include "brinvalk/export/util.hpp"
#include "brinvalk/parse/structured.hpp"
#include "brinvalk/store/seams.hpp"
#include "report_parts.hpp"
#include "start_pages.hpp"
#include "stream.hpp"

namespace brinvalk::exports::reports {

namespace {

// The empty result tells mixed_content to skip the link. A kind added to kResources needs a label
// here too, or its links are dropped without a row.
std::string_view resource_link_kind(core::LinkKind kind) {
  switch (kind) {
    case core::LinkKind::Image: return "Image";
    case core::LinkKind::Css: return "CSS";
    case core::LinkKind::Js: return "JavaScript";
    case core::LinkKind::Media: return "Media";
    case core::LinkKind::Iframe: return "Iframe";
    default: return {};
  }
}

// Two walks feed one sink, first the resource links and then the form actions. The source holds
// the reader by reference and uses it when the table is written.
ExportTable mixed_content(store::StoreReadSeam& reader) {
  auto source = make_source([&reader](RowSink& sink) {
    Emitter emit(sink);
    static const std::vector<core::LinkKind> kResources = {core::LinkKind::Image, core::LinkKind::Css,
                                                           core::LinkKind::Js, core::LinkKind::Media,
                                                           core::LinkKind::Iframe};
    auto st = reader.links_of_kinds(kResources, [&](const core::Link& link) {
      std::string_view kind = resource_link_kind(link.kind);
      // The page must be https and the resource http. An http image on an http page is not mixed
      // content and gives no row.
      if (kind.empty() || !link.from.starts_with("https://") || !link.to.starts_with("http://")) return true;
      return emit(make_row(text_cell(link.from), text_cell(link.to), std::string(kind), text_cell(link.alt)));
    });
    // If the first walk did not end well, its status is returned before the second walk starts.
    if (auto done = emit.finish(std::move(st)); !done) return done;
    st = reader.for_each_page_fields(store::PageFields::Forms, [&](const core::PageRecord& page) {
      if (!page.data || !page.url.starts_with("https://")) return true;
      for (const auto& form : page.data->forms) {
        // Forms with no action are skipped, and so are relative actions, which inherit the page's
        // own scheme.
        if (!form.action || !form.action->starts_with("http://")) continue;
        // A false result from the emitter has to leave the form loop and the page walk at once, so
        // it is passed on as the callback's own answer.
        if (!emit(make_row(text_cell(page.url), text_cell(*form.action), std::string("Form Action"), empty_cell())))
          return false;
      }
      return true;
    });
    return emit.finish(std::move(st));
  });
  return ExportTable{{"URL", "Insecure URL", "Type", "Anchor / Alt"}, std::move(source)};
}

struct Limits {
  std::uint64_t max_chars, min_chars;
  std::uint32_t max_px, min_px;
};

// Too long is tested before too short, so a title with few characters but too many pixels is "Over
// limit". The bounds themselves are allowed: with limits of 30 and 60, a 60-character text is
// "Good" and 61 is over. Without a pixel width, the character count decides alone.
std::string_view grade(const std::string* text, std::optional<std::uint32_t> px, const Limits& l) {
  if (!text || text->empty()) return "Missing";
  std::size_t n = char_count(*text);
  if (n > l.max_chars || (px && *px > l.max_px)) return "Over limit";
  if (n < l.min_chars || (px && *px < l.min_px)) return "Below minimum";
  return "Good";
}

ExportTable snippet_lengths(store::StoreReadSeam& reader, const core::Thresholds& th) {
  Limits title{th.title_max_chars, th.title_min_chars, th.title_max_px, th.title_min_px};
  Limits desc{th.desc_max_chars, th.desc_min_chars, th.desc_max_px, th.desc_min_px};
  // The limits are captured by value because the source runs later. run_report passes temporary
  // thresholds that are gone by the time the table is written, so a reference to them would
  // dangle.
  auto source = make_source([&reader, title, desc](RowSink& sink) {
    Emitter emit(sink);
    auto st = reader.for_each_page_fields(store::PageFields::Snippets, [&](const core::PageRecord& page) {
      // External pages and pages without parsed data give no row, so "Missing" refers to a parsed
      // internal page.
      if (!page.is_internal || !page.data) return true;
      const auto& d = *page.data;
      // Where a page has several titles or descriptions, the first one is shown and graded.
      const std::string* t = d.titles.empty() ? nullptr : &d.titles.front();
      const std::string* m = d.meta_descriptions.empty() ? nullptr : &d.meta_descriptions.front();
      // An unknown width leaves the cell empty, whereas the length of a missing text is written as
      // 0.
      auto px = [](std::optional<std::uint32_t> v) { return v ? Cell{std::int64_t{*v}} : empty_cell(); };
      auto length = [](const std::string* s) { return static_cast<std::int64_t>(s ? char_count(*s) : 0); };
      return emit(make_row(text_cell(page.url), t ? text_cell(*t) : empty_cell(), length(t), px(page.title_px),
                      std::string(grade(t, page.title_px, title)), m ? text_cell(*m) : empty_cell(), length(m),
                      px(page.desc_px), std::string(grade(m, page.desc_px, desc)),
                      d.h1.empty() ? empty_cell() : text_cell(d.h1.front())));
    });
    return emit.finish(std::move(st));
  });
  return ExportTable{{"URL", "Title", "Title Length", "Title width (px)", "Title Status", "Meta Description",
                      "Meta Description Length", "Description width (px)", "Meta Description Status", "H1"},
                     std::move(source)};
}

ExportTable orphan_pages(store::StoreReadSeam& reader) {
  auto source = make_source([&reader](RowSink& sink) {
    Emitter emit(sink);
    // A sitemap seed at depth 0 that is no start URL is an orphan too, as
    // the orphan finding says.
    const StartPages starts(reader);
    auto st = reader.for_each_page_fields(store::PageFields::Inlinks, [&](const core::PageRecord& page) {
      // Both inlink counts must be zero, and the page must be internal HTML and not a start page.
      // Returning true here moves on to the next page without writing a row.
      if (starts.contains(page) || page.inlinks != 0 || page.unique_inlinks != 0 ||
          page.resource_type != core::ResourceType::Html || !page.is_internal)
        return true;
      // The last cell can be a literal 0, because a page with inlinks has already been skipped.
      return emit(make_row(text_cell(page.url), std::int64_t{util::first_response_status(page)},
                      std::string(util::indexability_label(page.indexability)),
                      std::string(page.in_sitemap ? "Sitemap" : "Crawl"), std::int64_t{page.depth}, std::int64_t{0}));
    });
    return emit.finish(std::move(st));
  });
  return ExportTable{{"URL", "Status Code", "Indexability", "Source", "Crawl Depth", "Inlinks"}, std::move(source)};
}

// Errors are tested first, so "Warning: Uncaught TypeError" is an Error. "uncaught" matches
// anywhere in the message, while the other words count just at its start: "Failed with error 5" is
// Info.
std::string_view console_level(std::string_view message) {
  std::string lower = core::ascii_lowercase(message);
  // "[exception]" is how the renderer writes an uncaught exception.
  if (lower.starts_with("error") || lower.starts_with("[error") || lower.find("uncaught") != std::string::npos ||
      lower.starts_with("[exception"))
    return "Error";
  if (lower.starts_with("warn") || lower.starts_with("[warn")) return "Warning";
  return "Info";
}

// Gives one row per message, so a page with an empty console log does not appear.
ExportTable browser_console(store::StoreReadSeam& reader) {
  auto source = make_source([&reader](RowSink& sink) {
    Emitter emit(sink);
    auto st = reader.for_each_page_fields(store::PageFields::Console, [&](const core::PageRecord& page) {
      for (const auto& message : page.fetch.console_log) {
        if (!emit(make_row(text_cell(page.url), std::string(console_level(message)), text_cell(message)))) return false;
      }
      return true;
    });
    return emit.finish(std::move(st));
  });
  return ExportTable{{"URL", "Level", "Message"}, std::move(source)};
}

}  // namespace

// Returns plain sections instead of a Result because the store is read when the sources run, and
// read errors surface then. The reader must stay alive until the sections have been written.
std::vector<ReportSection> streaming_report(store::StoreReadSeam& reader, ReportKind kind,
                                            const core::Thresholds& thresholds) {
  std::vector<ReportSection> out;
  std::string title(core::report_title(kind));
  switch (kind) {
    case ReportKind::MixedContent: out.push_back({title, mixed_content(reader)}); break;
    case ReportKind::SnippetLengths: out.push_back({title, snippet_lengths(reader, thresholds)}); break;
    case ReportKind::OrphanPages: out.push_back({title, orphan_pages(reader)}); break;
    // BrowserConsole is served by the default, so a new streaming kind needs its own case or it
    // gets the console table.
    default: out.push_back({title, browser_console(reader)}); break;
  }
  return out;
}

// One walk fills the type counts and the error rows together. The three sections are made from
// them afterwards and are returned even when they have no data.
Sections structured_data(store::StoreReadSeam& reader) {
  struct Counts {
    // These count pages, not items. A page that uses a type in both microdata and RDFa raises both
    // of those counts but raises urls by one, so the syntax columns can add up to more than the
    // URLs column.
    std::uint64_t urls = 0, json_ld = 0, microdata = 0, rdfa = 0;
  };
  std::map<std::string, Counts> types;
  std::uint64_t with_data = 0;
  TableRows errors{{"URL", "Error"}, {}};
  auto st = reader.for_each_page_fields(store::PageFields::Structured, [&](const core::PageRecord& page) {
    if (!page.is_internal || !page.data) return true;
    const auto& sd = page.data->structured;
    if (!sd.types.empty()) ++with_data;
    // Microdata and RDFa types are kept as written (usually an IRI); they are
    // matched by their short name, the form `types` holds for every syntax.
    std::map<std::string, std::pair<bool, bool>> page_types;  // short name: (microdata, RDFa)
    // Seeds each type with both flags false. The two loops below then set a flag on an existing
    // entry or add a new one, so a type that ends with neither flag came from this list alone.
    for (const auto& t : sd.types) page_types.try_emplace(t);
    for (const auto& t : sd.microdata_types) page_types[std::string(parse::schema_type_name(t))].first = true;
    for (const auto& t : sd.rdfa_types) page_types[std::string(parse::schema_type_name(t))].second = true;
    for (const auto& [type, seen_in] : page_types) {
      const auto [micro, rdfa] = seen_in;
      Counts& c = types[type];
      // page_types holds each short name once, so a type repeated on a page still adds a single
      // URL.
      ++c.urls;
      if (micro) ++c.microdata;
      if (rdfa) ++c.rdfa;
      // JSON-LD is inferred when neither other syntax was seen. A page that has Product in both
      // JSON-LD and microdata therefore counts under microdata and not here.
      if (!micro && !rdfa) ++c.json_ld;
    }
    // Parse errors are recorded even for a page that yielded no types, which with_data does not
    // count.
    for (const auto& e : sd.parse_errors) errors.rows.push_back(make_row(text_cell(page.url), text_cell(e)));
    return true;
  });
  if (!st) return core::unexpected(st.error());

  auto n = [](std::uint64_t v) { return Cell{static_cast<std::int64_t>(v)}; };
  // The error count has to be read before the error rows are moved into their section below.
  TableRows summary{{"Metric", "Value"},
                    {make_row(std::string("URLs with Structured Data"), n(with_data)),
                     make_row(std::string("Distinct Types"), n(types.size())),
                     make_row(std::string("Parse Errors"), n(errors.rows.size()))}};
  // The most used types first; the map's name order breaks ties.
  std::vector<std::pair<std::string, Counts>> sorted(types.begin(), types.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second.urls > b.second.urls; });
  TableRows type_rows{{"Type", "URLs", "JSON-LD URLs", "Microdata URLs", "RDFa URLs"}, {}};
  for (const auto& [type, c] : sorted) {
    type_rows.rows.push_back(make_row(text_cell(type), n(c.urls), n(c.json_ld), n(c.microdata), n(c.rdfa)));
  }
  std::vector<ReportSection> out;
  out.push_back(make_section("Summary", std::move(summary)));
  out.push_back(make_section("Types", std::move(type_rows)));
  out.push_back(make_section("Errors", std::move(errors)));
  return out;
}

}  // namespace brinvalk::exports::reports
