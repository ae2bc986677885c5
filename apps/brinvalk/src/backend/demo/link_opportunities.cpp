// The demo's fixed list of internal link opportunities; it does not depend
// on the crawl.
#include "backend/broken_link_table.hpp"
#include "backend/demo/demo_backend.hpp"
#include "backend/demo/table_file.hpp"
#include "backend/demo/text_search.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::backend::demo {

namespace {

// Builds the 24 rows anew on each call and keeps those the search matches, so table, count and
// export agree. Posts share six targets, four posts each: post-10 links to topic-4, and its last
// field is true because 10 divides by 5.
std::vector<LinkOpportunityRow> matching(std::string_view search) {
  const std::string needle = search_needle(search);
  const std::string host = "https://journal.example";
  std::vector<LinkOpportunityRow> out;
  for (int i = 0; i < 24; ++i) {
    const std::string k = std::to_string(i % 6);
    LinkOpportunityRow row{host + "/blog/post-" + std::to_string(i), host + "/guides/topic-" + k, "topic " + k + " guide",
                           "Topic " + k + " Guide",
                           "Many readers ask about Topic " + k +
                               " Guide before they start, so this page answers the most common questions.",
                           i % 5 == 0};
    const auto has = [&](const std::string& field) { return field_has(field, needle); };
    // An empty needle keeps every row. The surrounding sentence is not searched, so a word found
    // only there matches nothing.
    if (needle.empty() || has(row.source_url) || has(row.target_url) || has(row.keyword) || has(row.anchor))
      out.push_back(std::move(row));
  }
  return out;
}

}  // namespace

// The total counts all matches before the page is cut out; an offset beyond them returns no rows.
LinkOpportunityRows DemoBackend::link_opportunity_rows(const LinkOpportunityQuery& query, std::uint64_t offset,
                                                       std::uint64_t limit) {
  auto rows = matching(query.search);
  LinkOpportunityRows out;
  out.total = rows.size();
  for (std::uint64_t k = offset; k < rows.size() && k - offset < limit; ++k) out.rows.push_back(std::move(rows[k]));
  return out;
}

// Counts without a search, so it does not follow the table's current filter.
std::uint64_t DemoBackend::link_opportunity_count() { return matching("").size(); }

// Writes every match of the search, not just one page of it.
Expected<std::uint64_t> DemoBackend::export_link_opportunities(const LinkOpportunityQuery& query, std::string path) {
  return write_table_file(kLinkOpportunityHeaders, matching(query.search), link_opportunity_cells, path);
}

}  // namespace brinvalk::backend::demo
