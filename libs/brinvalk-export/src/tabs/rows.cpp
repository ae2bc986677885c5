// Which pages a tab (narrowed by a filter) lists, and the Bot hits tab.
#include <algorithm>
#include <map>
#include <optional>
#include <unordered_set>
#include <vector>

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/time.hpp"
#include "brinvalk/export/tabs.hpp"
#include "brinvalk/export/util.hpp"
#include "brinvalk/store/read/overview.hpp"
#include "brinvalk/store/seams.hpp"
#include "listed_rows.hpp"
#include "stream.hpp"

namespace brinvalk::exports {

namespace {

// Turns a tab, an optional filter and an optional view into an ExportTable, whose headers are
// ready at once and whose rows are read when its source is run with a sink. tab_export_rows sends
// the Logs tab to bot_hits_tab and the others, with their columns, to tab_row_source. There
// resolve_filter first reduces the filter text to a RowFilter, and the source then tests pages
// against the view, the tab and that filter before it builds a row. Rows go directly to the sink,
// or through ListedRows when a view sets the order. The sources hold the reader by reference, so
// the reader must outlive the table.
struct RowFilter {
  // Nothing is what a filter no step of resolve_filter knows ends as: the export then has headers
  // and no rows, and no error.
  enum class Kind : std::uint8_t { All, Urls, Keyword, Nothing } kind = Kind::All;
  // The URLs left after exclusion. A full walk in tab_row_source takes out those it has met, so
  // that the remainder are the URLs without a page.
  std::unordered_set<std::string> urls;
  // The same URLs in the order of the page walk, when the filter's query gave them so.
  std::optional<std::vector<std::string>> in_walk_order;
  // Set for Kind::Keyword alone, already cut down and in lower case by quick_filter_keyword.
  std::string keyword;
};

bool filter_match(const RowFilter& f, const core::PageRecord& page) {
  switch (f.kind) {
    case RowFilter::Kind::All: return true;
    case RowFilter::Kind::Urls: return f.urls.contains(page.url);
    // The comparison with 1 matters: quick_filter_match gives 2 for a keyword it does not know,
    // which would count as true on its own.
    case RowFilter::Kind::Keyword: return quick_filter_match(f.keyword, page) == 1;
    case RowFilter::Kind::Nothing: return false;
  }
  return false;
}

// Whether a page belongs to a tab when no filter has named it. Sitemaps and ResponseCodes take
// external pages too. Tabs without a case of their own take internal pages that are HTML or have
// extracted data, so an internal PDF without data is in Internal but not in those.
bool tab_shows(TabId tab, const core::PageRecord& page) {
  switch (tab) {
    case TabId::Internal:
    case TabId::Security:
    case TabId::Url: return page.is_internal;
    case TabId::External: return !page.is_internal;
    case TabId::ResponseCodes: return true;
    case TabId::Images: return page.is_internal && page.resource_type == core::ResourceType::Image;
    case TabId::Sitemaps: return page.in_sitemap;
    default: return page.is_internal && (page.resource_type == core::ResourceType::Html || page.data.has_value());
  }
}

// Cuts a filter down to its last part, so "internal.html" and "internal/HTML" both give "html",
// and a bare "html" stays as it is. Text ending in a separator gives an empty keyword, which
// quick_filter_match does not know.
std::string quick_filter_keyword(std::string_view text) {
  auto cut = text.find_last_of("./");
  return core::ascii_lowercase(cut == std::string_view::npos ? text : text.substr(cut + 1));
}

// Tries the meanings of a filter in a fixed order, and the first that fits wins: the URL table's
// filters, the id of a stored issue, an issue that is shelved, a quick keyword. A blank filter or
// "all" in any case keeps every page of the tab. The only errors are failed store reads.
core::Result<RowFilter> resolve_filter(store::StoreReadSeam& reader, const std::optional<std::string>& filter,
                                       const UrlExclusion& excluded) {
  RowFilter f;
  std::string_view text = filter ? core::trim_unicode_ws(*filter) : std::string_view{};
  if (text.empty() || core::iequals_ascii(text, "all")) return f;
  // A filter the URL table knows (a catalogue filter, an overview filter, a
  // tab's whole view or a plugin's finding) exports the pages that table lists.
  const analysis::FilterDef* def = analysis::find_filter(text);
  const bool issue = analysis::is_issue_filter(text);
  // The four characters cut off are ".all", and what stands before them must be a tab's slug. The
  // size test keeps a bare ".all" from being looked up as an empty slug.
  const bool whole_tab = text.size() > 4 && text.ends_with(".all") &&
                         store::read::parse_tab_slug(text.substr(0, text.size() - 4)).has_value();
  if (issue || def || whole_tab || store::read::find_overview_filter(text)) {
    store::UrlQuery query;
    query.filter = std::string(text);
    // Tells the query whether the name is that of a finding or of a view; the same flag decides
    // below whether exclusions apply.
    query.finding = issue;
    f.in_walk_order.emplace();  // the query lists its pages by id, as the walk does
    auto read = reader.for_each_query_url(query, [&](const std::string& url) {
      // Exclusion patterns hide the findings of issues; views list every page.
      if ((!issue || !excluded || !excluded(url)) && f.urls.insert(url).second) f.in_walk_order->push_back(url);
      return true;
    });
    if (!read) return core::unexpected(read.error());
    // Set even when the query gave no URL: a known filter without pages lists nothing and is not
    // tried again as a keyword.
    f.kind = RowFilter::Kind::Urls;
    return f;
  }
  auto read = reader.for_each_issue_with_prefix(text, [&](const core::Issue& issue) {
    // The search is by prefix, so it also brings longer ids: looking for "a.b" finds "a.bc" as
    // well. Only the exact id counts.
    if (issue.issue_id == text) f.urls.insert(issue.url);
    return true;
  });
  if (!read) return core::unexpected(read.error());
  if (!f.urls.empty()) {
    // A finding whose every URL is excluded lists nothing (not its keyword's pages).
    if (excluded) std::erase_if(f.urls, [&](const std::string& url) { return excluded(url); });
    f.kind = RowFilter::Kind::Urls;
    return f;
  }
  // Nor does one accepted for the whole crawl: its findings are on the shelf.
  auto shelved = reader.has_shelved_issues(text);
  // From here on no stored issue has this id, so what is left is a shelved issue, a keyword or an
  // unknown name.
  if (!shelved) return core::unexpected(shelved.error());
  if (*shelved) {
    f.kind = RowFilter::Kind::Nothing;
    return f;
  }
  std::string keyword = quick_filter_keyword(text);
  // The empty record only serves to ask whether the keyword is known: the answer 2 depends on the
  // keyword alone, never on the page.
  if (quick_filter_match(keyword, core::PageRecord{}) != 2) {
    f.kind = RowFilter::Kind::Keyword;
    f.keyword = std::move(keyword);
  } else {
    f.kind = RowFilter::Kind::Nothing;
  }
  return f;
}

// Counts the findings of each URL for the column that shows them, in one pass over the issues
// whose id starts with the prefix. URLs without findings get no entry.
core::Status load_findings_counts(store::StoreReadSeam& reader, columns::TabExtras& extras, std::string_view prefix,
                                 const UrlExclusion& excluded) {
  return reader.for_each_issue_with_prefix(prefix, [&](const core::Issue& issue) {
    const analysis::FilterDef* def = analysis::find_filter(issue.issue_id);
    // Catalogue entries that are views and not issues are left out of the count. An id the
    // catalogue does not know has no definition and is counted.
    if (def && !def->is_issue) return true;
    if (excluded && excluded(issue.url)) return true;
    ++extras.finding_counts[issue.url];
    return true;
  });
}

// Source name to its number of columns (sources without columns left out).
using ImportColumnCounts = std::map<std::string, std::size_t, std::less<>>;

// Tells load_imported_values which sources and positions can have a column, so that it need not
// ask the store for the column lists again at each row.
core::Result<ImportColumnCounts> import_column_counts(store::StoreReadSeam& reader) {
  auto sources = reader.list_import_sources();
  if (!sources) return core::unexpected(sources.error());
  ImportColumnCounts counts;
  for (const auto& s : *sources) {
    auto cols = reader.import_columns(s.name);
    if (!cols) return core::unexpected(cols.error());
    // The cap of 65,536 goes with the 16-bit positions that build_tab_columns gives out: the
    // highest position it can use is 65,535.
    if (!cols->empty()) counts.emplace(s.name, std::min<std::size_t>(cols->size(), 0x10000));
  }
  return counts;
}

// Read per row: an import can hold values for far more URLs than an export lists.
core::Status load_imported_values(store::StoreReadSeam& reader, const ImportColumnCounts& counts,
                                  const std::string& url, columns::TabExtras& extras) {
  // One TabExtras serves all rows, so the values of the page before are dropped first and the map
  // holds those of a single page at a time.
  extras.imported.clear();
  // The counts stay empty when the export has no imported column, which saves a query for each
  // row.
  if (counts.empty()) return {};
  return reader.import_values_of_url(url, [&](const store::ImportValue& v) {
    auto it = counts.find(v.source);
    // Values of a source without columns, or at a position past its last column, are ignored. If
    // the same cell comes twice, the later value stays.
    if (it != counts.end() && v.position < it->second) {
      extras.imported[v.source][v.position].insert_or_assign(v.url, columns::ImportedCell{v.number, v.text});
    }
    return true;
  });
}

// The rendered HTML and the screenshot that the stored record leaves out.
core::Status read_page_files(store::StoreReadSeam& reader, core::PageRecord& page) {
  auto html = reader.page_html_by_url(page.url);
  if (!html) return core::unexpected(std::move(html.error()));
  // A page without stored HTML, and likewise one without a screenshot, is no error; the field
  // keeps what the record had.
  if (*html) page.fetch.rendered_html = std::move((*html)->rendered);
  auto png = reader.screenshot_by_url(page.url);
  if (!png) return core::unexpected(std::move(png.error()));
  if (*png) page.fetch.screenshot_png = std::move(**png);
  return {};
}

// Works in two stages. The filter, the page count, the findings and the import columns are read
// now, and their errors come back in the Result; the pages are read when the source runs, and
// errors there come back as its status.
core::Result<ExportTable> tab_row_source(store::StoreReadSeam& reader, TabId tab,
                                         const std::optional<std::string>& filter,
                                         std::vector<columns::ExportColumn> cols, const UrlExclusion& excluded,
                                         std::shared_ptr<const ListedView> listed) {
  auto rf = resolve_filter(reader, filter, excluded);
  if (!rf) return core::unexpected(rf.error());
  auto count = reader.flush_and_count();
  if (!count) return core::unexpected(count.error());
  columns::TabExtras extras;
  extras.page_count = *count;
  extras.audit_off = reader.accessibility_audited() == false;
  // Both reads below cost a pass over stored data, so they are made only when a column to be
  // exported needs them.
  bool findings = false, imported = false;
  for (const auto& c : cols) {
    if (auto* b = std::get_if<columns::Builtin>(&c.source); b && b->id == columns::kFindingsColumn) findings = true;
    if (std::holds_alternative<columns::Imported>(c.source)) imported = true;
  }
  if (findings) {
    // The dot closes the slug, so that a tab does not also count the findings of another whose
    // slug merely starts with the same letters.
    if (auto st = load_findings_counts(reader, extras, std::string(tab_slug(tab)) + ".", excluded); !st)
      return core::unexpected(st.error());
  }
  ImportColumnCounts import_counts;
  if (imported) {
    auto counts = import_column_counts(reader);
    if (!counts) return core::unexpected(counts.error());
    import_counts = std::move(*counts);
  }
  std::vector<std::string> headers;
  headers.reserve(cols.size());
  // Has to come before cols is moved into the source below.
  for (const auto& c : cols) headers.push_back(c.header);
  // The source owns the columns, the filter and the extras, and borrows the reader. It is mutable
  // because a run changes them: each row reloads the imported values, and a full walk erases from
  // rf.urls, so with a URL filter the source is good for one run.
  auto source = make_source([&reader, tab, rf = std::move(*rf), cols = std::move(cols), extras = std::move(extras),
                             import_counts = std::move(import_counts),
                             listed = std::move(listed)](RowSink& sink) mutable -> core::Status {
    // A view of a few pages reads those records alone, in its order.
    const bool read_listed = listed && listed->size() * 8 < extras.page_count;
    std::optional<ListedRows> view;
    if (listed) {
      auto opened = ListedRows::open(listed, read_listed);
      if (!opened) return core::unexpected(opened.error());
      view.emplace(std::move(*opened));
    }
    // A filter that names its URLs, or asks for sitemap membership, decides alone which pages are
    // listed; tab_shows is not asked. An external page that such a filter names therefore appears
    // even in a tab of internal pages.
    bool any_page = rf.kind == RowFilter::Kind::Urls ||
                    (rf.kind == RowFilter::Kind::Keyword && rf.keyword == "in_sitemap");
    Emitter emit(sink);
    // The visitors can only answer go on or stop, so an error inside them is kept here, and the
    // code after the walk returns it.
    core::Status row_read;
    const bool read_files = columns::cells_read_page_files(cols);
    // A walk over every page has the links of all pages read in one pass,
    // when the first row that shows them comes.
    bool walk_all = false;
    std::optional<util::PageLinkFactsByUrl> all_page_links;
    // Builds the row of one page and returns false when the walk should stop. The tests for the
    // view, the tab and the filter come first, so that files, links and imported values are read
    // only for pages that get a row.
    auto visit = [&](const core::PageRecord& stored) {
      if (view && !view->wants(stored.url)) return true;
      if (!any_page && !tab_shows(tab, stored)) return true;
      if (!filter_match(rf, stored)) return true;
      std::optional<core::PageRecord> with_files;
      if (read_files && stored.data) {
        // The record from the walk is const, so the files are read into a copy, and only when a
        // column shows something from them.
        with_files = stored;
        if (auto st = read_page_files(reader, *with_files); !st) {
          row_read = std::move(st);
          return false;
        }
      }
      const core::PageRecord& page = with_files ? *with_files : stored;
      // Read only for rows that show a cell from the page's links.
      std::optional<util::PageLinkFacts> links;
      if (columns::cells_read_page_links(cols, page)) {
        // walk_all is set just before the full walk. The facts of all pages are then loaded once,
        // at the first row that needs them, and used for the rows after it; when only a few
        // records are read, each page asks the store for its own links.
        if (walk_all && !all_page_links) {
          auto all = util::read_page_link_facts(reader, util::shown_link_kinds());
          if (!all) {
            row_read = core::unexpected(std::move(all.error()));
            return false;
          }
          all_page_links = std::move(*all);
        }
        auto read = all_page_links ? core::Result<util::PageLinkFacts>(util::page_link_facts(page, *all_page_links))
                                   : util::page_link_facts(page, reader);
        if (!read) {
          row_read = core::unexpected(std::move(read.error()));
          return false;
        }
        links = std::move(*read);
      }
      if (auto st = load_imported_values(reader, import_counts, page.url, extras); !st) {
        row_read = std::move(st);
        return false;
      }
      Row row;
      row.reserve(cols.size());
      // Columns with no need for links accept the null pointer; cells_read_page_links made that
      // decision above.
      for (const auto& c : cols) row.push_back(columns::page_cell_value(c, page, extras, links ? &*links : nullptr));
      if (!view) return emit(std::move(row));
      if (auto put = view->put(page.url, std::move(row), sink); !put) {
        row_read = std::move(put);
        return false;
      }
      return true;
    };
    // A URL the filter names without a page (a sitemap file, a URL a sitemap
    // lists off its host) gets a row of its URL alone, as the URL table lists it.
    auto visit_url_only = [&](std::string_view url) {
      // Only a filter with named URLs can list something that is no page. Under any other filter a
      // view's URL without a record is passed over without a row.
      if (rf.kind != RowFilter::Kind::Urls || !rf.urls.contains(std::string(url)) || (view && !view->wants(url)))
        return true;
      Row row;
      row.reserve(cols.size());
      // Every column gets a cell, empty except for the address, so the row stays as wide as the
      // headers.
      for (const auto& c : cols) {
        const auto* b = std::get_if<columns::Builtin>(&c.source);
        row.push_back(b && b->id == columns::kAddressColumn ? text_cell(std::string(url)) : empty_cell());
      }
      if (!view) return emit(std::move(row));
      if (auto put = view->put(url, std::move(row), sink); !put) {
        row_read = std::move(put);
        return false;
      }
      return true;
    };
    // Holds errors from reading records, while row_read holds those from building rows. It has to
    // be declared before visit_url, which captures it.
    core::Status st;
    // False once the walk is to stop.
    auto visit_url = [&](std::string_view url) {
      auto page = reader.page_record_by_url(url);
      if (!page) {
        st = core::unexpected(std::move(page.error()));
        return false;
      }
      return *page ? visit(**page) : visit_url_only(url);
    };
    // A filter of a few pages reads those records alone, not every page of the crawl.
    if (read_listed) {
      for (std::size_t i = 0; i < listed->size(); ++i)
        if (!visit_url(listed->url(i))) break;
    } else if (rf.kind == RowFilter::Kind::Urls && rf.in_walk_order && rf.urls.size() * 8 < extras.page_count) {
      for (const auto& url : *rf.in_walk_order)
        if (!visit_url(url)) break;
    } else {
      walk_all = true;
      // Each page comes once: the filter's URLs left after the walk have none.
      st = reader.for_each_page_record([&](const core::PageRecord& page) {
        const bool go = visit(page);
        // Must come after visit, which looks the URL up in this same set: erased first, no page
        // would pass the filter.
        if (rf.kind == RowFilter::Kind::Urls) rf.urls.erase(page.url);
        return go;
      });
      // Those follow the pages, in the listing's order where the filter gave one.
      if (st && row_read && rf.kind == RowFilter::Kind::Urls) {
        std::vector<std::string> rest;
        if (rf.in_walk_order) {
          for (const auto& url : *rf.in_walk_order)
            if (rf.urls.contains(url)) rest.push_back(url);
        } else {
          rest.assign(rf.urls.begin(), rf.urls.end());
          // An unordered set has no order to rely on, so the URLs are sorted to give the same
          // output each time.
          std::sort(rest.begin(), rest.end());
        }
        for (const auto& url : rest)
          if (!visit_url_only(url)) break;
      }
    }
    if (st && !row_read) return row_read;
    // With a view, rows may still be waiting in the spool; they are written now that the last one
    // has been put aside.
    if (st && view) st = view->finish(sink);
    return emit.finish(std::move(st));
  });
  return ExportTable{std::move(headers), std::move(source)};
}

// Adds up the bot hits of each URL, marks which URLs are pages of the crawl, and writes one row
// for each URL with hits. All of it is done when the source runs, and the sums are held in memory.
// Without a view the rows come sorted by URL, the order of the map.
ExportTable bot_hits_tab(store::StoreReadSeam& reader, std::shared_ptr<const ListedView> listed) {
  auto source = make_source([&reader, listed = std::move(listed)](RowSink& sink) -> core::Status {
    std::optional<ListedRows> view;
    if (listed) {
      auto opened = ListedRows::open(listed, false);
      if (!opened) return core::unexpected(opened.error());
      view.emplace(std::move(*opened));
    }
    struct Summary {
      std::uint64_t hits = 0, googlebot = 0, other_search = 0, ai = 0, errors = 0;
      std::optional<core::DateTime> last_hit;
      std::uint16_t status = 0;
      std::uint8_t crawl_state = 2;  // 0 indexable, 1 non-indexable, 2 not crawled
    };
    std::map<std::string, Summary> urls;
    auto st = reader.all_bot_hits([&](const core::BotHit& hit) {
      Summary& s = urls[hit.url];
      s.hits += hit.hits;
      // Each hit record goes into exactly one of three groups, so they add up to the total: 10
      // hits by Googlebot, 5 by another search bot and 2 by a bot of another family give 17, split
      // 10, 5 and 2. Googlebot is told by its id before the family is looked at, or it would be
      // counted among the other search bots.
      if (hit.bot_id == "googlebot")
        s.googlebot += hit.hits;
      else if (hit.family == core::BotFamily::Search)
        s.other_search += hit.hits;
      else
        s.ai += hit.hits;
      s.errors += hit.s4xx + hit.s5xx;
      // Records may come in any order, so the latest time is kept and not the last one read.
      if (!s.last_hit || hit.last > *s.last_hit) s.last_hit = hit.last;
      return true;
    });
    if (!st) return st;
    // Without hits no page can match: the walk would decode every record for nothing.
    if (!urls.empty()) {
      st = reader.for_each_page_record([&](const core::PageRecord& page) {
        // Looks up without inserting: pages that no bot requested must not get a row. URLs not met
        // in this walk keep state 2, not crawled.
        if (auto it = urls.find(page.url); it != urls.end()) {
          it->second.status = util::first_response_status(page);
          it->second.crawl_state = page.indexability == core::Indexability::Indexable ? 0 : 1;
        }
        return true;
      });
      if (!st) return st;
    }
    auto n = [](std::uint64_t v) { return Cell{static_cast<std::int64_t>(v)}; };
    for (const auto& [url, s] : urls) {
      if (view && !view->wants(url)) continue;
      bool crawled = s.crawl_state != 2;
      // The cells must follow the order of the ten headers below. For a URL outside the crawl the
      // status and indexability stay empty, so the default status 0 is never shown.
      Row row{text_cell(url), std::string(crawled ? "yes" : "no"),
              crawled ? text_cell(util::status_label(s.status)) : empty_cell(),
              crawled ? Cell{std::string(s.crawl_state == 0 ? "Indexable" : "Non-indexable")} : empty_cell(),
              n(s.hits), n(s.googlebot), n(s.other_search), n(s.ai),
              s.last_hit ? Cell{core::rfc3339_text(*s.last_hit)} : empty_cell(), n(s.errors)};
      if (auto w = view ? view->put(url, std::move(row), sink) : sink.write_row(std::move(row)); !w) return w;
    }
    return view ? view->finish(sink) : core::Status{};
  });
  return ExportTable{{"URL", "In crawl", "Status", "Indexability", "Hits", "Googlebot", "Other search bots", "AI bots",
                      "Last hit", "Errors"},
                     std::move(source)};
}

}  // namespace

// Tests a page against a keyword: 1 for a match, 0 for none, 2 for a keyword it does not know. The
// last is reached whatever the page is, which lets callers probe a keyword with an empty record.
// Keywords must come in lower case.
int quick_filter_match(std::string_view k, const core::PageRecord& page) {
  using R = core::ResourceType;
  R type = page.resource_type;
  if (k == "html") return type == R::Html;
  if (k == "js" || k == "javascript") return type == R::Js;
  if (k == "css") return type == R::Css;
  if (k == "image" || k == "images") return type == R::Image;
  if (k == "pdf") return type == R::Pdf;
  if (k == "media") return type == R::Media;
  if (k == "font" || k == "fonts") return type == R::Font;
  // Compares positions in the ResourceType enum: Media and every type declared after it count as
  // other, so a media page matches both "media" and "other". Reordering the enum changes what this
  // lists.
  if (k == "other") return static_cast<std::uint8_t>(type) >= static_cast<std::uint8_t>(R::Media);
  if (k == "unknown") return type == R::Unknown;
  if (k == "https") return page.url.starts_with("https://");
  if (k == "internal") return page.is_internal;
  if (k == "external") return !page.is_internal;
  if (k == "indexable") return page.indexability == core::Indexability::Indexable;
  if (k == "nonindexable" || k == "non_indexable" || k == "non-indexable")
    return page.indexability == core::Indexability::NonIndexable;
  if (k == "blocked" || k == "blocked_by_robots" || k == "blocked_by_robots_txt") return page.blocked_by_robots;
  if (k == "in_sitemap") return page.in_sitemap;
  std::uint16_t status = util::first_response_status(page);
  // Pages blocked by robots.txt have their own keyword and are kept out here, even with status 0.
  if (k == "no_response") return status == 0 && !page.blocked_by_robots;
  if (k.size() >= 3) {
    // Only the last three characters count, so a longer name such as "client_error_4xx" works like
    // "4xx". Status 0 belongs to no class.
    std::string_view cls = k.substr(k.size() - 3);
    if (cls == "2xx" || cls == "3xx" || cls == "4xx" || cls == "5xx") {
      return status != 0 && util::status_class_label(status) == cls;
    }
  }
  return 2;
}

// Tells without a store whether the text reads as a quick filter, by the same trimming and cutting
// as resolve_filter. True does not mean the export will treat it so: resolve_filter tries
// catalogue filters and issue ids before keywords.
bool is_quick_filter(std::string_view filter) {
  std::string_view text = core::trim_unicode_ws(filter);
  if (text.empty() || core::iequals_ascii(text, "all") || core::iequals_ascii(text, "logs.all")) return true;
  return quick_filter_match(quick_filter_keyword(text), core::PageRecord{}) != 2;
}

core::Result<ExportTable> tab_export_rows(store::StoreReadSeam& reader, TabId tab,
                                          const std::optional<std::string>& filter, const UrlExclusion& excluded,
                                          std::shared_ptr<const ListedView> listed) {
  if (tab == TabId::Logs) {
    std::string_view f = filter ? core::trim_unicode_ws(*filter) : std::string_view{};
    // Bot hits are not chosen by page filters, so any filter but a blank one, "all" or "logs.all"
    // is refused with an error instead of being ignored.
    if (!f.empty() && !core::iequals_ascii(f, "logs.all") && !core::iequals_ascii(f, "all")) {
      return core::unexpected(core::CoreError::config("the Bot hits tab has no filter '" + std::string(f) +
                                                      "': export it without a filter"));
    }
    return bot_hits_tab(reader, std::move(listed));
  }
  // The columns are settled before any row is read, because the headers must be known first; for a
  // custom tab this already walks the crawl once.
  auto cols = columns::build_tab_columns(reader, tab);
  if (!cols) return core::unexpected(cols.error());
  return tab_row_source(reader, tab, filter, std::move(*cols), excluded, std::move(listed));
}

}  // namespace brinvalk::exports
