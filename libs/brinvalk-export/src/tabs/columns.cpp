// The column sets of the tabs: 146 built-in columns, each tab's choice of
// them, and the columns a crawl adds (custom rule results, imported data).
#include <set>

#include "brinvalk/core/json/enums.hpp"
#include "brinvalk/export/tabs.hpp"
#include "brinvalk/store/seams.hpp"

namespace brinvalk::exports {

// Works out which columns an exported tab has and in what order, as plain descriptions holding
// key, header, value source and numeric flag, with no page values read into them. One table
// describes the built-in columns and a second lists, for each tab, the ids it picks from it;
// base_columns joins the two into the fixed part of a tab. build_tab_columns starts from that and
// adds what only the store can tell: the names of custom rules found on pages, or the columns of
// imported sources. A failed store read gives back its error and no partial list.
std::string_view tab_slug(TabId tab) { return core::json::EnumInfo<TabId>::words[static_cast<std::size_t>(tab)]; }

namespace columns {

namespace {

// A column's id is its position here: 0 is "address", 44 is "word_count", 145 is
// "list_occurrences". The lists in tab_column_ids and the Builtin sources of the finished columns
// hold these bare numbers, so an entry put in the middle shifts the ids after it and silently
// gives tabs other columns; a new one belongs at the end, with kBuiltinColumns raised. The fields
// are the key, the header and whether the values are numbers.
constexpr BuiltinInfo kBuiltins[kBuiltinColumns] = {
    {"address", "URL", false},
    {"content_type", "Content Type", false},
    {"status_code", "Status Code", true},
    {"status", "Status", false},
    {"indexability", "Indexability", false},
    {"indexability_status", "Indexability Reason", false},
    {"title_1", "Title", false},
    {"title_1_length", "Title Length", true},
    {"title_1_px", "Title width (px)", true},
    {"title_2", "Second Title", false},
    {"title_2_length", "Second Title Length", true},
    {"title_occurrences", "Title tags found", true},
    {"meta_description_1", "Meta Description", false},
    {"meta_description_1_length", "Meta Description Length", true},
    {"meta_description_1_px", "Description width (px)", true},
    {"meta_description_2", "Second Meta Description", false},
    {"meta_description_2_length", "Second Meta Description Length", true},
    {"meta_description_occurrences", "Meta description tags found", true},
    {"meta_keywords_1", "Meta Keywords", false},
    {"meta_keywords_1_length", "Meta Keywords Length", true},
    {"meta_keywords_occurrences", "Meta keywords tags found", true},
    {"h1_1", "H1", false},
    {"h1_1_length", "H1 Length", true},
    {"h1_2", "Second H1", false},
    {"h1_2_length", "Second H1 Length", true},
    {"h1_occurrences", "H1 tags found", true},
    {"h2_1", "H2", false},
    {"h2_1_length", "H2 Length", true},
    {"h2_2", "Second H2", false},
    {"h2_2_length", "Second H2 Length", true},
    {"h2_occurrences", "H2 tags found", true},
    {"meta_robots_1", "Meta Robots", false},
    {"meta_robots_2", "Second Meta Robots", false},
    {"x_robots_tag_1", "X-Robots-Tag", false},
    {"x_robots_tag_2", "Second X-Robots-Tag", false},
    {"meta_refresh_1", "Meta Refresh", false},
    {"canonical_1", "Canonical URL", false},
    {"canonical_occurrences", "Canonical tags found", true},
    {"canonical_relative", "Relative canonical URL", false},
    {"canonical_status", "Canonical Status", false},
    {"rel_next_1", "rel=\"next\"", false},
    {"rel_prev_1", "rel=\"prev\"", false},
    {"amp_html", "AMP HTML", false},
    {"is_amp", "Is AMP", false},
    {"word_count", "Word Count", true},
    {"sentence_count", "Sentence Count", true},
    {"avg_words_per_sentence", "Average Words Per Sentence", true},
    {"flesch", "Flesch Reading Ease Score", true},
    {"readability", "Readability", false},
    {"text_ratio", "Text-to-HTML ratio", true},
    {"size", "Size (bytes)", true},
    {"crawl_depth", "Crawl Depth", true},
    {"link_score", "Internal Rank", true},
    {"inlinks", "Inlinks", true},
    {"unique_inlinks", "Linking pages", true},
    {"pct_total", "Share (%)", true},
    {"outlinks", "Outlinks", true},
    {"external_outlinks", "External Outlinks", true},
    {"closest_similarity", "Closest match (%)", true},
    {"near_duplicate", "Most similar page", false},
    {"exact_duplicate", "Identical to", false},
    {"spelling_errors", "Spelling Errors", true},
    {"language", "Language", false},
    {"main_keyword", "Main Keyword", false},
    {"charset", "Charset", false},
    {"viewport", "Viewport", false},
    {"redirect_uri", "Redirect URL", false},
    {"redirect_type", "Redirect Type", false},
    {"response_time", "Response Time", true},
    {"last_modified", "Last Modified", false},
    {"hash", "Content hash", false},
    {"in_sitemap", "In Sitemap", false},
    {"blocked_by_robots", "Blocked by Robots.txt", false},
    {"url_length", "Length", true},
    {"url_uppercase", "Has Uppercase", false},
    {"url_underscores", "Has Underscores", false},
    {"url_spaces", "Has Spaces", false},
    {"url_parameters", "Has Parameters", false},
    {"url_non_ascii", "Has Non-ASCII Characters", false},
    {"url_multiple_slashes", "Has Multiple Slashes", false},
    {"url_repetitive_path", "Has Repetitive Path", false},
    {"protocol", "Protocol", false},
    {"hsts", "Strict-Transport-Security", false},
    {"x_content_type_options", "X-Content-Type-Options", false},
    {"x_frame_options", "X-Frame-Options", false},
    {"referrer_policy", "Referrer-Policy", false},
    {"csp", "Content-Security-Policy", false},
    {"insecure_resources", "Insecure Resources", true},
    {"hreflang_occurrences", "Hreflang tags found", true},
    {"sd_total_types", "Total Types", true},
    {"sd_types", "Types", false},
    {"sd_json_ld", "JSON-LD Blocks", true},
    {"sd_microdata", "Microdata Types", false},
    {"sd_rdfa", "RDFa Types", false},
    {"sd_errors", "Parse Errors", true},
    {"sd_error_messages", "Parse Error Messages", false},
    {"og_title", "og:title", false},
    {"og_description", "og:description", false},
    {"og_image", "og:image", false},
    {"og_url", "og:url", false},
    {"og_type", "og:type", false},
    {"twitter_card", "twitter:card", false},
    {"twitter_title", "twitter:title", false},
    {"twitter_description", "twitter:description", false},
    {"twitter_image", "twitter:image", false},
    {"index_noindex", "Index/Noindex", false},
    {"follow_nofollow", "Follow/Nofollow", false},
    {"noarchive", "noarchive", false},
    {"nosnippet", "nosnippet", false},
    {"noimageindex", "noimageindex", false},
    {"max_snippet", "max-snippet", false},
    {"max_image_preview", "max-image-preview", false},
    {"max_video_preview", "max-video-preview", false},
    {"unavailable_after", "unavailable_after", false},
    {"directives_outside_head", "Directive Outside <head>", false},
    {"has_head", "Has <head>", false},
    {"head_count", "<head> Elements", true},
    {"body_count", "<body> Elements", true},
    {"elements_outside_head", "Invalid Elements in <head>", true},
    {"console_messages", "Console Messages", true},
    {"console_errors", "Console Errors", true},
    {"rendered", "Rendered", false},
    {"rendered_size", "Rendered HTML Size (bytes)", true},
    {"has_screenshot", "Screenshot", false},
    {"viewport_missing", "Viewport Missing", false},
    {"mobile_alternate", "Mobile Alternate", false},
    {"lcp_ms", "LCP (ms)", true},
    {"lcp_element", "LCP Element", false},
    {"cls", "CLS", true},
    {"tbt_ms", "TBT (ms)", true},
    {"fcp_ms", "FCP (ms)", true},
    {"ttfb_ms", "TTFB (ms)", true},
    {"load_ms", "Load Time (ms)", true},
    {"page_weight_bytes", "Page Weight (bytes)", true},
    {"request_count", "Requests", true},
    {"performance_profile", "Measured As", false},
    {"axe_violations", "Axe Violations", true},
    {"axe_critical", "Axe Critical", true},
    {"axe_serious", "Axe Serious", true},
    {"axe_moderate", "Axe Moderate", true},
    {"axe_minor", "Axe Minor", true},
    {"axe_rules", "Axe Rules", false},
    {"issues", "Findings", true},
    {"in_page_anchors", "In-page anchors", true},
    {"table_occurrences", "Tables", true},
    {"list_occurrences", "Lists", true},
};

// Each tab's own built-in columns; all but Internal follow the six common
// ones ("URL", "Content Type", "Status Code", "Status", "Indexability",
// "Indexability Reason").
const std::vector<std::uint8_t>& tab_column_ids(TabId tab) {
  // The rows stand in the order of the TabId values, since the tab's number is the index, and the
  // order of ids within a row is the order of the exported columns. A tab with an empty row shows
  // the common columns and whatever base_columns or build_tab_columns adds for it. The table is
  // static, so it is built on the first call and the returned reference stays good.
  static const std::vector<std::uint8_t> ids[core::kTabCount] = {
      {0,  2,  3,  4,  5,  1,  6,  8,  12, 21, 44, 50, 68, 51, 53, 56, 52, 36, 31, 62, 7,  13, 14, 18, 19, 22, 23,
       24, 26, 27, 28, 29, 33, 35, 40, 41, 45, 46, 47, 48, 49, 54, 55, 57, 58, 59, 60, 61, 66, 67, 69, 71, 70},
      {50, 51, 53, 54, 55, 68, 66, 67, 70},
      {81, 82, 83, 84, 85, 86, 87, 53},
      {53, 54, 68, 66, 67, 72},
      {73, 74, 75, 76, 77, 78, 79, 80, 51, 53},
      {6, 7, 8, 9, 10, 11},
      {12, 13, 14, 15, 16, 17},
      {18, 19, 20},
      {21, 22, 23, 24, 25},
      {26, 27, 28, 29, 30},
      {44, 45, 46, 47, 48, 49, 58, 59, 60, 61, 62, 63, 70},
      {50, 51, 53, 54, 68},
      {36, 37, 38, 39},
      {31, 32, 33, 34, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114},
      {88},
      {121, 122, 119, 120, 123, 50},
      {51, 52, 53, 54, 56, 57},
      {42, 43, 36},
      {89, 90, 91, 92, 93, 94, 95},
      {96, 97, 98, 99, 100, 101, 102, 103, 104},
      {71, 53, 51},
      {65, 124, 125},
      {62, 136, 137, 138, 139, 140, 141},
      {115, 116, 117, 118, 114, 64, 65},
      {},
      {},
      {142},
      {126, 127, 128, 129, 130, 131, 132, 133, 134, 135},
      {44, 30, 143, 144, 145},
      {},
  };
  // The index is not checked, so the tab's value has to be below core::kTabCount.
  return ids[static_cast<std::size_t>(tab)];
}

// Turns a table entry into a column that owns its strings. The id indexes the table unchecked,
// which holds because base_columns passes only 0 to 5 and ids out of tab_column_ids.
ExportColumn builtin_column(std::uint8_t id) {
  const BuiltinInfo& b = kBuiltins[id];
  return ExportColumn{std::string(b.key), std::string(b.header), Builtin{id}, b.numeric};
}

}  // namespace

// Unlike builtin_column this takes any id: one past the table, such as 200, gives entry 0, the URL
// column, instead of reading beyond the end.
const BuiltinInfo& builtin_info(std::uint8_t id) { return kBuiltins[id < kBuiltinColumns ? id : 0]; }

// The part of a tab's columns that depends on the tab alone, so it needs no reader and cannot
// fail.
std::vector<ExportColumn> base_columns(TabId tab) {
  std::vector<ExportColumn> out;
  // Internal's own list already holds ids 0 to 5, in another order with the content type after the
  // status and indexability columns. Adding the common ones here as well would show them twice.
  if (tab != TabId::Internal) {
    for (std::uint8_t id = 0; id < 6; ++id) out.push_back(builtin_column(id));
  }
  // Own columns follow the common ones in list order: a row of {42, 43, 36} ends the tab with "AMP
  // HTML", "Is AMP" and "Canonical URL".
  for (std::uint8_t id : tab_column_ids(tab)) out.push_back(builtin_column(id));
  if (tab == TabId::Hreflang) {
    // Five pairs of language and URL, ten columns in all, whatever number of hreflang tags the
    // pages have. Keys and headers count from 1 and the sources from 0, so "hreflang_1" reads
    // index 0 and "hreflang_5_url" reads index 4.
    for (std::uint8_t n = 1; n <= 5; ++n) {
      // The small integer is promoted to int here, so the text is the digit "1" and not the
      // character with code 1.
      std::string i = std::to_string(n);
      out.push_back(ExportColumn{"hreflang_" + i, "Hreflang " + i, HreflangLanguage{static_cast<std::uint8_t>(n - 1)},
                                 false});
      out.push_back(ExportColumn{"hreflang_" + i + "_url", "Hreflang " + i + " URL",
                                 HreflangUrl{static_cast<std::uint8_t>(n - 1)}, false});
    }
  }
  return out;
}

// The full column list of a tab for the crawl in the store. For the three custom tabs this costs a
// walk over every page record, because the names of the rules are gathered from the results on the
// pages: a rule that left no entry on any page gets no column.
core::Result<std::vector<ExportColumn>> build_tab_columns(store::StoreReadSeam& reader, TabId tab) {
  auto out = base_columns(tab);
  if (tab == TabId::CustomSearch || tab == TabId::CustomExtraction || tab == TabId::CustomJs) {
    // The set drops repeats and sorts by name, so a rule found on a thousand pages makes one
    // column, and the column order does not hang on the order in which pages were crawled.
    std::set<std::string> names;
    auto st = reader.for_each_page_record([&](const core::PageRecord& page) {
      // A record without data has no custom results to look at; returning true goes on to the next
      // page.
      if (!page.data) return true;
      if (tab == TabId::CustomSearch) {
        for (const auto& e : page.data->custom_search) names.insert(e.first);
      } else if (tab == TabId::CustomExtraction) {
        for (const auto& e : page.data->custom_extraction) names.insert(e.first);
      } else {
        for (const auto& e : page.data->custom_js) names.insert(e.first);
      }
      return true;
    });
    if (!st) return core::unexpected(st.error());
    // The prefix in the key keeps a rule apart from a built-in column of the same name: a search
    // rule called "size" gets the key "custom_search:size" beside the built-in "size", while its
    // header is the bare name. These columns are marked as not numeric whatever the values look
    // like.
    for (const auto& name : names) {
      if (tab == TabId::CustomSearch) {
        out.push_back(ExportColumn{"custom_search:" + name, name, CustomSearch{name}, false});
      } else if (tab == TabId::CustomExtraction) {
        out.push_back(ExportColumn{"custom_extraction:" + name, name, CustomExtractor{name}, false});
      } else {
        out.push_back(ExportColumn{"custom_js:" + name, name, CustomScript{name}, false});
      }
    }
  } else if (tab == TabId::Internal) {
    auto sources = reader.list_import_sources();
    if (!sources) return core::unexpected(sources.error());
    // The key of an imported column is "imported:", the source, "/" and the column, so names
    // holding a separator are left out. Otherwise source "a/b" with column "c" and source "a" with
    // column "b/c" would both become "imported:a/b/c".
    auto bad = [](std::string_view s) { return s.find('/') != s.npos || s.find(':') != s.npos; };
    for (const auto& source : *sources) {
      auto cols = reader.import_columns(source.name);
      if (!cols) return core::unexpected(cols.error());
      if (bad(source.name)) continue;
      // The position is stored in 16 bits, so the bound stops the cast below from wrapping round
      // to an earlier column. At most 65,536 columns of a source are looked at;
      // import_column_counts in rows.cpp uses the same limit.
      for (std::size_t i = 0; i < cols->size() && i <= 0xFFFF; ++i) {
        const auto& c = (*cols)[i];
        // A skipped column still uses up its position, because values are found by the column's
        // place in the source. Of "a", "b:c" and "d", the first gets position 0 and the last gets
        // 2, not 1.
        if (c.name.empty() || bad(c.name)) continue;
        // The header names the source too, so that two imports with a column of the same name can
        // be told apart. The numeric flag is the one the import recorded.
        out.push_back(ExportColumn{"imported:" + source.name + "/" + c.name, source.name + ": " + c.name,
                                   Imported{source.name, c.name, static_cast<std::uint16_t>(i)}, c.numeric});
      }
    }
  }
  return out;
}

}  // namespace columns
}  // namespace brinvalk::exports
