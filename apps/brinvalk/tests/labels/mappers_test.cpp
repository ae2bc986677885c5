/*
 * Checks the layer that turns enum values, ids and table rows into the texts and column sets shown
 * on screen. The first test proves that the English catalogue holds the listed keys, and the
 * mapper tests then go through that catalogue to the finished labels. The table tests cover bot
 * names, columns per tab, filter lists and the row cap, most of which do not depend on a language.
 * Tests that compare translated text hold an `InLocale` for their duration, since the current
 * locale is shared state.
 */
#include "labels/label_mappers.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "brinvalk/analysis/bots.hpp"
#include "i18n/catalogue.hpp"
#include "i18n/translate.hpp"
#include "in_locale.hpp"
#include "labels/detail_grid.hpp"
#include "labels/filter_items.hpp"
#include "labels/tab_columns.hpp"

namespace brinvalk::desktop {
namespace {

using core::TabId;
using test::InLocale;

// Every key of the list resolves in English (plural keys by their forms).
TEST(EnglishCatalogue, EveryKeyResolves) {
  InLocale en("en");
  // The directory is a string literal supplied by the build, so it joins with the file name at
  // compile time.
  std::ifstream list(BRINVALK_LOCALES "/keys.txt");
  ASSERT_TRUE(list);
  int keys = 0;
  for (std::string line; std::getline(list, line);) {
    if (line.empty() || line[0] == '#') continue;
    ++keys;
    // A space after the key marks a plural entry. A line such as "a.b n" gives the key "a.b" and
    // needs "a.b.one" and "a.b.other"; without a space, `substr` takes the whole line and the key
    // itself must resolve.
    auto space = line.find(' ');
    std::string key = line.substr(0, space);
    if (space != std::string::npos) {
      EXPECT_TRUE(i18n::lookup_translation("en", key + ".one")) << key;
      EXPECT_TRUE(i18n::lookup_translation("en", key + ".other")) << key;
    } else {
      EXPECT_TRUE(i18n::lookup_translation("en", key)) << key;
    }
  }
  // Without this, a list holding nothing but comments would pass with no key checked.
  EXPECT_GT(keys, 0);
  // The finding keys, from the finding catalogue: three per drop-down entry.
  int findings = 0;
  // The English texts exist twice, in the locale catalogue under "issues.<id>" and in the filter
  // items. Changing one without the other fails here.
  for (const auto& item : screens::crawl::filter_items()) {
    std::string base = "issues." + std::string(item.id);
    EXPECT_EQ(i18n::lookup_translation("en", base + ".filter"), std::optional(item.label)) << base;
    EXPECT_EQ(i18n::lookup_translation("en", base + ".description"), std::optional(item.description)) << base;
    EXPECT_EQ(i18n::lookup_translation("en", base + ".fix"), std::optional(item.fix)) << base;
    findings += 3;
  }
  // Three keys for each of the 305 filter items, 3 × 305 = 915. Adding a filter changes this
  // number and the item count checked in `FilterItemsAndGroups`.
  EXPECT_EQ(findings, 915);
  EXPECT_EQ(i18n::translate_key("issues.images.all.filter"), "All");
  // `translate_key` takes no arguments, so placeholders stay in the text for the caller to fill.
  EXPECT_EQ(i18n::translate_key("ui.tabs.menu_item"), "%{label}  (%{count})");
  EXPECT_EQ(i18n::translate_key("crawl.grid.truncated"), "Showing first %{shown} of %{total} rows");
  EXPECT_EQ(i18n::translate_key("app.finished.schedule_regression_body"),
            "%{name}: the site got worse since the previous run.");
}

TEST(Mappers, TabLabelsLinkKindsAndPositions) {
  InLocale en("en");
  const char* tabs[] = {"Internal", "External", "Security", "HTTP status", "URL", "Titles", "Meta description",
                        "Meta keywords", "H1", "H2", "Content", "Images", "Canonicals", "Robots rules", "Hreflang",
                        "JavaScript", "Links", "AMP", "Structured data", "Social", "Sitemaps", "Mobile",
                        "Accessibility", "HTML structure", "Text finder", "Extractors", "Page scripts",
                        "Performance", "AI readiness", "Bot hits"};
  // The array follows the numeric order of `TabId`, so inserting or moving an enum value shifts
  // the labels after it. The index is printed on failure to show where the shift starts.
  for (int t = 0; t < 30; ++t) EXPECT_EQ(i18n::tab_label(static_cast<TabId>(t)), tabs[t]) << t;
  {
    // The pseudo-locale "xx-keys" yields the key instead of a text, which proves that these labels
    // go through the catalogue. The block ends before the English checks go on.
    InLocale keys("xx-keys");
    EXPECT_EQ(i18n::tab_label(TabId::ResponseCodes), "tab.response_codes");
    EXPECT_EQ(i18n::link_position_label(core::LinkPosition::Aside), "crawl.link_position.aside");
  }
  const char* kinds[] = {"hyperlink", "image", "css", "js", "media", "canonical", "next", "prev",
                         "hreflang", "amp", "meta_refresh", "iframe", "mobile_alt", "sitemap", "redirect"};
  const char* kind_texts[] = {"Hyperlink", "Image",  "CSS",          "JavaScript", "Media",
                              "Canonical", "Next",   "Prev",         "Hreflang",   "AMP",
                              "Meta refresh", "Iframe", "Mobile alternate", "Sitemap", "Redirect"};
  for (int k = 0; k < 15; ++k) {
    // Kinds map to a key first and to a text second, so both steps are checked: value 3 gives
    // "crawl.link_kind.js", which reads "JavaScript".
    auto key = i18n::link_kind_key(static_cast<core::LinkKind>(k));
    EXPECT_EQ(key, std::string("crawl.link_kind.") + kinds[k]);
    EXPECT_EQ(i18n::translate_key(key), kind_texts[k]) << kinds[k];
  }
  const char* positions[] = {"Nav", "Header", "Content", "Aside", "Footer", "Unknown"};
  for (int p = 0; p < 6; ++p) EXPECT_EQ(i18n::link_position_label(static_cast<core::LinkPosition>(p)), positions[p]);
  // Path types show the enumerator's name, unlike the translated labels above.
  EXPECT_EQ(i18n::path_type_label(core::LinkPathType::ProtocolRelative), "ProtocolRelative");
}

TEST(Mappers, FindingsAndFallbacks) {
  InLocale en("en");
  const auto& plain = *analysis::find_filter("internal.html");
  // The checks below need a filter without remedy text; if the catalogue entry gains one, stop
  // here rather than compare the wrong case.
  ASSERT_TRUE(plain.fix.empty());
  EXPECT_EQ(i18n::issue_description(plain), plain.description);
  EXPECT_EQ(i18n::issue_fix(plain), "");
  EXPECT_EQ(i18n::issue_filter_label(plain), plain.label);
  const auto& finding = *analysis::find_filter("page_titles.missing");
  EXPECT_EQ(i18n::issue_fix(finding), finding.fix);  // English from the catalogue entry itself

  EXPECT_EQ(i18n::compare_change_label("h1_changed"), "H1 changed");
  // An unknown change id is made readable by turning underscores into spaces, so a new field still
  // gets a label before it has a translation.
  EXPECT_EQ(i18n::compare_change_label("new_field_changed"), "new field changed");
  const std::pair<const char*, const char*> checks[] = {
      {"keyword_in_title", "Keyword in the title"},
      {"keyword_at_title_start", "Title starts with the keyword"},
      {"keyword_in_h1", "Keyword in the H1"},
      {"keyword_in_h2", "Keyword in an H2"},
      {"keyword_in_meta_description", "Keyword in the meta description"},
      {"keyword_in_url", "Keyword in the URL"},
      {"keyword_in_first_100_words", "Keyword in the first 100 words"},
      {"keyword_density", "Keyword density between 0.5% and 3%"},
      {"keyword_in_image_alt", "Keyword in an image alt text"},
      {"inlink_anchor_with_keyword", "Inlink with the keyword as anchor"},
      {"content_length", "Length compared with similar pages"},
      {"readability", "Readable text (Flesch 50 or more)"},
  };
  for (const auto& [id, label] : checks) EXPECT_EQ(i18n::grade_check_label(id), label) << id;
  // Unknown check ids take the same underscore fallback as unknown change ids.
  EXPECT_EQ(i18n::grade_check_label("made_up_check"), "made up check");
  // The number after the colon is put into the sentence. Without a number, or with another prefix,
  // the note comes back as it was.
  EXPECT_EQ(i18n::ai_note_text("multiple_products:3"), "3 products on this page; the first one is used");
  EXPECT_EQ(i18n::ai_note_text("multiple_products"), "multiple_products");
  EXPECT_EQ(i18n::ai_note_text("other:x"), "other:x");
  EXPECT_EQ(i18n::ai_value_label("availability", "in_stock"), "In stock");
  // Values are matched exactly, so "InStock" is not taken for "in_stock" and is shown raw.
  EXPECT_EQ(i18n::ai_value_label("availability", "InStock"), "InStock");
  // The lookup depends on the property as well: a brand that happens to be called "new" must not
  // be translated like a condition or status.
  EXPECT_EQ(i18n::ai_value_label("brand", "new"), "new");
  EXPECT_EQ(i18n::ai_property_label("gtin"), "GTIN");
  EXPECT_EQ(i18n::ai_property_label("flavour"), "flavour");
  // These three labels are picked by position, so the numbers must stay in step with the order of
  // the choices on screen.
  EXPECT_EQ(i18n::ai_filter_label(6), "Has AI bot hits");
  EXPECT_EQ(i18n::ai_proposal_status_label(6), "Stale");
  EXPECT_EQ(i18n::broken_filter_label(5), "No response");
}

TEST(Mappers, BrokenLinkAndOpportunityCells) {
  InLocale en("en");
  store::BrokenLinkRow row;
  row.source = "https://site.test/";
  row.target = "https://gone.test/";
  row.error_kind = "dns";
  row.alt = "logo";
  row.anchor = "";
  row.kind = core::LinkKind::Image;
  row.position = core::LinkPosition::Footer;
  row.nofollow = true;
  namespace broken = screens::crawl::broken;
  std::vector<std::string> cells;
  // Collects the cells of columns 0 to 8 in display order. Column 2 is empty because the row has
  // no HTTP status yet, and column 3 then explains the error kind instead.
  for (std::size_t c = 0; c < 9; ++c) cells.push_back(broken::cell_text(row, c));
  EXPECT_EQ(cells, (std::vector<std::string>{"https://site.test/", "https://gone.test/", "", "DNS lookup failed",
                                             "Image", "logo", "Footer", "External", "Nofollow"}));
  // An error kind without its own text falls back to the general "No Response".
  row.error_kind = "weird";
  EXPECT_EQ(broken::cell_text(row, 3), "No Response");
  // Once a status is set, column 2 shows the number and column 3 the server's status text, even
  // though `error_kind` is still filled.
  row.status = 404;
  row.status_text = "Not Found";
  EXPECT_EQ(broken::cell_text(row, 2), "404");
  EXPECT_EQ(broken::cell_text(row, 3), "Not Found");

  store::LinkOpportunity o{"https://a.test/src", "https://a.test/dst", "shoes", "red shoes", "Buy red shoes.", true};
  namespace opps = screens::crawl::opportunities;
  EXPECT_EQ(opps::cell_text(o, 0), "https://a.test/dst");
  EXPECT_EQ(opps::cell_text(o, 3), "https://a.test/src");
  // Column 4 turns the row's final boolean into a word.
  EXPECT_EQ(opps::cell_text(o, 4), "Yes");
  EXPECT_EQ(opps::cell_text(o, 5), "Buy red shoes.");
}

TEST(Tables, BotNamesAreTheCataloguesOwn) {
  for (const auto& bot : analysis::logs::kBotCatalogue) EXPECT_EQ(screens::crawl::bot_display_name(bot.id), bot.name);
  EXPECT_EQ(screens::crawl::bot_display_name("googlebot"), "Googlebot");
  EXPECT_EQ(screens::crawl::bot_display_name("meta_externalagent"), "Meta External Agent");
  // Ids are matched exactly: other capitals, a trailing blank, an empty id and an unknown bot all
  // come back unchanged.
  for (const char* id : {"GoogleBot", "googlebot ", "", "newbot"}) EXPECT_EQ(screens::crawl::bot_display_name(id), id);
}

TEST(Tables, ColumnsPerTab) {
  using enum ui::CrawlColumn;
  EXPECT_EQ(app::tab_columns(TabId::Logs), std::vector{address});
  // A set of whole column lists, so tabs that share a layout count once.
  std::set<std::vector<ui::CrawlColumn>> distinct;
  for (int t = 0; t < 30; ++t) {
    auto cols = app::tab_columns(static_cast<TabId>(t));
    ASSERT_FALSE(cols.empty());
    EXPECT_EQ(cols.front(), address);
    distinct.insert(cols);
  }
  // The equal groups take away one, one and two from the 30 tabs, which leaves 26 distinct
  // layouts. Giving a tab its own columns, or making two alike, changes this sum.
  EXPECT_EQ(distinct.size(), 30u - 1 - 1 - 2);  // 17=21, 22=23, 24=25=26
  EXPECT_EQ(app::tab_columns(TabId::Amp), app::tab_columns(TabId::Mobile));
  EXPECT_EQ(app::tab_columns(TabId::Internal).back(), title_len);
  EXPECT_EQ(app::tab_columns(TabId::Internal).size(), 21u);
  auto external = app::tab_columns(TabId::External);
  EXPECT_EQ(external[7], title_len);
  // The external tab shows the title's length but not its pixel width.
  EXPECT_EQ(std::count(external.begin(), external.end(), title_px), 0);
  EXPECT_EQ(app::tab_columns(TabId::Content).back(), hash);
}

// Reduces filter items to their ids, in order, so that lists can be compared and searched. The
// pointers are read without a null check.
std::vector<std::string> ids(const std::vector<const screens::crawl::FilterItem*>& items) {
  std::vector<std::string> out;
  for (const auto* i : items) out.emplace_back(i->id);
  return out;
}

TEST(Tables, FilterItemsAndGroups) {
  namespace crawl = screens::crawl;
  auto internal = ids(crawl::filter_items_for_tab(TabId::Internal));
  auto url = ids(crawl::filter_items_for_tab(TabId::Url));
  ASSERT_FALSE(internal.empty());
  EXPECT_EQ(internal.front(), "internal.all");
  EXPECT_EQ(url.front(), "url.all");
  // The URL filters without their leading "url.all" entry.
  std::vector<std::string> url_tail(url.begin() + 1, url.end());
  // The next line steps back from the end by this many entries, so the list must be at least that
  // long.
  ASSERT_GE(internal.size(), url_tail.size());
  // The internal tab ends with the URL tab's filters in the same order, but without a second "all"
  // entry.
  EXPECT_EQ(std::vector<std::string>(internal.end() - static_cast<long>(url_tail.size()), internal.end()), url_tail);
  EXPECT_EQ(std::count(internal.begin(), internal.end(), "url.all"), 0);

  auto links = ids(crawl::filter_items_for_tab(TabId::Links));
  EXPECT_EQ(std::count(links.begin(), links.end(), "links.internal_link_opportunities"), 0);
  auto search = ids(crawl::filter_items_for_tab(TabId::CustomSearch));
  // The text finder's tab also lists script filters, but leaves out their "all" entry because it
  // would be a second one.
  EXPECT_EQ(std::count(search.begin(), search.end(), "custom_js.all"), 0);
  EXPECT_EQ(std::count(search.begin(), search.end(), "custom_js.has_value"), 1);

  EXPECT_EQ(crawl::find_filter_item("nope.none"), nullptr);
  const auto* images_all = crawl::find_filter_item("images.all");
  ASSERT_NE(images_all, nullptr);
  // Generated "all" entries have a label but no description.
  EXPECT_EQ(images_all->label, "All");
  EXPECT_TRUE(images_all->description.empty());
  EXPECT_EQ(crawl::filter_items().size(), 305u);  // the catalogue and 29 generated ".all" entries
  // Performance comes right after mobile.
  const auto& all = crawl::filter_items();
  auto perf = std::find_if(all.begin(), all.end(), [](auto& i) { return i.id == "performance.all"; });
  // The next line reads the entry before this one, which does not exist if it is the first.
  ASSERT_NE(perf, all.begin());
  EXPECT_EQ((perf - 1)->tab, TabId::Mobile);

  {
    InLocale en("en");
    // Two blanks separate label and count, and the count is grouped for the current locale.
    EXPECT_EQ(crawl::filter_item_label("Missing", 12345), "Missing  (12,345)");
  }
  // The order is that of display, not of number: view 7 comes last.
  EXPECT_EQ(crawl::tab_group_views(1), (std::vector<std::uint8_t>{5, 6, 8, 9, 10, 11, 7}));
  EXPECT_EQ(crawl::tab_group_views(0), (std::vector<std::uint8_t>{0, 1, 30}));
  EXPECT_EQ(crawl::tab_group_views(3), (std::vector<std::uint8_t>{16, 31, 32}));
  EXPECT_EQ(crawl::tab_group_views(7), (std::vector<std::uint8_t>{28}));
  // An unknown group gives an empty list.
  EXPECT_TRUE(crawl::tab_group_views(9).empty());
}

TEST(Tables, DetailGridCap) {
  InLocale en("en");
  auto full = ui::plan_detail_grid(400, 400);
  EXPECT_EQ(full.shown, 400u);
  EXPECT_FALSE(full.notice);
  // With a second argument of 0, the total in the notice comes from the 401 rows themselves.
  auto over = ui::plan_detail_grid(401, 0);
  EXPECT_EQ(over.shown, 400u);
  EXPECT_EQ(over.notice, "Showing first 400 of 401 rows");
  // Here 400 rows fit the cap, but the larger total still calls for a notice.
  EXPECT_EQ(ui::plan_detail_grid(400, 12345).notice, "Showing first 400 of 12,345 rows");
}

}  // namespace
}  // namespace brinvalk::desktop
