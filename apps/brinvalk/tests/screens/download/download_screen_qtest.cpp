// The download screen offscreen: on the demo backend for the form, presets,
// groups and the job list, and on the live backend with nginx serving the
// mirror fixture site on loopback for the start checks and a real download.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <mutex>

#include "backend/demo/demo_backend.hpp"
#include "brinvalk/testkit/closed_ports.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "../forwarding_backend.hpp"
#include "app/theme.hpp"
#include "i18n/translate.hpp"
#include "screens/download/download_screen.hpp"
#include "screens/download/option_widgets.hpp"
#include "../../shell/shell_fixture.hpp"
#include "screens_fixture.hpp"
#include "ui/choice_button.hpp"
#include "ui/setting_rows.hpp"
#include "ui/icons.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::screens::download {
namespace {

using namespace screens::testing;

// Keeps the window together with a pointer to its download screen. The pointer is borrowed from
// the window, so it must not be used after the window is reset.
struct Shown {
  std::unique_ptr<app::BrinvalkApp> window;
  DownloadScreen* screen;
};

// The order matters: the screen is installed before a window exists that could show it, and
// English is set before any text is built. Handling the pending events at the end lets a test
// begin with a screen that is laid out.
Shown show_download(backend::BackendHandle backend) {
  install_download_screen();
  i18n::set_current_locale("en");
  auto window = window_on(std::move(backend));
  window->show_screen(app::ScreenId::Download);
  auto* screen = dynamic_cast<DownloadScreen*>(window->screen(app::ScreenId::Download));
  EXPECT_NE(screen, nullptr);
  QApplication::processEvents();
  return {std::move(window), screen};
}

// Searches the whole tree below root by object name and type. A miss records a failure that names
// the widget and still returns null, so a caller that can't go on without it asserts on the
// result.
template <class T = QWidget>
T* child(QWidget* root, const QString& name) {
  auto* w = root->findChild<T*>(name);
  EXPECT_NE(w, nullptr) << name.toStdString();
  return w;
}

// Fills single-line and multi-line inputs alike, replacing their whole content. Setting the text
// from code emits textChanged but not textEdited, so the form has to listen to the former to
// notice it.
void type_into(QWidget* root, const char* name, const QString& text) {
  if (auto* e = root->findChild<QLineEdit*>(name)) e->setText(text);
  else if (auto* p = root->findChild<QPlainTextEdit*>(name)) p->setPlainText(text);
  else ADD_FAILURE() << name;
}

// The text is looked up in the language current at the time of the call, so expected texts have to
// be built after a change of locale.
QString tr_key(const char* key, const i18n::Args& args = {}) {
  return QString::fromStdString(i18n::translate_key(key, std::nullopt, args));
}

TEST(DownloadScreen, PresetsGroupsAndSwitchesOnTheDemoBackend) {
  auto [window, screen] = show_download(backend::demo::new_demo_backend());
  // A new screen: the offline-copy preset, the what group open.
  EXPECT_EQ(form_matches_preset(screen->read_form().options), DownloadPreset::OfflineCopy);
  EXPECT_TRUE(child<QPushButton>(screen, "preset-0")->isChecked());
  EXPECT_TRUE(screen->group_open(0));
  // The folder field starts with the same default that the logic tests compare with xdg-user-dir.
  EXPECT_EQ(screen->read_form().options.directory_prefix, default_download_folder());

  screen->apply_preset(DownloadPreset::Update);
  QApplication::processEvents();
  // The update preset opens the group that holds its settings and leaves the group that was
  // already open as it is.
  EXPECT_TRUE(screen->group_open(5));
  EXPECT_TRUE(screen->group_open(0));
  EXPECT_TRUE(child<QPushButton>(screen, "preset-3")->isChecked());

  // One edit makes the form custom once the coalescing timer ran.
  type_into(screen, "input-WAIT", "1.5");
  // The preset buttons follow an edit with a delay, so the state is polled for up to two seconds.
  // After that no other preset may be marked either.
  EXPECT_TRUE(wait_until([&] { return !child<QPushButton>(screen, "preset-3")->isChecked(); }, 2000));
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(child<QPushButton>(screen, QString("preset-%1").arg(i))->isChecked());

  // A click on a header flips only that group.
  QTest::mouseClick(child(screen, "section-3"), Qt::LeftButton);
  EXPECT_TRUE(screen->group_open(3));
  EXPECT_FALSE(screen->group_open(2));
  QTest::mouseClick(child(screen, "section-3"), Qt::LeftButton);
  EXPECT_FALSE(screen->group_open(3));

  // The gentle group: parallel 8 and no pause warn; "3 active" counts random_wait
  // (on from the update preset), concurrency and robots; a pause of 0 is the default.
  screen->toggle_group(3);
  type_into(screen, "input-WAIT", "0");
  type_into(screen, "input-CONCURRENCY", "8");
  // The switch is on at this point, so a single click turns robots off.
  child<ui::Switch>(screen, "ROBOTS")->click();
  auto* gentle = child<OptionGroupCard>(screen, "group-3");
  QApplication::processEvents();
  EXPECT_TRUE(child(screen, "warn-hammering")->isVisible());
  EXPECT_TRUE(child(screen, "warn-robots_off")->isVisible());
  // The summary repeats each warning in its short, medium-weight form.
  const QString hammering = tr_key("download.warn.hammering_short");
  QLabel* glance_warning = nullptr;
  // The summary is refreshed later than the warnings in the group, so its label is waited for and
  // found by its text. It is asserted because the lines after it use the pointer.
  ASSERT_TRUE(wait_until(
      [&] {
        for (auto* l : screen->findChildren<QLabel*>())
          if (l->text() == hammering) glance_warning = l;
        return glance_warning != nullptr;
      },
      2000));
  EXPECT_EQ(glance_warning->font().weight(), QFont::Medium);
  EXPECT_TRUE(glance_warning->wordWrap());
  EXPECT_FALSE(screen->read_form().options.robots);
  EXPECT_EQ(gentle->badge_text(), tr_key("download.screen.changed", {{"n", "3"}}));
  // 7 is just below the limit of 8, so the warning goes although there is still no pause.
  type_into(screen, "input-CONCURRENCY", "7");
  QApplication::processEvents();
  EXPECT_FALSE(child(screen, "warn-hammering")->isVisible());

  // Shown inverted: switching "accept cookies" off sets no_cookies.
  screen->toggle_group(4);
  auto* cookies = child<ui::Switch>(screen, "NO_COOKIES");
  EXPECT_TRUE(cookies->isChecked());
  cookies->click();
  EXPECT_TRUE(screen->read_form().options.no_cookies);

  // The unit chosen at read time multiplies the typed number.
  type_into(screen, "input-LIMIT_RATE", "500");
  // The signal is emitted directly, which picks the second unit without opening the menu. 500 is
  // then read as 500 × 1048576 bytes per second.
  Q_EMIT child<ui::ChoiceButton>(screen, "LIMIT_RATE")->chosen(1);
  EXPECT_EQ(screen->read_form().options.limit_rate, 500u * 1048576u);
  EXPECT_EQ(child<ui::ChoiceButton>(screen, "LIMIT_RATE")->text(), "MB/s");

  // The no-limit switch disables the depth input without clearing it.
  auto* depth = child<QLineEdit>(screen, "input-LEVEL");
  auto* no_limit = child<ui::Switch>(screen, "depth-unlimited-switch");
  // The preset in use has no depth limit, so the switch starts on and the depth input starts
  // disabled.
  EXPECT_TRUE(no_limit->isChecked());
  EXPECT_FALSE(depth->isEnabled());
  no_limit->click();
  depth->setText("2");
  EXPECT_EQ(screen->read_form().options.level, 2u);
  no_limit->click();
  EXPECT_EQ(depth->text(), "2");
  // While the switch is on the form reads 0, meaning no limit, even though the disabled input
  // still shows "2".
  EXPECT_EQ(screen->read_form().options.level, 0u);

  // The file-name style button shows the choice and its hint.
  screen->toggle_group(2);
  // The signal carries a position in the list of styles, and position 2 must give both the Windows
  // value and the label that goes with it.
  Q_EMIT child<ui::ChoiceButton>(screen, "RESTRICT_FILE_NAMES")->chosen(2);
  EXPECT_EQ(screen->read_form().options.restrict_file_names, core::RestrictFileNames::Windows);
  EXPECT_EQ(child<ui::ChoiceButton>(screen, "RESTRICT_FILE_NAMES")->text(), tr_key("download.file_style.windows.label"));
}

// Controls that depend on another one show what they do now.
TEST(DownloadScreen, DependentControlsShowWhetherTheyCount) {
  auto [window, screen] = show_download(backend::demo::new_demo_backend());
  // Depth: the placeholder says 5 only where an empty field means 5.
  auto* depth = child<QLineEdit>(screen, "input-LEVEL");
  auto* no_limit = child<ui::Switch>(screen, "depth-unlimited-switch");
  ASSERT_TRUE(no_limit->isChecked());
  // The input is disabled here, and its placeholder says what applies at the moment, which is no
  // limit.
  EXPECT_EQ(depth->placeholderText(), tr_key("download.screen.no_limit"));
  QStringList texts;
  for (auto* l : child(screen, "depth-unlimited")->findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.contains(tr_key("download.screen.no_limit_hint")));
  EXPECT_FALSE(texts.join(" ").contains("empty")) << texts.join(" | ").toStdString();  // an empty depth means 5
  no_limit->click();  // mirror mode still has no limit
  EXPECT_TRUE(depth->isEnabled());
  EXPECT_EQ(depth->placeholderText(), tr_key("download.screen.no_limit"));
  child<ui::Switch>(screen, "MIRROR")->click();
  // Only with mirror off as well does an empty depth input mean 5. The option itself stays absent
  // and is not filled in with a 5.
  EXPECT_EQ(depth->placeholderText(), "5");
  EXPECT_FALSE(screen->read_form().options.level.has_value());

  // A flat folder has no website folders: that switch is off and greyed, its field kept.
  screen->toggle_group(2);
  auto* host = child<ui::Switch>(screen, "NO_HOST_DIRECTORIES");
  auto* structure = child<ui::Switch>(screen, "NO_DIRECTORIES");
  // This switch shows its option inverted: on means that no_host_directories is false.
  ASSERT_TRUE(host->isChecked());
  ASSERT_TRUE(host->isEnabled());
  structure->click();
  EXPECT_FALSE(host->isEnabled());
  EXPECT_FALSE(host->isChecked());
  EXPECT_FALSE(host->parentWidget()->isEnabled());
  EXPECT_TRUE(screen->read_form().options.no_directories);
  // The greyed switch shows off, which would normally stand for true. The option still reads
  // false, so the form must take its value from what it remembers and not from the switch while
  // that is disabled.
  EXPECT_FALSE(screen->read_form().options.no_host_directories);
  structure->click();
  EXPECT_TRUE(host->isEnabled());
  // The remembered value comes back once the folder structure is on again.
  EXPECT_TRUE(host->isChecked());
  // A preset load keeps the rule too.
  auto flat = screen->read_form().options;
  flat.no_directories = true;
  flat.no_host_directories = true;
  screen->load_form(flat);
  EXPECT_FALSE(host->isEnabled());
  EXPECT_FALSE(host->isChecked());
  flat.no_directories = false;
  screen->load_form(flat);
  EXPECT_TRUE(host->isEnabled());
  EXPECT_FALSE(host->isChecked());
}

// Records the options of every download it is asked to start.
class StartRecorder : public backend::testing::ForwardingBackend {
 public:
  StartRecorder() : ForwardingBackend(backend::demo::new_demo_backend()) {}
  // The options are copied into the list before they are moved on to the demo backend; after the
  // move their content could no longer be relied on.
  backend::Expected<std::string> start_download(backend::MirrorOptions options) override {
    started.push_back(options);
    return ForwardingBackend::start_download(std::move(options));
  }
  std::vector<backend::MirrorOptions> started;
};

TEST(DownloadScreen, EverySwitchSaysWhatOnMeansAndSetsItsOption) {
  // The test keeps its own shared pointer, so it can read the recorded starts from the same object
  // the window works with.
  auto recorder = std::make_shared<StartRecorder>();
  auto [window, screen] = show_download(recorder);
  screen->apply_preset(DownloadPreset::OnePage);
  // toggle_group flips a group, so only closed ones are toggled; an open one would be closed.
  for (std::size_t g = 0; g < kGroupCount; ++g)
    if (!screen->group_open(g)) screen->toggle_group(g);
  QApplication::processEvents();
  // A start without an address is refused and would never reach the recorder.
  type_into(screen, "input-URLS", "https://shop.example/");
  using M = backend::MirrorOptions;
  // One row ties a switch to its option. The pointer to member lets a single loop read and restore
  // any of these fields, and on_means says which value stands for "on". A null label means that
  // the wording isn't checked for that row.
  struct Case {
    const char* id;
    bool M::*field;
    bool on_means;  // the field's value while the switch is on
    const char* english;
  };
  const Case cases[] = {
      {"NO_COOKIES", &M::no_cookies, false, "Accept and send cookies"},
      {"NO_HOST_DIRECTORIES", &M::no_host_directories, false, "Put each website in its own folder"},
      {"NO_DIRECTORIES", &M::no_directories, false, "Keep the site's folder structure"},
      {"ROBOTS", &M::robots, true, "Obey robots.txt"},
      {"CONVERT_LINKS", &M::convert_links, true, nullptr},
      {"SPAN_HOSTS", &M::span_hosts, true, nullptr},
      {"NO_CLOBBER", &M::no_clobber, true, nullptr},
      {"USE_SERVER_TIMESTAMPS", &M::use_server_timestamps, true, "Give saved files the server's date"},
      {"IGNORE_STATE", &M::ignore_state, true, "Forget what was downloaded before"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto* sw = child<ui::Switch>(screen, c.id);
    ASSERT_NE(sw, nullptr);
    if (c.english) {
      QStringList labels;
      for (auto* l : sw->parentWidget()->findChildren<QLabel*>()) labels << l->text();
      EXPECT_TRUE(labels.contains(c.english)) << labels.join(" | ").toStdString();
    }
    const auto before = screen->read_form().options;
    // For the cookies row, with no_cookies false and on_means false, the comparison is true, so
    // the switch has to be on.
    EXPECT_EQ(sw->isChecked(), before.*c.field == c.on_means);
    const bool was_on = sw->isChecked();
    sw->click();
    // A disabled switch would ignore the click, and the checks after it would then say nothing
    // about the option.
    ASSERT_NE(sw->isChecked(), was_on);
    screen->start_clicked();
    ASSERT_TRUE(wait_until([&] { return !recorder->started.empty(); }, 5000));
    auto sent = recorder->started.back();
    // Emptied so that the wait in the next round can't be satisfied by this round's start.
    recorder->started.clear();
    // Clicking the cookies switch off gives false == false, which is true, so no_cookies must be
    // sent as true.
    EXPECT_EQ(sent.*c.field, sw->isChecked() == c.on_means);
    // Nothing else changed.
    sent.*c.field = before.*c.field;
    // With the tested field put back, comparing the complete records shows a side effect on any
    // other option.
    EXPECT_EQ(sent, before);
    // The sentence of the switch that ignores cookies follows what it does.
    if (c.field == &M::no_cookies) {
      auto* glance = child<QLabel>(screen, "dl-glance-text");
      // The sentence about cookies must be present exactly while the switch is off. The summary
      // follows with a delay, hence the wait.
      ASSERT_TRUE(wait_until([&] { return glance->text().contains(tr_key("download.glance.no_cookies")) == !sw->isChecked(); }, 2000))
          << glance->text().toStdString();
    }
    // The second click restores the form, so each row starts from the same state. For the folder
    // structure this also enables the website-folder switch again.
    sw->click();
  }
}

TEST(DownloadScreen, StagedDirectives) {
  auto [window, screen] = show_download(backend::demo::new_demo_backend());
  screen->apply_preset(DownloadPreset::OnePage);
  const auto one_page = screen->read_form().options;
  // Numbers that name no preset change nothing.
  for (const char* bad : {"preset:4", "preset:-1", "preset:", "preset"}) {
    EXPECT_TRUE(screen->stage("dl", bad));
    EXPECT_EQ(screen->read_form().options, one_page) << bad;
  }
  screen->stage("dl", "preset:3");
  EXPECT_EQ(form_matches_preset(screen->read_form().options), DownloadPreset::Update);

  // Only the first colon separates the command from its value, so an address with colons of its
  // own arrives whole.
  screen->stage("dl", "url:a:b");
  EXPECT_EQ(child<QPlainTextEdit>(screen, "input-URLS")->toPlainText(), "a:b");
  // Opening all groups first means that closing has work to do on every one of them, whatever the
  // presets left open.
  screen->stage("dl", "open");
  screen->stage("dl", "close");
  for (std::size_t g = 0; g < kGroupCount; ++g) EXPECT_FALSE(screen->group_open(g)) << g;
  screen->stage("dl", "open");
  for (std::size_t g = 0; g < kGroupCount; ++g) EXPECT_TRUE(screen->group_open(g)) << g;

  screen->stage("dl", "tweak");
  const auto tweaked = screen->read_form().options;
  EXPECT_TRUE(tweaked.recursive && tweaked.span_hosts && tweaked.no_check_certificate);
  EXPECT_EQ(tweaked.level, 0u);  // no depth limit

  // The groups were opened just before, which makes the form long enough to scroll. A scroll bar
  // limits its value to its range, so in a short form 250 could not be reached.
  auto* bar = child<QScrollArea>(screen, "dl-form")->verticalScrollBar();
  screen->stage("dl", "scroll:250.5");
  EXPECT_EQ(bar->value(), 250);
  // A position that isn't a number scrolls back to the top.
  screen->stage("dl", "scroll:abc");
  EXPECT_EQ(bar->value(), 0);
  // The return value tells whether the directive was addressed to this screen. An unknown command
  // under its own name counts as handled, while one for another screen is declined.
  EXPECT_TRUE(screen->stage("dl", "other"));
  EXPECT_FALSE(screen->stage("ai", "tests"));
}

// Tips with quotes ("No limit") read as written, never as "&quot;No limit&quot;".
TEST(DownloadScreen, TooltipsShowTheirTextsAsWritten) {
  auto [window, screen] = show_download(backend::demo::new_demo_backend());
  screen->stage("dl", "open");
  QApplication::processEvents();
  // The expected text is the raw tip from the option record, so the text that reaches the user
  // must equal it character for character.
  EXPECT_EQ(shown_tooltip(child(screen, "tip-MIRROR")->toolTip()).toStdString(), option_text("MIRROR")->tip());
  EXPECT_EQ(shown_tooltip(child(screen, "LEVEL")->toolTip()).toStdString(), option_text("LEVEL")->tip());
  // The tips are counted because the loop would also pass if it found none. The minimum at the end
  // proves that the entity checks really ran.
  int tips = 0;
  for (auto* w : screen->findChildren<QWidget*>()) {
    const QString shown = shown_tooltip(w->toolTip());
    if (shown.isEmpty()) continue;
    ++tips;
    for (const char* entity : {"&quot;", "&amp;", "&lt;", "&gt;", "&#"})
      EXPECT_FALSE(shown.contains(entity)) << w->objectName().toStdString() << ": " << shown.toStdString();
  }
  EXPECT_GT(tips, 40);
}

TEST(DownloadScreen, FolderPickerAndLanguageChange) {
  auto [window, screen] = show_download(backend::demo::new_demo_backend());
  auto picker = std::make_unique<app::testing::ScriptedPicker>();
  // The plain pointer is taken before the window becomes the picker's owner, so the test can still
  // change the answers later.
  auto* answers = picker.get();
  window->set_file_picker(std::move(picker));
  auto* folder = child<QLineEdit>(screen, "input-DIRECTORY_PREFIX");
  folder->setText("~/Sites");
  child<QPushButton>(screen, "browse-dir")->click();  // cancelled
  EXPECT_EQ(folder->text(), "~/Sites");
  // Until this line the picker had no folder to give, which stands for a cancelled dialog: the
  // typed text then stays, with its "~" as written.
  answers->folder = "/srv/mirrors/docs";
  child<QPushButton>(screen, "browse-dir")->click();
  EXPECT_EQ(folder->text(), "/srv/mirrors/docs");

  // A new language: translated placeholders follow, typed values stay.
  child<QLineEdit>(screen, "input-HTTP_USER")->setText("ann");
  const auto english = child<QLineEdit>(screen, "input-DIRECTORY_PREFIX")->placeholderText();
  i18n::set_current_locale("de");
  window->retranslate();
  // The inputs are looked up by name again after the new language is applied, so these checks hold
  // even if the widgets were replaced.
  EXPECT_NE(child<QLineEdit>(screen, "input-DIRECTORY_PREFIX")->placeholderText(), english);
  EXPECT_EQ(child<QLineEdit>(screen, "input-DIRECTORY_PREFIX")->text(), "/srv/mirrors/docs");
  EXPECT_EQ(child<QLineEdit>(screen, "input-HTTP_USER")->text(), "ann");
  // This placeholder is a sample of HTML tag names and reads the same in German.
  EXPECT_EQ(child<QLineEdit>(screen, "input-FOLLOW_TAGS")->placeholderText(), "a, img");
  // The language belongs to the whole process and outlasts this window, so the test puts English
  // back.
  i18n::set_current_locale("en");
  window->retranslate();
}

// A theme chosen while the screen is built: the screen is built again in
// the new theme's colours, with what the form holds.
TEST(DownloadScreen, AThemeChangeRebuildsItInItsColoursKeepingTheForm) {
  // Choosing the light theme first makes the later change to dark a real one, whatever theme was
  // active before.
  app::apply_theme(app::ThemeChoice::Light, std::nullopt);
  auto [window, screen] = show_download(backend::demo::new_demo_backend());
  child<QLineEdit>(screen, "input-HTTP_USER")->setText("ann");
  // The panel is looked up at each call, because the rebuild may put a new widget in its place.
  const auto left_style = [&] { return child<QWidget>(screen, "dl-left")->styleSheet(); };
  const QString light = ui::current_theme().role("border").name();
  EXPECT_TRUE(left_style().contains(light));
  app::apply_theme(app::ThemeChoice::Dark, std::nullopt);
  const QString dark = ui::current_theme().role("border").name();
  // If both themes had the same border colour, the style check below would pass without any
  // rebuild.
  ASSERT_NE(dark, light);
  QApplication::processEvents();
  EXPECT_TRUE(left_style().contains(dark)) << left_style().toStdString();
  EXPECT_EQ(child<QLineEdit>(screen, "input-HTTP_USER")->text(), "ann");
  // The theme is shared by the whole application, so it is set back for the tests that follow.
  app::apply_theme(app::ThemeChoice::Light, std::nullopt);
  QApplication::processEvents();
}

// Switched while another screen is shown: the download screen comes back in
// the new theme and language, with what its form held.
TEST(DownloadScreen, HiddenItComesBackInTheNewThemeAndLanguage) {
  app::apply_theme(app::ThemeChoice::Light, std::nullopt);
  auto [window, screen] = show_download(backend::demo::new_demo_backend());
  child<QLineEdit>(screen, "input-HTTP_USER")->setText("ann");
  const auto english = child<QLineEdit>(screen, "input-DIRECTORY_PREFIX")->placeholderText();
  window->show_screen(app::ScreenId::Crawl);
  QApplication::processEvents();
  // The test only means something if the screen is really hidden while the theme and the language
  // change.
  ASSERT_FALSE(screen->isVisible());
  app::apply_theme(app::ThemeChoice::Dark, std::nullopt);
  i18n::set_current_locale("de");
  window->retranslate();
  QApplication::processEvents();
  // Both changes were made while the form was out of sight. Showing it again must bring the new
  // colours and the new texts, and the typed user name must have survived.
  window->show_screen(app::ScreenId::Download);
  QApplication::processEvents();
  const QString dark = ui::current_theme().role("border").name();
  EXPECT_TRUE(child<QWidget>(screen, "dl-left")->styleSheet().contains(dark));
  EXPECT_NE(child<QLineEdit>(screen, "input-DIRECTORY_PREFIX")->placeholderText(), english);
  EXPECT_EQ(child<QLineEdit>(screen, "input-HTTP_USER")->text(), "ann");
  // Language and theme are both shared state, so both are restored here.
  i18n::set_current_locale("en");
  window->retranslate();
  app::apply_theme(app::ThemeChoice::Light, std::nullopt);
  QApplication::processEvents();
}

TEST(DownloadScreen, DeleteAllWithOnlyRunningJobsOpensNothing) {
  auto [window, screen] = show_download(backend::demo::new_demo_backend());
  // With no jobs the button is hidden. Once a job runs it is visible but disabled, because nothing
  // in the list has ended yet.
  EXPECT_FALSE(child(screen, "jobs-del-all")->isVisible());
  // The trash icon its label goes with.
  EXPECT_EQ(child<QPushButton>(screen, "jobs-del-all")->icon().pixmap(16, 16).toImage(),
            ui::lucide_icon("trash", ui::current_theme().role("foreground"), 16).pixmap(16, 16).toImage());
  type_into(screen, "input-URLS", "shop.example");
  screen->start_clicked();
  ASSERT_TRUE(wait_until([&] { return !screen->jobs().empty(); }, 5000));
  // Status 1 is a running job; 2 and above are the ended ones.
  ASSERT_EQ(screen->jobs()[0].status, 1);
  EXPECT_TRUE(child(screen, "jobs-del-all")->isVisible());
  EXPECT_FALSE(child(screen, "jobs-del-all")->isEnabled());
  bool dialog = false;
  QTimer watch;
  // A modal dialog can hold up the call that opens it. The timer keeps firing while the dialog
  // waits for an answer, so it can note the dialog and close it, and an unwanted one shows up as a
  // failure instead of a hang.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (auto* modal = QApplication::activeModalWidget()) {
      dialog = true;
      modal->close();
    }
  });
  watch.start(10);
  // Called directly, because the button is disabled and a click would not get this far.
  screen->confirm_delete_finished();
  // Leaves time for several ticks of the 10 ms timer.
  QTest::qWait(50);
  EXPECT_FALSE(dialog);
  // A running job redraws on every refresh; ended ones only on a change.
  const auto builds = screen->job_list_redraws();
  screen->refresh_jobs();
  EXPECT_GT(screen->job_list_redraws(), builds);
  QApplication::processEvents();
  EXPECT_TRUE(child(screen, "job-cancel-0")->isVisible());
  // A running job has no button for opening its page in the browser.
  EXPECT_EQ(screen->findChild<QWidget*>("job-browser-0"), nullptr);
}

// Ended downloads (1,500 unless told), cleared on request.
class ManyEndedDownloads : public backend::testing::ForwardingBackend {
 public:
  // All rows start out finished at 100 percent, with ids counted from 0, so tests can build a list
  // of any length without downloading.
  explicit ManyEndedDownloads(std::size_t n = 1500) : ForwardingBackend(backend::demo::new_demo_backend()) {
    rows_.resize(n);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      rows_[i].id = "job-" + std::to_string(i);
      rows_[i].site = "https://shop.example/";
      rows_[i].status = 2;
      rows_[i].percent = 100;
    }
  }
  // Returns a copy made under the lock, so the caller's list doesn't change when a test edits a
  // row afterwards.
  std::vector<DownloadRow> download_rows() override {
    std::lock_guard lock(mu_);
    return rows_;
  }
  // Empties the whole list whatever the status of its rows, which is enough for a test whose rows
  // have all ended.
  void clear_finished_downloads() override {
    std::lock_guard lock(mu_);
    rows_.clear();
  }
  // The index isn't checked, so it must be below the number of rows the object was built with. The
  // change reaches the screen at its next refresh.
  void set_status(std::size_t job, std::uint8_t status) {
    std::lock_guard lock(mu_);
    rows_[job].status = status;
  }
  void set_site(std::size_t job, std::string site) {
    std::lock_guard lock(mu_);
    rows_[job].site = std::move(site);
  }

 private:
  // Guards rows_, which both the tests and the backend calls use.
  std::mutex mu_;
  std::vector<DownloadRow> rows_;
};

// A job that ends rebuilds the cards: the button a keyboard user is on, in
// another job's card, keeps the focus.
TEST(DownloadScreen, AJobThatEndsLeavesTheFocusWhereItWas) {
  auto backend = std::make_shared<ManyEndedDownloads>(3);
  auto [window, screen] = show_download(backend);
  backend->set_status(0, 1);  // running
  screen->refresh_jobs();
  // Qt reports a focused widget only inside the active window, so the window is activated before
  // the focus is set.
  QApplication::setActiveWindow(window.get());
  auto* open = child(screen, "job-open-1");
  open->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  // Makes sure that the button really has the focus before the job ends; otherwise there would be
  // nothing to keep.
  ASSERT_TRUE(open->hasFocus());
  backend->set_status(0, 2);  // finished: its card takes other buttons
  screen->refresh_jobs();
  QApplication::processEvents();
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  // Compared by name and not by pointer, because the rebuild may have deleted the button that was
  // focused before.
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "job-open-1");
}

// In a narrow window a job's long address is cut, its whole text in the
// tooltip: the state beside it and the card's buttons stay inside the list.
TEST(DownloadScreen, NarrowJobCardsKeepTheirStateAndButtonsInView) {
  auto backend = std::make_shared<ManyEndedDownloads>(2);
  const std::string site = "https://docs.example.org/a/rather/long/path/to/the/reference/index.html (+2 more)";
  backend->set_site(0, site);
  install_download_screen();
  i18n::set_current_locale("en");
  // The window is built by hand because show_download has no parameter for a size. The steps keep
  // the same order as there.
  auto window = window_on(backend, 1000, 640);
  window->show_screen(app::ScreenId::Download);
  auto* screen = dynamic_cast<DownloadScreen*>(window->screen(app::ScreenId::Download));
  ASSERT_NE(screen, nullptr);
  QApplication::processEvents();
  auto* list = child<QScrollArea>(screen, "dl-jobs");
  ASSERT_NE(list, nullptr);
  // The viewport's width leaves out the scroll bar, so a button hidden behind the bar would count
  // as outside.
  const int right = list->viewport()->width();
  for (const char* id : {"job-state-0", "job-open-0", "job-browser-0", "job-del-0", "job-del-1"}) {
    auto* w = child(screen, id);
    ASSERT_NE(w, nullptr);
    // A widget squeezed to no width would pass the position check, so its width is tested as well.
    EXPECT_GT(w->width(), 0) << id;
    // The widget's right edge is converted into the viewport's coordinates: a button 80 wide that
    // starts at 300 ends at 380, which may not exceed the viewport's width.
    EXPECT_LE(w->mapTo(list->viewport(), QPoint(w->width(), 0)).x(), right) << id;
  }
  EXPECT_EQ(shown_tooltip(child(screen, "job-title-0")->toolTip()), QString::fromStdString(site));
}

// The question names the count in the language's digit grouping; Cancel
// keeps the list, Delete all empties it.
TEST(DownloadScreen, DeleteAllAsksWithTheGroupedCount) {
  // The default of 1,500 rows is large enough for the question to need a thousands separator.
  auto [window, screen] = show_download(std::make_shared<ManyEndedDownloads>());
  screen->refresh_jobs();
  ASSERT_EQ(screen->jobs().size(), 1500u);
  // Asks the question and waits for its box. The call has to return while the box is still open,
  // since the test presses the buttons afterwards.
  const auto open_box = [&] {
    screen->confirm_delete_finished();
    QMessageBox* box = nullptr;
    // Visibility is checked too, because the box answered with Cancel could still be in the
    // window's object tree when the second question is asked.
    wait_until([&] { return (box = window->findChild<QMessageBox*>("confirm-3")) != nullptr && box->isVisible(); });
    return box;
  };
  auto* box = open_box();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text().toStdString(),
            "1,500 finished, cancelled or failed downloads will be removed from this list. The downloaded files "
            "stay on your disk.");
  box->findChild<QPushButton*>("confirm-cancel")->click();
  // Gives a removal started by mistake time to happen before the list is read again.
  QTest::qWait(50);
  screen->refresh_jobs();
  EXPECT_EQ(screen->jobs().size(), 1500u);
  open_box()->findChild<QPushButton*>("confirm-ok")->click();
  // The list empties only after the answer has been handled and the list refreshed, so the result
  // is waited for.
  EXPECT_TRUE(wait_until([&] { return screen->jobs().empty(); }, 10000));
}

// Refuses every download start with its own text.
class RefusingStarts : public backend::testing::ForwardingBackend {
 public:
  RefusingStarts() : ForwardingBackend(backend::demo::new_demo_backend()) {}
  // The call isn't passed on, so the demo backend gets no job and the list has to stay empty.
  backend::Expected<std::string> start_download(backend::MirrorOptions) override {
    return tl::unexpected(std::string("the mirror queue is full (8 jobs)"));
  }
};

TEST(DownloadScreen, ARefusedStartShowsTheBackendsTextAndKeepsTheForm) {
  auto [window, screen] = show_download(std::make_shared<RefusingStarts>());
  type_into(screen, "input-URLS", "shop.example");
  const auto before = screen->read_form().options;
  screen->start_clicked();
  // The backend's text must appear in the toast unchanged, without being replaced by a general
  // message.
  ASSERT_TRUE(wait_until([&] { return has_toast(window.get(), "the mirror queue is full (8 jobs)"); }, 5000));
  EXPECT_TRUE(screen->jobs().empty());
  // The form is read before and after, so a start that fails may not clear or alter a single
  // option.
  EXPECT_EQ(screen->read_form().options, before);
}

TEST(DownloadScreen, StartChecksAndALoopbackDownloadOnTheLiveBackend) {
  if (!fs::exists("/usr/sbin/nginx")) GTEST_SKIP() << "nginx is not installed";
  // Declared first and so destroyed last: the server and the backend both keep their files in this
  // folder.
  TempDir work;
  Nginx nginx(BRINVALK_SITE, work.path() / "nginx");
  ASSERT_TRUE(nginx.accepts());
  auto live = live_backend(work.path() / "data");
  ASSERT_TRUE(live);
  auto [window, screen] = show_download(live);
  // Set up before any button is pressed, so that it collects the addresses the job's buttons open.
  UrlRecorder recorder;

  // A bare host gets "https://".
  type_into(screen, "input-URLS", "127.0.0.1/docs/");
  EXPECT_EQ(screen->read_form().options.urls, std::vector<std::string>{"https://127.0.0.1/docs/"});
  // Address errors come first, then the folder.
  type_into(screen, "input-URLS", "ftp://127.0.0.1/");
  type_into(screen, "input-DIRECTORY_PREFIX", "");
  screen->start_clicked();
  EXPECT_TRUE(has_toast(window.get(), tr_key("download.err.url_bad", {{"url", "ftp://127.0.0.1/"}})));
  // Old toasts are removed so that the next check can only find one raised by the next start.
  clear_toasts(window.get());
  type_into(screen, "input-URLS", QString::fromStdString(nginx.url("/")));
  screen->start_clicked();
  EXPECT_TRUE(has_toast(window.get(), tr_key("download.err.dir")));
  clear_toasts(window.get());

  // The space and the "#" are deliberate: in a URL an unescaped "#" would cut the path off there
  // and start a fragment.
  const fs::path folder = work.path() / "my site #1";
  type_into(screen, "input-DIRECTORY_PREFIX", QString::fromStdString(folder.string()));
  type_into(screen, "input-WAIT", "0");
  screen->start_clicked();
  ASSERT_TRUE(wait_until([&] { return !screen->jobs().empty(); }, 10000)) << toast_texts(window.get()).size();
  EXPECT_NE(screen->findChild<QProgressBar*>("job-prog-0"), nullptr);
  // Any ended state stops the wait. The next line then demands success and prints the job's own
  // error if there was one.
  ASSERT_TRUE(wait_until([&] { return screen->jobs()[0].status >= 2; }, 60000));
  ASSERT_EQ(screen->jobs()[0].status, 2) << screen->jobs()[0].error.value_or("");
  // The bar counts in tenths of a percent, so a finished job stands at 1000.
  EXPECT_EQ(child<QProgressBar>(screen, "job-prog-0")->value(), 1000);
  // Asserted before the value is used, since the page is optional.
  ASSERT_TRUE(screen->jobs()[0].index_page);
  EXPECT_TRUE(fs::exists(*screen->jobs()[0].index_page));
  std::size_t files = 0;
  // Folders are passed over and only regular files are counted. The minimum leaves room for the
  // fixture site to grow.
  for (const auto& e : fs::recursive_directory_iterator(folder)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_GE(files, 3u);

  child<QPushButton>(screen, "job-browser-0")->click();
  ASSERT_EQ(recorder.urls.size(), 1u);
  const QUrl url = recorder.urls[0];
  EXPECT_EQ(url.scheme(), "file");
  // Turning the URL back into a path must give exactly the job's page, and the encoded form below
  // shows how the space and the "#" were written.
  EXPECT_EQ(url.toLocalFile().toStdString(), *screen->jobs()[0].index_page);
  EXPECT_TRUE(url.toString(QUrl::FullyEncoded).contains("my%20site%20%231")) << url.toString().toStdString();
  child<QPushButton>(screen, "job-open-0")->click();
  ASSERT_EQ(recorder.urls.size(), 2u);
  EXPECT_EQ(recorder.urls[1].toLocalFile().toStdString(), folder.string());
  // The window goes first, so the screen can no longer ask a backend that is shutting down.
  window.reset();
  live->shutdown();
}

// A site that never answers leaves nothing to open: the job reads failed,
// with the reason; a copy missing some files reads finished, with how many.
TEST(DownloadScreen, FilesThatCouldNotBeDownloadedShowOnTheLiveBackend) {
  TempDir work;
  // Provides a port on which nothing listens, so the first job fails quickly and without depending
  // on a network.
  testkit::ClosedPorts closed(1);
  testkit::HttpServer site;
  site.route("/", testkit::Response::html(R"(<a href="/a.html">a</a> <a href="/b.html">b</a>)"
                                          R"( <a href="/c.html">c</a>)"));
  site.route("/a.html", testkit::Response::html("<p>kept</p>"));
  testkit::Response gone;
  // The connection is dropped instead of answered, so these two pages fail while the rest of the
  // site works.
  gone.drop = true;
  site.route("/b.html", gone);
  site.route("/c.html", gone);
  auto live = live_backend(work.path() / "data");
  ASSERT_TRUE(live);
  auto [window, screen] = show_download(live);
  // Fills in the form, starts a job and waits until it has ended. Each new job appears at index 0,
  // so the caller finds the one just started there.
  auto start = [&](const std::string& url, const fs::path& folder) {
    const auto before = screen->jobs().size();
    type_into(screen, "input-URLS", QString::fromStdString(url));
    type_into(screen, "input-DIRECTORY_PREFIX", QString::fromStdString(folder.string()));
    // The preset comes after the address and the folder, which it leaves alone, but before the
    // pause, which it would overwrite.
    screen->apply_preset(DownloadPreset::OfflineCopy);
    type_into(screen, "input-WAIT", "0");
    // A single try keeps the failing pages from being requested again and lengthening the test.
    type_into(screen, "input-TRIES", "1");
    screen->start_clicked();
    // The count must have grown by one as well; otherwise the ended job of an earlier call would
    // satisfy the status check at once.
    EXPECT_TRUE(wait_until(
        [&] { return screen->jobs().size() == before + 1 && screen->jobs()[0].status >= 2; }, 60000));
  };

  start("http://127.0.0.1:" + std::to_string(closed.ports[0]) + "/", work.path() / "down");
  ASSERT_EQ(screen->jobs().size(), 1u);
  // Status 4 is the failed state. Not even the first page arrived, so there is no browser button
  // and the bar stays at 0.
  EXPECT_EQ(screen->jobs()[0].status, 4);
  EXPECT_EQ(child<QLabel>(screen, "job-state-0")->text(), tr_key("download.job.failed"));
  EXPECT_EQ(child<QLabel>(screen, "job-failed-0")->text(), "1 file could not be downloaded");
  const auto reason = child<QLabel>(screen, "job-error-0")->text();
  // Only the port number is looked for, which ties the reason to this address without fixing the
  // rest of the wording.
  EXPECT_TRUE(reason.contains(QString::number(closed.ports[0]))) << reason.toStdString();
  EXPECT_EQ(screen->findChild<QPushButton*>("job-browser-0"), nullptr);
  EXPECT_EQ(child<QProgressBar>(screen, "job-prog-0")->value(), 0);

  start(site.url("/"), work.path() / "part");
  ASSERT_EQ(screen->jobs().size(), 2u);
  // The start page and one linked page arrive and two are dropped. The job still counts as
  // finished, keeps its browser button and shows the number of missing files in place of a reason.
  EXPECT_EQ(screen->jobs()[0].status, 2);
  EXPECT_EQ(child<QLabel>(screen, "job-state-0")->text(), tr_key("download.job.finished"));
  EXPECT_EQ(child<QLabel>(screen, "job-failed-0")->text(), "2 files could not be downloaded");
  EXPECT_EQ(screen->findChild<QLabel*>("job-error-0"), nullptr);
  EXPECT_NE(screen->findChild<QPushButton*>("job-browser-0"), nullptr);
  window.reset();
  live->shutdown();
}

}  // namespace
}  // namespace brinvalk::desktop::screens::download
