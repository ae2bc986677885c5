// Tables of the crawl's side records: findings, imported data, bot hits.
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/core/tab_id.hpp"
#include "brinvalk/core/time.hpp"
#include "brinvalk/store/seams.hpp"
#include "bulk_tables.hpp"
#include "catalogue_names.hpp"
#include "stream.hpp"

namespace brinvalk::exports::util {

namespace {

// What a side table shows of the crawled page of its URL.
struct PageFacts {
  std::uint16_t status = 0;
  core::Indexability indexability = core::Indexability::Indexable;
};
using PageFactsByUrl = std::unordered_map<std::string, std::optional<PageFacts>>;

// The facts of the pages whose URLs are the keys (none where no page is):
// each page read by its URL when they are few beside the crawl, else in one
// walk. Holding every page's facts took 180 MiB at a million pages.
core::Status read_page_facts(store::StoreReadSeam& reader, PageFactsByUrl& pages) {
  auto facts_of = [](const core::PageRecord& page) { return PageFacts{first_response_status(page), page.indexability}; };
  if (pages.empty()) return {};
  auto count = reader.flush_and_count();
  if (!count) return core::unexpected(count.error());
  if (pages.size() * 8 >= *count)
    return reader.for_each_page_record([&](const core::PageRecord& page) {
      if (auto it = pages.find(page.url); it != pages.end()) it->second = facts_of(page);
      return true;
    });
  for (auto& [url, facts] : pages) {
    auto page = reader.page_record_by_url(url);
    if (!page) return core::unexpected(page.error());
    if (*page) facts = facts_of(**page);
  }
  return {};
}

}  // namespace

core::Result<ExportTable> findings_table(store::StoreReadSeam& reader, const UrlExclusion& excluded) {
  // Read as the rows are written: a large crawl has millions of findings.
  auto source = make_source([&reader, excluded](RowSink& sink) {
    Emitter emit(sink);
    // The findings come URL by URL: each URL is matched against the
    // exclusions once, not once per finding (millions of them).
    std::optional<std::string> url;
    bool url_excluded = false;
    auto st = reader.for_each_issue([&](const core::Issue& issue) {
      const analysis::FilterDef* def = analysis::find_filter(issue.issue_id);
      if (def && !def->is_issue) return true;
      if (excluded && (!url || *url != issue.url)) {
        url = issue.url;
        url_excluded = excluded(issue.url);
      }
      if (url_excluded) return true;
      Row row{text_cell(issue.url), text_cell(issue.issue_id)};
      if (def) {
        row.push_back(std::string(tab_title(def->tab)));
        row.push_back(text_cell(std::string(def->label)));
        row.push_back(std::string(kind_name(def->kind)));
        row.push_back(std::string(priority_name(def->priority)));
        row.push_back(text_cell(std::string(def->description)));
        row.push_back(text_cell(std::string(def->fix)));
      } else {
        row.insert(row.end(), 6, empty_cell());
      }
      row.push_back(text_cell(issue.detail));
      return emit(std::move(row));
    });
    return emit.finish(std::move(st));
  });
  return ExportTable{{"URL", "Finding ID", "Tab", "Finding", "Kind", "Impact", "Description", "How To Fix", "Detail"},
                     std::move(source)};
}

core::Result<ExportTable> imported_data_table(store::StoreReadSeam& reader) {
  auto sources = reader.list_import_sources();
  if (!sources) return core::unexpected(sources.error());
  std::map<std::pair<std::string, std::uint16_t>, std::string> columns;
  for (const auto& s : *sources) {
    auto cols = reader.import_columns(s.name);
    if (!cols) return core::unexpected(cols.error());
    for (std::size_t i = 0; i < cols->size() && i <= 0xFFFF; ++i) {
      columns.emplace(std::pair(s.name, static_cast<std::uint16_t>(i)), (*cols)[i].name);
    }
  }
  auto source = make_source([&reader, columns = std::move(columns)](RowSink& sink) {
    // The values are read twice: for their URLs, whose pages are then read
    // alone, and for their rows.
    PageFactsByUrl crawled;
    auto st = reader.all_import_values([&](const store::ImportValue& v) {
      crawled.try_emplace(v.url);
      return true;
    });
    if (!st) return st;
    if (st = read_page_facts(reader, crawled); !st) return st;
    Emitter emit(sink);
    st = reader.all_import_values([&](const store::ImportValue& v) {
      auto col = columns.find(std::pair(v.source, v.position));
      auto page = crawled.find(v.url);
      const bool matched = page != crawled.end() && page->second;
      Cell number = empty_cell();
      if (v.number && std::isfinite(*v.number)) number = *v.number;
      return emit(make_row(text_cell(v.url), std::string(matched ? "yes" : "no"), text_cell(v.source),
                      col == columns.end() ? empty_cell() : text_cell(col->second), text_cell(v.text),
                      std::move(number)));
    });
    return emit.finish(std::move(st));
  });
  return ExportTable{{"URL", "Matched", "Source", "Column", "Value", "Number"}, std::move(source)};
}

ExportTable bot_hits_table(store::StoreReadSeam& reader) {
  auto source = make_source([&reader](RowSink& sink) {
    // The hits first, then the pages of their URLs alone.
    std::vector<core::BotHit> hits;
    auto st = reader.all_bot_hits([&](const core::BotHit& hit) {
      hits.push_back(hit);
      return true;
    });
    if (!st) return st;
    PageFactsByUrl pages;
    for (const auto& hit : hits) pages.try_emplace(hit.url);
    if (st = read_page_facts(reader, pages); !st) return st;
    Emitter emit(sink);
    for (const auto& hit : hits) {
      auto it = pages.find(hit.url);
      bool matched = it->second.has_value();
      Row row{text_cell(hit.url), std::string(matched ? "yes" : "no")};
      if (matched) {
        row.push_back(text_cell(status_label(it->second->status)));
        row.push_back(std::string(indexability_label(it->second->indexability)));
      } else {
        row.insert(row.end(), 2, empty_cell());
      }
      row.push_back(text_cell(hit.bot_id));
      row.push_back(std::string(hit.family == core::BotFamily::Search ? "search" : "ai"));
      row.push_back(static_cast<std::int64_t>(hit.hits));
      row.push_back(core::rfc3339_text(hit.first));
      row.push_back(core::rfc3339_text(hit.last));
      for (std::uint64_t n : {hit.s2xx, hit.s3xx, hit.s4xx, hit.s5xx, hit.bytes}) {
        row.push_back(static_cast<std::int64_t>(n));
      }
      row.push_back(std::string(hit.robots_blocked ? "yes" : "no"));
      if (!emit(std::move(row))) break;
    }
    return emit.finish(std::move(st));
  });
  return ExportTable{{"URL", "Matched", "Status", "Indexability", "Bot", "Family", "Hits", "First", "Last", "2xx",
                      "3xx", "4xx", "5xx", "Bytes", "Robots blocked"},
                     std::move(source)};
}

}  // namespace brinvalk::exports::util
