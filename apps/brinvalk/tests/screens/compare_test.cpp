// The compare screen on the demo backend: the automatic pair, handed-over
// pairs, the same crawl twice, the counts; the change texts and model.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBrush>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <filesystem>
#include <future>
#include <mutex>

#include "app/theme.hpp"
#include "backend/demo/demo_backend.hpp"
#include "forwarding_backend.hpp"
#include "screen_fixture.hpp"
#include "screens/compare/compare_model.hpp"
#include "screens/compare/compare_screen.hpp"
#include "screens/compare/compare_texts.hpp"
#include "shell/shell_fixture.hpp"
#include "ui/blocks.hpp"
#include "ui/main_window_handle.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::screens::compare {
namespace {

using app::ScreenId;
using testing::has_notice;
using testing::wait_until;

TEST(CompareTexts, ChangeTextsAndTones) {
  // The tone depends on the exact words "Removed" and "New"; lower-case "removed" is an ordinary
  // change. Other texts are split at commas and each piece is translated on its own. An empty
  // piece stays empty, an unknown one stays as it is, and underscores become spaces, as in
  // "canonical changed".
  const std::tuple<std::string, std::string, ChangeTone> cases[] = {
      {"Removed", "Removed", ChangeTone::Removed},
      {"New", "New", ChangeTone::New},
      {"removed", "removed", ChangeTone::Changed},
      {"title_changed,status_code_changed", "Title changed, Status code changed", ChangeTone::Changed},
      {"title_changed,,h1_changed", "Title changed, , H1 changed", ChangeTone::Changed},
      {"title_changed,foo", "Title changed, foo", ChangeTone::Changed},
      {"canonical_changed", "canonical changed", ChangeTone::Changed},
  };
  for (const auto& [what, text, tone] : cases) {
    const auto got = change_text(what);
    EXPECT_EQ(got.text, text) << what;
    EXPECT_EQ(got.tone, tone) << what;
  }
}

TEST(CompareTexts, LabelsAndFindingAHandedOverCrawl) {
  std::vector<backend::CrawlHistoryRow> crawls(2);
  crawls[0].id = "c-1";
  crawls[0].path = "/data/crawls/2026-01-01-shop.brinvalk";
  // Both trailing slashes must go from the label, not just one.
  crawls[0].start_url = "https://shop.example//";
  crawls[0].created = "2026-01-01 10:00";
  crawls[1].id = "c-2";
  crawls[1].path = "/data/crawls/other.brinvalk";
  crawls[1].name = "Before the relaunch";
  EXPECT_EQ(crawl_choice_labels(crawls)[0], "https://shop.example  \u00b7  2026-01-01 10:00");
  // A handed-over crawl may be named by its id, its full path, its file name without the
  // extension, or the name the user gave it. The checks below take one of each.
  EXPECT_EQ(find_crawl_entry(crawls, "c-2"), 1u);
  EXPECT_EQ(find_crawl_entry(crawls, "/data/crawls/2026-01-01-shop.brinvalk"), 0u);
  EXPECT_EQ(find_crawl_entry(crawls, "2026-01-01-shop"), 0u);
  EXPECT_EQ(find_crawl_entry(crawls, "Before the relaunch"), 1u);  // a renamed crawl
  EXPECT_EQ(find_crawl_entry(crawls, "missing"), std::nullopt);

  // Two crawls of one site in the same minute name their ids; the others stay short.
  crawls[1].start_url = "https://shop.example";
  crawls[1].created = "2026-01-01 10:00";
  // Copied after the edits, so the third crawl shares the site and differs only in the id and time
  // set next. The different time alone keeps its label short.
  crawls.push_back(crawls[1]);
  crawls[2].id = "c-3";
  crawls[2].created = "2026-01-02 08:30";
  const auto labels = crawl_choice_labels(crawls);
  EXPECT_EQ(labels[0], "https://shop.example  \u00b7  2026-01-01 10:00  \u00b7  c-1");
  EXPECT_EQ(labels[1], "https://shop.example  \u00b7  2026-01-01 10:00  \u00b7  c-2");
  EXPECT_EQ(labels[2], "https://shop.example  \u00b7  2026-01-02 08:30");
}

TEST(CompareModelTest, PassesTheModelTesterAndStripes) {
  CompareModel model;
  // Attached before the first set_rows, so it checks the signals of every change to the rows;
  // Fatal aborts at the first breach of the item model rules.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.set_rows({{"https://a.example/<b>", "New"}, {"https://a.example/x?a=1&b=2", "title_changed"}});
  EXPECT_EQ(model.index(0, CompareModel::ColChange).data().toString(), "New");
  // Qt tooltips guess whether a text is markup. An address that looks like a tag is therefore
  // escaped and wrapped in a paragraph, so that it is read literally.
  EXPECT_EQ(model.index(0, CompareModel::ColAddress).data(Qt::ToolTipRole).toString(), "<p style='white-space:pre-wrap'>https://a.example/&lt;b&gt;</p>");
  // Plain text is shown as it stands: no "&amp;" in a query string.
  EXPECT_EQ(model.index(1, CompareModel::ColAddress).data(Qt::ToolTipRole).toString(), "https://a.example/x?a=1&b=2");
  // The column titles in the small, muted header type.
  for (int c : {CompareModel::ColAddress, CompareModel::ColChange}) {
    const auto font = model.headerData(c, Qt::Horizontal, Qt::FontRole).value<QFont>();
    EXPECT_EQ(font.pixelSize(), 12) << c;
    EXPECT_EQ(font.weight(), QFont::Medium) << c;
    EXPECT_EQ(model.headerData(c, Qt::Horizontal, Qt::ForegroundRole).value<QBrush>().color(),
              ui::current_theme().role("muted.foreground"))
        << c;
  }
  // Emptying a filled model is checked by the tester as well.
  model.set_rows({});
}

class CompareScreenTest : public ::testing::Test {
 protected:
  // With show set to false the screen exists but is not brought to the front, so a test can
  // prepare a pair before the screen is visited.
  void open(bool show = true) {
    window_ = app::testing::demo_window();
    screen_ = dynamic_cast<CompareScreen*>(window_->screen(ScreenId::Compare));
    ASSERT_NE(screen_, nullptr);
    if (show) window_->show_screen(ScreenId::Compare);
  }
  std::unique_ptr<app::BrinvalkApp> window_;
  // Owned by window_, so the pointer is good only until the next open() replaces the window.
  CompareScreen* screen_ = nullptr;
};

TEST_F(CompareScreenTest, ChoosesTheTwoNewestAndWaitsForTheClick) {
  open();
  // The pair is chosen once the crawl list has arrived, which may be after the screen is shown;
  // the indexes below mean nothing before that.
  ASSERT_TRUE(wait_until([&] { return screen_->baseline().has_value(); }));
  // The list runs from newest to oldest, so the second newest is the baseline and the newest is
  // the current crawl.
  EXPECT_EQ(screen_->baseline(), 1u);
  EXPECT_EQ(screen_->current(), 0u);
  EXPECT_FALSE(screen_->running());
  EXPECT_FALSE(screen_->result().has_value());
  auto* go = window_->findChild<QPushButton*>("cmp-go");
  ASSERT_TRUE(go->isEnabled());
  go->click();
  // Checked right after the click and before any waiting: the screen must be busy from the click
  // itself, and the disabled button keeps a second click from starting another run.
  EXPECT_TRUE(screen_->running());
  EXPECT_FALSE(go->isEnabled());
  EXPECT_EQ(go->text(), "Comparing\u2026");
  ASSERT_TRUE(wait_until([&] { return screen_->result().has_value(); }));
  EXPECT_EQ(screen_->result()->baseline_urls, 21330u);
  EXPECT_EQ(screen_->result()->current_urls, 4800u);
  EXPECT_TRUE(go->isEnabled());
  EXPECT_NE(window_->findChild<QWidget*>("cmp-stats"), nullptr);
  // Choosing the same crawl again keeps the figures; another one drops them
  // until that pair is compared.
  screen_->choose_current(0);
  EXPECT_TRUE(screen_->result().has_value());
  screen_->choose_current(2);
  EXPECT_FALSE(screen_->result().has_value());
  // The result goes at once, but the figures may leave the window a little later, hence the wait.
  EXPECT_TRUE(wait_until([&] { return window_->findChild<QWidget*>("cmp-stats") == nullptr; }));
  EXPECT_NE(window_->findChild<QWidget*>("cmp-empty"), nullptr);
  // An answer for a pair the pickers have left is dropped, without a notice.
  go->click();
  // Moves the baseline from 1 to 3 while the comparison of the old pair is under way. The run must
  // still end, or the button would stay disabled.
  screen_->choose_baseline(3);
  ASSERT_TRUE(wait_until([&] { return !screen_->running(); }));
  EXPECT_FALSE(screen_->result().has_value());
  EXPECT_TRUE(testing::notices(window_.get()).empty());
}

// A theme chosen while the screen shows a result: the toolbar, its labels
// and the figures take the new theme's colours; the result stays.
TEST_F(CompareScreenTest, AThemeChangeRecoloursTheToolbarAndTheResult) {
  // The theme is shared by the whole process, so the test sets its starting point itself and
  // restores Light at the end for the tests that follow.
  app::apply_theme(app::ThemeChoice::Light, std::nullopt);
  open();
  ASSERT_TRUE(wait_until([&] { return screen_->baseline().has_value(); }));
  window_->findChild<QPushButton*>("cmp-go")->click();
  ASSERT_TRUE(wait_until([&] { return screen_->result().has_value(); }));
  const auto toolbar = [&] { return window_->findChild<QFrame*>("cmp-toolbar")->styleSheet(); };
  // Kept as a copy, because current_theme() gives other colours after the switch.
  const QString light = ui::current_theme().role("border").name();
  EXPECT_TRUE(toolbar().contains(light));
  // Used only to compare addresses later; the widget may be gone by then and must not be read
  // through this pointer.
  const QWidget* stats = window_->findChild<QWidget*>("cmp-stats");
  app::apply_theme(app::ThemeChoice::Dark, std::nullopt);
  QApplication::processEvents();
  const auto& dark = ui::current_theme();
  // Were both themes to use one border colour, the toolbar check below would prove nothing, so the
  // test stops here.
  ASSERT_NE(dark.role("border").name(), light);
  EXPECT_TRUE(toolbar().contains(dark.role("border").name())) << toolbar().toStdString();
  EXPECT_EQ(window_->findChild<QLabel*>("cmp-truncated")->palette().color(QPalette::WindowText),
            dark.role("muted.foreground"));
  EXPECT_TRUE(screen_->result().has_value());
  // The labels already have the new colours, but the figures are replaced by a new widget, which
  // may take another turn of the event loop.
  EXPECT_TRUE(wait_until([&] {
    auto* now = window_->findChild<QWidget*>("cmp-stats");
    return now != nullptr && now != stats;
  })) << "the figures are drawn again";
  app::apply_theme(app::ThemeChoice::Light, std::nullopt);
  QApplication::processEvents();
}

// Finished while the user looks elsewhere: the desktop is told, as for the other long jobs.
TEST_F(CompareScreenTest, AComparisonEndedInTheBackgroundCountsAsAFinishedJob) {
  open();
  ASSERT_TRUE(wait_until([&] { return screen_->baseline().has_value(); }));
  // A hidden window stands for a user who is looking elsewhere.
  window_->hide();
  auto* handle = app::main_window_handle();
  ASSERT_NE(handle, nullptr);
  // The handle outlives single tests in this process, so the count is compared with its earlier
  // value and not with 1.
  const auto before = handle->unseen_jobs;
  screen_->run_comparison();
  ASSERT_TRUE(wait_until([&] { return !screen_->running(); }));
  EXPECT_EQ(handle->unseen_jobs, before + 1);
}

TEST_F(CompareScreenTest, TheSameCrawlTwiceGivesTheBackendsNotice) {
  open();
  ASSERT_TRUE(wait_until([&] { return screen_->baseline().has_value(); }));
  // The newest crawl is already the current one, so both pickers now stand on index 0. The pickers
  // allow this; the refusal comes when the comparison runs.
  screen_->choose_baseline(0);
  screen_->run_comparison();
  ASSERT_TRUE(wait_until([&] { return !screen_->running(); }));
  EXPECT_FALSE(screen_->result().has_value());
  EXPECT_TRUE(has_notice(window_.get(), ui::NotificationKind::Error, "Pick two different crawls"));
}

TEST_F(CompareScreenTest, AHandedOverPairRunsAtOnceByPathOrStem) {
  for (const bool by_stem : {false, true}) {
    // Each pass gets a fresh window. The list loads even though the screen is not shown, so the
    // automatic pair 1 and 0 is in place and the handed-over pair has to replace it.
    open(false);
    ASSERT_TRUE(wait_until([&] { return screen_->baseline().has_value(); }));
    const auto rows = window_->backend()->crawl_history();
    // Gives the full path or only the stem, such as "shop" for "/data/shop.brinvalk".
    const auto key = [&](std::size_t i) {
      return by_stem ? std::filesystem::path(rows[i].path).stem().string() : rows[i].path;
    };
    // Set before the screen is visited, because the visit is what takes the pair up and starts the
    // comparison without a click.
    ASSERT_TRUE(window_->backend()->set_compare_pair(key(4), key(2)));
    window_->dispatch(app::AppAction::GoCompare);
    ASSERT_TRUE(wait_until([&] { return screen_->result().has_value(); })) << by_stem;
    EXPECT_EQ(screen_->baseline(), 4u);
    EXPECT_EQ(screen_->current(), 2u);
    // Ties the figures to the crawl at index 2, so a result for the automatic pair would not pass.
    EXPECT_EQ(screen_->result()->current_urls, rows[2].pages);
  }
}

TEST_F(CompareScreenTest, StagingChoosesByPositionAndCompares) {
  open(false);
  // The baseline comes first, then the current crawl. It is called without waiting for the list,
  // so true means that the text was understood, not that the comparison is done.
  EXPECT_TRUE(screen_->stage("compare", "1,0"));
  EXPECT_FALSE(screen_->stage("compare", "x"));
  ASSERT_TRUE(wait_until([&] { return screen_->result().has_value(); }));
  EXPECT_EQ(screen_->baseline(), 1u);
}

// More changes than rows: the heading counts them all and a note says so; the
// findings row shows only when a finding was resolved or is new.
class FixedComparison : public backend::testing::ForwardingBackend {
 public:
  // The demo backend still answers everything else, so the screen finds a crawl list to choose
  // from.
  FixedComparison() : ForwardingBackend(backend::demo::new_demo_backend()) {}
  // Ignores which crawls are asked for and returns a copy of answer, so later edits do not reach a
  // result already given out.
  backend::Expected<backend::ComparisonResult> compare_crawls(std::string, std::string) override { return answer; }
  // No lock guards this, so change it only while no comparison is running.
  backend::ComparisonResult answer;
};

TEST(CompareScreenResultTest, TruncatedChangeListAndTheFindingsRow) {
  auto backend = std::make_shared<FixedComparison>();
  // 300 rows against a total of 1,450 changed addresses: the heading must take its number from the
  // total and the note must name both.
  for (int i = 0; i < 300; ++i) backend->answer.rows.push_back({"https://s.test/p" + std::to_string(i), "title_changed"});
  backend->answer.changed_urls = 1450;
  backend->answer.titles_changed = 1450;
  app::BrinvalkApp window(backend, nullptr);
  window.resize(1480, 920);
  window.show();
  window.show_screen(ScreenId::Compare);
  auto* screen = dynamic_cast<CompareScreen*>(window.screen(ScreenId::Compare));
  ASSERT_TRUE(wait_until([&] { return screen->baseline().has_value(); }));
  // The second call waits for a new answer only because run_comparison drops the earlier result
  // first; the heading check after it relies on that.
  const auto compare = [&] {
    screen->run_comparison();
    return wait_until([&] { return screen->result().has_value(); });
  };
  // -1 means that the figures are not in the window at all, which must not be mistaken for figures
  // without strips.
  const auto strips = [&] {
    auto* stats = window.findChild<QWidget*>("cmp-stats");
    return stats == nullptr ? -1 : static_cast<int>(stats->findChildren<QWidget*>("stat-strip").size());
  };
  ASSERT_TRUE(compare());
  EXPECT_EQ(window.findChild<QLabel*>("cmp-heading")->text(), "Changes (1,450)");
  auto* note = window.findChild<QLabel*>("cmp-truncated");
  // isHidden() asks for the label's own flag, whether or not its parents are on screen.
  EXPECT_FALSE(note->isHidden());
  EXPECT_EQ(note->text(), "Showing first 300 of 1,450 rows");
  EXPECT_EQ(screen->model()->rowCount(), 300);
  EXPECT_EQ(strips(), 2);

  backend->answer.rows.resize(2);
  backend->answer.changed_urls = 2;
  // One new finding is enough for the third strip, with none resolved.
  backend->answer.issues_new = 1;
  ASSERT_TRUE(compare());
  EXPECT_EQ(window.findChild<QLabel*>("cmp-heading")->text(), "Changes (2)");
  EXPECT_TRUE(window.findChild<QLabel*>("cmp-truncated")->isHidden());
  // The figures of the first comparison may still be in the window at this point, so the count is
  // waited for.
  EXPECT_TRUE(wait_until([&] { return strips() == 3; }));
}

// A crawl list that gains a crawl at its head (a scheduled run ending) or
// loses one, and a comparison held until the test lets it answer.
class ShiftingHistory : public backend::testing::ForwardingBackend {
 public:
  ShiftingHistory() : ShiftingHistory(backend::demo::new_demo_backend()) {}
  ~ShiftingHistory() override { release(); }
  // Returns a copy made under the lock, so a reader on another thread never sees the list half
  // changed.
  std::vector<backend::CrawlHistoryRow> crawl_history() override {
    std::lock_guard lock(mu);
    return rows;
  }
  backend::Expected<backend::ComparisonResult> compare_crawls(std::string a, std::string b) override {
    // Blocks until the gate opens. mu is not held here, so the list can change and be reloaded
    // while the comparison waits.
    gate.wait();
    return demo->compare_crawls(std::move(a), std::move(b));
  }
  // The new crawl takes every other field from the present head. Inserted at the front, it moves
  // each older crawl up by one index, which is the shift under test. The row must be a copy, since
  // inserting may move the elements.
  void add_newest(std::string id) {
    std::lock_guard lock(mu);
    auto row = rows.front();
    row.id = row.name = id;
    row.path = "/crawls/" + id + ".brinvalk";
    rows.insert(rows.begin(), row);
  }
  void remove(std::string_view id) {
    std::lock_guard lock(mu);
    std::erase_if(rows, [&](const auto& r) { return r.id == id; });
  }
  // Call it before starting the comparison to be held: it makes a new gate, and one already
  // waiting keeps the gate it found.
  void hold() { open_gate = std::promise<void>(), gate = open_gate.get_future().share(), held = true; }
  void release() {
    // A promise can be fulfilled only once and throws on a second try, so held makes repeated
    // calls harmless, including the one from the destructor.
    if (held) open_gate.set_value();
    held = false;
  }
  std::mutex mu;
  std::vector<backend::CrawlHistoryRow> rows;
  std::promise<void> open_gate;
  // Starts with a fulfilled promise, so comparisons pass straight through until hold() is called.
  // The shared state outlives the local promise.
  std::shared_future<void> gate = [] {
    std::promise<void> p;
    p.set_value();
    return p.get_future().share();
  }();
  bool held = false;

 private:
  // One demo backend serves as the base's target, the source of the first rows and the one that
  // compares.
  explicit ShiftingHistory(std::shared_ptr<backend::Backend> d)
      : ForwardingBackend(d), rows(d->crawl_history()), demo(std::move(d)) {}
  // Must stay declared after rows: members are initialised in this order, and the constructor
  // moves d in here after rows has read from it.
  std::shared_ptr<backend::Backend> demo;
};

TEST(CompareScreenListTest, ChoicesFollowTheirCrawlsWhenTheListShifts) {
  auto backend = std::make_shared<ShiftingHistory>();
  app::BrinvalkApp window(backend, nullptr);
  window.show_screen(ScreenId::Compare);
  auto* screen = dynamic_cast<CompareScreen*>(window.screen(ScreenId::Compare));
  ASSERT_TRUE(wait_until([&] { return screen->baseline().has_value(); }));
  // Turns the picked indexes into crawl ids, because an index alone cannot show whether a choice
  // followed its crawl. "-" stands for no choice or an index past the end. The list is read from
  // the backend, so the answer fits only once the screen has reloaded it.
  const auto ids = [&] {
    const auto rows = backend->crawl_history();
    auto id = [&](std::optional<std::size_t> i) { return i && *i < rows.size() ? rows[*i].id : std::string("-"); };
    return id(screen->baseline()) + " " + id(screen->current());
  };
  screen->choose_baseline(4);
  screen->choose_current(2);
  const auto picked = ids();
  screen->run_comparison();
  ASSERT_TRUE(wait_until([&] { return screen->result().has_value(); }));
  // A copy, since the screen replaces its own result later.
  const auto compared = *screen->result();

  // A new crawl at the head: the pickers and the figures still name the pair compared.
  backend->add_newest("c-new-1");
  screen->reload_crawls();
  // Index 4 becomes 5 when the new crawl lands at 0; waiting for it shows that the reload has been
  // taken in.
  ASSERT_TRUE(wait_until([&] { return screen->baseline() == 5u; }));
  EXPECT_EQ(ids(), picked);
  ASSERT_TRUE(screen->result().has_value());
  EXPECT_EQ(screen->result()->baseline_urls, compared.baseline_urls);

  // An answer that arrives after the list moved on is that of the pair still picked.
  backend->hold();
  // Starts with the pair at 5 and 3, and its answer comes when the same crawls stand at 6 and 4.
  // Matching the answer by index would drop it or credit it to other crawls.
  screen->run_comparison();
  backend->add_newest("c-new-2");
  screen->reload_crawls();
  ASSERT_TRUE(wait_until([&] { return screen->baseline() == 6u; }));
  // Opened only after the reload has been seen, which fixes the order: list first, answer second.
  backend->release();
  ASSERT_TRUE(wait_until([&] { return !screen->running(); }));
  EXPECT_EQ(ids(), picked);
  ASSERT_TRUE(screen->result().has_value());
  EXPECT_EQ(screen->result()->current_urls, compared.current_urls);

  // The baseline crawl deleted: its choice goes, and with it the figures.
  const auto baseline_id = picked.substr(0, picked.find(' '));
  backend->remove(baseline_id);
  screen->reload_crawls();
  ASSERT_TRUE(wait_until([&] { return !screen->baseline().has_value(); }));
  // Only the baseline is lost; the current choice still names its crawl although its index may
  // have moved.
  EXPECT_EQ(ids(), "- " + picked.substr(picked.find(' ') + 1));
  EXPECT_FALSE(screen->result().has_value());
}

}  // namespace
}  // namespace brinvalk::desktop::screens::compare
