// The crawl screen's right panel: its rules (tabs, width, speed totals,
// folder tree, bot figures, finding texts) and, offscreen on the demo
// backend, its tabs, the folder tree and the accept dialog.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "backend/demo/demo_backend.hpp"
#include "i18n/locale.hpp"
#include "i18n/translate.hpp"
#include "labels/english_case.hpp"
#include "labels/filter_items.hpp"
#include "labels/in_locale.hpp"
#include "labels/label_mappers.hpp"
#include "labels/numbers.hpp"
#include "screen_fixture.hpp"
#include "screens/crawl/crawl_screen.hpp"
#include "screens/crawl/detail/detail_texts.hpp"
#include "screens/crawl/panel/accept_dialog.hpp"
#include "screens/crawl/panel/bots_tab.hpp"
#include "screens/crawl/panel/finding_labels.hpp"
#include "screens/crawl/panel/findings_tab.hpp"
#include "screens/crawl/panel/folders_tab.hpp"
#include "screens/crawl/panel/panel_rules.hpp"
#include "screens/crawl/panel/panel_widgets.hpp"
#include "screens/crawl/panel/right_panel.hpp"
#include "screens/crawl/panel/speed_tab.hpp"
#include "screens/crawl/panel/url_bot_hits.hpp"
#include "screens/crawl/summary_tab.hpp"
#include "screens/crawl/tables/bot_hits_model.hpp"
#include "screens/crawl/tables/paged_table_view.hpp"
#include "ui/accessible_names.hpp"
#include "ui/tab_strip.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::screens::crawl {
namespace {

using analysis::FilterKind;
using backend::FindingRow;
using backend::ResponseBucket;
using backend::StructureNode;
using testing::wait_until;

// ---- rules ---------------------------------------------------------------------

TEST(CrawlPanelRules, TabOrderFallbackAndNaturalWidth) {
  using enum RightTab;
  // Log data puts Bots second and moves the later tabs one place along: Findings has index 1
  // without it and 2 with it. A tab is therefore remembered by value, not by position.
  EXPECT_EQ(right_tab_order(false), (std::vector{Summary, Findings, Folders, Speed}));
  EXPECT_EQ(right_tab_order(true), (std::vector{Summary, Bots, Findings, Folders, Speed}));
  // Bots is the tab that depends on log data, so a remembered Bots falls back to Summary without
  // it, while Speed passes through unchanged.
  EXPECT_EQ(effective_right_tab(Bots, false), Summary);
  EXPECT_EQ(effective_right_tab(Bots, true), Bots);
  EXPECT_EQ(effective_right_tab(Speed, false), Speed);
  EXPECT_EQ(right_tab_label(Findings), "Findings");
  // English labels are short: the lower bound holds; a long pseudo-locale
  // stays under the upper one.
  EXPECT_EQ(right_panel_width(false, QApplication::font()), 340.0f);
  // In this locale a text shows as its translation key, which makes long tab labels. The locale is
  // global to the process, so it is set back before the checks; otherwise later tests would run
  // with keys for texts.
  i18n::set_current_locale("xx-keys");
  const float wide = right_panel_width(true, QApplication::font());
  i18n::set_current_locale("en");
  // With the Bots label included, the long labels must widen the panel beyond its minimum of 340
  // and still stop at 680.
  EXPECT_GT(wide, 340.0f);
  EXPECT_LE(wide, 680.0f);
}

TEST(CrawlPanelRules, SlowCountsEveryBucketFromTwoSeconds) {
  // The demo's nine buckets: the last two start at 2 s.
  auto demo = backend::demo::new_demo_backend()->response_time_buckets();
  ASSERT_EQ(demo.size(), 9u);
  // The counts are placed so that the two sums differ: 10 + 3 + 2 = 15 URLs in total, of which 3 +
  // 2 = 5 lie in the slow buckets.
  const std::uint64_t counts[] = {10, 0, 0, 0, 0, 0, 0, 3, 2};
  for (std::size_t i = 0; i < 9; ++i) demo[i].count = counts[i];
  EXPECT_EQ(speed_totals(demo).urls, 15u);
  EXPECT_EQ(speed_totals(demo).slow, 5u);
  // Twelve buckets as the live backend has them: 2-3 s and everything above.
  std::vector<ResponseBucket> live;
  // A bucket is slow by its lower bound, not by its place in the list. The bounds 2000, 3000, 5000
  // and 10000 give 4 of 12; the bucket from 1500 stays out although it reaches up to 2 s.
  const std::uint64_t from[] = {0, 100, 200, 300, 500, 750, 1000, 1500, 2000, 3000, 5000, 10000};
  for (auto f : from) live.push_back({"b", 1, f});
  EXPECT_EQ(speed_totals(live).slow, 4u);
  EXPECT_EQ(speed_totals(live).urls, 12u);
  // One bucket holding 4 URLs gives 4, so the totals add up URLs and do not count buckets.
  EXPECT_EQ(speed_totals({{">3s", 4, 3000}}).slow, 4u);
  EXPECT_TRUE(speed_chart_empty({}));
  // A chart is empty when no bucket holds a URL, so a full list of zero buckets counts as empty
  // just as a missing list does.
  EXPECT_TRUE(speed_chart_empty({{"a", 0, 0}, {"b", 0, 100}}));
  EXPECT_FALSE(speed_chart_empty({{"a", 0, 0}, {"b", 1, 100}}));
}

TEST(CrawlPanelRules, FolderPathsScaleAndBotShares) {
  // A path is the parent's path plus the folder's name and ends in one slash, whether or not the
  // name brings its own. These strings are also the keys of the opened set, so two spellings of
  // one folder would break opening it.
  EXPECT_EQ(folder_path("", "blog/"), "/blog/");
  EXPECT_EQ(folder_path("/blog/", "2024/"), "/blog/2024/");
  EXPECT_EQ(folder_path("", "/"), "/");       // the demo's root node
  EXPECT_EQ(folder_path("/", "blog"), "/blog/");  // names without their slash
  // The scale is the largest count in the list but at least 1, so that a bar's fraction can be
  // divided by it when every folder is empty.
  EXPECT_EQ(folder_scale({{"a/", {}, 0}, {"b/", {}, 0}}), 1u);
  EXPECT_EQ(folder_scale({{"a/", {}, 7}, {"b/", {}, 30}}), 30u);
  // The inputs are errors and then hits: 3 of 200 is 1.5%, and 2 of 3 rounds up to 66.7%. Without
  // hits there is no share to work out, so a dash stands in its place and the count still follows.
  const std::pair<std::pair<std::uint64_t, std::uint64_t>, std::string> shares[] = {
      {{0, 0}, "\u2013 (0)"}, {{3, 200}, "1.5% (3)"}, {{1, 3}, "33.3% (1)"}, {{2, 3}, "66.7% (2)"},
      {{1234567, 1234567}, "100.0% (1,234,567)"}};
  for (const auto& [in, text] : shares) EXPECT_EQ(bot_error_share(in.first, in.second), text);
}

// Chart labels take the interface language's decimal separator, as the
// sizes beside them do; the shares of findings and bot errors keep their
// point.
TEST(CrawlPanelRules, SharesKeepTheirPointAndSpeedLabelsFollowTheLanguage) {
  test::InLocale de("de");
  // The German locale is active here, yet the share keeps its point: 25 of 200 is 12.5%. A share
  // that is not zero but below a tenth of a percent, such as 3 of 10000, shows as less than 0.1%
  // so that it doesn't read as nothing.
  EXPECT_EQ(share_text(25, 200), "12.5%");
  EXPECT_EQ(share_text(3, 10000), "<0.1%");
  // A bot's error share keeps its point on the card and in the bot-hits
  // table alike, beside grouped counts.
  EXPECT_EQ(bot_error_share(1234, 1234567), "0.1% (1.234)");
  store::BotUrlRow row;
  row.hits = 1234567;
  row.errors = 1234;
  EXPECT_EQ(bot_hits::cell_text(row, 8), "0.1%");
  EXPECT_EQ(bot_hits::cell_text(row, 3), "1.234.567");
  SpeedChart chart;
  // The labels are turned into the interface language when the buckets are set: "1.5s" becomes
  // "1,5s", while ">10s" has no decimal point to change.
  chart.set_buckets({{"1s", 1, 1000}, {"1.5s", 2, 1500}, {">10s", 0, 10000}});
  EXPECT_EQ(chart.buckets()[1].label, "1,5s");
  EXPECT_EQ(chart.buckets()[2].label, ">10s");
  // This second locale is nested in the scope of the first and is destroyed before it, since
  // locals go in reverse order.
  test::InLocale en("en");
  // The buckets are set again because the labels were formed under the earlier language.
  chart.set_buckets({{"1.5s", 2, 1500}});
  EXPECT_EQ(chart.buckets()[0].label, "1.5s");
}

TEST(CrawlPanelRules, FilterBarsKeepASmallCountVisible) {
  // One URL in a million would give a bar too thin to see, so any count above zero gets at least
  // 0.04 of the width. Zero stays at zero, which keeps "none" and "few" apart, and 30 against a
  // scale of 10 is capped at the full width.
  EXPECT_DOUBLE_EQ(filter_bar_fraction(1, 1000000), 0.04);
  EXPECT_DOUBLE_EQ(filter_bar_fraction(0, 10), 0.0);
  EXPECT_DOUBLE_EQ(filter_bar_fraction(30, 10), 1.0);
  EXPECT_DOUBLE_EQ(filter_bar_fraction(5, 0), 1.0);  // the scale is at least 1
}

// Makes a row with only the fields the rules look at. The label is a filler that must not turn up
// where the catalogue has a name of its own, and `base` is left as it comes, so a test that needs
// a real share sets it itself.
FindingRow finding(std::string id, FilterKind kind, std::uint8_t priority, std::uint64_t urls = 1) {
  FindingRow r;
  r.id = std::move(id);
  r.label = "some label";
  r.kind = kind;
  r.priority = priority;
  r.count = urls;
  return r;
}

TEST(CrawlFindingLabels, SharesNamesMenusAndAcceptedLines) {
  auto based = [](std::uint64_t base) {
    FindingRow r;
    r.base = base;
    return r;
  };
  // A finding without a base gets the denominator 1, so working out its share never divides by
  // zero.
  EXPECT_EQ(share_denominator(based(0)), 1.0);
  EXPECT_EQ(share_denominator(based(10000)), 10000.0);
  // The edge cases: 3 of 10000 is above zero but under the smallest step shown, a true zero stays
  // "0.0%", and 20 of 10 is capped at 100.0%, as more URLs than the base must not give 200%.
  const std::tuple<std::uint64_t, double, std::string> shares[] = {
      {3, 10000, "<0.1%"}, {0, 10000, "0.0%"}, {20, 10, "100.0%"}, {25, 200, "12.5%"}, {1, 1, "100.0%"}};
  for (const auto& [urls, d, text] : shares) EXPECT_EQ(share_text(urls, d), text) << urls << "/" << d;

  // An id the catalogue does not hold is shown as it is, so a finding never ends up without a
  // name.
  EXPECT_EQ(i18n::issue_name_label("not.a.filter"), "not.a.filter");
  const auto* missing = find_filter_item("page_titles.missing");
  ASSERT_TRUE(missing);
  EXPECT_EQ(i18n::issue_name_label("page_titles.missing"), "Titles: Missing");
  // A plugin's title is chosen in three steps: the translation for its id if there is one,
  // whatever label came with it; else the given label, trimmed; else, when that is blank, the id
  // itself.
  EXPECT_EQ(i18n::finding_title("plugin.eeat.no_author", "ignored"), "No author byline");
  EXPECT_EQ(i18n::finding_title("plugin.unknown.thing", "  Given  "), "Given");
  EXPECT_EQ(i18n::finding_title("plugin.unknown.thing", "  "), "plugin.unknown.thing");

  // Three errors of different impact and one notice, used for the type counts here and for the
  // filters at the end of this test.
  const std::vector rows{finding("a", FilterKind::Error, 0), finding("b", FilterKind::Error, 2),
                         finding("c", FilterKind::Error, 1), finding("d", FilterKind::Notice, 2)};
  EXPECT_EQ(i18n::kind_filter_option(FilterKind::Error, rows), "Error  (3)");
  EXPECT_EQ(i18n::kind_filter_option(FilterKind::Notice, rows), "Notice  (1)");
  EXPECT_EQ(i18n::kind_filter_option(FilterKind::Improvement, rows), "Improvement  (0)");
  const std::vector many(1234, finding("e", FilterKind::Error, 0));
  EXPECT_EQ(i18n::kind_filter_option(FilterKind::Error, many), "Error  (1234)");  // a plain number
  // The caller's order is kept: 2 is high, 1 is medium and 0 is low impact.
  EXPECT_EQ(i18n::priority_labels({2, 1, 0}),
            (std::array<std::string, 3>{"high impact", "medium impact", "low impact"}));
  // The labels are looked up at each call, so they follow a locale switch without anything being
  // rebuilt.
  i18n::set_current_locale("xx-keys");
  EXPECT_EQ(i18n::priority_labels({2, 1, 0}),
            (std::array<std::string, 3>{"crawl.priority.high", "crawl.priority.medium", "crawl.priority.low"}));
  i18n::set_current_locale("de");
  EXPECT_EQ(priority_sum_text(1234.5), "1.234,5");
  i18n::set_current_locale("en");
  // A tiny fraction left over from adding is rounded away, and a missing sum shows a dash, which
  // keeps "no data" apart from a sum of zero.
  EXPECT_EQ(priority_sum_text(2.00001), "2");
  EXPECT_EQ(priority_sum_text(std::nullopt), "\u2013");

  // The line is joined from the scope, the URL count and the note. Without a URL the scope is the
  // whole crawl, and an empty note leaves no separator behind; one URL takes the singular.
  EXPECT_EQ(accepted_second_line({"page_titles.missing", std::nullopt, "", 0, 12}), "Whole crawl · 12 URLs");
  EXPECT_EQ(accepted_second_line({"page_titles.missing", "https://a.test/x", "on purpose", 0, 1}),
            "https://a.test/x · 1 URL · on purpose");

  // Filters pass rows in their order; a header counts its kind among them.
  CrawlScreenState s;
  s.findings.rows = rows;
  // Impact 2 lets "b" (an error) and "d" (a notice) through. The errors' header then says 1 and
  // not 3, because it counts among the passing rows and not in the whole list.
  s.findings_priority_filter = 2;
  const auto passing = passing_findings(s);
  ASSERT_EQ(passing.size(), 2u);
  EXPECT_EQ(passing[0]->id, "b");
  EXPECT_EQ(passing[1]->id, "d");
  EXPECT_EQ(section_header(FilterKind::Error, passing), "Errors (1)");
  // Both filters have to match. None of the rows is an improvement, so nothing is left.
  s.findings_kind_filter = FilterKind::Improvement;
  EXPECT_TRUE(passing_findings(s).empty());
}

// The catalogue writes its labels in sentence case already, with the
// header names, bot tokens and levels they name: shown in English as written.
TEST(CrawlFindingLabels, CatalogueLabelsKeepTheNamesTheyHold) {
  const std::pair<const char*, const char*> names[] = {
      {"security.missing_referrer_policy", "Security: Weak or missing Referrer-Policy"},
      {"geo.bot_chatgpt_user", "AI readiness: ChatGPT-User"},
      {"accessibility.axe_wcag2a", "Accessibility: Axe: WCAG 2.0 A"},
      {"social.no_open_graph", "Social: Missing Open Graph"},
      {"validation.html_over_15mb", "HTML structure: HTML over Googlebot size limit"},
  };
  // The row keeps the filler label from `finding`, so a name that matches can only come from the
  // catalogue.
  for (const auto& [id, name] : names) {
    auto row = finding(id, FilterKind::Notice, 0);
    // The prefix before the colon comes from the row's tab, which `finding` leaves unset. The
    // lookup is used without a null check, so an id added to the table above has to be in the
    // catalogue.
    row.tab = analysis::find_filter(id)->tab;
    EXPECT_EQ(i18n::issue_name_label(id), name);
    EXPECT_EQ(finding_row_name(row), name);
    EXPECT_EQ(finding_details_name(row), name);
  }
  // The detail panel's text for a finding carries no tab prefix, unlike the names in the list.
  EXPECT_EQ(detail::finding_row_texts("security.bad_content_type", "", false)->label, "Content-Type mismatch");
}

TEST(CrawlFindingLabels, PluginAndUncataloguedRowsAreNamedFromTheirOwnTexts) {
  auto plugin = finding("plugin.eeat.no_author", FilterKind::Notice, 1);
  // The plugin flag decides the prefix "Plugins", in place of a tab's name; the title after it
  // comes from the id's translation and not from the filler label.
  plugin.is_plugin = true;
  EXPECT_EQ(finding_row_name(plugin), "Plugins: No author byline");
  EXPECT_EQ(finding_details_name(plugin), "Plugins: No author byline");
  // A rule outside the catalogue is described by its own fields: the tab gives the prefix, and the
  // label is put in sentence case, so "Price Missing" reads "Price missing".
  auto own = finding("custom.rule", FilterKind::Error, 0);
  own.label = "Price Missing";
  own.tab = core::TabId::CustomSearch;
  own.description = "Why";
  own.fix = "How";
  EXPECT_EQ(finding_row_name(own), "Text finder: Price missing");
  EXPECT_EQ(finding_description(own), "Why");
  EXPECT_EQ(finding_fix(own), "How");
  // One URL against the fallback denominator of 1 reads as 100.0%.
  EXPECT_EQ(finding_meta(own), "low impact · 100.0% of URLs");
  // 3662 of 4218 is 86.8%.
  own.count = 3662;
  own.base = 4218;  // of the URLs it can apply to, not of the HTML pages
  EXPECT_EQ(finding_meta(own), "low impact · 86.8% of URLs");
  // The expected text is built from the same translation key, so the check covers which key and
  // arguments are used and does not break when the wording changes.
  EXPECT_EQ(accept_dialog_body("page_titles.missing", "https://a.test/"),
            i18n::translate_key("crawl.accepted.dialog.body_url", std::nullopt,
                                {{"name", i18n::issue_name_label("page_titles.missing")}, {"url", "https://a.test/"}}));
}

TEST(CrawlSpeedChart, BarsInListOrderFromZeroWithTheirLabelsUnderThePointer) {
  SpeedChart chart;
  // The bars are laid out from the widget's size, so the chart needs one before any rectangle is
  // asked for.
  chart.resize(320, 220);
  chart.set_buckets({{"<100", 0, 0}, {"200", 10, 100}, {"2s", 5, 1200}});
  EXPECT_DOUBLE_EQ(chart.bar_rect(0).height(), 0.0);  // a zero bucket keeps its place
  EXPECT_GT(chart.bar_rect(1).height(), chart.bar_rect(2).height());
  // Ten URLs against five must give twice the height, which holds only if the axis starts at zero;
  // one pixel is allowed for rounding.
  EXPECT_NEAR(chart.bar_rect(1).height(), 2 * chart.bar_rect(2).height(), 1.0);
  EXPECT_LT(chart.bar_rect(0).left(), chart.bar_rect(1).left());
  for (std::size_t i = 0; i < 3; ++i) {
    // The height of the pointer is the middle of the tallest bar. That is about the top of the
    // half-height bar and well above the empty one, so a hit there shows that the whole column
    // answers and not just the painted part.
    const QPointF mid(chart.bar_rect(i).center().x(), chart.bar_rect(1).center().y());
    EXPECT_EQ(chart.bar_at(mid.toPoint()), std::optional<std::size_t>(i));
  }
  EXPECT_FALSE(chart.bar_at({2, 2}));  // the axis, not a bar
}

// ---- the folder tree -----------------------------------------------------------

TEST(CrawlFolderTree, ModelPassesTheTesterAndFollowsTheOpenedSet) {
  // A node is its name, its subfolders and its URL count. "blog/" holds 8 URLs, 5 under "2024/"
  // and 3 under "2023/", and "shop/" is an empty folder beside it.
  const std::vector<StructureNode> top{
      {"blog/", {{"2024/", {{"may/", {}, 2}}, 5}, {"2023/", {}, 3}}, 8}, {"shop/", {}, 0}};
  FolderTreeModel model;
  // The tester is attached before the folders are set, so it also watches the model's change
  // signals. In fatal mode it aborts the run at the first broken rule.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.set_folders(top, {});
  ASSERT_EQ(model.rowCount(), 2);
  const auto blog = model.index(0, 0);
  EXPECT_EQ(model.rowCount(blog), 2);
  // Plain model indexes are not updated by a reset. `y2024` is read again after `set_opened`, so
  // opening a folder must change data and leave the structure alone.
  const auto y2024 = model.index(0, 0, blog);
  EXPECT_EQ(y2024.data(FolderTreeModel::PathRole).toString(), "/blog/2024/");
  EXPECT_EQ(y2024.data(FolderTreeModel::DepthRole).toInt(), 1);
  EXPECT_TRUE(blog.data(FolderTreeModel::ExpandedRole).toBool());  // top level: always open
  EXPECT_FALSE(y2024.data(FolderTreeModel::ExpandedRole).toBool());
  EXPECT_DOUBLE_EQ(blog.data(FolderTreeModel::FractionRole).toDouble(), 1.0);
  EXPECT_DOUBLE_EQ(y2024.data(FolderTreeModel::FractionRole).toDouble(), 5.0 / 8.0);  // against the top level
  // 0 of 8: an empty folder has no bar at all.
  EXPECT_DOUBLE_EQ(model.index(1, 0).data(FolderTreeModel::FractionRole).toDouble(), 0.0);
  model.set_opened({"/blog/2024/"});
  EXPECT_TRUE(y2024.data(FolderTreeModel::ExpandedRole).toBool());
  // The lookup takes the full path and not the name, as folders of the same name can sit under
  // different parents.
  EXPECT_EQ(model.find_path("/blog/2024/may/").data().toString(), "may/");
  // This replaces the whole tree, so the indexes taken above are not used from here on.
  model.set_folders({{"a/", {}, 0}}, {});
  EXPECT_DOUBLE_EQ(model.index(0, 0).data(FolderTreeModel::FractionRole).toDouble(), 0.0);  // scale 1
}

TEST(CrawlFolderTree, ClickingAChildOpensItAndAgainClosesIt) {
  std::set<std::string> opened;
  // The callback needs the tab that is only being made, so it captures this pointer by reference.
  // It is filled in right after the construction and before a click can come.
  FoldersTab* tab = nullptr;
  const std::vector<StructureNode> top{{"blog/", {{"2024/", {{"may/", {}, 2}}, 5}}, 5}};
  auto holder = std::make_unique<FoldersTab>([&](const std::string& path) {
    // `erase` returns how many entries it removed. Zero means the folder was closed, so it is put
    // in; otherwise the call has already closed it.
    if (!opened.erase(path)) opened.insert(path);
    // The tab does not keep the opened set itself: a click reports the path, and the view changes
    // once the owner passes the new set back. Without this line the folder would stay as it was.
    tab->update_from(top, opened);
  });
  tab = holder.get();
  tab->resize(340, 300);
  tab->show();
  tab->update_from(top, opened);
  auto* view = tab->view();
  // This index is used again after both clicks, each of which updates the tab. An update with the
  // same folders must therefore not reset the model.
  const auto child = tab->model()->find_path("/blog/2024/");
  EXPECT_TRUE(view->isExpanded(tab->model()->index(0, 0)));
  EXPECT_FALSE(view->isExpanded(child));
  // The click lands in the middle of the row, not on an arrow, so the whole row has to act as the
  // switch.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(child).center());
  EXPECT_EQ(opened, std::set<std::string>{"/blog/2024/"});
  EXPECT_TRUE(view->isExpanded(child));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(child).center());
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(view->isExpanded(child));
}

// A folder of a million URLs shows its whole count ("1,000,001", not the
// "00,001" a 44 px box left of it): the count's ink, read from the right end
// of the drawn row to the gap before its bar, is as wide as the text.
TEST(CrawlFolderTree, AMillionURLsCountIsDrawnWhole) {
  FolderTreeModel model;
  // A parent of 1,000,001 URLs with a child of 1000 lets the loop below check a count that
  // outgrows a narrow box and one that is indented.
  model.set_folders({{"/", {{"s0/", {}, 1000}}, 1'000'001}}, {});
  FolderRowDelegate delegate;
  // The delegate is painted without a view, so the option has to carry the font, the rectangle and
  // the palette that a view would fill in.
  QStyleOptionViewItem option;
  option.font = QApplication::font();
  option.rect = QRect(0, 0, 320, 24);
  option.palette = QApplication::palette();
  for (const auto& index : {model.index(0, 0), model.index(0, 0, model.index(0, 0))}) {
    // A white image without alpha: any pixel of another colour counts as ink.
    QImage image(option.rect.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
      // The painter lives in a block of its own so that it has finished before the image is read.
      QPainter painter(&image);
      delegate.paint(&painter, option, index);
    }
    const auto ink = [&](int x) {
      for (int y = 0; y < image.height(); ++y)
        if (image.pixel(x, y) != qRgb(255, 255, 255)) return true;
      return false;
    };
    // The count is aligned to the right, so the scan first skips the blank margin there to find
    // its last digit.
    int right = image.width() - 1;
    while (right > 0 && !ink(right)) --right;
    int left = right, gap = 0;
    // The scan walks left and remembers the last column with ink. Gaps between digits and
    // separators are narrower than 4 px and do not stop it; the wider gap before the bar does, so
    // the bar is not measured as part of the text.
    for (int x = right; x > 0 && gap < 4; --x) {
      if (ink(x)) left = x, gap = 0;
      else ++gap;
    }
    QFont small = option.font;
    // The text is measured at the size the count is drawn in. If the delegate's size changes, this
    // one has to follow, or the two widths can't be compared.
    small.setPixelSize(12);
    const QString text = QString::fromStdString(i18n::format_count(index.data(FolderTreeModel::CountRole).toULongLong()));
    // `right - left` is one less than the columns covered, and a text's advance also includes the
    // blank edges of its outer glyphs. The 3 makes up for both.
    EXPECT_GE(right - left + 3, QFontMetrics(small).horizontalAdvance(text)) << text.toStdString();
  }
}

// ---- the Summary and Findings tabs on a state of their own ---------------------

QString label_text(QWidget* w, int i) { return w->findChildren<QLabel*>().at(i)->text(); }

TEST(CrawlSummaryTab, HealthNotesFollowThePagesAndTheTextOnlyFlag) {
  // The tab reads this state by reference, so the test changes it here and then calls
  // `update_view`. Nothing changes on screen before that call.
  CrawlScreenState s;
  int opened_rendering = 0;
  SummaryTab tab(s, {[] {}, [](core::TabId, std::string) {}, [&] { ++opened_rendering; }}, nullptr);
  tab.resize(360, 700);
  tab.show();
  // The record holds the score, the HTML pages and the pages with errors. With one page the
  // tooltip needs the singular; the record of 1200 pages further down covers the plural and the
  // grouping.
  s.summary = backend::HealthRecord{49, 1, 1};
  // The flag alone decides here whether the button to the rendering settings shows, as long as
  // there are pages.
  s.summary_flag = true;
  tab.update_view(std::nullopt);
  auto* health = tab.findChild<QWidget*>("health-score");
  ASSERT_TRUE(health->isVisible());
  EXPECT_EQ(label_text(health, 1), "49 · Poor");
  EXPECT_EQ(health->toolTip(),
            "1 of 1 HTML page has at least one error. Notices and improvements do not count.");
  auto* rendering = tab.findChild<QPushButton*>("health-open-rendering");
  ASSERT_TRUE(rendering->isVisible());
  rendering->click();
  EXPECT_EQ(opened_rendering, 1);
  s.summary = backend::HealthRecord{80, 1200, 3};
  tab.update_view(std::nullopt);
  EXPECT_EQ(label_text(health, 1), "80 · Good");
  EXPECT_EQ(health->toolTip(),
            "3 of 1,200 HTML pages have at least one error. Notices and improvements do not count.");
  // No pages: neither the score nor its notes, whatever the flag says.
  s.summary = backend::HealthRecord{0, 0, 0};
  tab.update_view(std::nullopt);
  EXPECT_FALSE(health->isVisible());
  EXPECT_FALSE(rendering->isVisible());
  EXPECT_FALSE(tab.findChild<QWidget*>("crawl-id-value")->isVisible());  // no crawl: no id block
  // The errors tile turns red only with 4xx or 5xx responses.
  const auto errors_colour = [&] {
    return tab.findChild<QWidget*>("tile-errors")->findChildren<QLabel*>().at(1)->palette().color(QPalette::WindowText);
  };
  // The colour is read before any counts are set and compared afterwards, so the test does not
  // depend on the theme's actual red.
  const QColor plain = errors_colour();
  s.filter_counts = {{"response_codes.server_error_5xx", 1}};
  tab.update_view(std::nullopt);
  EXPECT_NE(errors_colour(), plain);
}

// A filter count of a million URLs and more fits its column whole
// ("1,000,001", not ",000,001"), every filter row's column as wide, also as a
// running crawl's counts grow past it.
TEST(CrawlSummaryTab, FilterCountsOfAMillionFitTheirColumn) {
  CrawlScreenState s;
  SummaryTab tab(s, {[] {}, [](core::TabId, std::string) {}, [] {}}, nullptr);
  tab.resize(360, 700);
  tab.show();
  const auto count_label = [&](const char* row) {
    auto* w = tab.findChild<QWidget*>(row);
    return w ? w->findChildren<QLabel*>().back() : nullptr;
  };
  // The same tab takes the three counts in turn. From 999,999 to 1,000,001 the text gains a digit
  // and a separator, so rows that are already drawn have to widen as well.
  for (std::uint64_t all : {999'999u, 1'000'001u, 123'456'789u}) {
    s.filter_counts = {{"internal.all", all}, {"internal.html", 7}};
    tab.update_view(std::nullopt);
    auto* n = count_label("ovf-internal.all");
    ASSERT_TRUE(n);
    ASSERT_EQ(n->text().toStdString(), i18n::format_count(all));
    // The contents rectangle leaves out margins, so this is the room the digits really have.
    EXPECT_GE(n->contentsRect().width(), QFontMetrics(n->font()).horizontalAdvance(n->text())) << all;
    // The other row shows just "7", yet its column must be as wide as the widest one or the
    // numbers would not line up.
    EXPECT_EQ(count_label("ovf-internal.html")->width(), n->width());
  }
}

FindingRow plugin_finding() {
  auto r = finding("plugin.eeat.no_author", FilterKind::Notice, 1, 3);
  // The flag is set by hand, because the "plugin." at the start of the id is not what marks a row
  // here.
  r.is_plugin = true;
  return r;
}

// The panel's clickable rows work from the keyboard and say what they show:
// the accepted findings open with Space on their toggle.
TEST(CrawlFindingsTab, AcceptedToggleOpensByKeyboardAndSaysItsText) {
  ui::install_accessibility();  // as the program does at start
  CrawlScreenState s;
  // The hooks do nothing, so whatever the key press changes has to be written to the state by the
  // tab itself.
  FindingsHooks hooks{[] {}, [](core::TabId, std::string) {}, [](std::string) {},
                      [](std::string, std::optional<std::string>) {}, [] {}};
  FindingsTab tab(s, hooks, nullptr);
  tab.resize(360, 700);
  tab.show();
  s.findings.accepted = {{"page_titles.missing", std::nullopt, "", 0, 12}};
  tab.update_view();
  // New rows show from the event loop, so it has to run once before they are looked up.
  QTest::qWait(1);
  auto* toggle = tab.findChild<QWidget*>("accepted-toggle");
  ASSERT_NE(toggle, nullptr);
  // The row must be reachable with Tab, or the key press below would work in a test but never for
  // someone at the keyboard.
  EXPECT_TRUE(toggle->focusPolicy() & Qt::TabFocus);
  auto* at = QAccessible::queryAccessibleInterface(toggle);
  EXPECT_EQ(at->role(), QAccessible::Button);
  // The row's text sits in child labels. Its accessible name has to be supplied as one string,
  // which is compared with the translated toggle text for one finding.
  EXPECT_EQ(at->text(QAccessible::Name).toStdString(),
            i18n::translate_key("crawl.accepted.toggle", std::nullopt, {{"n", "1"}}));
  QTest::keyClick(toggle, Qt::Key_Space);
  EXPECT_TRUE(s.accepted_expanded);
  tab.update_view();  // what the screen does when told of the change
  QTest::qWait(1);
  EXPECT_TRUE(tab.findChild<QWidget*>("accepted-0"));
}

TEST(CrawlFindingsTab, EmptyAcceptedOnlyAndDetailsBox) {
  CrawlScreenState s;
  std::vector<std::string> opened;
  FindingsHooks hooks{[] {}, [&](core::TabId, std::string id) { opened.push_back(id); }, [](std::string) {},
                      [](std::string, std::optional<std::string>) {}, [] {}};
  FindingsTab tab(s, hooks, nullptr);
  tab.resize(360, 700);
  tab.show();
  // Not built and hidden both count as not visible here. Where a widget must not exist at all, the
  // checks below use `findChild` directly.
  auto visible = [&](const char* id) {
    auto* w = tab.findChild<QWidget*>(id);
    return w && w->isVisible();
  };
  // No update has been made yet: the tab has to show its empty state straight from the
  // constructor.
  EXPECT_TRUE(visible("issues-empty"));
  EXPECT_FALSE(visible("ai-export-findings"));

  // Accepted findings alone: the header with a disabled export, the toggle closed.
  s.findings.accepted = {{"page_titles.missing", std::nullopt, "", 0, 12}};
  tab.update_view();
  QTest::qWait(1);  // new rows show from the event loop
  EXPECT_TRUE(visible("ai-export-findings"));
  // There is nothing to export when every finding is accepted, so the button stays in its place
  // but is disabled.
  EXPECT_FALSE(tab.findChild<QPushButton*>("ai-export-findings")->isEnabled());
  EXPECT_TRUE(visible("accepted-toggle"));
  EXPECT_FALSE(tab.findChild<QWidget*>("accepted-0"));
  EXPECT_FALSE(visible("issues-filtered"));

  // A plugin finding is described under Plugins and cannot be accepted.
  s.findings.rows = {plugin_finding()};
  // The details box needs both: the selected id and a row with that id in the list.
  s.selected_finding = "plugin.eeat.no_author";
  tab.update_view();
  QTest::qWait(1);
  ASSERT_TRUE(visible("finding-details"));
  EXPECT_EQ(label_text(tab.findChild<QWidget*>("finding-details"), 0), "Plugins: No author byline");
  EXPECT_FALSE(tab.findChild<QPushButton*>("accept-finding"));
  // A finding no longer listed has no details box.
  s.selected_finding = "page_titles.missing";
  tab.update_view();
  QTest::qWait(1);
  EXPECT_FALSE(tab.findChild<QWidget*>("finding-details"));
}

// Six-digit counts and long priority sums fit their cells, in every language's
// grouping, and the column headers stay above them.
TEST(CrawlFindingsTab, LargeCountsFitTheirColumn) {
  for (const char* language : {"en", "de", "fr"}) {
    // The locale holds for one round of the loop, so no language leaks into the next.
    test::InLocale in(language);
    CrawlScreenState s;
    // One row with a six-digit count and one with a single URL: the column widths have to agree
    // between them although their texts differ so much.
    s.findings.rows = {finding("mobile.viewport_missing", FilterKind::Error, 2, 100001),
                       finding("h1.missing", FilterKind::Error, 1, 1)};
    s.findings.rows[0].priority_sum = 1234567.25;
    // Loading a priority source adds the second number column, which is why two cells are expected
    // in a row.
    s.findings.priority = {{"gsc-pages", "Clicks"}};
    FindingsHooks hooks{[] {}, [](core::TabId, std::string) {}, [](std::string) {},
                        [](std::string, std::optional<std::string>) {}, [] {}};
    FindingsTab tab(s, hooks, nullptr);
    tab.resize(360, 700);
    tab.show();
    QTest::qWait(1);
    auto* row = tab.findChild<QWidget*>("is-mobile.viewport_missing");
    ASSERT_TRUE(row) << language;
    int cells = 0;
    for (auto* l : row->findChildren<QLabel*>()) {
      // Number cells are told apart from names by their right alignment, so a new right-aligned
      // label in the row would change the count below.
      if (!(l->alignment() & Qt::AlignRight)) continue;
      ++cells;
      EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width()) << language << " " << l->text().toStdString();
    }
    EXPECT_EQ(cells, 2) << language;
    auto* priority_header = tab.findChild<QLabel*>("issues-priority-label");
    auto* urls_header = priority_header->parentWidget()->findChildren<QLabel*>().back();
    auto* small_row = tab.findChild<QWidget*>("is-h1.missing");
    EXPECT_EQ(urls_header->width(), small_row->findChildren<QLabel*>().back()->width()) << language;
    // A header wider than the sums shows whole, its right edge over theirs.
    EXPECT_LE(priority_header->fontMetrics().horizontalAdvance(priority_header->text()), priority_header->width())
        << language;
    const auto cells_of = [](QWidget* w) {
      QList<QLabel*> right;
      for (auto* l : w->findChildren<QLabel*>())
        if (l->alignment() & Qt::AlignRight) right << l;
      return right;
    };
    // The header and the rows have different parents, so their edges are compared in the tab's own
    // coordinates.
    const auto right_edge = [&](QWidget* w) { return w->mapTo(&tab, QPoint(w->width(), 0)).x(); };
    // This row has no priority sum but keeps the cell for it; otherwise its URL count would slide
    // out of its column.
    ASSERT_EQ(cells_of(small_row).size(), 2) << language;
    EXPECT_EQ(right_edge(priority_header), right_edge(cells_of(small_row).front())) << language;
  }
}

TEST(CrawlBotHitRows, GroupedCountsMutedZerosFamilyAndLastBorder) {
  core::BotHit hit;
  hit.bot_id = "gptbot";
  hit.family = static_cast<core::BotFamily>(7);  // not yet known: shown as search
  hit.hits = 1234567;
  hit.s2xx = 1234567;
  QWidget holder;
  // A row learns its index and the number of rows, and from these whether it is the last. Index 0
  // of 2 gets a border below, index 1 does not.
  auto* first = url_bot_hit_row(0, hit, 2, {}, &holder);
  auto* last = url_bot_hit_row(1, hit, 2, {}, &holder);
  EXPECT_TRUE(first->property("bottom_border").toBool());
  EXPECT_FALSE(last->property("bottom_border").toBool());
  QStringList texts;
  for (auto* l : first->findChildren<QLabel*>()) texts << l->text();
  ASSERT_GE(texts.size(), 8);
  // The labels of a row come in the order name, family, hits, 2xx to 5xx and last access. Index 3
  // is therefore the 2xx count and index 5 a 4xx count of zero, which must be drawn in another
  // colour.
  EXPECT_EQ(texts[1], "Search");
  EXPECT_EQ(texts[2], "1,234,567");
  EXPECT_EQ(texts[3], "1,234,567");
  const auto labels = first->findChildren<QLabel*>();
  EXPECT_NE(labels[3]->palette().color(QPalette::WindowText), labels[5]->palette().color(QPalette::WindowText));
}

// A URL's bot hits of a million and more fit their columns (60 and 44 px cut
// 1,234,567 to its last digits), each as wide as its header.
TEST(CrawlBotHitRows, CountsOfAMillionFitColumnsAsWideAsTheirHeaders) {
  core::BotHit big;
  big.bot_id = "googlebot";
  big.hits = 1'234'567;
  big.s2xx = 1'200'000;
  big.s4xx = 34'567;
  core::BotHit few;
  few.bot_id = "gptbot";
  few.hits = few.s2xx = 3;
  const std::vector<core::BotHit> hits{big, few};
  // The widths are worked out from all hits together and passed to the header and to the rows.
  // Working them out row by row would give each bot columns of its own.
  const auto columns = url_bot_hit_columns(hits);
  QWidget holder;
  const auto header = url_bot_hit_header(columns, &holder)->findChildren<QLabel*>();  // bot, hits, 2xx..5xx, last
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const auto cells = url_bot_hit_row(i, hits[i], hits.size(), columns, &holder)->findChildren<QLabel*>();
    ASSERT_EQ(cells.size(), header.size() + 1);  // the family pill after the name
    // Five number columns: the hits and the four status classes. The pill puts a row's cells one
    // place behind the header's, hence 2 + c against 1 + c.
    for (int c = 0; c < 5; ++c) {
      const QLabel* n = cells[2 + c];
      EXPECT_GE(n->contentsRect().width(), QFontMetrics(n->font()).horizontalAdvance(n->text())) << n->text().toStdString();
      EXPECT_EQ(n->width(), header[1 + c]->width()) << c;
    }
  }
}

// The counts line up on the right, the last access on the left like its
// times; the header row sits on a background of its own.
TEST(CrawlBotHitRows, LastAccessReadsFromTheStartUnderAHeaderOnItsOwnBackground) {
  core::BotHit hit;
  hit.bot_id = "googlebot";
  hit.hits = hit.s2xx = 3;
  QWidget holder;
  holder.setAutoFillBackground(true);
  auto* header = url_bot_hit_header({}, &holder);
  auto* row = url_bot_hit_row(0, hit, 1, {}, &holder);
  const auto header_cells = header->findChildren<QLabel*>();
  const auto row_cells = row->findChildren<QLabel*>();
  ASSERT_EQ(header_cells.size(), 7);
  // Columns 1 to 5 are the counts; the bot's name before them and the last access after them are
  // not.
  for (int c = 1; c < 6; ++c) EXPECT_TRUE(header_cells[c]->alignment() & Qt::AlignRight) << c;
  EXPECT_TRUE(header_cells.back()->alignment() & Qt::AlignLeft);
  EXPECT_TRUE(row_cells.back()->alignment() & Qt::AlignLeft);
  EXPECT_EQ(header_cells.back()->width(), row_cells.back()->width());

  // Neither widget is in a layout, so both get a size by hand before they are drawn.
  header->resize(600, header->sizeHint().height());
  row->resize(600, row->sizeHint().height());
  const QColor band = ui::current_theme().role("muted.background");
  // If the band had the colour of the window behind it, the pixel checks below could not tell the
  // two apart, so the test stops here.
  ASSERT_NE(band, holder.palette().color(QPalette::Window));
  // The pixel lies in the corner, away from any text, and so shows the background alone.
  EXPECT_EQ(header->grab().toImage().pixelColor(2, 2), band);
  EXPECT_NE(row->grab().toImage().pixelColor(2, 2), band);
}

// A bot key the built-in list does not know shows as itself; too long for the
// card or the row, it is cut with an ellipsis and shown whole in its tooltip.
TEST(CrawlBotHitRows, LongBotNamesAreCutWithAnEllipsis) {
  i18n::set_current_locale("en");
  // 135 characters without a space, so the name cannot wrap and has to be cut in both widths.
  const std::string id = "examplecrawler-" + std::string(120, 'x');
  backend::BotTotal bot;
  bot.bot_id = id;
  bot.hits = 3;
  core::BotHit hit;
  hit.bot_id = id;
  for (const bool card : {true, false}) {
    const int width = card ? 340 : 720;  // the narrowest right panel; a row of the detail panel
    QWidget holder;
    holder.resize(width, 200);
    auto* layout = new QVBoxLayout(&holder);
    auto* item = card ? bot_card(0, bot, [](const std::string&) {}, &holder) : url_bot_hit_row(0, hit, 1, {}, &holder);
    layout->addWidget(item);
    holder.show();
    // How much of the name fits is known only after the layout has run, so the widget is shown and
    // its events are handled before the text is read.
    QApplication::processEvents();
    auto* name = item->findChild<QLabel*>("bot-name");
    ASSERT_NE(name, nullptr) << card;
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << card << " " << name->text().toStdString();
    EXPECT_TRUE(name->text().startsWith("examplecrawler-")) << card;
    EXPECT_EQ(name->toolTip(), QString::fromStdString(id)) << card;
    // The cut must come from the width available: a name that asked for its full length would push
    // the item wider than the panel.
    EXPECT_LE(item->width(), width) << card;
  }
}

// ---- the panel on the demo backend ---------------------------------------------

struct Fixture {
  // Declared before the screen, so the backend is there when the screen is built and is destroyed
  // after it.
  backend::BackendHandle backend = backend::demo::new_demo_backend();
  std::unique_ptr<CrawlScreen> screen;
  explicit Fixture(int width = 1400) {
    screen = std::make_unique<CrawlScreen>(app::ScreenId::Crawl, backend, nullptr);
    screen->resize(width, 800);
    screen->show();
    // The window calls this when a screen comes to the front. The fixture has no window and does
    // it by hand, so that the screen loads its data.
    screen->activated();
  }
  ~Fixture() {
    // The crawl is stopped while the screen still exists, and the screen goes before the backend
    // it reads from.
    backend->stop_crawl();
    screen.reset();
  }
  template <class T>
  T* find(const QString& id) const {
    return screen->findChild<T*>(id);
  }
  ui::TabStrip* strip() const { return find<ui::TabStrip>("right-tabs"); }
  std::vector<std::string> tab_labels() const {
    std::vector<std::string> out;
    for (const auto& t : strip()->tabs()) out.push_back(t.label);
    return out;
  }
};

TEST(CrawlRightPanel, TabsFollowTheLogDataAndBotsLoadTheirCards) {
  Fixture f;
  auto* panel = f.find<QWidget>("right-panel");
  EXPECT_GE(panel->width(), 340);
  EXPECT_LE(panel->width(), 680);
  EXPECT_EQ(f.tab_labels(), (std::vector<std::string>{"Summary", "Findings", "Folders", "Speed"}));
  // Summary is the first tab and the one a new screen opens on.
  EXPECT_EQ(f.strip()->active(), 0u);

  // A stored Bots tab without log data shows Summary.
  f.screen->choose_right_tab(RightTab::Bots);
  EXPECT_EQ(static_cast<RightPanel*>(panel)->shown_tab(), RightTab::Summary);

  ASSERT_TRUE(f.backend->import_server_logs({"/x/access.log"}, std::nullopt, {}, {}, {}));
  // The import goes to the backend directly, past the screen, so the screen has to be activated
  // again to notice the log data.
  f.screen->activated();
  ASSERT_TRUE(wait_until([&] { return f.strip()->tabs().size() == 5; }));
  EXPECT_EQ(f.tab_labels(), (std::vector<std::string>{"Summary", "Bots", "Findings", "Folders", "Speed"}));
  // With log data, index 1 is Bots. The signal is sent as a click on the tab would send it.
  Q_EMIT f.strip()->tab_selected(1);
  ASSERT_TRUE(wait_until([&] { return f.screen->state().right_tab == RightTab::Bots; }));
  EXPECT_EQ(f.strip()->active(), 1u);
  ASSERT_TRUE(wait_until([&] { return f.find<QWidget>("bot-card0") != nullptr; }));
  const auto bots = f.backend->bot_summaries();
  ASSERT_FALSE(bots.empty());
  // A card opens the bot-hits table for its bot, whatever bot it showed, under the filter it showed.
  f.screen->show_bot_hits_view(5);
  auto* bot_table = f.find<tables::PagedTable>("bot-hits-table");
  auto* model = static_cast<tables::BotHitsModel*>(bot_table->view()->paged_model());
  model->choose_bot("someotherbot");
  auto* card = static_cast<panel::ClickRow*>(f.find<QWidget>("bot-card0"));
  Q_EMIT card->clicked();
  EXPECT_TRUE(f.screen->state().show_bot_hits);
  // The click replaces the bot but leaves the filter: resetting both, or neither, would fail one
  // of these two checks.
  EXPECT_EQ(model->query().bot, bots.front().bot_id);
  EXPECT_EQ(model->query().filter, 5);
}

// Fitted beside a sidebar, as in the main window: the five tabs of a crawl
// with server logs all show, none goes under "All tabs".
TEST(CrawlRightPanel, FitShowsEveryTab) {
  i18n::set_current_locale("en");
  backend::BackendHandle backend = backend::demo::new_demo_backend();
  // Declared after the backend, so it is destroyed first and takes its child, the screen, along
  // while the backend is still there.
  QWidget window;
  auto* row = new QHBoxLayout(&window);
  row->setContentsMargins(0, 0, 0, 0);
  auto* sidebar = new QWidget(&window);
  sidebar->setFixedWidth(220);
  row->addWidget(sidebar);
  auto* screen = new CrawlScreen(app::ScreenId::Crawl, backend, &window);
  row->addWidget(screen, 1);
  window.resize(1480, 900);
  window.show();
  screen->activated();
  auto* strip = screen->findChild<ui::TabStrip*>("right-tabs");
  // The button for the tabs that do not fit. Its being hidden is the sign that the strip shows
  // them all.
  auto* all_tabs = strip->findChild<QToolButton*>("right-tabs-10000");
  for (bool logs : {false, true}) {
    if (logs) {
      ASSERT_TRUE(backend->import_server_logs({"/x/access.log"}, std::nullopt, {}, {}, {}));
      screen->activated();
      ASSERT_TRUE(wait_until([&] { return strip->tabs().size() == 5; }));
    }
    // The fit is asked for again after the import, because the fifth tab needs more room than the
    // first fit had to give.
    screen->stage("fitright", "");
    EXPECT_TRUE(wait_until([&] { return !all_tabs->isVisible(); })) << logs << " at " << strip->width() << " px";
  }
  backend->stop_crawl();
}

TEST(CrawlRightPanel, SpeedTabWithoutTimesShowsItsEmptyStateAndIcon) {
  i18n::set_current_locale("en");
  SpeedTab tab;
  for (const auto& buckets : {std::vector<backend::ResponseBucket>{},
                              std::vector<backend::ResponseBucket>{{"<100", 0, 0}, {"200", 0, 100}}}) {
    tab.update_from(buckets);
    auto* empty = tab.findChild<QWidget*>("timings-empty");
    ASSERT_NE(empty, nullptr);
    // The tab itself is never shown, so `isVisible` would be false in any case. `isVisibleTo` asks
    // whether it would show along with its parent.
    EXPECT_TRUE(empty->isVisibleTo(&tab));
    QStringList texts;
    for (auto* l : empty->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains("No speed data yet"));
    auto* icon = empty->findChild<QLabel*>("empty-icon");
    ASSERT_NE(icon, nullptr);
    // A missing icon would leave the label with a null pixmap and no other sign of the failure.
    EXPECT_FALSE(icon->pixmap().isNull());  // chart-column
  }
  // The same tab then gets real times, so it also has to leave its empty state again.
  tab.update_from({{"<100", 3, 0}});
  EXPECT_TRUE(tab.findChild<QWidget*>("speed-chart")->isVisibleTo(&tab));
}

TEST(CrawlRightPanel, SpeedAndFoldersShowTheirReloadedData) {
  Fixture f;
  f.screen->stage("rtab", "times");
  ASSERT_TRUE(wait_until([&] { return !f.screen->state().speed_buckets.empty(); }));
  // The expected numbers come from the state that the tab draws, so the test does not rely on the
  // demo's own figures.
  const auto totals = speed_totals(f.screen->state().speed_buckets);
  // With zero URLs the tab would show its empty state instead, and the comparisons below would say
  // little.
  ASSERT_GT(totals.urls, 0u);
  auto value = [&](const char* id) { return f.find<QWidget>(id)->findChildren<QLabel*>().at(1)->text().toStdString(); };
  EXPECT_EQ(value("timings-urls"), i18n::format_count(totals.urls));
  EXPECT_EQ(value("timings-slow"), i18n::format_count(totals.slow));
  EXPECT_TRUE(f.find<QWidget>("speed-chart")->isVisibleTo(f.screen.get()));

  f.screen->stage("rtab", "structure");
  ASSERT_TRUE(wait_until([&] { return !f.screen->state().folders.empty(); }));
  auto* view = f.find<QTreeView>("structure");
  ASSERT_TRUE(view && view->isVisibleTo(f.screen.get()));
  // Here the tester runs on the model as filled by the screen, after the reload, and checks its
  // structure as it stands.
  QAbstractItemModelTester tester(view->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(view->model()->rowCount(), static_cast<int>(f.screen->state().folders.size()));
}

TEST(CrawlRightPanel, FindingsFilterOpenAndAccept) {
  Fixture f;
  f.screen->stage("rtab", "issues");
  ASSERT_TRUE(wait_until([&] { return !f.screen->state().findings.rows.empty(); }));
  const auto& rows = f.screen->state().findings.rows;
  auto* type = f.find<QToolButton>("findings-type");
  ASSERT_TRUE(wait_until([&] { return type->isVisibleTo(f.screen.get()); }));
  EXPECT_EQ(type->text(), "All types");
  auto items = type->menu()->actions();
  // One entry to show everything and one for each of the three types. The entries are used by
  // position below, so their order matters.
  ASSERT_EQ(items.size(), 4);
  EXPECT_EQ(items[1]->text().toStdString(), i18n::kind_filter_option(FilterKind::Error, rows));
  items[2]->trigger();  // notices
  EXPECT_EQ(f.screen->state().findings_kind_filter, FilterKind::Notice);
  EXPECT_EQ(type->text(), "Notice");
  auto* impact = f.find<QToolButton>("findings-impact");
  QStringList impacts;
  for (auto* a : impact->menu()->actions()) impacts << a->text();
  EXPECT_EQ(impacts, (QStringList{"Any impact", "high impact", "medium impact", "low impact"}));
  impact->menu()->actions()[1]->trigger();
  // Notices of high impact, or the filtered note.
  const bool any = std::any_of(rows.begin(), rows.end(),
                               [](const auto& r) { return r.kind == FilterKind::Notice && r.priority == 2; });
  QTest::qWait(1);
  EXPECT_EQ(f.find<QWidget>("issues-filtered") != nullptr && f.find<QWidget>("issues-filtered")->isVisible(), !any);
  // Both filters are cleared again, or the first row might be filtered out and have no widget to
  // click. The menu is asked for its actions again instead of reusing those taken before the first
  // choice.
  type->menu()->actions()[0]->trigger();
  impact->menu()->actions()[0]->trigger();

  // A row opens its URLs in the table and describes itself below the list.
  const auto first = rows.front();
  QTest::qWait(1);
  auto* row = static_cast<panel::ClickRow*>(f.find<QWidget>(QString::fromStdString("is-" + first.id)));
  ASSERT_TRUE(row);
  Q_EMIT row->clicked();
  EXPECT_EQ(f.screen->state().selected_finding, first.id);
  EXPECT_EQ(f.screen->state().filter_id, first.id);
  QTest::qWait(1);
  ASSERT_TRUE(f.find<QWidget>("finding-details"));
  auto* accept = f.find<QPushButton>("accept-finding");
  ASSERT_TRUE(accept);
  accept->click();
  auto* dialog = f.screen->findChild<AcceptDialog*>("accept-dialog");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->note_input()->placeholderText(), "Why it is a deliberate choice (optional)");
  // Text is typed and then cancelled, so that the next opening would show it if anything were
  // carried over.
  dialog->note_input()->setText("typed");
  dialog->findChild<QPushButton*>("accept-cancel")->click();
  QTest::qWait(1);
  accept->click();
  ASSERT_TRUE(wait_until([&] {
    dialog = f.screen->findChild<AcceptDialog*>("accept-dialog");
    return dialog && dialog->isVisible();
  }));
  EXPECT_TRUE(dialog->note_input()->text().isEmpty());  // a new opening starts empty
  // The placeholder follows a language switch while the dialog is open.
  i18n::set_current_locale("xx-keys");
  QEvent change(QEvent::LanguageChange);
  // Changing the locale does not by itself reach the dialog in this test. Qt's language event is
  // sent directly, and `sendEvent` has it handled before the next line.
  QApplication::sendEvent(dialog, &change);
  EXPECT_EQ(dialog->note_input()->placeholderText(), "crawl.accepted.dialog.note_placeholder");
  i18n::set_current_locale("en");
  dialog->findChild<QPushButton*>("accept-ok")->click();
  EXPECT_FALSE(dialog->isVisible());
  // Accepting starts a reload. The test waits for it to end instead of taking the screen down in
  // the middle of it.
  EXPECT_TRUE(wait_until([&] { return !f.screen->state().overview_reload.in_flight(); }));
}

TEST(CrawlRightPanel, SummaryChipsTabRowsAndFilterRows) {
  Fixture f;
  ASSERT_TRUE(wait_until([&] { return f.screen->state().filter_counts.count("internal.all") > 0; }));
  ASSERT_TRUE(wait_until([&] { return f.find<QWidget>("ovf-internal.all") != nullptr; }));  // Internal starts opened
  // The name is found as a plain widget and then cast without a check, so a row of this name has
  // to stay a `ClickRow`.
  auto* titles = static_cast<panel::ClickRow*>(f.find<QWidget>("ov-Titles"));
  ASSERT_TRUE(titles);
  Q_EMIT titles->clicked();
  EXPECT_TRUE(f.screen->state().opened_tabs.contains("Titles"));
  ASSERT_TRUE(wait_until([&] { return f.find<QWidget>("ovf-page_titles.missing") != nullptr; }));
  // One click on a filter row sets the filter and also the results tab it belongs to.
  Q_EMIT static_cast<panel::ClickRow*>(f.find<QWidget>("ovf-page_titles.missing"))->clicked();
  EXPECT_EQ(f.screen->state().filter_id, "page_titles.missing");
  EXPECT_EQ(f.screen->state().tab, core::TabId::PageTitles);
  // Internal started opened, so a click on its row closes it; the same signal opened Titles above.
  Q_EMIT static_cast<panel::ClickRow*>(f.find<QWidget>("ov-Internal"))->clicked();
  EXPECT_FALSE(f.screen->state().opened_tabs.contains("Internal"));

  ASSERT_TRUE(wait_until([&] { return !f.screen->state().findings.rows.empty(); }));
  std::uint64_t errors = 0;
  // A comparison adds 1 or 0, so this counts the findings that are errors, not the URLs they
  // affect.
  for (const auto& r : f.screen->state().findings.rows) errors += r.kind == FilterKind::Error;
  QTest::qWait(1);
  const auto chip = f.find<QWidget>("chip-0")->findChildren<QLabel*>().back()->text().toStdString();
  // The count goes in twice: as a number to choose singular or plural, and as grouped text to
  // show.
  EXPECT_EQ(chip, i18n::translate_with_args("crawl.findings.issue", errors, {{"n", i18n::format_count(errors)}}));
}

// While a crawl runs the counts change every second: the rows stay and show
// the new numbers; a filter that gains its first URL gets its bar, and loses
// it with its last one.
TEST(CrawlRightPanel, SummaryTabRowsTakeNewCountsInPlace) {
  CrawlScreenState state;
  state.filter_counts = {{"internal.all", 40}, {"internal.html", 0}};
  SummaryTab tab(state, SummaryHooks{[] {}, [](core::TabId, std::string) {}, [] {}}, nullptr);
  tab.update_view(std::nullopt);
  auto count_label = [&](const char* row) {
    auto* w = tab.findChild<QWidget*>(row);
    return w ? w->findChildren<QLabel*>().back() : nullptr;
  };
  // The pointers are kept to be compared later: the same address after an update means that the
  // label was changed and not rebuilt.
  QLabel* all = count_label("ovf-internal.all");
  QLabel* internal = count_label("ov-Internal");
  ASSERT_TRUE(all && internal);
  EXPECT_EQ(all->text().toStdString(), i18n::format_count(40));
  ASSERT_TRUE(tab.findChild<QWidget*>("ovf-internal.html"));
  EXPECT_FALSE(tab.findChild<QWidget*>("ovf-internal.html")->findChild<panel::MeterBar*>());

  // The Internal tab's own row shows the count of its "all" filter, so this one entry has to
  // change two labels.
  state.filter_counts["internal.all"] = 12345;
  tab.update_view(std::nullopt);
  EXPECT_EQ(count_label("ovf-internal.all"), all);
  EXPECT_EQ(all->text().toStdString(), i18n::format_count(12345));
  EXPECT_EQ(count_label("ov-Internal"), internal);
  EXPECT_EQ(internal->text().toStdString(), i18n::format_count(12345));

  QWidget* html = tab.findChild<QWidget*>("ovf-internal.html");
  state.filter_counts["internal.html"] = 7;
  tab.update_view(std::nullopt);
  // Widgets given to `deleteLater` go only when the event loop gets to them. Sending those events
  // here removes the replaced one, so that `findChild` cannot return it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the gap it replaced
  ASSERT_EQ(tab.findChild<QWidget*>("ovf-internal.html"), html);
  EXPECT_EQ(count_label("ovf-internal.all"), all);
  auto* bar = html->findChild<panel::MeterBar*>();
  ASSERT_TRUE(bar);
  // 7 of 12345 is about 0.0006, which the rule for small counts raises to 0.04. The largest count
  // has grown to 12345 as well, so the bar must use the new scale.
  EXPECT_DOUBLE_EQ(bar->fraction(), filter_bar_fraction(7, 12345));
  EXPECT_EQ(count_label("ovf-internal.html")->text().toStdString(), i18n::format_count(7));
  // In the row's place between its name and count.
  EXPECT_EQ(html->layout()->indexOf(bar), 1);

  state.filter_counts["internal.html"] = 0;
  tab.update_view(std::nullopt);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The row is still the same widget; the bar alone was taken out of it.
  ASSERT_EQ(tab.findChild<QWidget*>("ovf-internal.html"), html);
  EXPECT_FALSE(html->findChild<panel::MeterBar*>());
  EXPECT_EQ(count_label("ovf-internal.html")->text().toStdString(), i18n::format_count(0));
}

// Choosing a results tab or filter that the list already shows moves the
// highlight on the rows drawn; a tab opened for the first time adds rows.
TEST(CrawlRightPanel, SummaryTabMovesItsHighlightInPlace) {
  CrawlScreenState state;
  // Titles has no URLs at all, so its muted colour can be told apart from the highlight, which is
  // checked separately by weight.
  state.filter_counts = {{"internal.all", 40}, {"internal.html", 0}, {"page_titles.all", 0}, {"page_titles.missing", 0}};
  state.opened_tabs = {"Internal", "Titles"};
  SummaryTab tab(state, SummaryHooks{[] {}, [](core::TabId, std::string) {}, [] {}}, nullptr);
  tab.update_view(std::nullopt);
  auto row = [&](const char* name) { return tab.findChild<panel::ClickRow*>(name); };
  auto name_label = [&](const char* name) {
    auto labels = row(name)->findChildren<QLabel*>();
    return labels.size() == 3 ? labels[1] : labels.front();  // a tab row starts with its chevron
  };
  auto colour = [&](const char* name) { return name_label(name)->palette().color(QPalette::WindowText); };
  panel::ClickRow* all = row("ovf-internal.all");
  panel::ClickRow* html = row("ovf-internal.html");
  panel::ClickRow* missing = row("ovf-page_titles.missing");
  panel::ClickRow* titles = row("ov-Titles");
  ASSERT_TRUE(all && html && missing && titles);
  // The colour for zero counts is the one the tables use for empty cells.
  const auto zero = tables::empty_cell_colour();
  EXPECT_TRUE(all->selected());
  EXPECT_EQ(name_label("ov-Internal")->font().weight(), QFont::DemiBold);
  EXPECT_EQ(colour("ov-Titles"), zero);

  // Only the filter changes, within the same tab: the highlight moves from one drawn row to
  // another.
  state.filter_id = "internal.html";
  tab.update_view(std::nullopt);
  EXPECT_EQ(row("ovf-internal.all"), all);
  EXPECT_FALSE(all->selected());
  EXPECT_TRUE(html->selected());
  // A chosen filter is medium and the current tab demi-bold, so the two levels of the list stay
  // apart.
  EXPECT_EQ(name_label("ovf-internal.html")->font().weight(), QFont::Medium);
  EXPECT_EQ(name_label("ovf-internal.all")->font().weight(), QFont::Normal);
  EXPECT_EQ(colour("ovf-internal.html"), zero);  // chosen, still without URLs

  // The tab and its filter change together, as a click on a filter row would set them. The old
  // filter has to lose its highlight although it is in another section.
  state.tab = core::TabId::PageTitles;
  state.filter_id = "page_titles.missing";
  tab.update_view(std::nullopt);
  EXPECT_EQ(row("ov-Titles"), titles);
  EXPECT_TRUE(missing->selected());
  EXPECT_FALSE(html->selected());
  EXPECT_EQ(name_label("ov-Titles")->font().weight(), QFont::DemiBold);
  EXPECT_NE(colour("ov-Titles"), zero);  // the current tab reads as text without URLs too
  EXPECT_EQ(name_label("ov-Internal")->font().weight(), QFont::Normal);

  state.tab = core::TabId::Internal;
  state.filter_id = "internal.all";
  tab.update_view(std::nullopt);
  // Once it is no longer the current tab, Titles goes back to the muted colour, so the highlight
  // must restore the old look and not just add its own.
  EXPECT_EQ(colour("ov-Titles"), zero);
  EXPECT_TRUE(all->selected());
  EXPECT_FALSE(missing->selected());

  state.opened_tabs.insert("H1");
  tab.update_view(std::nullopt);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(row("ovf-h1.missing"));
  // After a tab is opened the rows are looked up again and not compared with the earlier pointers,
  // so this test does not demand that they survive. The highlight has to be right in either case.
  ASSERT_TRUE(row("ovf-internal.all"));
  EXPECT_TRUE(row("ovf-internal.all")->selected());
}

// Opening a tab's section puts its filter rows under its row, closing it
// takes them away; every other row stays as drawn.
TEST(CrawlRightPanel, SummarySectionsOpenAndCloseInPlace) {
  CrawlScreenState state;
  state.filter_counts = {{"internal.all", 40}, {"page_titles.all", 3}, {"page_titles.missing", 2}};
  state.opened_tabs = {"Internal"};
  SummaryTab tab(state, SummaryHooks{[] {}, [](core::TabId, std::string) {}, [] {}}, nullptr);
  tab.update_view(std::nullopt);
  auto row = [&](const std::string& name) { return tab.findChild<panel::ClickRow*>(QString::fromStdString(name)); };
  // Tab rows and filter rows lie in one flat layout, so a section is just the run of filter rows
  // after its tab row.
  auto* layout = tab.findChild<QWidget*>("overview-tabs")->layout();
  panel::ClickRow* all = row("ovf-internal.all");
  panel::ClickRow* titles = row("ov-Titles");
  ASSERT_TRUE(all && titles);
  ASSERT_FALSE(row("ovf-page_titles.missing"));
  // The number of items before the opening, which closing the section must bring back exactly.
  const int drawn = layout->count();

  state.opened_tabs.insert("Titles");
  tab.update_view(std::nullopt);
  EXPECT_EQ(row("ovf-internal.all"), all);
  EXPECT_EQ(row("ov-Titles"), titles);
  const auto items = filter_items_for_tab(core::TabId::PageTitles);
  // A filter row is added for each filter of the tab, also for those without any URLs yet.
  ASSERT_EQ(layout->count(), drawn + static_cast<int>(items.size()));
  // The rows have to follow their tab row directly and in the catalogue's order. The item after
  // them must be the next tab, which shows that nothing landed further down.
  const int at = layout->indexOf(titles);
  for (std::size_t i = 0; i < items.size(); ++i)
    EXPECT_EQ(layout->itemAt(at + 1 + static_cast<int>(i))->widget()->objectName().toStdString(),
              "ovf-" + std::string(items[i]->id));
  EXPECT_TRUE(layout->itemAt(at + 1 + static_cast<int>(items.size()))->widget()->objectName().startsWith("ov-"));
  // The rows added take later counts in place like the others.
  panel::ClickRow* missing = row("ovf-page_titles.missing");
  ASSERT_TRUE(missing && missing->findChild<panel::MeterBar*>());
  // Rows added later must be registered for updates in the same way as those from the first
  // drawing, or their counts would stand still during a crawl.
  state.filter_counts["page_titles.missing"] = 3;
  tab.update_view(std::nullopt);
  EXPECT_EQ(row("ovf-page_titles.missing"), missing);
  EXPECT_EQ(missing->findChildren<QLabel*>().back()->text().toStdString(), i18n::format_count(3));

  state.opened_tabs.erase("Titles");
  tab.update_view(std::nullopt);
  // The closed section's rows are deleted from the event loop, so this must run before checking
  // that they are gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(row("ovf-page_titles.missing"));
  EXPECT_EQ(layout->count(), drawn);
  EXPECT_EQ(row("ovf-internal.all"), all);
  EXPECT_EQ(row("ov-Titles"), titles);
}

}  // namespace
}  // namespace brinvalk::desktop::screens::crawl
