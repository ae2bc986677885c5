// The AI pages screen over the demo backend, every backend call held in a
// job queue: the cards model through reloads, column-set changes and sorts;
// late answers of searches and details; selection rules; decisions.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "backend/demo/demo_backend.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "forwarding_backend.hpp"
#include "job_queue.hpp"
#include "labels/in_locale.hpp"
#include "screen_fixture.hpp"
#include "screens/ai_pages/ai_pages_screen.hpp"
#include "screens/ai_pages/card_detail.hpp"
#include "screens/crawl/tables/paged_table_view.hpp"
#include "ui/tab_strip.hpp"
#include "ui/theme_roles.hpp"
#include "ui/toast.hpp"

namespace brinvalk::desktop::screens::ai_pages {
namespace {

using crawl::tables::testing::JobQueue;
using Tester = QAbstractItemModelTester;
using namespace std::chrono_literals;

std::vector<CardColumn> columns_of(const CardsModel& m) { return m.columns(); }

void read_cells(const QAbstractItemModel& m) {
  for (int r = 0; r < std::min(m.rowCount(), 200); ++r)
    for (int c = 0; c < m.columnCount(); ++c)
      for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::ForegroundRole), int(Qt::FontRole),
                       int(Qt::TextAlignmentRole)})
        (void)m.data(m.index(r, c), role);
}

// Many generated cards in URL order, for selections past the first page.
class ManyCards : public backend::testing::ForwardingBackend {
 public:
  ManyCards(std::uint64_t n) : ForwardingBackend(backend::demo::new_demo_backend()), n_(n) {}
  backend::Expected<backend::CardsPage> query_cards(backend::CardsQuery q) override {
    backend::CardsPage page;
    page.total = q.filter == 0 ? n_ : 0;
    page.offset = q.offset;
    for (std::uint64_t i = q.offset; i < page.total && i < q.offset + q.limit; ++i) {
      core::Card c;
      c.url = "https://shop.test/p/" + std::to_string(100000 + i);
      c.kind = core::CardKind::Product;
      page.rows.push_back(std::move(c));
    }
    return page;
  }
  backend::Expected<core::PageCard> card_detail(std::string url, bool) override {
    core::PageCard card;
    card.url = std::move(url);
    return card;
  }
  std::uint64_t n_;
};

// The demo's ridge jacket with a third proposal; the second decision fails.
class FailingDecisions : public backend::testing::ForwardingBackend {
 public:
  FailingDecisions() : ForwardingBackend(backend::demo::new_demo_backend()) {}
  backend::Expected<core::PageCard> card_detail(std::string url, bool published) override {
    auto card = inner_->card_detail(url, published);
    if (card) {
      core::CardProperty extra;
      extra.url = card->url;
      extra.key = "colour";
      extra.value = "<b>Slate</b>";
      extra.evidence = reason;
      extra.status = core::CardPropertyStatus::Proposed;
      if (!decided_colour) card->properties.push_back(extra);
    }
    return card;
  }
  backend::Done decide_card_proposal(std::string url, std::string key, bool accept) override {
    if (++calls == 2) return tl::unexpected(std::string("database is locked"));
    if (key == "colour") decided_colour = true;
    return inner_->decide_card_proposal(std::move(url), std::move(key), accept);
  }
  std::string reason = "Seen on the page.";
  int calls = 0;
  bool decided_colour = false;
};

QStringList toast_texts(QWidget* window) {
  QStringList out;
  for (auto* toast : ui::notification_layer(window)->toasts())
    for (auto* label : toast->findChildren<QLabel*>())
      if (!label->text().isEmpty()) out << label->text();
  return out;
}

TEST(AiPagesCards, ModelThroughReloadsColumnSetsAndSorts) {
  auto backend = backend::demo::new_demo_backend();
  JobQueue jobs;
  CardsModel model(backend, jobs.runner());
  Tester tester(&model, Tester::FailureReportingMode::Fatal);
  EXPECT_EQ(model.columnCount(), 1);
  model.reload(false);
  model.reload(false);
  jobs.release_last();
  jobs.drain();
  read_cells(model);
  ASSERT_EQ(model.total_rows(), 3u);
  // The ridge jacket has proposals, the demo cards priorities and bot hits.
  EXPECT_EQ(columns_of(model).size(), 10u);
  EXPECT_EQ(columns_of(model)[6], CardColumn::Proposals);
  EXPECT_EQ(model.filter_counts()[0], 3u);
  EXPECT_EQ(model.filter_counts()[1], 2u);
  EXPECT_EQ(model.filter_counts()[5], 1u);
  // Products first in the default order; a page shows dashes.
  EXPECT_EQ(model.row_at(0)->kind, core::CardKind::Product);
  EXPECT_EQ(model.data(model.index(2, 3), Qt::DisplayRole).toString(), QString("—"));
  EXPECT_EQ(model.data(model.index(2, 7), Qt::DisplayRole).toString(), QString("—"));
  EXPECT_EQ(model.sort_indicator().column, 1);

  model.set_search("aria");
  jobs.drain();
  read_cells(model);
  EXPECT_EQ(columns_of(model).size(), 9u);
  EXPECT_EQ(columns_of(model)[6], CardColumn::Feeds);
  EXPECT_EQ(model.filter_counts()[0], 1u);
  model.set_search("");
  jobs.drain();

  // URL header: ascending, descending, then the default order; the tooltip
  // names the state and what a click does next.
  auto tip = [&](int column) { return model.headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString(); };
  EXPECT_EQ(tip(0), QString("Sort by URL"));
  EXPECT_EQ(tip(1), QString("Type, sorted ascending. Activate to sort descending."));
  model.header_clicked(0);
  jobs.drain();
  EXPECT_EQ(model.query().sort, 1);
  EXPECT_FALSE(model.query().descending);
  EXPECT_EQ(tip(0), QString("URL, sorted ascending. Activate to sort descending."));
  EXPECT_EQ(tip(1), QString("Sort by Type"));
  model.header_clicked(0);
  jobs.drain();
  EXPECT_TRUE(model.query().descending);
  EXPECT_EQ(tip(0), QString("URL, sorted descending. Activate to clear the sort."));
  model.header_clicked(0);
  jobs.drain();
  EXPECT_EQ(model.query().sort, kSortKind);
  EXPECT_EQ(tip(0), QString("Sort by URL"));
  EXPECT_TRUE(tip(6).isEmpty());  // Proposals: no sort, no tooltip
  EXPECT_EQ(model.sort_indicator().column, 1);
  EXPECT_EQ(model.sort_indicator().order, Qt::AscendingOrder);
  // Type in the default order: descending (the page first), then back.
  model.header_clicked(1);
  jobs.drain();
  EXPECT_EQ(model.row_at(0)->kind, core::CardKind::Page);
  model.header_clicked(1);
  jobs.drain();
  EXPECT_FALSE(model.query().descending);
  // Proposals and Feeds do not sort.
  model.header_clicked(6);
  EXPECT_EQ(jobs.size(), 0u);
  read_cells(model);
}

TEST(AiPagesCards, ModelTesterThroughBlocksAndTrims) {
  auto backend = std::make_shared<ManyCards>(10000);
  JobQueue jobs;
  CardsModel model(backend, jobs.runner());
  Tester tester(&model, Tester::FailureReportingMode::Fatal);
  model.reload(false);
  jobs.drain();
  EXPECT_EQ(columns_of(model).size(), 7u);
  for (std::uint64_t first : {1000u, 2000u, 3000u, 4000u, 5000u, 9000u}) {
    model.request_rows(first, first + 2000);
    jobs.drain();
  }
  // Past 4,000 rows only ±2,000 around the answered block stay.
  EXPECT_LE(model.cached_rows(), 6000u);
  EXPECT_FALSE(model.row_at(0));
  EXPECT_TRUE(model.row_at(9500));
  read_cells(model);
  // A smaller result shrinks the rows; a block answer of the old generation
  // changes nothing.
  model.request_rows(6000, 6100);
  backend->n_ = 50;
  model.reload(false);
  jobs.release(0);
  jobs.drain();
  EXPECT_EQ(model.rowCount(), 50);
  read_cells(model);
}

TEST(AiPagesCards, CellTexts) {
  core::Card page;
  page.kind = core::CardKind::Page;
  page.not_found = 2;
  EXPECT_EQ(card_cell_text(page, CardColumn::MissingOpenai), "—");
  EXPECT_EQ(card_cell_text(page, CardColumn::NotFound), "2");
  EXPECT_EQ(card_cell_text(page, CardColumn::Title), "No title");
  core::Card product;
  product.kind = core::CardKind::Product;
  for (auto [openai, merchant, text] : {std::tuple{true, true, "OpenAI, Merchant Center"},
                                        {true, false, "OpenAI"}, {false, true, "Merchant Center"},
                                        {false, false, "Not feed-ready"}}) {
    product.ready_openai = openai;
    product.ready_merchant = merchant;
    EXPECT_EQ(card_cell_text(product, CardColumn::Feeds), text);
  }
  // Without proposals, priorities and bot hits: seven columns.
  EXPECT_EQ(shown_card_columns({page, product}).size(), 7u);
  product.priority = 2.4;
  EXPECT_EQ(card_cell_text(product, CardColumn::Priority), "2");
  product.priority = 2.6;
  EXPECT_EQ(card_cell_text(product, CardColumn::Priority), "3");
  // The priority is grouped as the language groups it; the bot hits are a
  // count cell, written as the other counts without grouping.
  product.priority = 12345.4;
  product.bot_hits = 1234567;
  EXPECT_EQ(card_cell_text(product, CardColumn::Priority), "12,345");
  EXPECT_EQ(card_cell_text(product, CardColumn::Bots), "1234567");
  test::InLocale de("de");
  EXPECT_EQ(card_cell_text(product, CardColumn::Priority), "12.345");
  EXPECT_EQ(card_cell_text(product, CardColumn::Bots), "1234567");
}

TEST(AiPagesScreenTest, StripsTakeTheirSizesAndTheResultsAccent) {
  JobQueue jobs;
  AiPagesScreen screen(app::ScreenId::AiPages, backend::demo::new_demo_backend(), nullptr, jobs.runner());
  const std::tuple<const char*, float, float> sizes[] = {
      {"ai-groups", 14, 38}, {"ai-tabs", 13, 34}, {"ai-dock", 12, 32}, {"ai-scn-dock", 12, 32}};
  for (const auto& [id, font, height] : sizes) {
    auto* strip = screen.findChild<ui::TabStrip*>(id);
    ASSERT_TRUE(strip) << id;
    EXPECT_EQ(strip->font_size(), font) << id;
    EXPECT_EQ(strip->requested_height(), height) << id;
  }
  // The inner strip marks its active tab as the crawl screen's results strip
  // does, in either theme; the others keep the theme's primary colour.
  const auto saved = ui::current_theme();
  auto* inner = screen.findChild<ui::TabStrip*>("ai-tabs");
  auto* groups = screen.findChild<ui::TabStrip*>("ai-groups");
  for (const bool dark : {true, false}) {
    auto theme = saved;
    theme.dark = dark;
    ui::set_current_theme(theme);
    EXPECT_EQ(inner->accent_colour(), QColor(dark ? 0xFF7A45 : 0xE05B26)) << dark;
    EXPECT_EQ(groups->accent_colour(), theme.role("primary.background")) << dark;
  }
  ui::set_current_theme(saved);
}

TEST(AiPagesScreenTest, QuickSearchesApplyOnlyTheLast) {
  JobQueue jobs;
  AiPagesScreen screen(app::ScreenId::AiPages, backend::demo::new_demo_backend(), nullptr, jobs.runner());
  screen.activated();
  jobs.drain();
  ASSERT_EQ(screen.selected_url(), screen.cards_model()->row_at(0)->url);
  screen.cards_search()->setText("r");
  screen.cards_search()->setText("ri");
  screen.cards_search()->setText("rid");
  ASSERT_EQ(jobs.size(), 3u);
  jobs.release(1);
  jobs.release(0);
  EXPECT_TRUE(screen.cards_loading());
  EXPECT_EQ(screen.cards_model()->total_rows(), 3u);
  jobs.drain();
  EXPECT_FALSE(screen.cards_loading());
  ASSERT_EQ(screen.cards_model()->total_rows(), 1u);
  // A changed query selects the first row and loads its detail.
  EXPECT_NE(screen.selected_url()->find("ridge"), std::string::npos);
  ASSERT_TRUE(screen.card_detail());
  EXPECT_EQ(screen.card_detail()->url, *screen.selected_url());
}

TEST(AiPagesScreenTest, FilterSelectsFirstRowAndStaleDetailsAreDropped) {
  JobQueue jobs;
  AiPagesScreen screen(app::ScreenId::AiPages, backend::demo::new_demo_backend(), nullptr, jobs.runner());
  screen.activated();
  jobs.drain();
  ASSERT_TRUE(screen.stage("ai", "select:2"));
  const std::string page = *screen.selected_url();
  jobs.drain();
  EXPECT_EQ(screen.card_detail()->kind, core::CardKind::Page);

  screen.stage("ai", "cards:5");  // Has proposals
  jobs.drain();
  ASSERT_EQ(screen.cards_model()->total_rows(), 1u);
  EXPECT_NE(*screen.selected_url(), page);
  EXPECT_EQ(screen.card_detail()->url, *screen.selected_url());

  screen.stage("ai", "cards:0");
  jobs.drain();
  // Select row 2, then row 0 before the first detail answers.
  screen.stage("ai", "select:2");
  screen.stage("ai", "select:0");
  ASSERT_EQ(jobs.size(), 2u);
  jobs.release(0);
  EXPECT_FALSE(screen.card_detail());
  EXPECT_TRUE(screen.detail_loading());
  jobs.drain();
  EXPECT_EQ(screen.card_detail()->url, screen.cards_model()->row_at(0)->url);
  EXPECT_EQ(screen.stage("ai", "select:9"), true);  // no such row: nothing
  EXPECT_EQ(jobs.size(), 0u);
}

// Two decisions in a row reload the detail twice; when the reload that read
// the card before the second decision answers last, the detail still shows
// the card after both.
TEST(AiPagesScreenTest, AnOlderDetailOfTheSameCardAnsweringLastIsDropped) {
  // Each backend call runs at once; its completion waits for the test.
  std::vector<std::function<void()>> done;
  auto runner = [&done](QObject*, const crawl::tables::JobInfo&, crawl::tables::Job job) { done.push_back(job()); };
  auto complete = [&done](std::size_t i) {
    auto f = std::move(done[i]);
    done.erase(done.begin() + static_cast<std::ptrdiff_t>(i));
    f();
  };
  auto drain = [&] {
    while (!done.empty()) complete(0);
  };
  AiPagesScreen screen(app::ScreenId::AiPages, backend::demo::new_demo_backend(), nullptr, runner);
  screen.activated();
  drain();
  screen.stage("ai", "cards:5");  // Has proposals: the jacket with two
  drain();
  const std::string url = *screen.selected_url();
  auto status_of = [&](std::string_view key) {
    for (const auto& p : screen.card_detail()->properties)
      if (p.key == key) return p.status;
    return core::CardPropertyStatus::NotChecked;
  };
  ASSERT_EQ(status_of("suited_for"), core::CardPropertyStatus::Proposed);
  screen.decide_proposal(url, "material", true);
  complete(0);  // the decision: its detail reload reads the card now
  screen.decide_proposal(url, "suited_for", true);
  complete(done.size() - 1);  // the second decision: it reloads the detail, then the cards
  complete(done.size() - 2);  // that detail answers first
  EXPECT_NE(status_of("suited_for"), core::CardPropertyStatus::Proposed);
  drain();
  EXPECT_NE(status_of("suited_for"), core::CardPropertyStatus::Proposed);
  EXPECT_FALSE(screen.detail_loading());
}

// A decision reloads the card and its panel is built again: a proposal
// accepted from the keyboard leaves the focus on the next one's Accept.
TEST(AiPagesScreenTest, AProposalAcceptedFromTheKeyboardLeavesTheFocusOnTheNext) {
  QWidget window;
  window.resize(1200, 800);
  auto* screen = new AiPagesScreen(app::ScreenId::AiPages, backend::demo::new_demo_backend(), &window);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(screen);
  window.show();
  QApplication::setActiveWindow(&window);
  screen->activated();
  ASSERT_TRUE(testing::wait_until([&] { return screen->cards_model()->total_rows() > 0; }));
  screen->stage("ai", "cards:5");  // Has proposals: the jacket with two
  screen->stage("ai", "dock:1");
  ASSERT_TRUE(testing::wait_until([&] {
    return screen->card_detail() && proposals_of(*screen->card_detail()).size() == 2 &&
           screen->findChild<QPushButton*>("ai-accept-1") != nullptr;
  }));
  auto* accept = screen->findChild<QPushButton*>("ai-accept-0");
  accept->setFocus(Qt::TabFocusReason);
  QTest::keyClick(accept, Qt::Key_Space);
  ASSERT_TRUE(testing::wait_until([&] { return proposals_of(*screen->card_detail()).size() == 1; }));
  QApplication::processEvents();
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "ai-accept-0");
}

TEST(AiPagesScreenTest, SelectionPastTheFirstPageSurvivesARefresh) {
  JobQueue jobs;
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  auto backend = std::make_shared<ManyCards>(500);
  AiPagesScreen screen(app::ScreenId::AiPages, backend, nullptr, jobs.runner(), [&] { return now; });
  screen.activated();
  jobs.drain();
  screen.cards_model()->request_rows(300, 340);
  jobs.drain();
  ASSERT_TRUE(screen.cards_model()->row_at(300));
  screen.stage("ai", "select:300");
  jobs.drain();
  const std::string chosen = *screen.selected_url();
  // Refreshes before 15 s pass do nothing; the first one at 15 s reloads,
  // and no second load starts while that one is pending.
  now += 14s;
  for (int i = 0; i < 5; ++i) screen.refresh();
  EXPECT_EQ(jobs.size(), 0u);
  now += 1s;
  screen.refresh();
  EXPECT_EQ(jobs.size(), 1u);
  screen.refresh();
  EXPECT_EQ(jobs.size(), 1u);
  jobs.drain();
  EXPECT_EQ(screen.selected_url(), chosen);

  // When every matching card fits the first page and the selected one is
  // gone, the first row is selected.
  backend->n_ = 100;
  now += 16s;
  for (int i = 0; i < 5; ++i) screen.refresh();
  jobs.drain();
  EXPECT_EQ(screen.selected_url(), screen.cards_model()->row_at(0)->url);
}

// Reloads of the same list (the 15 s refresh, a decision) leave the reader
// where they were: the table neither jumps to the top nor drops the
// highlighted row.
TEST(AiPagesScreenTest, ReloadsOfTheSameListKeepThePlaceAndTheHighlight) {
  JobQueue jobs;
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  auto backend = std::make_shared<ManyCards>(500);
  QWidget window;
  window.resize(1200, 800);
  auto* screen = new AiPagesScreen(app::ScreenId::AiPages, backend, &window, jobs.runner(), [&] { return now; });
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(screen);
  window.show();
  screen->activated();
  jobs.drain();
  auto* view = screen->cards_table()->view();
  view->scrollTo(screen->cards_model()->index(300, 0), QAbstractItemView::PositionAtTop);
  QApplication::processEvents();
  jobs.drain();
  screen->stage("ai", "select:300");
  jobs.drain();
  const int place = view->verticalScrollBar()->value();
  ASSERT_GT(place, 0);
  const auto highlighted = [&] {
    const auto rows = view->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.front().row() : -1;
  };
  ASSERT_EQ(highlighted(), 300);
  for (const auto& reload : {std::function<void()>([&] {
                               now += 15s;
                               screen->refresh();
                             }),
                             std::function<void()>([&] { screen->decide_proposal(*screen->selected_url(), "x", true); })}) {
    reload();
    jobs.drain();
    QApplication::processEvents();
    jobs.drain();
    EXPECT_EQ(view->verticalScrollBar()->value(), place);
    EXPECT_EQ(highlighted(), 300);
    EXPECT_EQ(screen->selected_url(), "https://shop.test/p/100300");
  }
}

TEST(AiPagesScreenTest, AcceptAllStopsAtTheFailureAndReloads) {
  JobQueue jobs;
  auto backend = std::make_shared<FailingDecisions>();
  QWidget window;
  window.resize(1200, 800);
  auto* screen = new AiPagesScreen(app::ScreenId::AiPages, backend, &window, jobs.runner());
  screen->activated();
  jobs.drain();
  screen->stage("ai", "select:1");  // the ridge jacket
  jobs.drain();
  ASSERT_EQ(proposals_of(*screen->card_detail()).size(), 3u);
  screen->stage("ai", "dock:1");
  auto* all = screen->detail_panel()->findChild<QPushButton*>("ai-accept-all");
  ASSERT_TRUE(all);
  all->click();
  jobs.drain();
  EXPECT_EQ(backend->calls, 2);
  EXPECT_TRUE(toast_texts(&window).contains("database is locked"));
  // The first decision is stored and shown; the other two still wait.
  const auto* material = core::cards::find_card_property(*screen->card_detail(), "material");
  ASSERT_TRUE(material);
  EXPECT_EQ(material->status, core::CardPropertyStatus::Accepted);
  EXPECT_EQ(proposals_of(*screen->card_detail()).size(), 2u);
  EXPECT_EQ(screen->cards_model()->filter_counts()[5], 1u);

  // One more proposal, rejected through the action.
  screen->handle_action(app::AppAction::RejectCardProposal);
  jobs.drain();
  EXPECT_TRUE(toast_texts(&window).contains("Proposal rejected"));
  EXPECT_EQ(proposals_of(*screen->card_detail()).size(), 1u);
}

TEST(AiPagesDetail, AgentTextsShowLiterally) {
  JobQueue jobs;
  auto backend = std::make_shared<FailingDecisions>();
  testkit::HttpServer server;
  backend->reason = "<img src=\"" + server.url("/x") + "\"> and <b>bold</b>";
  AiPagesScreen screen(app::ScreenId::AiPages, backend, nullptr, jobs.runner());
  screen.activated();
  jobs.drain();
  screen.stage("ai", "select:1");
  screen.stage("ai", "dock:1");
  jobs.drain();
  bool seen_reason = false, seen_value = false;
  for (auto* label : screen.detail_panel()->findChildren<QLabel*>()) {
    if (label->text() == QString::fromStdString(backend->reason)) {
      seen_reason = true;
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    if (label->text() == "<b>Slate</b>") {
      seen_value = true;
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
  }
  EXPECT_TRUE(seen_reason);
  EXPECT_TRUE(seen_value);
  // Drawn, and with tooltips asked for: still nothing fetched the image.
  screen.resize(1200, 800);
  screen.show();
  QApplication::processEvents();
  for (auto* label : screen.detail_panel()->findChildren<QLabel*>()) (void)label->grab();
  EXPECT_EQ(server.requests().size(), 0u);
  // The badge on the Proposals tab counts the card's proposals.
  EXPECT_EQ(screen.detail_panel()->strip()->tabs()[1].count, std::optional<std::uint64_t>(3));
  screen.stage("ai", "dock:2");
  auto* front = screen.detail_panel()->findChild<QPlainTextEdit*>("ai-front-matter");
  ASSERT_TRUE(front);
  EXPECT_TRUE(front->isReadOnly());
}

TEST(AiPagesDetail, FrontMatter) {
  core::PageCard page;
  page.url = "https://shop.test/guide";
  page.lang = "de";
  auto prop = [&](std::string key, std::string value, core::CardPropertyStatus s) {
    core::CardProperty p;
    p.url = page.url;
    p.key = std::move(key);
    p.value = std::move(value);
    p.status = s;
    page.properties.push_back(p);
  };
  EXPECT_EQ(card_front_matter(page, "2026-12-19"),
            "---\nurl: \"https://shop.test/guide\"\ntype: \"Page\"\nlang: \"de\"\nupdated: \"2026-12-19\"\n---\n");
  prop("title", "Old", core::CardPropertyStatus::Stale);
  prop("brand", "Alpine \"Works\"", core::CardPropertyStatus::Accepted);
  prop("sku", "X1", core::CardPropertyStatus::Proposed);
  page.lang = "";
  EXPECT_EQ(card_front_matter(page, "2026-12-19"),
            "---\nurl: \"https://shop.test/guide\"\ntype: \"Page\"\nupdated: \"2026-12-19\"\nproduct:\n"
            "  brand: \"Alpine \\\"Works\\\"\"\n---\n");
  page.properties[0].status = core::CardPropertyStatus::Verified;
  EXPECT_NE(card_front_matter(page, "x").find("title: \"Old\"\n"), std::string::npos);
  // Stale first, then accepted and rejected, then the rest; proposals apart.
  prop("gtin", "1", core::CardPropertyStatus::Rejected);
  prop("mpn", "2", core::CardPropertyStatus::Stale);
  std::vector<std::string> keys;
  for (const auto* p : ordered_properties(page)) keys.push_back(p->key);
  EXPECT_EQ(keys, (std::vector<std::string>{"mpn", "brand", "gtin", "title"}));
}

TEST(AiPagesDetail, PropertiesTabNotesInOneBlockAboveTheProperties) {
  core::PageCard page;
  page.url = "https://shop.test/guide";
  page.notes = {"no_html:", "no_html:"};
  core::CardProperty p;
  p.url = page.url;
  p.key = "brand";
  p.value = "Alpine";
  p.status = core::CardPropertyStatus::Verified;
  page.properties.push_back(p);
  CardDetailPanel panel;
  panel.show_detail(page, false, 0);
  auto* notes = panel.body()->findChild<QWidget*>("ai-notes");
  ASSERT_TRUE(notes);
  EXPECT_EQ(notes->findChildren<QWidget*>("ai-note", Qt::FindDirectChildrenOnly).size(), 2);
  auto* column = qobject_cast<QVBoxLayout*>(panel.body()->layout());
  ASSERT_TRUE(column);
  EXPECT_LT(column->indexOf(notes), column->indexOf(panel.body()->findChild<QWidget*>("ai-props")));
  // A card without notes has no empty block.
  page.notes.clear();
  panel.show_detail(page, false, 0);
  EXPECT_FALSE(panel.body()->findChild<QWidget*>("ai-notes"));
}

}  // namespace
}  // namespace brinvalk::desktop::screens::ai_pages
