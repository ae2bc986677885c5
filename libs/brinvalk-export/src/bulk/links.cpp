// The link tables: every link and its filtered views, the anchor text
// inventory, the links of one URL and the link opportunities.
#include "bulk_tables.hpp"

#include <algorithm>

#include "brinvalk/store/seams.hpp"
#include "stream.hpp"
#include "brinvalk/store/read/url_lookup.hpp"

namespace brinvalk::exports::util {

namespace {

// Shared by link_table and links_of_url. The order must match the thirteen cells that
// build_link_row pushes, since nothing ties a cell to its heading but its position.
const std::vector<std::string> kLinkHeaders = {"Type",   "Source", "Destination", "Anchor Text",  "Alt Text",
                                               "Follow", "Target", "Rel",         "Path Type",    "Link Position",
                                               "Status Code", "Status", "Rendered Only"};

// Status 0 counts as broken unless robots rules kept the page from being fetched. So 404 and 503
// are broken, 301 is not, and 0 depends on blocked_by_robots.
bool broken_target(const PageStatus& page) {
  return page.status >= 400 || (page.status == 0 && !page.blocked_by_robots);
}

bool selected(LinkFilter filter, const core::Link& link, const PageStatusMap& statuses) {
  switch (filter) {
    case LinkFilter::All: return true;
    case LinkFilter::Nofollowed: return link.nofollow;
    // A target with a known page is judged by that page's is_internal flag. The hosts are compared
    // only for targets that statuses does not hold.
    case LinkFilter::External: {
      if (const auto* page = statuses.find(link.to)) return !page->is_internal;
      auto to = url_host(link.to);
      auto from = url_host(link.from);
      // If just one side has a host the link is external. If neither has one, the next line yields
      // false and the link is left out.
      if (to.has_value() != from.has_value()) return true;
      return to && *to != *from;
    }
    case LinkFilter::Broken: {
      const auto* page = statuses.find(link.to);
      // A target without a known page is not reported as broken, because there is no status to
      // judge it by.
      return page && broken_target(*page);
    }
  }
  return false;
}

}  // namespace

// Builds the row used by link_table and links_of_url alike. The status cells describe the target
// of the link, not its source.
Row build_link_row(const core::Link& link, const PageStatusMap& statuses) {
  const auto* page = statuses.find(link.to);
  Row row;
  row.reserve(13);
  row.push_back(std::string(link_kind_label(link.kind)));
  row.push_back(text_cell(link.from));
  row.push_back(text_cell(link.to));
  row.push_back(text_cell(link.anchor));
  row.push_back(text_cell(link.alt));
  row.push_back(!link.nofollow);
  row.push_back(text_cell(link.target));
  row.push_back(text_cell(link.rel));
  row.push_back(std::string(path_type_label(link.path_type)));
  row.push_back(text_cell(std::string(link_position_label(link.position))));
  // Both branches push two cells, so Rendered Only stays in the last column. An unknown target
  // gives empty cells, which keeps it apart from a page whose status is 0.
  if (!page) {
    row.push_back(empty_cell());
    row.push_back(empty_cell());
  } else {
    row.push_back(std::int64_t{page->status});
    row.push_back(text_cell(status_label(page->status)));
  }
  row.push_back(link.in_rendered_only);
  return row;
}

// Page statuses are read here, so a failure there is returned before any output starts. The links
// themselves are walked only when the source runs.
core::Result<ExportTable> link_table(store::StoreReadSeam& reader, LinkFilter filter) {
  auto statuses = page_status_map(reader);
  if (!statuses) return core::unexpected(statuses.error());
  auto source = make_source([&reader, filter, statuses = std::move(*statuses)](RowSink& sink) mutable {
    Emitter emit(sink);
    // A link the filter leaves out returns true, so the walk moves on to the next one. Otherwise
    // the result of emit decides whether the walk continues.
    auto keep = [&](const core::Link& link) {
      return !selected(filter, link, statuses) || emit(build_link_row(link, statuses));
    };
    // Stays a success if Broken is asked for and no page is broken: the walk is skipped and the
    // table has no rows.
    core::Status st;
    if (filter == LinkFilter::Nofollowed) {
      st = reader.nofollow_links(keep);
    } else if (filter == LinkFilter::External) {
      // A link to an internal page is never external: those are left out
      // unread, the rest decided link by link.
      st = reader.links_to(
          [&](std::string_view to) {
            const auto* page = statuses.find(to);
            return !page || !page->is_internal;
          },
          keep);
    } else if (filter != LinkFilter::Broken || statuses.any_of(broken_target)) {
      // Only a link to a broken page is a broken link: without one the walk finds nothing.
      st = reader.all_links(keep);
    }
    // The map is dropped once the walk is over and before finish is called. This is why the lambda
    // is mutable, and it makes the source good for one run: a second would find no statuses.
    statuses = PageStatusMap();
    return emit.finish(std::move(st));
  });
  return ExportTable{kLinkHeaders, std::move(source)};
}

// Reads hyperlinks only, so other link kinds never appear. Each link gets its own row; equal
// anchor texts are not grouped or counted.
core::Result<ExportTable> anchor_inventory(store::StoreReadSeam& reader) {
  auto statuses = page_status_map(reader);
  if (!statuses) return core::unexpected(statuses.error());
  auto source = make_source([&reader, statuses = std::move(*statuses)](RowSink& sink) mutable {
    Emitter emit(sink);
    auto st = reader.links_of_kinds({core::LinkKind::Hyperlink}, [&](const core::Link& link) {
      const auto* page = statuses.find(link.to);
      return emit(make_row(text_cell(link.from), text_cell(link.to), text_cell(link.anchor), text_cell(link.alt),
                      !link.nofollow, text_cell(std::string(link_position_label(link.position))),
                      page ? Cell{std::int64_t{page->status}} : empty_cell()));
    });
    statuses = PageStatusMap();
    return emit.finish(std::move(st));
  });
  return ExportTable{{"Source", "Destination", "Anchor Text", "Alt Text", "Follow", "Link Position", "Status Code"},
                     std::move(source)};
}

// Unlike link_table, this reads the links at once and keeps them in memory. The given URL is first
// turned into the form the store uses, as the link lookups take that form.
core::Result<ExportTable> links_of_url(store::StoreReadSeam& reader, const std::string& given, bool inlinks) {
  auto url = store::url_as_stored(reader, given);
  if (!url) return core::unexpected(url.error());
  auto links = inlinks ? reader.inlinks_of(*url) : reader.outlinks_of(*url);
  if (!links) return core::unexpected(links.error());
  // A page's links name few pages: look those up instead of reading every page.
  auto statuses = link_target_statuses(reader, *links);
  if (!statuses) return core::unexpected(statuses.error());
  // The source owns its links and statuses and changes neither, so it does not touch the reader
  // when it runs.
  auto source = make_source([links = std::move(*links), statuses = std::move(*statuses)](RowSink& sink) {
    for (const auto& link : links) {
      if (auto st = sink.write_row(build_link_row(link, statuses)); !st) return st;
    }
    return core::Status{};
  });
  return ExportTable{kLinkHeaders, std::move(source)};
}

// Nothing is read until the source runs, so there is no early error to return and a plain
// ExportTable is enough.
ExportTable link_opportunities(store::StoreReadSeam& reader) {
  auto source = make_source([&reader](RowSink& sink) {
    Emitter emit(sink);
    auto st = reader.all_link_opportunities([&](const store::LinkOpportunity& o) {
      return emit(make_row(text_cell(o.source_url), text_cell(o.target_url), text_cell(o.keyword), text_cell(o.anchor),
                      text_cell(o.context), o.via_redirect));
    });
    return emit.finish(std::move(st));
  });
  return ExportTable{{"Source", "Target", "Keyword", "Anchor Text", "Context", "Already Linked Via Redirect"},
                     std::move(source)};
}

}  // namespace brinvalk::exports::util
