// The AI files export form and the export, copy and build actions of the AI
// pages screen, over the demo backend with every job held in a queue.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "backend/demo/demo_backend.hpp"
#include "forwarding_backend.hpp"
#include "i18n/translate.hpp"
#include "job_queue.hpp"
#include "screens/ai_pages/ai_pages_screen.hpp"
#include "screens/ai_pages/export_form.hpp"
#include "screens/ai_pages/scenario_form.hpp"
#include "ui/choice_button.hpp"
#include "ui/toast.hpp"

namespace brinvalk::desktop::screens::ai_pages {
namespace {

using crawl::tables::testing::JobQueue;

// Wraps a fresh demo backend and keeps count of the calls the tests ask about: folder lookups,
// scenario loads, history reads and exports. Scenario loads and accepted copies still go on to the
// demo, so the screen has real data to show; folder, history and exports are answered from here. A
// job held in the queue has not reached the backend yet, so a counter can stand still until the
// test releases the job.
class CountingExports : public backend::testing::ForwardingBackend {
 public:
  CountingExports() : ForwardingBackend(backend::demo::new_demo_backend()) {}
  std::string ai_export_dir() override {
    ++folder_asks;
    return "/tmp/ai-default";
  }
  // Records the request and writes nothing. The fixed 3 comes back in the toast "3 files written
  // to /tmp/typed", and the entries stand in the order the jobs ran.
  backend::Expected<std::uint64_t> export_cards(core::CardsExportOptions options, std::string folder) override {
    exports.emplace_back(std::move(options), std::move(folder));
    return 3;
  }
  std::vector<backend::CrawlHistoryRow> crawl_history() override {
    ++history_reads;
    return history;
  }
  backend::Expected<std::vector<core::CardScenario>> card_scenarios() override {
    ++scenario_loads;
    return ForwardingBackend::card_scenarios();
  }
  // With refuse_copy set the copy fails with a fixed text, which the screen has to show as it is;
  // otherwise the demo does the copy.
  backend::Expected<backend::CopiedFromCrawl> copy_cards_from_crawl(std::string path) override {
    if (refuse_copy) return tl::unexpected(std::string("the crawl is of another site"));
    return ForwardingBackend::copy_cards_from_crawl(std::move(path));
  }
  int folder_asks = 0;
  int scenario_loads = 0;
  int history_reads = 0;
  bool refuse_copy = false;
  std::vector<std::pair<core::CardsExportOptions, std::string>> exports;
  std::vector<backend::CrawlHistoryRow> history;
};

QStringList toast_texts(QWidget* window) {
  QStringList out;
  // Toasts of earlier steps count too while they are still in the layer, so finding a text shows
  // that it appeared, not that it is the newest.
  for (auto* toast : ui::notification_layer(window)->toasts())
    for (auto* label : toast->findChildren<QLabel*>())
      if (!label->text().isEmpty()) out << label->text();
  return out;
}

TEST(AiPagesExportForm, CountriesAndLimitReadBack) {
  // Typed text and the limit it must give. "+20" is 20, while a negative number, a lone sign,
  // letters or nothing fall back to 50; "0" stays 0 and does not mean unset. The last two pairs
  // sit on either side of the 64-bit maximum: the largest value is read, one more overflows and
  // gives 50.
  for (const auto& [text, want] : std::vector<std::pair<std::string, std::size_t>>{
           {"+20", 20}, {"-5", 50}, {"abc", 50}, {"", 50}, {"+", 50}, {"-", 50}, {" 7 ", 7}, {"0", 0},
           {"18446744073709551616", 50}, {"18446744073709551615", 18446744073709551615ull}})
    EXPECT_EQ(read_llms_limit(text), want) << text;

  ExportFormTexts form;
  form.preset = ExportPreset::Feeds;
  auto o = read_export_form(form);
  EXPECT_FALSE(o.markdown || o.llms);
  EXPECT_TRUE(o.openai_feed && o.merchant_feed && o.jsonld);
  // The form has no seller or countries, so the OpenAI feed is on but lacks what it needs.
  EXPECT_FALSE(openai_feed_complete(o));
  form.preset = ExportPreset::Markdown;
  o = read_export_form(form);
  EXPECT_TRUE(o.markdown && o.llms && !o.openai_feed && !o.jsonld);
  // The same empty fields are complete here, because without the OpenAI feed nothing requires
  // them.
  EXPECT_TRUE(openai_feed_complete(o));
  // The placeholder's own form: two codes, not one "IT, DE".
  form = {" Alpine ", "IT, DE;\nFR", " IT ", "12", "", ExportPreset::Everything, true};
  // Comma, semicolon and line break each separate countries, and the ";\n" pair leaves no empty
  // code between DE and FR. Blanks around a value are cut, so " Alpine " becomes "Alpine".
  o = read_export_form(form);
  EXPECT_EQ(o.target_countries, (std::vector<std::string>{"IT", "DE", "FR"}));
  EXPECT_EQ(o.seller_name, "Alpine");
  EXPECT_EQ(o.store_country, "IT");
  EXPECT_EQ(o.llms_section_limit, 12u);
  EXPECT_TRUE(o.include_unverified_price);
  EXPECT_TRUE(openai_feed_complete(o));
  // Filling the form from options reads back the same options.
  ExportFormTexts again;
  fill_export_form(again, o);
  // The whole options are compared, so a field that gets lost on the way into the form or back out
  // shows up here if its value is not the default.
  EXPECT_EQ(read_export_form(again), o);
}

TEST(AiPagesExportScreen, DialogFolderDefaultsAndTheOpenAiCheck) {
  JobQueue jobs;
  auto backend = std::make_shared<CountingExports>();
  QWidget window;
  // The window is the parent and deletes the screen. It is declared after the queue and the
  // backend, so the screen goes first and both outlive it.
  auto* screen = new AiPagesScreen(app::ScreenId::AiPages, backend, &window, jobs.runner());
  screen->activated();
  jobs.drain();
  auto* dialog = screen->open_export_dialog();
  // The demo proposes a seller, countries and a store country.
  EXPECT_EQ(dialog->findChild<QLineEdit*>("xp-folder")->text(), "/tmp/ai-default");
  EXPECT_EQ(dialog->findChild<QLineEdit*>("xp-countries")->text(), "IT, DE");
  dialog->findChild<QLineEdit*>("xp-folder")->setText("/tmp/typed");
  // Blanks count as no seller. With the Feeds preset the run must then be refused before a job is
  // queued, and the dialog stays open for a correction.
  dialog->findChild<QLineEdit*>("xp-seller")->setText("  ");
  dialog->findChild<QPushButton*>("xp-preset-feeds")->click();
  dialog->findChild<QPushButton*>("xp-run")->click();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(jobs.size(), 0u);
  EXPECT_TRUE(toast_texts(&window).contains(QString::fromStdString(
      i18n::translate_key("ai_pages.export.openai_needs"))));
  // This preset leaves the OpenAI feed out, so the seller that is still blank no longer stops the
  // run.
  dialog->findChild<QPushButton*>("xp-preset-md")->click();
  dialog->findChild<QPushButton*>("xp-run")->click();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(screen->exporting());

  // A second export while the first runs: busy until both are done.
  auto* second = screen->open_export_dialog();
  // Both dialogs share one folder lookup. The folder typed for the first export does not become
  // the default of the next.
  EXPECT_EQ(backend->folder_asks, 1);
  EXPECT_EQ(second->findChild<QLineEdit*>("xp-folder")->text(), "/tmp/ai-default");
  second->findChild<QPushButton*>("xp-run")->click();
  ASSERT_EQ(jobs.size(), 2u);
  jobs.release(0);
  // One job has finished and one is still held. A plain flag cleared by the first would already
  // read false here.
  EXPECT_TRUE(screen->exporting());
  jobs.drain();
  EXPECT_FALSE(screen->exporting());
  ASSERT_EQ(backend->exports.size(), 2u);
  EXPECT_EQ(backend->exports[0].second, "/tmp/typed");
  EXPECT_FALSE(backend->exports[0].first.openai_feed);
  // The second dialog proposed the options just used.
  EXPECT_FALSE(backend->exports[1].first.openai_feed);
  EXPECT_TRUE(toast_texts(&window).contains("3 files written to /tmp/typed"));
}

// The default folder is named after the open crawl: kept from the crawl
// before, another crawl's export would replace that crawl's files.
TEST(AiPagesExportScreen, TheDefaultFolderFollowsTheOpenCrawl) {
  class PerCrawlFolder : public CountingExports {
   public:
    std::optional<std::string> current_crawl_id() override { return crawl; }
    // Replaces the counting version of the base class without calling it, so it has to count for
    // itself.
    std::string ai_export_dir() override {
      ++folder_asks;
      return "/tmp/Brinvalk/" + crawl.value_or("none");
    }
    std::optional<std::string> crawl = "c-a";
  };
  JobQueue jobs;
  auto backend = std::make_shared<PerCrawlFolder>();
  QWidget window;
  auto* screen = new AiPagesScreen(app::ScreenId::AiPages, backend, &window, jobs.runner());
  // Opens a new dialog each time and closes it again. No job is run in between, so the folder has
  // to be there as soon as the dialog opens.
  const auto folder_shown = [&] {
    auto* dialog = screen->open_export_dialog();
    const auto text = dialog->findChild<QLineEdit*>("xp-folder")->text().toStdString();
    dialog->close();
    return text;
  };
  EXPECT_EQ(folder_shown(), "/tmp/Brinvalk/c-a");
  EXPECT_EQ(folder_shown(), "/tmp/Brinvalk/c-a");
  EXPECT_EQ(backend->folder_asks, 1);
  backend->crawl = "c-b";
  EXPECT_EQ(folder_shown(), "/tmp/Brinvalk/c-b");
  backend->crawl.reset();
  EXPECT_EQ(folder_shown(), "/tmp/Brinvalk/none");
  // Three lookups for four openings: one for c-a, which served twice, one for c-b and one for no
  // open crawl. Having no crawl counts as a change too.
  EXPECT_EQ(backend->folder_asks, 3);
}

TEST(AiPagesExportScreen, TheUnverifiedBoxShowsItsLabelAndHint) {
  ExportFormTexts form;
  form.include_unverified = true;
  ExportDialog dialog(form, "/tmp", nullptr);
  auto* box = dialog.findChild<QCheckBox*>("xp-unverified");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isChecked());
  QStringList shown;
  // The texts are searched among the labels of the dialog, not in the text of the check box
  // itself.
  for (auto* label : dialog.findChildren<QLabel*>()) shown << label->text();
  EXPECT_TRUE(shown.contains(QString::fromStdString(i18n::translate_key("ai_pages.export.unverified"))));
  EXPECT_TRUE(shown.contains(QString::fromStdString(i18n::translate_key("ai_pages.export.unverified.hint"))));
  box->click();
  EXPECT_FALSE(dialog.texts().include_unverified);
}

// The shown copy dialog the button opened once its listing job ran.
CopyDialog* opened_copy_dialog(AiPagesScreen* screen, JobQueue& jobs) {
  screen->open_copy_dialog();
  jobs.drain();
  // A closed dialog can stay a child of the screen until Qt deletes it, so only a visible one
  // counts. The result is null when the listing ended in a notice.
  for (auto* dialog : screen->findChildren<CopyDialog*>())
    if (dialog->isVisible()) return dialog;
  return nullptr;
}

TEST(AiPagesExportScreen, CopyNeedsAnotherCrawl) {
  JobQueue jobs;
  auto backend = std::make_shared<CountingExports>();
  QWidget window;
  auto* screen = new AiPagesScreen(app::ScreenId::AiPages, backend, &window, jobs.runner());
  backend::CrawlHistoryRow open;
  open.is_current = true;
  open.start_url = "https://shop.test/";
  // The open crawl alone leaves nothing to copy from.
  backend->history = {open};
  EXPECT_EQ(opened_copy_dialog(screen, jobs), nullptr);
  EXPECT_TRUE(toast_texts(&window).contains("There is no other crawl to copy from."));

  backend::CrawlHistoryRow old = open;
  old.is_current = false;
  old.created = "2026-11-02 09:15";
  old.path = "/data/old.brinvalk";
  old.name = "shop-november";
  backend->history.push_back(old);
  // The stored crawls are listed in the background, once for two presses.
  const int reads = backend->history_reads;
  screen->open_copy_dialog();
  // The press has only queued the listing. The helper presses again before that job runs, and the
  // two presses together must give one read and one dialog.
  EXPECT_EQ(backend->history_reads, reads);
  auto* dialog = opened_copy_dialog(screen, jobs);
  EXPECT_EQ(backend->history_reads, reads + 1);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(screen->findChildren<CopyDialog*>().size(), 1);
  // The open crawl is left out of the list, though it has the same start URL.
  EXPECT_EQ(dialog->source()->entries(), QStringList{"shop-november — https://shop.test/"});
  // Taken as a base, since earlier steps may have loaded scenarios already; the checks ask for
  // more loads, not for an exact number.
  int loads = backend->scenario_loads;
  dialog->findChild<QPushButton*>("ai-copy-run")->click();
  jobs.drain();
  EXPECT_TRUE(toast_texts(&window).contains("2 properties and 1 scenarios copied"));
  EXPECT_GT(screen->cards_model()->total_rows(), 0u);
  // The copied scenarios show at once; a failed copy reloads them too.
  EXPECT_GT(backend->scenario_loads, loads);
  backend->refuse_copy = true;
  loads = backend->scenario_loads;
  dialog = opened_copy_dialog(screen, jobs);
  ASSERT_TRUE(dialog);
  dialog->findChild<QPushButton*>("ai-copy-run")->click();
  jobs.drain();
  EXPECT_TRUE(toast_texts(&window).contains("the crawl is of another site"));
  EXPECT_GT(backend->scenario_loads, loads);
}

TEST(AiPagesExportScreen, TheCopyPickerKeepsTheLastChosenCrawl) {
  std::vector<backend::CrawlHistoryRow> crawls(3);
  // The index is part of both name and URL, so a wrong choice shows which row was taken.
  for (std::size_t i = 0; i < crawls.size(); ++i) {
    crawls[i].start_url = "https://shop.test/" + std::to_string(i);
    crawls[i].name = "c" + std::to_string(i);
  }
  CopyDialog dialog(crawls, nullptr);
  auto* menu = dialog.source()->choice_menu();
  const auto choose = [&](int entry) {
    // QMenu emits this before it opens. The menu is never shown here, so the signal is sent by
    // hand and whatever the button does on opening happens before an entry is triggered.
    Q_EMIT menu->aboutToShow();
    menu->actions().at(entry)->trigger();
  };
  // Before a choice is made, the first crawl counts as chosen.
  EXPECT_EQ(dialog.chosen().start_url, "https://shop.test/0");
  choose(2);
  EXPECT_EQ(dialog.chosen().start_url, "https://shop.test/2");
  EXPECT_EQ(dialog.source()->text(), "c2 — https://shop.test/2");
  // Going back to an earlier row must work as well: the last choice wins, not the highest row.
  choose(1);
  EXPECT_EQ(dialog.chosen().start_url, "https://shop.test/1");
}

TEST(AiPagesExportScreen, TheThreeDialogsAre560PixelsWide) {
  std::vector<backend::CrawlHistoryRow> crawls(1);
  crawls[0].name = "c0";
  crawls[0].start_url = "https://shop.test/";
  ExportDialog xp(ExportFormTexts{}, "/tmp", nullptr);
  ScenarioDialog scenario(ScenarioFormTexts{}, nullptr);
  CopyDialog copy(crawls, nullptr);
  for (QDialog* d : std::initializer_list<QDialog*>{&xp, &scenario, &copy}) {
    // The width is read after the dialog is shown and its events have run, when the layout has had
    // its say; before that it could be a provisional size.
    d->show();
    QApplication::processEvents();
    EXPECT_EQ(d->width(), 560) << d->objectName().toStdString();
  }
  EXPECT_EQ(copy.findChild<QLabel*>("ai-copy-body")->font().pixelSize(), 14);
}

TEST(AiPagesExportScreen, BuildRunsOnceAtATime) {
  JobQueue jobs;
  QWidget window;
  auto* screen = new AiPagesScreen(app::ScreenId::AiPages, backend::demo::new_demo_backend(), &window, jobs.runner());
  // The second request comes while the first build is still held in the queue and must be dropped,
  // not queued behind it.
  screen->handle_action(app::AppAction::BuildCards);
  screen->handle_action(app::AppAction::BuildCards);
  EXPECT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(screen->building());
  // No auto refresh during a build.
  jobs.drain();
  EXPECT_FALSE(screen->building());
  EXPECT_TRUE(toast_texts(&window).contains("3 cards built"));
  EXPECT_EQ(screen->cards_model()->total_rows(), 3u);
}

}  // namespace
}  // namespace brinvalk::desktop::screens::ai_pages
