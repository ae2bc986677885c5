// The crawl defaults on the live backend over a temporary data directory:
// Apply, Reset, the actions that open it, the round trip through
// gui-settings.json and a save that fails.
#include "screens/config/crawl_defaults.hpp"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

#include "../backend/backend_fixture.hpp"
#include "app/brinvalk_app.hpp"
#include "backend/gui_settings.hpp"
#include "form_fixture.hpp"
#include "screens/config/config_form.hpp"
#include "screens/config/crawl_defaults_page.hpp"
#include "ui/choice_button.hpp"
#include "ui/tab_strip.hpp"
#include "ui/toast.hpp"

namespace brinvalk::desktop::screens::config::testing {
namespace {

namespace fs = std::filesystem;
using backend::testing::open_backend;
using backend::testing::TempDir;
using app::ScreenId;

// A window on the live backend whose crawl screen records what it gets.
struct Window {
  // The factory table is shared by the process, so the recording crawl page is put in only while
  // the app is built and the saved entry goes back right after. The app has to pick the
  // replacement up during construction: the static_cast below does not check that the page really
  // is a RecordingCrawlPage.
  explicit Window(backend::BackendHandle b) {
    auto& factories = app::screen_factories();
    const auto crawl = static_cast<std::size_t>(ScreenId::Crawl);
    auto saved = factories[crawl];
    factories[crawl] = [](ScreenId id, backend::BackendHandle h, QWidget* parent) -> app::ScreenPage* {
      return new RecordingCrawlPage(id, std::move(h), parent);
    };
    app = std::make_unique<app::BrinvalkApp>(std::move(b), nullptr);
    factories[crawl] = saved;
    app->resize(1280, 860);
    app->show();
    crawl_page = static_cast<RecordingCrawlPage*>(app->screen(ScreenId::Crawl));
    // Starts the recording page from the backend's saved defaults, since the configuration actions
    // fill the form from this page's config.
    crawl_page->config = app->backend()->settings_snapshot().default_config;
    page = static_cast<CrawlDefaultsPage*>(app->screen(ScreenId::Settings));
  }
  CrawlDefaultsPanel* panel() const { return page->panel(); }
  // Fetched anew on each call, because an action can put another form in place. It can be null
  // before the settings screen has been opened, so tests assert or wait for it first.
  ConfigForm* form() const { return panel()->form(); }
  int toasts() const { return ui::notification_layer(app.get())->toasts().size(); }
  // For an Apply that gets past the form's checks, whether or not the save then succeeds. The spy
  // is set up before the click so that a signal sent during the click is counted too. ASSERT_TRUE
  // returns from this function only; after a timeout the calling test carries on.
  void apply_and_wait() {
    QSignalSpy done(panel(), &CrawlDefaultsPanel::apply_finished);
    panel()->apply_button()->click();
    ASSERT_TRUE(wait_until([&] { return done.count() == 1; }));
  }

  // Owns the window and with it both pages below, so page, panel() and form() must not be used
  // after app.reset(). Tests reset it before shutting the backend down, while the pages' backend
  // handle still refers to a running one.
  std::unique_ptr<app::BrinvalkApp> app;
  RecordingCrawlPage* crawl_page;
  CrawlDefaultsPage* page;
};

// Takes the first label with text in the last toast of the list, skipping empty ones; with no
// toast the result is an empty string.
QString last_toast_text(QWidget* window) {
  auto toasts = ui::notification_layer(window)->toasts();
  if (toasts.isEmpty()) return {};
  for (auto* label : toasts.back()->findChildren<QLabel*>())
    if (!label->text().isEmpty()) return label->text();
  return {};
}

// The bytes of both settings files at one moment. The optional keeps an absent file apart from an
// empty one, so a file that newly appears also counts as a change.
struct Files {
  std::optional<std::string> settings, gui;
  bool operator==(const Files&) const = default;
};
Files files_of(const fs::path& dir) { return {file_bytes(dir / "settings.json"), file_bytes(dir / "gui-settings.json")}; }

TEST(CrawlDefaults, ApplyChecksSavesOnceAndTheNextCrawlObeysIt) {
  TempDir dir;
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  Window w(backend);
  w.app->dispatch(app::AppAction::ConfigSection11);
  ASSERT_TRUE(w.form());
  EXPECT_EQ(w.app->active_screen(), ScreenId::Settings);
  EXPECT_EQ(w.form()->section(), 11u);
  EXPECT_EQ(w.form()->current_page()->objectName(), "config-page-11");
  EXPECT_EQ(w.panel()->tabs()->active(), 11u);

  // Taken once the window is up, so anything written while opening it is not mistaken for a write
  // by Apply.
  const auto before = files_of(dir.path());
  type_into(w.form(), "f-max-urls", "abc");
  w.panel()->apply_button()->click();
  // A fixed wait, because nothing is expected to happen: a save started by mistake gets time to
  // reach the files before they are compared.
  QTest::qWait(200);
  EXPECT_EQ(w.form()->error(), "Max URLs: 'abc' is not a valid number");
  EXPECT_EQ(w.toasts(), 0);
  EXPECT_EQ(files_of(dir.path()), before);
  EXPECT_TRUE(w.crawl_page->replaced.empty());

  type_into(w.form(), "f-max-urls", "2");
  w.apply_and_wait();
  EXPECT_FALSE(w.form()->error());
  ASSERT_EQ(w.toasts(), 1);
  EXPECT_EQ(last_toast_text(w.app.get()), "Crawl defaults saved. New crawls start with them.");
  // Exactly one entry: the refused "abc" must not have reached the crawl page, and the good Apply
  // must reach it once.
  ASSERT_EQ(w.crawl_page->replaced.size(), 1u);
  EXPECT_EQ(w.crawl_page->replaced[0].max_urls, 2u);
  EXPECT_EQ(backend::read_gui_settings(dir.path()).settings.default_config.max_urls, 2u);
  // The file, the backend's snapshot and the crawl page must agree after one Apply, or the next
  // crawl would depend on which of them it reads.
  EXPECT_EQ(backend->settings_snapshot().default_config, w.crawl_page->replaced[0]);

  // The crawl screen's next crawl, of a loopback site with more pages than that.
  testkit::HttpServer server;
  backend::testing::serve_site(server);
  // A copy of what the crawl page now holds, so the limit of 2 comes from Apply and not from the
  // test; only the start URL is added.
  auto config = *w.crawl_page->config;
  config.start_urls = {server.url("/")};
  ASSERT_TRUE(backend->start_crawl(config));
  ASSERT_EQ(backend::testing::wait_settled(*backend), backend::CrawlState::Finished);
  // Unlimited, the site gives four URLs or more.
  EXPECT_GE(backend->progress_snapshot().crawled, 1u);
  EXPECT_LE(backend->progress_snapshot().crawled, 2u);
  backend->close_crawl();
  w.app.reset();
  backend->shutdown();
}

// Apply sits under the longest sections: pressed there, its error text at
// the top of the form is scrolled into view, since nothing else says why
// nothing was saved.
TEST(CrawlDefaults, AFailedApplyBringsItsErrorIntoView) {
  TempDir dir;
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  Window w(backend);
  w.app->dispatch(app::AppAction::ConfigSection11);
  ASSERT_TRUE(w.form());
  auto* scroll = find<QScrollArea>(w.page, "settings-body");
  ASSERT_TRUE(scroll);
  // Lets the layout settle, as the scroll bar's maximum is not reliable before that.
  QApplication::processEvents();
  // Similarity runs from 0 to 1, so 2 parses as a number and fails on its range.
  type_into(w.form(), "t-17", "2");
  // At the bottom, the error line at the top of the form is out of view, so Apply itself has to
  // scroll back to it.
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  ASSERT_GT(scroll->verticalScrollBar()->value(), 0);  // the section is taller than the window
  w.panel()->apply_button()->click();
  QTest::qWait(100);
  EXPECT_EQ(w.form()->error(), "Near-duplicate similarity must be between 0 and 1");
  auto* error = find<QLabel>(w.form(), "cfg-error");
  ASSERT_TRUE(error);
  // The label's rectangle in viewport coordinates. contains() wants all of it inside, so a
  // half-visible error line fails.
  const QRect shown(error->mapTo(scroll->viewport(), QPoint(0, 0)), error->size());
  EXPECT_TRUE(scroll->viewport()->rect().contains(shown));
  w.app.reset();
  backend->shutdown();
}

// What a crawl start refuses, Apply refuses first: saved, it would have every
// crawl from these defaults refused after "Crawl defaults saved".
TEST(CrawlDefaults, ApplyRefusesWhatEveryCrawlStartWouldRefuse) {
  TempDir dir;
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  Window w(backend);
  w.app->dispatch(app::AppAction::ConfigSection1);
  ASSERT_TRUE(w.form());
  testkit::HttpServer server;
  backend::testing::serve_site(server);
  // One bad value in two forms: the text typed into the named input, and a setter that puts the
  // same value straight into a configuration. The setters capture nothing, which lets them be
  // plain function pointers.
  struct Case {
    const char* input;
    const char* text;
    void (*set)(core::CrawlConfig&);
  };
  // The literal "\x01" "b" is split on purpose: a hex escape takes every hex digit that follows,
  // so "\x01b" would be the single character 0x1B instead of 0x01 and a b.
  const Case cases[] = {
      {"f-max-urls", "0", [](core::CrawlConfig& c) { c.max_urls = 0; }},
      {"f-headers", "X Debug: 1", [](core::CrawlConfig& c) { c.headers = {{"X Debug", "1"}}; }},
      {"f-headers", ": 1", [](core::CrawlConfig& c) { c.headers = {{"", "1"}}; }},
      {"f-headers", "X-A: a\x01" "b", [](core::CrawlConfig& c) { c.headers = {{"X-A", "a\x01" "b"}}; }},
      {"f-user-agent", "bot\x7f", [](core::CrawlConfig& c) { c.user_agent = "bot\x7f"; }},
  };
  for (const auto& [input, text, set] : cases) {
    auto config = backend->settings_snapshot().default_config;
    config.start_urls = {server.url("/")};
    set(config);
    // Checks the backend alone, without the form. The start URL is valid, so the value just set is
    // what the refusal is about.
    EXPECT_FALSE(backend->start_crawl(config)) << text;

    const auto before = files_of(dir.path());
    type_into(w.form(), input, text);
    w.panel()->apply_button()->click();
    QTest::qWait(200);
    EXPECT_TRUE(w.form()->error()) << text;
    EXPECT_EQ(files_of(dir.path()), before) << text;
    EXPECT_TRUE(w.crawl_page->replaced.empty()) << text;
    // Empties the input for the next case. A "0" left in f-max-urls would make every header case
    // fail for the wrong reason and still look right.
    type_into(w.form(), input, "");
  }
  w.app.reset();
  backend->shutdown();
}

TEST(CrawlDefaults, ResetThenLeavingStoresNothingAndResetApplyStoresTheBuiltInDefaults) {
  TempDir dir;
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  // A new data directory starts with store_html on while default_crawl_config() has it off. The
  // test tells saved defaults from built-in ones by this difference.
  EXPECT_TRUE(backend->settings_snapshot().default_config.store_html);
  Window w(backend);
  w.app->show_screen(ScreenId::Settings);
  // The form may not exist yet when show_screen returns, so the test waits for it instead of
  // asserting at once.
  ASSERT_TRUE(wait_until([&] { return w.form() != nullptr; }));
  EXPECT_TRUE(w.form()->config().store_html);  // the saved defaults
  // An action opens the crawl screen's configuration: unapplied edits go.
  type_into(w.form(), "f-threads", "17");
  w.app->dispatch(app::AppAction::ConfigSection4);
  EXPECT_EQ(w.form()->state().text(Field::Threads), std::to_string(w.crawl_page->config->threads));
  // The earlier form must be gone, not hidden beside the new one, or a lookup by name could find
  // the wrong input.
  EXPECT_EQ(w.page->findChildren<QLineEdit*>("f-threads").size(), 1);
  const auto before = files_of(dir.path());
  // Reset changes the form only: it fills in the built-in values, keeps section 4 open and leaves
  // the files to Apply.
  w.panel()->reset_button()->click();
  EXPECT_FALSE(w.form()->config().store_html);
  EXPECT_EQ(w.form()->section(), 4u);
  w.app->show_screen(ScreenId::Crawl);
  w.app->show_screen(ScreenId::Settings);
  QTest::qWait(100);
  EXPECT_EQ(files_of(dir.path()), before);
  EXPECT_TRUE(w.crawl_page->replaced.empty());
  EXPECT_FALSE(w.form()->config().store_html);  // the same unapplied form

  w.apply_and_wait();
  EXPECT_FALSE(backend::read_gui_settings(dir.path()).settings.default_config.store_html);
  EXPECT_EQ(backend::read_gui_settings(dir.path()).settings.default_config, core::default_crawl_config());
  w.app.reset();
  backend->shutdown();
}

// The inner block ends the first window and backend before the second pair opens, so only the
// files in the data directory can carry the values over.
TEST(CrawlDefaults, AppliedFormComesBackAfterARestart) {
  TempDir dir;
  ConfigFormState typed;
  {
    auto backend = open_backend(dir.path());
    ASSERT_TRUE(backend);
    Window w(backend);
    w.app->dispatch(app::AppAction::ConfigSection8);
    auto* form = w.form();
    ASSERT_TRUE(form);
    form->add_search_row();
    type_into(form, "sn-0", "price");
    type_into(form, "sp-0", "\\d+ EUR");
    Q_EMIT form->findChild<ui::ChoiceButton*>("sk-0")->chosen(1);
    form->add_extractor_row();
    type_into(form, "en-0", "sku");
    type_into(form, "ee-0", "//span[@class='sku']");
    type_into(form, "ea-0", "data-id");
    Q_EMIT form->findChild<ui::ChoiceButton*>("ek-0")->chosen(0);
    // The script gets code but no name; the default name "script 1" is expected after the reload.
    form->add_script_row();
    type_into(form, "jc-0", "return document.title;");
    // The second value has a colon of its own, so a header line may be split at its first colon
    // only: X-Token, then a:b.
    type_into(form, "f-headers", "Accept-Language: de\nX-Token: a:b");
    Q_EMIT form->findChild<ui::ChoiceButton*>("c-auth")->chosen(1);
    type_into(form, "f-username", "editor");
    type_into(form, "f-password", "  pass word ");
    type_into(form, "f-max-page-size", "7");
    type_into(form, "t-17", "0.5");
    w.apply_and_wait();
    // Built from the configuration and not copied from the typed state, because the reload also
    // goes from configuration to form. Both sides then share the same spelling and filled-in
    // names.
    typed = form_from_config(*form->read_back());
    w.app.reset();
    backend->shutdown();
  }
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  Window w(backend);
  w.app->show_screen(ScreenId::Settings);
  ASSERT_TRUE(wait_until([&] { return w.form() != nullptr; }));
  const auto& shown = w.form()->state();
  EXPECT_EQ(shown.texts, typed.texts);
  EXPECT_EQ(shown.thresholds, typed.thresholds);
  EXPECT_EQ(shown.auth, AuthMethod::Http);
  EXPECT_EQ(shown.text(Field::Password), "  pass word ");
  EXPECT_EQ(shown.text(Field::Headers), "Accept-Language: de\nX-Token: a:b");
  ASSERT_EQ(shown.searches.size(), 1u);
  EXPECT_EQ(shown.searches[0].pattern, "\\d+ EUR");
  EXPECT_TRUE(shown.searches[0].is_regex);
  ASSERT_EQ(shown.extractors.size(), 1u);
  EXPECT_EQ(shown.extractors[0].attribute, "data-id");
  EXPECT_EQ(shown.extractors[0].kind, 0);
  ASSERT_EQ(shown.scripts.size(), 1u);
  EXPECT_EQ(shown.scripts[0].name, "script 1");
  EXPECT_EQ(find<QLineEdit>(w.form(), "f-password")->text(), "  pass word ");
  EXPECT_EQ(find<QLineEdit>(w.form(), "t-17")->text(), "0.5");
  // Written for this user only: it holds credentials.
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "gui-settings.json").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries; 0600 is read and write for the
  // owner and nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  w.app.reset();
  backend->shutdown();
}

// Run under `unshare -m` by ctest: as root only a read-only mount refuses writes.
TEST(CrawlDefaultsReadOnly, FailedSaveShowsTheSystemErrorAndTheCrawlScreenStillAdopts) {
  TempDir dir;
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  Window w(backend);
  w.app->dispatch(app::AppAction::ConfigSection1);
  ASSERT_TRUE(w.form());
  w.apply_and_wait();  // a gui-settings.json to keep
  const auto before = files_of(dir.path());
  ASSERT_TRUE(before.gui);
  // Counted here because the first Apply may have left its own toast; the check below is for one
  // more, not for a total.
  const auto toasts_before = w.toasts();

  bool mounted = false;
  // Root is not held back by permission bits, so the directory is bind-mounted onto itself and
  // then remounted read-only. It takes two calls because Linux ignores the read-only flag on the
  // first bind.
  if (::geteuid() == 0) {
    if (::mount(dir.path().c_str(), dir.path().c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, dir.path().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      GTEST_SKIP() << "no private mount namespace for a read-only data directory";
    mounted = true;
  } else {
    // Without write permission on the directory its files can be read but none created, replaced
    // or renamed. A save that overwrote the existing file in place would still succeed here, so
    // the expected error relies on the save needing a new directory entry.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  }
  type_into(w.form(), "f-max-urls", "9");
  // apply_finished has to come for a failed save as well, or this wait would time out.
  w.apply_and_wait();
  ASSERT_EQ(w.toasts(), toasts_before + 1);
  const auto text = last_toast_text(w.app.get());
  EXPECT_TRUE(text.contains(mounted ? "Read-only file system" : "Permission denied")) << text.toStdString();
  ASSERT_FALSE(w.crawl_page->replaced.empty());
  // The crawl page takes the 9 although it was not stored, so the user's next crawl still follows
  // the form.
  EXPECT_EQ(w.crawl_page->replaced.back().max_urls, 9u);
  // The failed save must leave the earlier gui-settings.json whole, byte for byte, and not cut
  // short.
  EXPECT_EQ(files_of(dir.path()), before);
  // Write access comes back before dir goes out of scope, since nothing inside a read-only
  // directory can be deleted.
  if (mounted) ::umount(dir.path().c_str());
  else fs::permissions(dir.path(), fs::perms::owner_all);
  w.app.reset();
  backend->shutdown();
}

}  // namespace
}  // namespace brinvalk::desktop::screens::config::testing
