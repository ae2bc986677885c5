/*
 * Maps a results tab to the ordered list of columns its table shows. The tab's number selects a
 * list in one switch, and a helper puts the address column in front, so the individual lists leave
 * it out. Tabs that show the same columns share one prebuilt list. The caller receives its own
 * vector and may change it freely.
 */
#include "labels/tab_columns.hpp"

#include <initializer_list>

namespace brinvalk::desktop::app {

std::vector<ui::CrawlColumn> tab_columns(core::TabId tab) {
  using enum ui::CrawlColumn;
  // Adds the leading address column; naming it again in a list below would show it twice.
  auto list = [](std::initializer_list<ui::CrawlColumn> own) {
    std::vector<ui::CrawlColumn> out{address};
    out.insert(out.end(), own);
    return out;
  };
  // These three lists serve several tabs each. They are built once, on the first call, and copied
  // on return, so changing one changes every tab that shares it.
  static const std::vector<ui::CrawlColumn> kCustom = list({status_code, indexability, search_results, extracted, script_results});
  static const std::vector<ui::CrawlColumn> kMobile = list({status_code, indexability, viewport, canonical});
  static const std::vector<ui::CrawlColumn> kMarkup = list({status_code, indexability, lang, viewport});
  // The cases are the numeric values of TabId, so inserting or reordering tabs there silently
  // moves the column lists to other tabs unless the cases are renumbered with it.
  switch (static_cast<int>(tab)) {
    case 0:
      // The longest list, 20 columns after the address. The order written here is the order on
      // screen, which is why title_len comes last rather than beside the title.
      return list({status_code, status, indexability, indexability_status, content_type, title, title_px,
                   meta_description, h1, word_count, size, response_time, depth, inlinks, outlinks, link_score,
                   canonical, meta_robots, lang, title_len});
    case 1:
      return list({content_type, status_code, status, indexability, indexability_status, title, title_len,
                   meta_description, h1, word_count, size, response_time, depth, inlinks, outlinks, link_score});
    case 2: return list({status_code, status, indexability, header, cookie});
    case 3:
      return list({content_type, status_code, status, indexability, indexability_status, inlinks, response_time,
                   redirect_url, redirect_type});
    case 4: return list({content_type, status_code, status, indexability, depth, inlinks});
    case 5: return list({status_code, indexability, title, title_len, title_px, h1});
    case 6: return list({status_code, indexability, meta_description, meta_desc_len, meta_desc_px});
    case 7: return list({status_code, indexability, meta_keywords});
    case 8: return list({status_code, indexability, h1, h1_len});
    case 9: return list({status_code, indexability, h2, h2_len});
    case 10:
      return list({status_code, indexability, main_keyword, word_count, sentences, readability, closest_similarity,
                   near_duplicates, hash});
    case 11: return list({content_type, status_code, size, image_alt, inlinks});
    case 12: return list({status_code, indexability, canonical, meta_robots});
    // Holds the same columns as the case before, but with the robots column ahead of the canonical
    // one.
    case 13: return list({status_code, indexability, meta_robots, canonical});
    case 14: return list({status_code, indexability, hreflang, lang});
    case 15: return list({status_code, indexability, title, word_count, size, response_time});
    case 16: return list({status_code, depth, inlinks, unique_inlinks, outlinks, external_outlinks, link_score});
    case 17: case 21: return kMobile;
    case 18: return list({status_code, indexability, structured_types});
    case 19: return list({status_code, indexability, og_title, twitter_card});
    case 20: return list({status_code, indexability, in_sitemap, inlinks});
    case 22: case 23: return kMarkup;
    case 24: case 25: case 26: return kCustom;
    case 27: return list({status_code, indexability, lcp, cls, tbt, fcp, ttfb, page_weight, requests, lcp_element});
    case 28: return list({status_code, indexability, word_count, in_page_anchors, tables, lists, h1, h2});
    // A tab number without a case still gets a usable table, with the address column alone.
    default: return {address};
  }
}

}  // namespace brinvalk::desktop::app
