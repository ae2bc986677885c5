// The URL detail panel: its texts, its grids, the source view, and the panel
// over the demo backend with a double that holds answers back.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QThread>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThreadPool>
#include <condition_variable>
#include <mutex>
#include <set>

#include "backend/demo/demo_backend.hpp"
#include "forwarding_backend.hpp"
#include "app/cut_texts.hpp"
#include "i18n/locale.hpp"
#include "i18n/translate.hpp"
#include "labels/in_locale.hpp"
#include "screen_fixture.hpp"
#include "screens/crawl/detail/detail_grid.hpp"
#include "screens/crawl/detail/detail_panel.hpp"
#include "screens/crawl/detail/detail_texts.hpp"
#include "screens/crawl/detail/source_view.hpp"
#include "screens/serp/length_meter.hpp"
#include "ui/icons.hpp"
#include "ui/tab_strip.hpp"
#include "ui/theme_colours.hpp"

namespace brinvalk::desktop::screens::crawl::detail {
namespace {

using Phase = DetailPanelState::Phase;
using testing::wait_until;

// Fills in what the row tests need and fixes the position to Nav and the path type to
// RootRelative, so the expected rows can end in constant cells. The "Follow" they also show comes
// from fields left at their defaults. An absent alt is nullopt, not "".
core::Link link(std::string from, std::string to, core::LinkKind kind = core::LinkKind::Hyperlink,
                std::string anchor = "", std::optional<std::string> alt = std::nullopt) {
  core::Link l;
  l.from = std::move(from);
  l.to = std::move(to);
  l.kind = kind;
  l.anchor = std::move(anchor);
  l.alt = std::move(alt);
  l.position = core::LinkPosition::Nav;
  l.path_type = core::LinkPathType::RootRelative;
  return l;
}

// Probes the edges of the classes: 200 and 299 share a tone, 0 stands apart as Muted, and codes
// outside 2xx to 4xx, such as 101 and 999, get the same Danger as a 503.
TEST(DetailTexts, StatusTonesByClass) {
  const std::pair<std::uint16_t, StatusTone> cases[] = {
      {0, StatusTone::Muted},   {101, StatusTone::Danger}, {200, StatusTone::Success}, {299, StatusTone::Success},
      {301, StatusTone::Info},  {404, StatusTone::Warning}, {503, StatusTone::Danger},  {999, StatusTone::Danger}};
  for (const auto& [code, tone] : cases) EXPECT_EQ(status_tone(code), tone) << code;
}

TEST(DetailTexts, CookiesSplitIntoNameAndValueWithAttributes) {
  // The first "=" splits name from value and the first ";" starts the attributes. In "k=v;   "
  // only blanks follow the ";", so the value is a bare "v" without the dot separator.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"id=abc; Path=/; HttpOnly", "id", "abc  \u00B7  Path=/; HttpOnly"},
      {" session = x=y ", "session", " x=y "},  // only the name is trimmed; the value keeps its "="
      {"flag", "flag", ""},
      {"k=v;   ", "k", "v"},
  };
  for (const auto& [text, name, value] : cases) EXPECT_EQ(cookie_row(text), std::pair(name, value)) << text;
}

TEST(DetailTexts, RedirectsAndDuplicates) {
  EXPECT_EQ(redirects_text({{"https://a/", 301, "/b"}, {"https://a/b", 302, "https://c/"}}),
            "301 \u2192 /b, 302 \u2192 https://c/");
  EXPECT_EQ(redirects_text({{"https://a/", 308, "/x"}}), "308 \u2192 /x");
  EXPECT_EQ(duplicate_text({"https://a/x", 1.0}), "https://a/x (Exact, 100.0%)");
  EXPECT_EQ(duplicate_text({"https://a/x", 0.934}), "https://a/x (Near, 93.4%)");
  // 0.99999 rounds to 100.0% in the text but must still read Near: the word is picked from the
  // ratio itself, not from the rounded figure.
  EXPECT_EQ(duplicate_text({"https://a/x", 0.99999}), "https://a/x (Near, 100.0%)");
  // 0.8125 is exact in binary, so 81.25 is a true tie. It has to round up to 81.3, where rounding
  // half to even would print 81.2.
  EXPECT_EQ(duplicate_text({"https://a/x", 0.8125}), "https://a/x (Near, 81.3%)");  // 52/64: a half
  // From here to the end of the scope numbers follow Polish rules, so the decimal point of 93.4
  // becomes a comma.
  test::InLocale pl("pl");
  EXPECT_TRUE(duplicate_text({"https://a/x", 0.934}).ends_with(", 93,4%)"));
}

TEST(DetailTexts, LinkAndResourceRows) {
  // Leaves out elsewhere and x.js on purpose: a target missing from this map has no known status
  // and must show a dash instead of a number.
  const StatusMap status{{"https://a/crawled", 301}, {"https://a/logo.png", 404}};
  const std::vector<core::Link> links{
      link("https://a/", "https://a/crawled", core::LinkKind::Hyperlink, "Crawled"),
      link("https://a/", "https://a/elsewhere"),
      link("https://a/", "https://a/logo.png", core::LinkKind::Image, "", "logo"),
      link("https://a/", "https://a/x.js", core::LinkKind::Js),
  };
  // With true the rows describe outgoing links: the first cell is the link's target and the second
  // its status, seven cells in all.
  const auto out = link_rows(links, true, status);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], (GridRow{"https://a/crawled", "301", "Hyperlink", "Crawled", "Nav", "Follow", "RootRelative"}));
  EXPECT_EQ(out[1][1], "\u2013");
  EXPECT_EQ(out[2][3], "logo");  // the alt text stands in for the anchor
  EXPECT_EQ(out[3][3], "");
  // With false the first cell is the link's source and there is no status cell, so a row has six
  // cells. These widths have to agree with the columns of the matching grid.
  const auto in = link_rows(links, false, status);
  EXPECT_EQ(in[0], (GridRow{"https://a/", "Hyperlink", "Crawled", "Nav", "Follow", "RootRelative"}));
  // Even the crawled target gets a dash when the map is empty, so the lookup has to cope with a
  // missing key.
  EXPECT_EQ(link_rows(links, true, {})[0][1], "\u2013");

  const auto assets = resource_rows(links, status);
  ASSERT_EQ(assets.size(), 2u);  // hyperlinks are no assets
  // Asset rows keep the order of the links and drop the follow and path type cells; the kind Js is
  // shown as "JavaScript".
  EXPECT_EQ(assets[0], (GridRow{"https://a/logo.png", "404", "Image", "logo", "Nav"}));
  EXPECT_EQ(assets[1], (GridRow{"https://a/x.js", "\u2013", "JavaScript", "", "Nav"}));
  EXPECT_EQ(assets_partial_note(50, 18000), "Assets come from the first 50 of this page's 18,000 outlinks.");
  // Only the total is grouped.
  EXPECT_EQ(assets_partial_note(2000, 18000), "Assets come from the first 2000 of this page's 18,000 outlinks.");
}

// The record's data stays unset, as for an image. Rows that read page data then show a dash, while
// rows read from the record itself, such as the title width, keep their values.
TEST(DetailTexts, PropertiesOfAResourceWithoutPageData) {
  backend::UrlDetail d;
  d.record.url = "https://a/logo.png";
  d.record.fetch.status = 200;
  d.record.fetch.status_text = "OK";
  d.record.title_px = 312;
  d.record.in_sitemap = true;
  // A ratio of exactly 1.0 is what makes the row below say Exact.
  d.similar = {{"https://a/copy", 1.0}};
  const auto s = property_sections(d);
  // Puts both sections into one map so that the checks need not know which section holds a row. A
  // row that is absent reads as "" through operator[], which differs from the dash, so the loop
  // below fails for it too.
  std::map<std::string, std::string> rows;
  for (const auto* section : {&s.page, &s.content})
    for (const auto& r : *section) rows[r.key] = r.value;
  for (const char* key : {"Title", "Meta description", "H1", "H2", "Canonical", "Meta robots", "Word count", "Language",
                          "Content type", "Internal rank"})
    EXPECT_EQ(rows[key], "\u2013") << key;
  EXPECT_EQ(rows["Title width"], "312px");
  EXPECT_EQ(rows["In sitemap"], "Yes");
  // Zero is a real value here and prints as "0", unlike the unset fields above that print a dash.
  EXPECT_EQ(rows["Crawl depth"], "0");
  EXPECT_EQ(rows["Response time"], "0 ms");
  EXPECT_EQ(rows["Duplicate of"], "https://a/copy (Exact, 100.0%)");
  {
    // The inner block limits the German locale to these checks; the English sentence expected
    // further down needs it to be over by then.
    test::InLocale de("de");
    d.record.link_score = 87.5;
    d.record.inlinks = 55521;
    d.record.outlinks = 1066;
    d.record.external_outlinks = 7;
    const auto german = property_sections(d);
    // The sections are read from their end: the link score is the last row of the page section and
    // the link counts come just before it. A row appended to the section breaks both lookups.
    EXPECT_EQ(german.page.back().value, "87,5");
    // Grouped as the Inlinks tab's count beside it is.
    EXPECT_EQ(german.page[german.page.size() - 2].value, "55.521 / 1.066 (7 extern)");
  }
  // During the crawl the record's figures are still 0: the row shows the
  // links stored so far, as the Inlinks and Outlinks tabs count them.
  d.links_counted = false;
  // The record still holds 55521 and 1066 from the block above, so a row that ignored
  // links_counted would print those instead of 2 and 3.
  d.inlinks_total = 2;
  d.outlinks_total = 3;
  const auto running = property_sections(d);
  EXPECT_EQ(running.page[running.page.size() - 2].value,
            "2 / 3 so far (external links are counted when the crawl ends)");
  // A row about redirects is left out altogether when there are none, rather than shown with a
  // dash. The lookups above added only their own keys to the map, so contains still tells the
  // truth.
  EXPECT_FALSE(rows.contains("Redirects to"));
  // The second page row carries the status flag, which marks it apart from plain text rows.
  EXPECT_TRUE(s.page[1].status);
  // The width depends on measured text, so only its bounds of 130 and 240 can be checked.
  const float width = key_column_width();
  EXPECT_GE(width, 130.0f);
  EXPECT_LE(width, 240.0f);
}

TEST(DetailTexts, FindingRows) {
  // A plain filter of the catalogue is no finding.
  const auto* plain = [] {
    // Takes the first entry that is no issue instead of naming one, so the test keeps working when
    // the catalogue's ids change.
    for (const auto& d : analysis::catalogue())
      if (!d.is_issue) return &d;
    // The cast gives both return statements the same type. A bare nullptr would make the lambda's
    // return type ambiguous and not compile.
    return static_cast<const analysis::FilterDef*>(nullptr);
  }();
  ASSERT_TRUE(plain);
  EXPECT_FALSE(finding_row_texts(plain->id, "", true));

  // The last argument decides whether the origin is filled in: the same id has one with true and
  // an empty one with false.
  const auto row = finding_row_texts("page_titles.duplicate", "two pages", true);
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->acceptable);
  EXPECT_TRUE(row->kind);
  EXPECT_FALSE(row->origin.empty());
  EXPECT_NE(row->kind_priority.find(" \u00B7 "), std::string::npos);
  EXPECT_FALSE(finding_row_texts("page_titles.duplicate", "", false)->origin.size());

  // An id the catalogue does not know still yields a row, with the id as its label, so the finding
  // does not vanish. It cannot be accepted, though.
  const auto unknown = finding_row_texts("not.in.catalogue", "", true);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->label, "not.in.catalogue");
  EXPECT_TRUE(unknown->origin.empty());
  EXPECT_FALSE(unknown->acceptable);
  // The "plugin." prefix alone is enough to name the origin; the id itself is in no catalogue
  // entry.
  EXPECT_EQ(finding_row_texts("plugin.nowhere", "", true)->origin, "Plugins");
}

TEST(DetailTexts, CellTooltipsStructuredBlocksAndTabs) {
  // With 0 as the second argument the length decides: 70 characters need no tooltip and 71 do.
  // With a real width the measured text decides, so 40 wide letters overflow 100 although they are
  // well below 70 characters.
  EXPECT_FALSE(grid_cell_needs_tooltip(std::string(70, 'x'), 0));
  EXPECT_TRUE(grid_cell_needs_tooltip(std::string(71, 'x'), 0));
  EXPECT_TRUE(grid_cell_needs_tooltip(std::string(40, 'w'), 100));
  EXPECT_FALSE(grid_cell_needs_tooltip("ok", 100));

  // Text that does not parse as JSON, like this block cut off in the middle, comes back unchanged.
  // Valid JSON is laid out with an indent of two spaces.
  EXPECT_EQ(structured_block_text("{\"@type\": \"Org"), "{\"@type\": \"Org");
  EXPECT_EQ(structured_block_text("{\"@type\":\"Org\",\"a\":[1]}"), "{\n  \"@type\": \"Org\",\n  \"a\": [\n    1\n  ]\n}");

  EXPECT_EQ(serp_host("https://example.com/a/b"), "example.com");
  EXPECT_EQ(serp_host("https://example.com"), "example.com");

  // Log data adds one tab at index 1, which puts the search preview at index 2. A tab's position
  // in the strip therefore depends on whether there are logs, and only the enum value identifies
  // it.
  EXPECT_EQ(detail_tab_order(false).size(), 10u);
  const auto with_logs = detail_tab_order(true);
  ASSERT_EQ(with_logs.size(), 11u);
  EXPECT_EQ(with_logs[1], DetailTab::BotHits);
  EXPECT_EQ(with_logs[2], DetailTab::Serp);
}

TEST(DetailSource, RenderedOnlyLinesAreMarked) {
  // The stored HTML has nothing to be compared with, so its flags exist, one per line, but are all
  // false.
  const auto stored = prepare_source_view("<html><body><p>a</p></body></html>");
  const auto rendered =
      prepare_rendered_view("<html><body><p>a</p><div id=\"x\">added</div></body></html>", "<html><body><p>a</p></body></html>");
  // The two vectors run in parallel, one entry per shown line, and share the same index.
  ASSERT_EQ(stored->rendered_only.size(), stored->spans.size());
  EXPECT_EQ(std::count(stored->rendered_only.begin(), stored->rendered_only.end(), true), 0);
  const auto marked = std::count(rendered->rendered_only.begin(), rendered->rendered_only.end(), true);
  EXPECT_GT(marked, 0);
  // Some lines but not all: the html, head and paragraph parts found in both versions must stay
  // unmarked.
  EXPECT_LT(marked, static_cast<long>(rendered->rendered_only.size()));
  // The spans point into the shown text.
  const auto lines = rendered->text.split('\n');
  // One span list per line of the text. Spans are offsets within their own line, so each must end
  // at or before that line's length.
  ASSERT_EQ(static_cast<std::size_t>(lines.size()), rendered->spans.size());
  for (std::size_t i = 0; i < rendered->spans.size(); ++i)
    for (const auto& s : rendered->spans[i]) EXPECT_LE(s.start + s.length, lines[static_cast<int>(i)].size());
}

// A marked line only gains its background: its tag glyphs keep the tag colour.
TEST(DetailSource, MarkedLinesKeepTheirTokenColours) {
  const auto view = prepare_rendered_view("<html><body><p>a</p><div id=\"x\">added</div></body></html>",
                                          "<html><body><p>a</p></body></html>");
  const auto marked = std::find(view->rendered_only.begin(), view->rendered_only.end(), true);
  ASSERT_NE(marked, view->rendered_only.end());
  // The position in the flags is also the block number in the editor, because there is one block
  // per line.
  const int line = static_cast<int>(marked - view->rendered_only.begin());
  SourceEdit edit(view);
  edit.resize(600, 300);
  edit.show();
  // Lets the pending show and layout events run, so that the cursor rectangles used below match
  // what is grabbed.
  QCoreApplication::processEvents();
  // RGB32 has no transparency, so its pixels compare exactly with the opaque values that
  // QColor::rgb() returns.
  const QImage shot = edit.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const auto theme = ui::theme_colours(edit.palette());
  // The rectangle of a line, one pixel smaller at top and bottom, so that a neighbouring line's
  // background is not sampled by mistake.
  const auto band = [&](int n) {
    return edit.cursorRect(QTextCursor(edit.document()->findBlockByNumber(n))).adjusted(0, 1, 0, -1);
  };
  // Looks for one exact pixel across the full width. Smoothed glyph edges are blends of two
  // colours, so only the solid core of a stroke matches.
  const auto has_colour = [&](const QRect& r, QRgb colour) {
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = 0; x < shot.width(); ++x)
        if (shot.pixel(x, y) == colour) return true;
    return false;
  };
  const QRect on = band(line);
  const QRgb base = edit.viewport()->palette().base().color().rgb();
  // Four pixels in from the right edge lies beyond the short text of the line and shows background
  // alone.
  const QRgb edge = shot.pixel(shot.width() - 4, on.center().y());
  EXPECT_NE(edge, base);  // the 16 % background
  EXPECT_TRUE(has_colour(on, theme.info.rgb()));
  const QRect off = band(1);  // "<body>", as the stored HTML has it
  EXPECT_FALSE(view->rendered_only[1]);
  EXPECT_EQ(shot.pixel(shot.width() - 4, off.center().y()), base);
  EXPECT_TRUE(has_colour(off, theme.info.rgb()));
}

TEST(DetailGrid, CutsAt400RowsAndPassesTheModelTester) {
  std::vector<GridRow> rows;
  for (int i = 0; i < 500; ++i) rows.push_back({"https://a/" + std::to_string(i), "Hyperlink"});
  rows.push_back({"short"});  // fewer cells than columns
  DetailGrid grid("inlinks", grid_columns(DetailTab::Inlinks), rows, 501);
  // In Fatal mode the tester stops the run at the first breach of the item model rules. It is
  // declared after the grid and so is destroyed before the model it watches.
  QAbstractItemModelTester tester(grid.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(grid.model()->rowCount(), 400);
  // The total in the notice is the last constructor argument and not the number of rows handed
  // over.
  EXPECT_EQ(grid.notice(), "Showing first 400 of 501 rows");
  EXPECT_EQ(grid.model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "From");

  // Two rows of an announced 500: the notice appears although the limit of 400 is not reached. The
  // second row has no cell for column 1, which must read as an empty string and not past the end
  // of the row.
  DetailGrid few("outlinks", grid_columns(DetailTab::Outlinks), {{"https://a/", "200"}, {"https://b/"}}, 500);
  QAbstractItemModelTester tester2(few.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(few.model()->rowCount(), 2);
  EXPECT_EQ(few.notice(), "Showing first 2 of 500 rows");
  EXPECT_EQ(few.model()->data(few.model()->index(1, 1), Qt::DisplayRole).toString(), "");
}

// The demo backend, with page_detail held until released and a URL the
// backend has no record of.
class GatedBackend final : public backend::testing::ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;
  // The panel calls this away from the UI thread, so it may block here while the test goes on. A
  // URL once released stays released, and later calls for it pass straight through.
  std::optional<backend::UrlDetail> page_detail(std::string url) override {
    {
      // wait gives up the mutex while it sleeps, so release() can get in. The inner scope drops
      // the lock before the real work, so one URL's answer does not hold up another's.
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return released_.contains(url); });
    }
    // Counts answers that got past the gate. The panel may not have received them yet.
    ++answered_;
    if (url == "https://missing/") return std::nullopt;
    auto d = ForwardingBackend::page_detail(url);
    // 500 inlinks exceed the grid's 400 rows while the total equals what is loaded. The filler is
    // 45 characters a line, so 2,000,000 characters come to about 44,000 source lines.
    if (d && big_) {
      d->inlinks.assign(500, core::Link{"https://example.com/from", url});
      d->inlinks_total = 500;
      std::string html = "<html><body>";
      while (html.size() < 2'000'000) html += "<div class=\"row\"><a href=\"/x\">text</a></div>\n";
      d->html = html + "</body></html>";
      // Without rendered HTML the source tab has to fall back to its note.
      d->rendered_html.reset();
    }
    if (d && !bot_hits_.empty()) d->bot_hits = bot_hits_;
    // Here fewer links are loaded, 200, than the total of 625 says exist, and 200 is below the
    // grid's own limit.
    if (d && partial_) {
      d->inlinks.assign(200, core::Link{"https://example.com/from", url});
      d->inlinks_total = 625;
    }
    // Runs last, so a test's edit overrides the switches above. It is called on the thread that
    // asked for the detail, so a test sets it before starting or releasing a request.
    if (d && edit_) edit_(*d);
    return d;
  }
  std::vector<backend::NgramCount> page_ngrams(std::string url, std::uint64_t n) override {
    {
      std::unique_lock lock(mu_);
      // This gate works the other way round from page_detail: calls pass unless their length is
      // held, whichever URL they ask for.
      cv_.wait(lock, [&] { return !held_lengths_.contains(n); });
    }
    return ForwardingBackend::page_ngrams(std::move(url), n);
  }
  // Takes effect only for calls that have not passed the gate yet, so it belongs before the click
  // or reload it should catch. Nobody needs waking, as it only adds a reason to wait.
  void hold_length(std::uint64_t n) {
    std::lock_guard lock(mu_);
    held_lengths_.insert(n);
  }
  void hold_keyword(std::string k) {
    std::lock_guard lock(mu_);
    held_keywords_.insert(std::move(k));
  }
  void release_keyword(const std::string& k) {
    std::lock_guard lock(mu_);
    held_keywords_.erase(k);
    // Three kinds of waiters share this condition variable. Waking just one could pick a waiter
    // whose condition is still false and leave the right one asleep.
    cv_.notify_all();
  }
  void release_length(std::uint64_t n) {
    std::lock_guard lock(mu_);
    held_lengths_.erase(n);
    cv_.notify_all();
  }
  std::optional<backend::KeywordGrade> keyword_checks(std::string url, std::optional<std::string> keyword) override {
    {
      std::unique_lock lock(mu_);
      // A call without a keyword, where the page's own main keyword is wanted, is never held.
      cv_.wait(lock, [&] { return !keyword || !held_keywords_.contains(*keyword); });
    }
    // Counted after the gate, so a held grading does not show in the number until its keyword is
    // released.
    ++grades_;
    auto grade = ForwardingBackend::keyword_checks(std::move(url), std::move(keyword));
    if (grade && keywordless_) grade->keyword.reset();  // as a keyword without letters grades
    return grade;
  }
  void release(const std::string& url) {
    std::lock_guard lock(mu_);
    released_.insert(url);
    cv_.notify_all();
  }
  bool big_ = false;
  std::function<void(backend::UrlDetail&)> edit_;
  bool partial_ = false;
  std::vector<core::BotHit> bot_hits_;
  // Atomic because worker threads count while the test thread polls.
  std::atomic<int> answered_ = 0;
  std::atomic<int> grades_ = 0;
  bool keywordless_ = false;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::set<std::string> released_;
  std::set<std::uint64_t> held_lengths_;
  std::set<std::string> held_keywords_;
};

// Member order matters: the backend exists before the panel that is built on it, and the panel is
// destroyed first.
struct PanelFixture {
  std::shared_ptr<GatedBackend> backend = std::make_shared<GatedBackend>(backend::demo::new_demo_backend());
  DetailPanel panel{backend};
  std::string a, b;
  PanelFixture() {
    panel.resize(1000, 500);
    panel.show();
    // Takes the first two URLs of the demo crawl. page_rows is not gated, and at() throws at once
    // if the crawl had fewer than two rows.
    backend::TableQuery q;
    q.filter = "internal.all";
    const auto rows = backend->page_rows(q, 0, 2).rows;
    a = rows.at(0).url;
    b = rows.at(1).url;
  }
  // Opens the gate for every URL the tests ask for and then waits for the pool, so no worker is
  // left asleep or touches the members after they are gone. Held lengths and keywords are not
  // covered: a test that holds one has to release it.
  ~PanelFixture() {
    for (const auto* url : {&a, &b}) backend->release(*url);
    backend->release("https://missing/");
    QThreadPool::globalInstance()->waitForDone();
  }
  bool loaded() const { return panel.state().phase == Phase::Loaded; }
};

TEST(DetailPanel, OnlyTheLastSelectedUrlIsShown) {
  PanelFixture f;
  EXPECT_EQ(f.panel.state().phase, Phase::None);
  f.panel.show_url(f.a);
  EXPECT_EQ(f.panel.state().phase, Phase::Loading);
  f.panel.show_url(f.b);
  f.backend->release(f.a);
  // Shows only that A's answer left the backend; whether the panel takes it is decided later, on
  // the UI thread.
  ASSERT_TRUE(wait_until([&] { return f.backend->answered_ == 1; }));
  // Runs the event loop for a while, so an answer wrongly accepted would have time to show up
  // before the check.
  QTest::qWait(50);
  EXPECT_EQ(f.panel.state().phase, Phase::Loading);  // A's answer was dropped
  f.backend->release(f.b);
  ASSERT_TRUE(wait_until([&] { return f.loaded(); }));
  EXPECT_EQ(f.panel.state().loaded->detail.record.url, f.b);
  auto* address = f.panel.findChild<QWidget*>("url-details");
  ASSERT_TRUE(address);
  QStringList texts;
  for (auto* l : address->findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.contains(QString::fromStdString(f.b)));
  EXPECT_FALSE(texts.contains(QString::fromStdString(f.a)));
  // Tabs switch without a reload, and a new URL keeps the tab.
  f.panel.select_tab(DetailTab::Headers);
  EXPECT_TRUE(f.panel.findChild<QWidget*>("cookies"));
  // A was released earlier, so its detail arrives this time without another release.
  f.panel.show_url(f.a);
  ASSERT_TRUE(wait_until([&] { return f.loaded(); }));
  EXPECT_EQ(f.panel.state().tab, DetailTab::Headers);
}

// The Bot hits tab draws one row per bot with the counts grouped, as the
// bot cards do, and no border under the last row.
TEST(DetailPanel, BotHitsTabRowsGroupTheirCounts) {
  PanelFixture f;
  core::BotHit google;
  google.bot_id = "googlebot";
  google.hits = 1300;
  google.s2xx = 1234;
  google.s4xx = 66;
  // A copy of the first bot with the same counts; only the id and family differ. The first bot's
  // family is left at its default, which the row labels "Search".
  core::BotHit gpt = google;
  gpt.bot_id = "gptbot";
  gpt.family = core::BotFamily::Ai;
  f.backend->bot_hits_ = {google, gpt};
  // Comes before select_tab, since the Bot hits tab is part of the strip only with log data.
  f.panel.set_has_log_data(true);
  f.panel.select_tab(DetailTab::BotHits);
  f.panel.show_url(f.a);
  f.backend->release(f.a);
  ASSERT_TRUE(wait_until([&] { return f.loaded(); }));
  auto* tab = f.panel.findChild<QWidget*>("detail-bot-hits");
  ASSERT_TRUE(tab);
  auto* first = tab->findChild<QWidget*>("bot-hit-0");
  auto* last = tab->findChild<QWidget*>("bot-hit-1");
  ASSERT_TRUE(first && last);
  QStringList texts;
  for (auto* l : first->findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.contains("1,300"));
  EXPECT_TRUE(texts.contains("1,234"));
  EXPECT_TRUE(texts.contains("Search"));
  EXPECT_TRUE(first->property("bottom_border").toBool());
  EXPECT_FALSE(last->property("bottom_border").toBool());
}

// Bot hits chosen while the crawl has no log data: strip and body both show
// Properties, the choice is kept, and the tab comes back with the data.
TEST(DetailPanel, BotHitsChoiceWithoutLogDataShowsProperties) {
  PanelFixture f;
  core::BotHit google;
  google.bot_id = "googlebot";
  google.hits = 3;
  f.backend->bot_hits_ = {google};
  f.panel.set_has_log_data(true);
  f.panel.select_tab(DetailTab::BotHits);
  f.panel.show_url(f.a);
  f.backend->release(f.a);
  ASSERT_TRUE(wait_until([&] { return f.loaded(); }));
  auto* strip = f.panel.findChild<ui::TabStrip*>();
  ASSERT_TRUE(strip);
  // Bot hits is at index 1 of the strip and Properties at 0.
  EXPECT_EQ(strip->active(), 1u);
  ASSERT_TRUE(f.panel.findChild<QWidget*>("detail-bot-hits"));

  f.panel.set_has_log_data(false);
  // Replaced widgets are deleted later by the event loop. Without flushing those deletions
  // findChild could still find the old body.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(strip->active(), 0u);
  // The state keeps the choice while the strip shows a substitute; overwriting it here would lose
  // the way back to Bot hits.
  EXPECT_EQ(f.panel.state().tab, DetailTab::BotHits);
  EXPECT_TRUE(f.panel.findChild<QWidget*>("url-details"));
  EXPECT_FALSE(f.panel.findChild<QWidget*>("detail-bot-hits"));

  f.panel.set_has_log_data(true);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(strip->active(), 1u);
  EXPECT_TRUE(f.panel.findChild<QWidget*>("detail-bot-hits"));
  EXPECT_FALSE(f.panel.findChild<QWidget*>("url-details"));
}

TEST(DetailPanel, AUrlWithoutRecordShowsANote) {
  PanelFixture f;
  f.panel.show_url("https://missing/");
  f.backend->release("https://missing/");
  ASSERT_TRUE(wait_until([&] { return f.panel.state().phase == Phase::NoRecord; }));
  QStringList texts;
  // Hidden labels stay children of the panel, so only the visible ones say what the user reads.
  for (auto* l : f.panel.findChildren<QLabel*>())
    if (l->isVisible()) texts << l->text();
  EXPECT_TRUE(texts.contains("No stored record for this URL"));
  EXPECT_FALSE(texts.contains("Loading details…"));
}

TEST(DetailPanel, LongInlinksAndABigSourceAreCutAndPreparedOffTheUiThread) {
  PanelFixture f;
  f.backend->big_ = true;
  f.panel.show_url(f.a);
  f.backend->release(f.a);
  ASSERT_TRUE(wait_until([&] { return f.loaded(); }));
  // The reference stays valid because nothing below reloads the detail.
  const auto& loaded = *f.panel.state().loaded;
  ASSERT_TRUE(loaded.stored_source);
  // The source view records the thread that built it. This test runs on the UI thread, so the ids
  // must differ.
  EXPECT_NE(loaded.stored_source->prepared_on, std::this_thread::get_id());
  EXPECT_GT(loaded.stored_source->spans.size(), 10000u);

  f.panel.select_tab(DetailTab::Inlinks);
  auto* grid = f.panel.findChild<DetailGrid*>("inlinks");
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->model()->rowCount(), 400);
  EXPECT_EQ(grid->notice(), "Showing first 400 of 500 rows");
  EXPECT_FALSE(f.panel.findChild<QPushButton*>("export-links"));  // every inlink is loaded

  f.panel.select_tab(DetailTab::Source);
  auto* source = f.panel.findChild<SourceEdit*>("src");
  ASSERT_TRUE(source);
  EXPECT_TRUE(source->isReadOnly());
  // One block per prepared line means the whole source reached the editor, with none of its lines
  // dropped.
  EXPECT_EQ(static_cast<std::size_t>(source->document()->blockCount()), loaded.stored_source->spans.size());
  // No rendered HTML: the rendering note and its button.
  f.panel.findChild<QPushButton*>("src-rend")->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the body it replaced
  EXPECT_TRUE(f.panel.findChild<QPushButton*>("open-rendering-source"));
  EXPECT_FALSE(f.panel.findChild<SourceEdit*>("src"));
}

// The Schema tab: the validation findings card, the types card with every
// JSON-LD block, or the note when there is neither.
TEST(DetailPanel, SchemaTabShowsFindingsTypesOrTheNote) {
  struct Case {
    std::vector<std::string> json_ld;
    std::vector<std::pair<std::string, std::string>> findings;
    bool problems, types, note;
  };
  // The third case has a finding too, but not one about structured data, so it must not bring up
  // the findings card and the note appears.
  const Case cases[] = {
      {{}, {{"structured_data.missing", ""}}, true, false, false},
      {{R"({"@type":"Thing","a":[1]})"}, {}, false, true, false},
      {{}, {{"social.no_open_graph", ""}}, false, false, true},
  };
  for (const auto& c : cases) {
    PanelFixture f;
    // Every case names the type "Thing", yet the types card is expected only where there is a
    // JSON-LD block: the blocks decide, not the list of types.
    f.backend->edit_ = [&](backend::UrlDetail& d) {
      d.record.data->structured.json_ld = c.json_ld;
      d.record.data->structured.types = {"Thing"};
      d.findings = c.findings;
    };
    f.panel.select_tab(DetailTab::Schema);
    f.panel.show_url(f.a);
    f.backend->release(f.a);
    ASSERT_TRUE(wait_until([&] { return f.loaded(); }));
    QStringList texts;
    for (auto* l : f.panel.findChildren<QLabel*>()) texts << l->text();
    EXPECT_EQ(texts.contains("Validation findings"), c.problems) << c.findings.size();
    EXPECT_EQ(texts.contains("Types: Thing"), c.types) << c.json_ld.size();
    EXPECT_EQ(texts.contains("No structured data"), c.note);
    if (c.types) {
      auto* block = f.panel.findChild<QPlainTextEdit*>("sd-block-0");
      ASSERT_TRUE(block);
      EXPECT_EQ(block->toPlainText(), "{\n  \"@type\": \"Thing\",\n  \"a\": [\n    1\n  ]\n}");
    }
  }
}

// A finding row fits a narrow panel in every language: its label and its
// class wrap between words, so the Properties list never scrolls sideways
// and cuts the values at its right edge (Polish rows needed 690 px).
TEST(DetailPanel, FindingRowsWrapInsteadOfWideningTheProperties) {
  for (const char* language : {"en", "de", "fr", "pl"}) {
    // Set before the fixture, so the panel's texts are created in this language from the start.
    i18n::set_current_locale(language);
    PanelFixture f;
    f.panel.resize(440, 500);
    f.backend->edit_ = [](backend::UrlDetail& d) {
      d.findings = {{"security.missing_referrer_policy", ""}, {"security.missing_x_frame_options", ""}};
    };
    f.panel.show_url(f.a);
    f.backend->release(f.a);
    ASSERT_TRUE(wait_until([&] { return f.loaded(); }));
    QApplication::processEvents();
    auto* area = f.panel.findChild<QScrollArea*>("url-details");
    ASSERT_TRUE(area);
    // A content widget wider than the viewport is what would make the area scroll sideways.
    EXPECT_LE(area->widget()->width(), area->viewport()->width()) << language;
    auto* row = area->findChild<QWidget*>("finding-security.missing_referrer_policy");
    ASSERT_TRUE(row);
    // Maps the row's right edge into viewport coordinates, which also catches a row pushed right
    // by its parents' margins.
    EXPECT_LE(row->mapTo(area->viewport(), QPoint(row->width(), 0)).x(), area->viewport()->width()) << language;
  }
  // The locale applies to the whole process, and other tests here expect English texts.
  i18n::set_current_locale("en");
}

// A plugin's id is one word of underscores: its values' keys break after
// them instead of being cut at the key column's edge.
TEST(DetailPanel, PluginValueKeysBreakInsideThePluginId) {
  PanelFixture f;
  f.backend->edit_ = [](backend::UrlDetail& d) {
    d.plugin_values = {{"thin_content_by_template", "min", "Template Min Words", "300"}};
  };
  f.panel.show_url(f.a);
  f.backend->release(f.a);
  ASSERT_TRUE(wait_until([&] { return f.loaded(); }));
  QApplication::processEvents();
  // Collects all cuts in one string, so a failure lists every cut text instead of only the first.
  std::string cuts;
  for (const auto& cut : app::find_cut_texts(f.panel.findChild<QWidget*>("url-details")))
    cuts += app::cut_text_line(cut) + "\n";
  EXPECT_EQ(cuts, "");
}

// The icon drawn beside a note's or a card's title, by the name it was drawn from.
bool drawn_beside(QWidget* panel, const QString& title, std::string_view icon) {
  for (auto* label : panel->findChildren<QLabel*>()) {
    if (label->text() != title) continue;
    // Only direct siblings of the title label count, so an icon elsewhere in the same card is not
    // taken for the title's own.
    for (auto* mark : label->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
      const QPixmap shown = mark->pixmap();
      if (shown.isNull()) continue;
      // Draws the named icon again in the palette's text colour and at the size shown, then
      // compares the pixels, since a pixmap does not keep the name of its icon. The first sibling
      // with a pixmap decides the result.
      const QIcon named = ui::lucide_icon(icon, QApplication::palette().color(QPalette::Text), 16);
      return shown.toImage() == named.pixmap(shown.size()).toImage();
    }
  }
  return false;
}

TEST(DetailPanel, NotesAndCardsShowTheirIcons) {
  struct Case {
    DetailTab tab;
    bool structured;  // the page has JSON-LD
    QString title;
    std::string_view icon;
  };
  const Case cases[] = {
      {DetailTab::Schema, false, "No structured data", "braces"},
      {DetailTab::Schema, true, "Types: Thing", "braces"},
      {DetailTab::Headers, false, "Response headers", "server"},
      {DetailTab::Headers, false, "Request headers", "arrow-up-right"},
      {DetailTab::Headers, false, "Cookies", "cookie"},
      {DetailTab::Source, false, "No source stored", "file-code"},
  };
  for (const auto& c : cases) {
    PanelFixture f;
    f.backend->edit_ = [&](backend::UrlDetail& d) {
      // Clears the demo page's own blocks, findings and source first, so that each case sees only
      // what it asks for and the notes for empty tabs can appear.
      d.record.data->structured.json_ld.clear();
      if (c.structured) d.record.data->structured.json_ld = {R"({"@type":"Thing"})"};
      d.record.data->structured.types = {"Thing"};
      d.findings.clear();
      d.html.reset();
    };
    f.panel.select_tab(c.tab);
    f.panel.show_url(f.a);
    f.backend->release(f.a);
    ASSERT_TRUE(wait_until([&] { return f.loaded(); }));
    EXPECT_TRUE(drawn_beside(&f.panel, c.title, c.icon)) << c.title.toStdString();
  }
}

// A JSON-LD block of megabytes is shown whole in a view that lays out only
// the lines in sight; as a label it held the window for seconds.
TEST(DetailPanel, SchemaTabShowsAHugeBlockWhole) {
  PanelFixture f;
  std::string block = R"({"@type":"Product","description":[)";
  while (block.size() < 5'000'000) block += R"("word word word word",)";
  block += R"("end"]})";
  f.backend->edit_ = [&](backend::UrlDetail& d) { d.record.data->structured.json_ld = {block}; };
  f.panel.show_url(f.a);
  f.backend->release(f.a);
  ASSERT_TRUE(wait_until([&] { return f.loaded(); }));
  f.panel.select_tab(DetailTab::Schema);
  auto* view = f.panel.findChild<QPlainTextEdit*>("sd-block-0");
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->isReadOnly());
  const auto pretty = structured_block_text(block);
  // A text has one line more than it has line breaks. Together with the check of its end this
  // shows that nothing was cut.
  EXPECT_EQ(view->blockCount(), std::count(pretty.begin(), pretty.end(), '\n') + 1);
  EXPECT_TRUE(view->toPlainText().endsWith("\"end\"\n  ]\n}"));
}

// Past the loaded links the grid offers the export of every one of them.
TEST(DetailPanel, LinksBeyondTheLoadedOnesAreReachableByExport) {
  PanelFixture f;
  f.backend->partial_ = true;
  f.panel.show_url(f.a);
  f.backend->release(f.a);
  ASSERT_TRUE(wait_until([&] { return f.loaded(); }));
  f.panel.select_tab(DetailTab::Inlinks);
  auto* grid = f.panel.findChild<DetailGrid*>("inlinks");
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->notice(), "Showing first 200 of 625 rows");
  std::vector<std::pair<std::string, bool>> asked;
  QObject::connect(&f.panel, &DetailPanel::export_links_requested,
                   [&](const std::string& url, bool outlinks) { asked.emplace_back(url, outlinks); });
  auto* all = f.panel.findChild<QPushButton*>("export-links");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->text(), "Export all links…");
  all->click();
  // Exactly one request, with false for inlinks; the outlinks grid would ask with true.
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, bool>>{{f.a, false}}));
}

TEST(DetailPanel, SkipsTheSourceOfAUrlLeftBeforeItsAnswer) {
  PanelFixture f;
  f.backend->big_ = true;
  // A is left while its answer is still held. Both URLs are then released, so the answers may come
  // in either order and B has to win in both.
  f.panel.show_url(f.a);
  f.panel.show_url(f.b);
  f.backend->release(f.a);
  f.backend->release(f.b);
  ASSERT_TRUE(wait_until([&] { return f.loaded(); }));
  EXPECT_EQ(f.panel.state().url, f.b);
  EXPECT_TRUE(f.panel.state().loaded->stored_source);
}

TEST(DetailPanel, SearchPreviewMetersForDesktopAndMobile) {
  PanelFixture f;
  f.panel.select_tab(DetailTab::Serp);
  f.panel.show_url(f.a);
  f.backend->release(f.a);
  // The preview's measurements arrive separately from the detail, so both are waited for.
  ASSERT_TRUE(wait_until([&] { return f.loaded() && f.panel.state().serp; }));
  EXPECT_FALSE(f.panel.serp_title_input()->text().isEmpty());  // filled from the page
  // Looks the meters up anew on each call and does not keep pointers, since a new measurement may
  // replace the widgets.
  const auto meters = [&] {
    return std::pair{f.panel.findChild<serp::LengthMeter*>("serp-title-meter"),
                     f.panel.findChild<serp::LengthMeter*>("serp-description-meter")};
  };
  f.panel.serp_title_input()->setText(QString(70, 'a'));
  ASSERT_TRUE(wait_until([&] {
    auto* m = meters().first;
    return m && m->value_text().endsWith("70 chars");
  }));
  EXPECT_TRUE(meters().first->value_text().contains("/ 561px"));
  EXPECT_TRUE(meters().second->value_text().contains("/ 985px"));
  EXPECT_EQ(meters().first->track_rect().height(), 4);
  EXPECT_EQ(meters().second->track_rect().height(), 4);
  f.panel.findChild<QPushButton*>("sm")->click();
  EXPECT_TRUE(f.panel.state().serp_mobile);
  // Mobile has limits of its own: the title's goes from 561 to 580 px and the description's from
  // 985 to 680 px.
  ASSERT_TRUE(wait_until([&] { return meters().first && meters().first->value_text().contains("/ 580px"); }));
  EXPECT_TRUE(meters().second->value_text().contains("/ 680px"));
  EXPECT_TRUE(f.panel.findChild<QPushButton*>("sm")->isChecked());
}

// A reload of the URL shown (the crawl's state changed, a finding was
// accepted) keeps what the user typed into the snippet preview; an input
// left as the page had it follows the page's new text.
TEST(DetailPanel, AReloadKeepsTheTypedSnippetText) {
  PanelFixture f;
  f.panel.select_tab(DetailTab::Serp);
  f.panel.show_url(f.a);
  f.backend->release(f.a);
  ASSERT_TRUE(wait_until([&] { return f.loaded(); }));
  const QString page_description = f.panel.serp_description_input()->text();
  f.panel.serp_title_input()->setText("Mein eigener Titel");
  // Set only after the first load, so the new texts arrive with the reload and differ from what
  // the inputs were filled with.
  f.backend->edit_ = [](backend::UrlDetail& d) {
    if (!d.record.data) d.record.data.emplace();
    d.record.data->titles = {"New title"};
    d.record.data->meta_descriptions = {"New description"};
  };
  // The phase is already Loaded from the first answer, so only a change of the loaded detail shows
  // that the reload has come in.
  const auto before = f.panel.state().loaded;
  f.panel.reload();
  ASSERT_TRUE(wait_until([&] { return f.panel.state().loaded != before; }));
  EXPECT_EQ(f.panel.serp_title_input()->text(), "Mein eigener Titel");
  // Makes sure the next check means something: the demo page must not have had this description
  // from the start.
  EXPECT_NE(page_description, "New description");
  EXPECT_EQ(f.panel.serp_description_input()->text(), "New description");
  // Another URL starts from its own page's texts.
  f.panel.show_url(f.b);
  f.backend->release(f.b);
  ASSERT_TRUE(wait_until([&] { return f.loaded(); }));
  // The edit still applies to B, so its page title is "New title" as well. What was typed for A
  // must not carry over.
  EXPECT_EQ(f.panel.serp_title_input()->text(), "New title");
}

TEST(DetailPanel, PhraseLengthReloadsThePhrases) {
  PanelFixture f;
  f.panel.show_url(f.a);
  f.backend->release(f.a);
  ASSERT_TRUE(wait_until([&] { return f.loaded(); }));
  f.panel.select_tab(DetailTab::Ngrams);
  const auto before = f.panel.state().loaded;
  f.panel.findChild<QPushButton*>("ng3")->click();
  EXPECT_EQ(f.panel.state().ngram_len, 3u);
  ASSERT_TRUE(wait_until([&] { return f.panel.state().loaded != before; }));
  EXPECT_TRUE(f.panel.findChild<QPushButton*>("ng3")->isChecked());
  // Words are separated by single spaces, so a phrase of three words has two of them.
  for (const auto& p : f.panel.state().loaded->phrases)
    EXPECT_EQ(std::count(p.ngram.begin(), p.ngram.end(), ' '), 2) << p.ngram;
}

// Phrases read at a length the user has left since never replace those of
// the length chosen: neither a late answer of an earlier choice nor a detail
// reload that started before the choice.
TEST(DetailPanel, PhrasesFollowTheLengthChosenLast) {
  // The set of phrase lengths in words, spaces plus one. Only a set of exactly {1} shows that
  // phrases are there and that no other length is mixed in.
  const auto words_of = [](const DetailPanel& panel) {
    std::set<long> words;
    for (const auto& p : panel.state().loaded->phrases) words.insert(std::count(p.ngram.begin(), p.ngram.end(), ' ') + 1);
    return words;
  };
  for (const bool reload : {false, true}) {
    SCOPED_TRACE(reload ? "a reload under the earlier length" : "a late answer of an earlier length");
    PanelFixture f;
    f.panel.show_url(f.a);
    f.backend->release(f.a);
    ASSERT_TRUE(wait_until([&] { return f.loaded(); }));
    f.panel.select_tab(DetailTab::Ngrams);
    // Length 2 is the one in force when the panel opens, so holding it stops the reload at its
    // phrases. The other case holds 3 and then chooses it. Either way one outdated request is
    // pending when 1 is clicked.
    if (reload) {
      f.backend->hold_length(2);
      f.panel.reload();
    } else {
      f.backend->hold_length(3);
      f.panel.findChild<QPushButton*>("ng3")->click();
    }
    const auto before = f.panel.state().loaded;
    f.panel.findChild<QPushButton*>("ng1")->click();
    ASSERT_TRUE(wait_until([&] { return f.panel.state().loaded != before; }));
    ASSERT_EQ(words_of(f.panel), std::set<long>{1});
    f.backend->release_length(reload ? 2 : 3);
    // First the worker finishes, then the event loop delivers its answer to the panel. In the
    // opposite order the late answer could arrive after the checks.
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
    // A reload asks for the chosen length again.
    EXPECT_TRUE(wait_until([&] {
      // Waits for the pool on every try, because an answer that is delivered may itself start
      // another read.
      QThreadPool::globalInstance()->waitForDone();
      return words_of(f.panel) == std::set<long>{1};
    }));
    EXPECT_EQ(f.panel.state().ngram_len, 1u);
    EXPECT_TRUE(f.panel.findChild<QPushButton*>("ng1")->isChecked());
  }
}

// A typed keyword that grades as none is told apart from a page without a
// main keyword: the note does not blame the page's title and H1.
TEST(DetailPanel, AKeywordWithoutLettersIsNotBlamedOnThePage) {
  PanelFixture f;
  f.backend->keywordless_ = true;
  f.panel.show_url(f.a);
  f.backend->release(f.a);
  ASSERT_TRUE(wait_until([&] { return f.loaded(); }));
  // Compares with the translated text of the key, so the check does not depend on the wording.
  auto note_says = [&](const char* key) {
    const QString text = QString::fromStdString(i18n::translate_key(key));
    for (const auto* label : f.panel.findChildren<QLabel*>())
      if (label->text() == text) return true;
    return false;
  };
  f.panel.select_tab(DetailTab::ContentGrade);
  // The first grading starts by itself, without a typed keyword, and leads to the note about the
  // page.
  ASSERT_TRUE(wait_until([&] { return f.panel.state().grade.has_value(); }));
  EXPECT_TRUE(note_says("crawl.grade.no_keyword.body"));
  f.panel.grade_keyword_input()->setText("2025");
  QTest::keyClick(f.panel.grade_keyword_input(), Qt::Key_Return);
  // Waits for the second grading by its count as well, as the first one's result is still there
  // and would satisfy a check for a grade at once.
  ASSERT_TRUE(wait_until([&] { return f.backend->grades_ == 2 && !f.panel.state().grade_loading; }));
  EXPECT_TRUE(note_says("crawl.grade.no_letters.body"));
  EXPECT_FALSE(note_says("crawl.grade.no_keyword.body"));
}

TEST(DetailPanel, GradeTabGradesEachPageOnceAndEnterAlwaysAgain) {
  PanelFixture f;
  f.panel.show_url(f.a);
  f.backend->release(f.a);
  ASSERT_TRUE(wait_until([&] { return f.loaded(); }));
  f.panel.select_tab(DetailTab::ContentGrade);
  ASSERT_TRUE(wait_until([&] { return f.panel.state().grade.has_value(); }));
  EXPECT_EQ(f.backend->grades_, 1);
  // The grade widget exists only if a keyword was found, and either outcome is fine for a demo
  // page.
  EXPECT_TRUE(f.panel.findChild<QWidget*>("grade") || f.panel.state().grade->keyword == std::nullopt);
  f.panel.select_tab(DetailTab::Properties);
  f.panel.select_tab(DetailTab::ContentGrade);
  EXPECT_EQ(f.backend->grades_, 1);  // held: not graded again
  // Enter grades again even with the input unchanged; switching tabs does not.
  QTest::keyClick(f.panel.grade_keyword_input(), Qt::Key_Return);
  ASSERT_TRUE(wait_until([&] { return !f.panel.state().grade_loading; }));
  EXPECT_EQ(f.backend->grades_, 2);
  // Another page on the grade tab is graded when its detail arrives.
  f.panel.show_url(f.b);
  // The old page's grade goes away at once, before B's detail has arrived, so it is never shown
  // under the new URL.
  EXPECT_FALSE(f.panel.state().grade);
  f.backend->release(f.b);
  ASSERT_TRUE(wait_until([&] { return f.loaded() && f.panel.state().grade.has_value(); }));
  EXPECT_EQ(f.backend->grades_, 3);
  EXPECT_EQ(f.panel.state().grade->url, f.b);
  // The checks of an earlier keyword that answer last neither replace the
  // later keyword's checks nor say the page is being graded.
  f.backend->hold_keyword("first");
  f.panel.grade_keyword_input()->setText("first");
  QTest::keyClick(f.panel.grade_keyword_input(), Qt::Key_Return);
  f.panel.grade_keyword_input()->setText("second");
  QTest::keyClick(f.panel.grade_keyword_input(), Qt::Key_Return);
  // The first keyword is still held at this point. The loading flag must follow the latest request
  // only, or this wait would never end.
  ASSERT_TRUE(wait_until([&] { return !f.panel.state().grade_loading; }));
  f.backend->release_keyword("first");
  QThreadPool::globalInstance()->waitForDone();
  QApplication::processEvents();
  // Three gradings before, then "second" and finally the released "first" make five, so the late
  // answer really was produced before the checks below.
  EXPECT_EQ(f.backend->grades_, 5);
  ASSERT_TRUE(f.panel.state().grade);
  EXPECT_EQ(f.panel.state().grade->keyword, "second");
  EXPECT_FALSE(f.panel.state().grade_loading);
}

}  // namespace
}  // namespace brinvalk::desktop::screens::crawl::detail
