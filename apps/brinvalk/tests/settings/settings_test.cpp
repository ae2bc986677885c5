// The settings screen on the demo backend: navigation, appearance, data,
// MCP, CLI, background service and the factory reset.
#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>
#include <clocale>

#include "ui/tab_strip.hpp"

#include <QDesktopServices>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/brinvalk_app.hpp"
#include "brinvalk/mcp/snippets.hpp"
#include "brinvalk/updater/updater.hpp"
#include "screens/config/crawl_defaults.hpp"
#include "screens/settings/cli_reference.hpp"
#include "screens/settings/settings_rules.hpp"
#include "../screens/forwarding_backend.hpp"
#include "../screens/gate.hpp"
#include "../screens/held_settings_read.hpp"
#include "app/background.hpp"
#include "backend/settings_change.hpp"
#include "../shell/shell_fixture.hpp"
#include "settings_fixture.hpp"
#include "ui/choice_button.hpp"
#include "ui/client_logos.hpp"
#include "ui/icons.hpp"
#include "ui/theme_roles.hpp"
#include "ui/setting_rows.hpp"

namespace brinvalk::desktop::screens::settings {
namespace {

// Checks the settings rules as plain functions first, then drives a real settings screen through
// its widgets and compares what it shows with what the backend holds. Saves, reads and checks run
// as background jobs, so a test acts, waits for the number of results it expects and then looks
// its widgets up again, since an answer may redraw the section. The ordering tests wrap the demo
// backend to slow or hold one call while another change is made. The locale is shared by the whole
// process, so the screen tests start with an English guard, which puts the earlier one back.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  // Filled by open, which QDesktopServices calls by name through the meta-object. That is why the
  // class carries Q_OBJECT and why the .moc file is included at the end of the source.
  QList<QUrl> urls;
  Q_INVOKABLE void open(const QUrl& u) { urls << u; }
};

using testing::English;
using testing::Screen;

// Case plays no part and a shortened name is enough: "c" gives Cli although "crawl" starts with it
// too, and the empty name gives Appearance. Letters too many are refused, as in "appearances".
TEST(SettingsRules, SectionsByName) {
  const std::pair<const char*, std::optional<Section>> cases[] = {
      {"mcp", Section::Mcp},         {"MCP", Section::Mcp},          {"Background", Section::Background},
      {"crawl", Section::Defaults},  {"c", Section::Cli},            {"", Section::Appearance},
      {"appearances", std::nullopt}, {"about", Section::About},      {"data", Section::Data},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(section_by_name(name), want) << name;
}

// Blanks around the number and one leading plus are accepted, and 0 counts as a port. "80a" is
// refused as a whole, not read as 80, and 65536 is the first number past the range.
TEST(SettingsRules, PortField) {
  EXPECT_EQ(parse_port(" 8766 "), 8766);
  EXPECT_EQ(parse_port("+8766"), 8766);
  EXPECT_EQ(parse_port("0"), 0);
  for (const char* bad : {"-1", "65536", "80a", "", "+", "-", " "}) EXPECT_EQ(parse_port(bad), std::nullopt) << bad;
}

TEST(SettingsRules, HomeExpansionAndTemplate) {
  // The rest of the path is taken as it stands, with its blank and its '#'. A tilde further in, as
  // in "/srv/~x", is an ordinary character.
  EXPECT_EQ(expand_home("~/a b#c", "/home/u"), "/home/u/a b#c");
  EXPECT_EQ(expand_home("/srv/~x", "/home/u"), "/srv/~x");
  EXPECT_EQ(expand_home("~", "/home/u"), "/home/u");
  // Without a home folder, null or empty, the text stays as typed. Otherwise "~" with an empty
  // home would turn into an empty path.
  EXPECT_EQ(expand_home("~/data", nullptr), "~/data");
  EXPECT_EQ(expand_home("~", ""), "~");
  // The length pins the template to the byte. Whoever changes its text must change the number here
  // and in the test that writes the template to a file.
  EXPECT_EQ(theme_template().size(), 654u);
  EXPECT_TRUE(theme_template().starts_with("{\n  \"name\": \"My Brinvalk theme\",\n"));
  EXPECT_TRUE(theme_template().ends_with("}\n"));
}

TEST(SettingsRules, CollapsedNotesAndClientEntries) {
  const std::vector<std::string> six{"1", "2", "3", "4", "5", "6"};
  // Six notes collapse to the first four; a list that is shorter already comes back whole.
  EXPECT_EQ(collapsed_lines(six), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(collapsed_lines({"1", "2"}), (std::vector<std::string>{"1", "2"}));

  using mcp::ClientFamily;
  using mcp::SnippetKind;
  // The two Zed entries stand on either side of another client's, so the filter has to pass over
  // the middle one and still keep their order.
  const std::vector<mcp::ClientSnippet> entries{{ClientFamily::Zed, SnippetKind::ConfigHttp, {}, "z.json", "z1"},
                                                {ClientFamily::Other, SnippetKind::Check, {}, {}, "o1"},
                                                {ClientFamily::Zed, SnippetKind::ConfigStdio, "dev", {}, "z2"}};
  const auto zed = mcp_clients_of_kind(entries, ClientFamily::Zed);
  ASSERT_EQ(zed.size(), 2u);
  EXPECT_EQ(zed[0].text, "z1");
  EXPECT_EQ(zed[0].file, std::optional<std::string>("z.json"));
  EXPECT_EQ(zed[1].text, "z2");
  EXPECT_EQ(zed[1].variant, std::optional<std::string>("dev"));
  // A client without entries yields an empty list, not an error.
  EXPECT_TRUE(mcp_clients_of_kind(entries, ClientFamily::Pi).empty());
}

TEST(SettingsRules, ClientLogos) {
  // Every index below the count must give a drawable icon; the checks after this one look at
  // single logos by their fixed index.
  for (std::size_t i = 0; i < ui::kClientLogoCount; ++i)
    EXPECT_FALSE(ui::client_logo(i, Qt::black, 24).isNull()) << i;
  EXPECT_TRUE(ui::client_logo_svg(1).contains("<title>OpenAI</title>"));
  EXPECT_TRUE(ui::client_logo_svg(7).contains("<title>Zed Industries</title>"));
  EXPECT_TRUE(ui::client_logo_svg(3).contains("lucide-pi"));
  EXPECT_TRUE(ui::client_logo_svg(8).contains("lucide-braces"));
  // Index 12 gives the same braces drawing as index 8, so an index without a logo of its own still
  // has something to show.
  EXPECT_EQ(ui::client_logo_svg(12), ui::client_logo_svg(8));
  // The brand glyphs: one path on a 24 × 24 box, titled, with no colour of their
  // own; drawn, they take the colour they are given.
  for (std::size_t i : {0u, 2u, 4u, 5u, 6u, 7u}) {
    const QByteArray svg = ui::client_logo_svg(i);
    EXPECT_TRUE(svg.contains("viewBox=\"0 0 24 24\"") && svg.contains("role=\"img\"")) << i;
    EXPECT_EQ(svg.count("<path"), 1) << i;
    EXPECT_EQ(svg.count("<title>"), 1) << i;
    // A fill in the source would win over the colour passed in for drawing, and a text element
    // would depend on the fonts installed.
    EXPECT_FALSE(svg.contains("fill") || svg.contains("<text")) << i;
    const QImage drawn = ui::client_logo(i, QColor(0xc2, 0x48, 0x1a), 24).pixmap(24, 24).toImage();
    int coloured = 0;
    // Pixels on the edge of the shape are partly transparent and their colour may be rounded, so
    // just the opaque ones are compared. One that matches in red and green is enough.
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 24; ++x)
        if (const QColor c = drawn.pixelColor(x, y); c.alpha() == 255) coloured += c.red() == 0xc2 && c.green() == 0x48;
    EXPECT_GT(coloured, 0) << i;
  }
  EXPECT_TRUE(ui::client_logo_svg(0).contains("<title>Claude</title>"));
  EXPECT_TRUE(ui::client_logo_svg(5).contains("<title>GitHub Copilot</title>"));
}

TEST(SettingsRules, LanguageChoiceAndMasking) {
  const auto& languages = i18n::load_language_list();
  // The index counts the choices of the menu, not the languages: 0 is the system language, and
  // language i of the list is choice i + 1. Hence the check for more than 0 before `pt - 1` is
  // used. "pt_br" is found despite its underscore and small letters.
  const auto pt = language_choice_index("pt_br", languages);
  ASSERT_GT(pt, 0u);
  EXPECT_EQ(languages[pt - 1].native_name, "Português (Brasil)");
  EXPECT_EQ(language_choice_index("xx-yy", languages), 0u);
  // The process locale Qt installs plays no part: under a Turkish one "IT" is still Italian.
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  if (std::setlocale(LC_CTYPE, "tr_TR.UTF-8")) {
    const auto it = language_choice_index("IT", languages);
    // Put back before the assertion: a failing ASSERT leaves the test at once, and the tests after
    // it would run under the Turkish locale.
    std::setlocale(LC_CTYPE, before.c_str());
    ASSERT_GT(it, 0u);
    EXPECT_EQ(languages[it - 1].code, "it");
  }
  // No stored language and an unknown code end at the same choice, the system language.
  EXPECT_EQ(language_choice_index(std::nullopt, languages), 0u);
  EXPECT_EQ(mask_token("a TOK b TOK", "TOK"), "a <token> b <token>");
  // An empty token must leave the text alone, since an empty search text would match at every
  // position.
  EXPECT_EQ(mask_token("a b", ""), "a b");
}

// A token with a quote or a backslash is written escaped in the shell,
// JSON, TOML and YAML snippets: hidden, none of them shows any of it.
TEST(SettingsRules, HiddenTokenIsMaskedInEverySnippet) {
  core::McpSettings mcp;
  // Each special character has a piece of plain text on both sides: q7, z9, w8 and k6. However a
  // snippet escapes the quotes and the backslash, these pieces stay readable, so one left after
  // masking shows that part of the token got through.
  mcp.token = "q7'z9\"w8\\k6";
  int with_token = 0;
  for (const auto& snippet : mcp::client_config_snippets(mcp, {"127.0.0.1", 8765}, "brinvalk-cli")) {
    // The first piece comes before any character that needs escaping, so finding it tells that a
    // snippet carries the token, whatever its spelling. Links and snippets without the token are
    // left out of the count.
    if (snippet.kind == mcp::SnippetKind::Link || snippet.text.find("q7") == std::string::npos) continue;
    const auto shown = mask_token(snippet.text, *mcp.token);
    for (const char* piece : {"q7", "z9", "w8", "k6"}) EXPECT_EQ(shown.find(piece), std::string::npos) << shown;
    EXPECT_NE(shown.find("Bearer <token>"), std::string::npos) << shown;
    ++with_token;
  }
  // Without a lower bound the loop would also pass if no snippet held the token at all.
  EXPECT_GE(with_token, 15);
  // The plain spelling still reads as it did, and only whole spellings go.
  EXPECT_EQ(mask_token("x ab'c y ab'\\''c z ab''c", "ab'c"), "x <token> y <token> z <token>");
  // The text is only the beginning of the token, so it stays.
  EXPECT_EQ(mask_token("ab", "ab'c"), "ab");
}

TEST(SettingsScreen, NavigationWidthStaysInBoundsInEveryLanguage) {
  // Declared before the screen and so destroyed after it: the locale goes back to the earlier one
  // once the screen is gone, also after the changes in the loop.
  English en;
  Screen s;
  std::vector<std::string> codes{"xx"};  // the pseudo-language's longer texts too
  for (const auto& l : i18n::load_language_list()) codes.push_back(l.code);
  for (const auto& code : codes) {
    i18n::set_current_locale(code);
    // Asked right after the change of locale, with no turn of the event loop between, so the width
    // has to follow the current language at once.
    const int w = s.screen->navigation_width();
    EXPECT_GE(w, 210) << code;
    EXPECT_LE(w, 320) << code;
  }
}

TEST(SettingsScreen, OpensSectionsByName) {
  English en;
  Screen s;
  EXPECT_TRUE(s.screen->stage("ssec", "mcp"));
  EXPECT_EQ(s.screen->section(), Section::Mcp);
  EXPECT_NE(s.find<QWidget>("mcp-switch"), nullptr);
  // A refused name leaves the section, and with it the list's current row, where they were.
  EXPECT_FALSE(s.screen->open_section_by_name("appearances"));
  EXPECT_EQ(s.screen->section(), Section::Mcp);
  // The row is compared with the number of the enum value, so the entries of the list must stand
  // in the order of Section.
  EXPECT_EQ(s.find<QListWidget>("settings-nav")->currentRow(), static_cast<int>(Section::Mcp));
  // Every entry has its icon; a click on the current one draws the section anew.
  auto* nav = s.find<QListWidget>("settings-nav");
  for (int i = 0; i < nav->count(); ++i) EXPECT_FALSE(nav->item(i)->icon().isNull()) << i;
  // Only the current entry is in medium weight, also after choosing another.
  const auto medium_rows = [&] {
    std::vector<int> rows;
    for (int i = 0; i < nav->count(); ++i)
      if (nav->item(i)->font().weight() == QFont::Medium) rows.push_back(i);
    return rows;
  };
  EXPECT_EQ(medium_rows(), std::vector<int>{static_cast<int>(Section::Mcp)});
  ASSERT_TRUE(s.screen->open_section_by_name("cli"));
  EXPECT_EQ(medium_rows(), std::vector<int>{static_cast<int>(Section::Cli)});
  ASSERT_TRUE(s.screen->open_section_by_name("mcp"));
  // Kept only to be compared with the new address; the old switch may be gone after the redraw and
  // must not be used.
  auto* before = s.find<QWidget>("mcp-switch");
  // The row is current already, so setting it again would change nothing and send no signal. The
  // click itself has to be sent.
  Q_EMIT nav->itemClicked(nav->item(static_cast<int>(Section::Mcp)));
  QApplication::processEvents();
  EXPECT_EQ(s.screen->section(), Section::Mcp);
  EXPECT_NE(s.find<QWidget>("mcp-switch"), before);
}

// Each button draws the icon its section names (the plain trash, not trash-2).
TEST(SettingsScreen, SectionButtonsCarryTheirIcons) {
  English en;
  Screen s;
  const QColor fg = ui::current_theme().role("foreground");
  // QIcon has no comparison of its own, so both icons are drawn at the same size and compared by
  // their pixels.
  const auto image = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage(); };
  // An ASSERT inside a lambda leaves just the lambda. A missing button is reported and the test
  // goes on with the next one.
  const auto expect_icon = [&](const char* id, const char* icon) {
    auto* b = s.find<QPushButton>(id);
    ASSERT_NE(b, nullptr) << id;
    EXPECT_FALSE(b->icon().isNull()) << id;
    EXPECT_EQ(image(b->icon()), image(ui::lucide_icon(icon, fg, 16))) << id << " " << icon;
  };
  ASSERT_TRUE(s.screen->open_section_by_name("about"));
  expect_icon("check-updates", "refresh-cw");
  expect_icon("factory-reset", "trash");
  expect_icon("licenses", "file-text");
  s.screen->open_section_by_name("background");
  // Opening the section starts a check of the service, and background_status holds nothing to read
  // until its answer is in.
  ASSERT_TRUE(s.wait_jobs());
  // The uninstall button needs an installed service, so one is installed first if the demo backend
  // starts without it.
  if (!s.screen->background_status()->installed) {
    s.screen->change_background_service(true);
    ASSERT_TRUE(s.wait_jobs());
  }
  QApplication::processEvents();  // the section is drawn again after the answer
  expect_icon("bg-uninstall", "trash");
}

TEST(SettingsScreen, StagedMcpClientReadsLikeTheScript) {
  English en;
  Screen s;
  s.screen->stage("ssec", "mcp");
  // A plus sign is accepted, 12 is brought down to client 8, and text or a negative number falls
  // back to client 0. The step itself reports success in all five cases.
  for (auto [value, client] : std::vector<std::pair<const char*, std::size_t>>{
           {"3", 3}, {"+3", 3}, {"12", 8}, {"x", 0}, {"-1", 0}}) {
    EXPECT_TRUE(s.screen->stage("mcpclient", value));
    QApplication::processEvents();  // the section redraws after the step
    // Looked up in every round, since the redraw may have replaced the strip of the round before.
    auto* strip = s.find<ui::TabStrip>("mcp-clients");
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->active(), client) << value;
  }
}

TEST(SettingsScreen, CrawlDefaultsEmbedTheConfigurationFormAndKeepEdits) {
  English en;
  Screen s;
  EXPECT_TRUE(s.screen->stage("config", "14"));
  EXPECT_EQ(s.screen->section(), Section::Defaults);
  auto* panel = s.screen->defaults_panel();
  ASSERT_NE(panel, nullptr);
  // The step's 14 does not fail but lands on section 11 of the form.
  EXPECT_EQ(panel->section(), 11u);
  EXPECT_TRUE(panel->isVisibleTo(s.screen.get()));
  s.screen->select_section(Section::Mcp);
  s.screen->select_section(Section::Defaults);
  // The same object must come back after a visit to another section. A new panel would have lost
  // the edits in its form.
  EXPECT_EQ(s.screen->defaults_panel(), panel);
  EXPECT_EQ(panel->section(), 11u);
}

// A screenshot takes the screen as it is once it no longer settles: a section
// rebuilt while on view must not count as settled before it is shown (the
// crawl defaults were shot with their header over an empty body).
TEST(SettingsScreen, SettlesOnlyOnceTheRebuiltSectionIsShown) {
  English en;
  Screen s;
  ASSERT_TRUE(s.screen->stage("config", "0"));
  auto* panel = s.screen->defaults_panel();
  ASSERT_NE(panel, nullptr);
  // Each turn of the event loop, until the screen says it has settled.
  const auto settle = [&](const char* step) {
    // The limit turns a screen that stays unsettled into a failure with the name of the step,
    // where the loop would otherwise run on for good.
    for (int turn = 0; s.screen->settling(); ++turn) {
      ASSERT_LT(turn, 1000) << step << ": never settles";
      QApplication::processEvents();
    }
    EXPECT_TRUE(panel->isVisible()) << step;
    EXPECT_NE(panel->form(), nullptr) << step;
    // The tabs belong to the body. Checking the panel alone would also pass with a header over an
    // empty body.
    EXPECT_TRUE(panel->tabs()->isVisible()) << step;
  };
  settle("first visit");
  // Picked again while shown: drawn anew at once.
  ASSERT_TRUE(s.screen->stage("config", "3"));
  settle("picked again");
  EXPECT_EQ(panel->section(), 3u);
  // The stored settings read again (the screen's activation): the answer
  // rebuilds the section at the next turn, still to come as it is applied.
  std::optional<bool> settling_when_applied;
  // Runs while the signal is being sent, before the event loop gets to the redraw. Asking after
  // the wait would be too late, as the section could be rebuilt by then. Only the first answer is
  // recorded.
  QObject::connect(s.screen.get(), &SettingsScreen::job_applied, s.screen.get(), [&] {
    if (!settling_when_applied) settling_when_applied = s.screen->settling();
  });
  // Set up before the reload is asked for, so the answer cannot come unseen.
  QSignalSpy applied(s.screen.get(), &SettingsScreen::job_applied);
  ASSERT_TRUE(s.screen->stage("reload", ""));
  ASSERT_TRUE(applied.wait(30000));
  // An optional that was left empty differs from true as well, so this also fails if the slot did
  // not run.
  EXPECT_EQ(settling_when_applied, true);
  settle("reloaded");
}

TEST(SettingsScreen, AppearanceShowsStoredLanguage) {
  English en;
  auto demo = backend::demo::new_demo_backend();
  auto stored = demo->settings_snapshot();
  stored.language = "pt_br";
  ASSERT_TRUE(demo->save_settings(stored));
  // The screen is made after the save, so it shows the stored language from its first drawing,
  // without a reload.
  Screen s(demo);
  EXPECT_EQ(s.find<ui::ChoiceButton>("lang-select")->text(), QString::fromUtf8("Português (Brasil)"));
  // A code that is in no list is shown as the system language, the same choice as having none
  // stored.
  stored.language = "xx-yy";
  ASSERT_TRUE(demo->save_settings(stored));
  Screen t(demo);
  EXPECT_EQ(t.find<ui::ChoiceButton>("lang-select")->text(), "Use the system language");
}

TEST(SettingsScreen, ChoosingALanguageSwitchesAndSavesIt) {
  English en;
  Screen s;
  auto* select = s.find<ui::ChoiceButton>("lang-select");
  const auto& languages = i18n::load_language_list();
  // Holds the choice, not the place in the list: the first language is choice 1. The 0 it starts
  // with doubles as "not found" for the assertion below.
  std::size_t de = 0;
  for (std::size_t i = 0; i < languages.size(); ++i)
    if (languages[i].code == "de") de = i + 1;
  ASSERT_GT(de, 0u);
  // Sends the signal the button gives for a picked entry, so no menu has to be opened.
  Q_EMIT select->chosen(de);
  // wait_jobs starts to count here, after the choice. That works as long as results are applied
  // from the event loop, which then has no chance to run in between.
  ASSERT_TRUE(s.wait_jobs());
  EXPECT_EQ(i18n::current_locale_code(), "de");
  EXPECT_EQ(s.backend->settings_snapshot().language, std::optional<std::string>("de"));
  EXPECT_EQ(s.find<ui::ChoiceButton>("lang-select")->text(), "Deutsch");
}

// One theme option, the current one, carries the check; a click moves it.
TEST(SettingsScreen, ThemeCheckFollowsTheChoice) {
  English en;
  Screen s;
  // Gives the names of all options that carry the check, so a check left behind on the old option
  // shows up as a second name.
  const auto checked = [&s] {
    std::vector<std::string> out;
    for (const char* id : {"th-sys", "th-light", "th-dark", "th-custom"})
      if (s.find<QPushButton>(id)->findChild<QLabel*>("theme-option-check")) out.emplace_back(id);
    return out;
  };
  // Only the number is checked before the click, so the test does not depend on the theme the demo
  // backend starts with.
  ASSERT_EQ(checked().size(), 1u);
  s.find<QPushButton>("th-dark")->click();
  ASSERT_TRUE(s.wait_jobs());
  EXPECT_EQ(checked(), std::vector<std::string>{"th-dark"});
  EXPECT_EQ(s.backend->settings_snapshot().theme, backend::ThemeMode::Dark);
}

TEST(SettingsScreen, CustomThemeWithMissingFileSavesNothingAndTemplateIsWritten) {
  English en;
  Screen s;
  const auto before = s.backend->settings_snapshot();
  s.find<QLineEdit>("theme-file")->setText("/nonexistent/theme.json");
  s.find<QPushButton>("th-apply")->click();
  // No result is expected, so there is none to wait for. The pause gives a wrong save the time to
  // reach the backend before the settings are compared.
  QTest::qWait(50);
  EXPECT_EQ(s.backend->settings_snapshot().theme, before.theme);
  EXPECT_EQ(s.backend->settings_snapshot().custom_theme_path, before.custom_theme_path);
  EXPECT_TRUE(s.has_notice(QString::fromStdString(i18n::translate_key("settings.theme.choose_file_first"))));

  QTemporaryDir dir;
  const auto path = (std::filesystem::path(dir.path().toStdString()) / "brinvalk-theme.json").string();
  ASSERT_TRUE(s.screen->write_theme_template(path));
  // Read as binary so that the bytes are compared as they lie on the disk.
  std::ifstream in(path, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, std::string(theme_template()));
  EXPECT_EQ(written.size(), 654u);
}

// The updater's thread reports a new status: the updates block shows it,
// also while another screen is in front.
TEST(SettingsScreen, AnUpdaterStatusChangeRebuildsTheUpdatesBlock) {
  English en;
  QTemporaryDir dir;
  const std::filesystem::path data(dir.path().toStdString());
  // The stream is a temporary, so the file is written and closed at the end of this statement,
  // before the updater gets its path.
  std::ofstream(data / "app.AppImage") << "x";
  updater::UpdaterOptions options;
  options.background = false;
  auto updater = std::make_shared<updater::Updater>(data, data / "app.AppImage", updater::PublicKey{}, options,
                                                     updater::Persisted{});
  auto window = std::make_unique<app::BrinvalkApp>(backend::demo::new_demo_backend(), updater);
  window->resize(1480, 920);
  window->show();
  auto* screen = dynamic_cast<SettingsScreen*>(window->screen(app::ScreenId::Settings));
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(screen->open_section_by_name("about"));
  // Brings another screen to the front, so the settings screen has to take the new status while
  // hidden.
  window->show_screen(app::ScreenId::Crawl);
  QApplication::processEvents();
  // Finds the label anew on each call, because the rebuilt block has a new one and a kept pointer
  // could outlive the old.
  const auto shown = [&] { return screen->findChild<QLabel*>("update-status")->text().toStdString(); };
  EXPECT_EQ(shown(), "No update available.");
  ASSERT_TRUE(updater->begin_check());  // reports Checking from this thread
  // Each qWait runs the event loop, through which the status reaches the screen. The loop gives up
  // after about five seconds, and the check below then reports the text that is still shown.
  for (int i = 0; i < 500 && shown() != "Checking for updates…"; ++i) QTest::qWait(10);
  EXPECT_EQ(shown(), "Checking for updates…");
}

// The choose buttons and the template ask the main window's dialogs.
TEST(SettingsScreen, ChooseButtonsAskTheMainWindowsDialogs) {
  English en;
  auto window = std::make_unique<app::BrinvalkApp>(backend::demo::new_demo_backend(), nullptr);
  auto picker = std::make_unique<app::testing::ScriptedPicker>();
  // The window takes the picker over with the next call. This pointer stays usable for as long as
  // the window keeps that picker, and lets the test set the answers afterwards.
  auto* answers = picker.get();
  window->set_file_picker(std::move(picker));
  window->resize(1480, 920);
  window->show();
  auto* screen = dynamic_cast<SettingsScreen*>(window->screen(app::ScreenId::Settings));
  ASSERT_NE(screen, nullptr);
  // Set up before the screen is shown, since showing it reads the settings and that answer redraws
  // the section.
  QSignalSpy loaded(screen, &SettingsScreen::job_applied);
  window->show_screen(app::ScreenId::Settings);
  // wait sees only signals that arrive after it is called, so an answer that is already in must be
  // looked for first.
  ASSERT_TRUE(loaded.count() > 0 || loaded.wait(30000));
  QApplication::processEvents();
  // Opens the section before each click, because the buttons of a section are looked up as it is
  // drawn. An ASSERT in here ends only the lambda.
  const auto click = [&](const char* section, const char* name) {
    ASSERT_TRUE(screen->open_section_by_name(section));
    QApplication::processEvents();
    auto* b = screen->findChild<QPushButton*>(name);
    ASSERT_NE(b, nullptr) << name;
    b->click();
  };
  const auto text = [&](const char* name) { return screen->findChild<QLineEdit*>(name)->text().toStdString(); };

  // Cancelled: the inputs keep what they hold.
  const auto theme_before = text("theme-file"), data_before = text("data-dir"), import_before = text("mcp-import-dir");
  // The picker has been given no file and no folder yet, which stands for a cancelled dialog.
  click("appearance", "th-browse");
  click("data", "dd-browse");
  click("mcp", "import-choose");
  EXPECT_EQ(text("theme-file"), theme_before);
  EXPECT_EQ(text("data-dir"), data_before);
  EXPECT_EQ(text("mcp-import-dir"), import_before);

  answers->file = "/srv/themes/night.json";
  answers->folder = "/srv/brinvalk data";
  click("appearance", "th-browse");
  click("data", "dd-browse");
  EXPECT_EQ(text("theme-file"), "/srv/themes/night.json");
  EXPECT_EQ(text("data-dir"), "/srv/brinvalk data");
  // Another folder than the one chosen for the data, so a value that went to the wrong field would
  // be noticed.
  answers->folder = "/srv/imports";
  click("mcp", "import-choose");
  EXPECT_EQ(text("mcp-import-dir"), "/srv/imports");

  QTemporaryDir dir;
  answers->file = (std::filesystem::path(dir.path().toStdString()) / "mine.json").string();
  // The same `file` answer now names where to save, not what to open. The write has ended when the
  // click returns, as the file is read right below.
  click("appearance", "th-template");
  EXPECT_EQ(answers->suggested_name, "brinvalk-theme.json");
  EXPECT_EQ(answers->start_folder, std::filesystem::temp_directory_path().string());
  std::ifstream in(*answers->file, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
            std::string(theme_template()));
}

// A save that turns autosave to `slow` takes its time, as on a busy disk.
class SlowAutosaveSave : public backend::testing::ForwardingBackend {
 public:
  // `slow` is the autosave value whose saves are held up; saves with the other value go through at
  // once.
  SlowAutosaveSave(backend::BackendHandle inner, bool slow) : ForwardingBackend(std::move(inner)), slow_(slow) {}
  backend::Done save_settings(backend::SettingsSnapshot snapshot) override {
    // The delay comes before the store. Say autosave was off: the first click saves "on" after 300
    // ms, the second saves "off" at once. Were the two run side by side, the "on" would arrive
    // last and win.
    if (snapshot.autosave == slow_) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return ForwardingBackend::save_settings(std::move(snapshot));
  }

 private:
  bool slow_;
};

TEST(SettingsScreen, QuickSwitchChangesAreStoredInTheOrderMade) {
  English en;
  auto demo = backend::demo::new_demo_backend();
  const auto before = demo->settings_snapshot();
  auto click = [](Screen& s, const char* id) { s.find<ui::Switch>(id)->click(); };

  // One switch twice: the second state is the one stored.
  Screen twice(std::make_shared<SlowAutosaveSave>(demo, !before.autosave));
  twice.screen->open_section_by_name("data");
  click(twice, "autosave");
  click(twice, "autosave");
  // One result for each click. Waiting for one would compare the settings while the second save
  // may still be under way.
  ASSERT_TRUE(twice.wait_jobs(2));
  EXPECT_EQ(demo->settings_snapshot().autosave, before.autosave);
  EXPECT_EQ(twice.find<ui::Switch>("autosave")->isChecked(), before.autosave);

  // Two switches: neither change is lost.
  Screen both(std::make_shared<SlowAutosaveSave>(demo, !before.autosave));
  both.screen->open_section_by_name("data");
  // Autosave is back at its first value here, so this click again makes the slow save. A save
  // writes the whole snapshot, so the one for confirm-quit must already contain the new autosave
  // or it would take it back.
  click(both, "autosave");
  click(both, "confirm-quit");
  ASSERT_TRUE(both.wait_jobs(2));
  EXPECT_EQ(demo->settings_snapshot().autosave, !before.autosave);
  EXPECT_EQ(demo->settings_snapshot().confirm_on_quit, !before.confirm_on_quit);
  EXPECT_EQ(both.find<ui::Switch>("confirm-quit")->isChecked(), !before.confirm_on_quit);
}

TEST(SettingsScreen, RefusedPortKeepsStoredPortAndLaterSavesWork) {
  English en;
  Screen s;
  s.screen->open_section_by_name("mcp");
  auto* port = s.find<QLineEdit>("mcp-port");
  const auto stored = s.backend->settings_snapshot().mcp_port;
  // The text of each notice quotes the refused input, so a notice from an earlier round cannot
  // stand in for a missing one, not even for the empty input.
  for (const char* bad : {"-1", "65536", "80a", ""}) {
    port->setText(bad);
    s.find<QPushButton>("port-apply")->click();
    EXPECT_TRUE(s.has_notice(QString("'%1' is not a valid port").arg(bad))) << bad;
  }
  // Refused inputs start no job to wait for. The pause lets a save made by mistake show itself.
  QTest::qWait(50);
  EXPECT_EQ(s.backend->settings_snapshot().mcp_port, stored);
  port->setText(" 8766 ");
  s.find<QPushButton>("port-apply")->click();
  // One applied port brings two results. Waiting for a single one would leave the other to be
  // counted by the next wait, and the checks after it would come too early.
  ASSERT_TRUE(s.wait_jobs(2));
  EXPECT_EQ(s.backend->settings_snapshot().mcp_port, 8766);
  // The field is looked up again, as the answers have redrawn the section and the earlier pointer
  // may be stale.
  s.find<QLineEdit>("mcp-port")->setText("+8765");
  s.find<QPushButton>("port-apply")->click();
  ASSERT_TRUE(s.wait_jobs(2));
  EXPECT_EQ(s.backend->settings_snapshot().mcp_port, 8765);
  // The demo backend refuses ports below 1024.
  s.find<QLineEdit>("mcp-port")->setText("80");
  s.find<QPushButton>("port-apply")->click();
  // 80 is a valid number for the field, so the refusal comes from the backend. The stored port
  // stays and the field goes back to 8765.
  ASSERT_TRUE(s.wait_jobs(2));
  EXPECT_EQ(s.backend->settings_snapshot().mcp_port, 8765);
  EXPECT_EQ(s.find<QLineEdit>("mcp-port")->text(), "8765");
  // A change of another setting after the refusal shows that the refused port neither blocks later
  // saves nor travels along with them.
  s.screen->set_theme(backend::ThemeMode::Dark);
  ASSERT_TRUE(s.wait_jobs());
  EXPECT_EQ(s.backend->settings_snapshot().theme, backend::ThemeMode::Dark);
}

// An empty import folder lets the MCP import tools read any local file; the
// empty field must not say the opposite.
TEST(SettingsScreen, EmptyImportFolderSaysEveryFileMayBeImported) {
  English en;
  Screen s;
  s.screen->open_section_by_name("mcp");
  auto* dir = s.find<QLineEdit>("mcp-import-dir");
  ASSERT_NE(dir, nullptr);
  EXPECT_TRUE(dir->text().isEmpty());
  EXPECT_EQ(dir->placeholderText(), "No folder: any local file can be imported");
}

TEST(SettingsScreen, McpSwitchStartsAndSnippetsHideTheToken) {
  English en;
  Screen s;
  s.screen->open_section_by_name("mcp");
  s.find<ui::Switch>("mcp-switch")->click();
  ASSERT_TRUE(s.wait_jobs());
  EXPECT_TRUE(s.backend->mcp_server_status().running);
  // The running server and the stored wish to run it are two things; the switch has to change
  // both, here and when it is turned off below.
  EXPECT_TRUE(s.backend->settings_snapshot().mcp_enabled);
  EXPECT_EQ(s.find<QLabel>("mcp-status-title")->text(), "Server running");
  const auto token = QString::fromStdString(s.backend->settings_snapshot().mcp_token);
  ASSERT_FALSE(token.isEmpty());
  // Reads the stored settings again, so that the snippets are drawn with the token the backend
  // holds now.
  s.screen->reload_from_backend();
  ASSERT_TRUE(s.wait_jobs());
  auto* first = s.find<QLabel>("mcp-snippet-text-0");
  ASSERT_NE(first, nullptr);
  // The kind above each snippet is a muted semibold heading.
  auto* kind = s.find<QLabel>("mcp-snippet-kind-0");
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(kind->font().pixelSize(), 14);
  EXPECT_EQ(kind->font().weight(), QFont::DemiBold);
  EXPECT_EQ(kind->foregroundRole(), QPalette::PlaceholderText);
  EXPECT_FALSE(first->text().contains(token));
  s.find<QPushButton>("tok-show")->click();
  QApplication::processEvents();
  // The second half lets a first snippet pass that carries no token at all: with the token shown,
  // no placeholder may be left.
  EXPECT_TRUE(s.find<QLabel>("mcp-snippet-text-0")->text().contains(token) ||
              !s.find<QLabel>("mcp-snippet-text-0")->text().contains("<token>"));
  s.find<ui::Switch>("mcp-switch")->click();
  ASSERT_TRUE(s.wait_jobs());
  EXPECT_FALSE(s.backend->mcp_server_status().running);
  EXPECT_FALSE(s.backend->settings_snapshot().mcp_enabled);
  EXPECT_EQ(s.find<QLabel>("mcp-status-line")->text(), "Turn on to accept connections");
}

// The snippets that start brinvalk-cli fail while the CLI is off: they say so.
TEST(SettingsScreen, SnippetsThatStartTheCliSayWhenItIsOff) {
  English en;
  Screen s;
  // Counts the boxes with a note and the boxes that start the CLI. The boxes are numbered from 0
  // without gaps, so the first missing number ends the loop.
  const auto notes_and_stdio = [&] {
    std::pair<int, int> counts;
    for (int n = 0;; ++n) {
      auto* box = s.screen->findChild<QWidget*>(QString("mcp-snippet-%1").arg(n));
      if (!box) break;
      bool stdio = false;
      // Such a snippet is known by its label text, which is one reason the test needs English.
      for (auto* l : box->findChildren<QLabel*>()) stdio |= l->text().contains("no server needed");
      const bool note = box->findChild<QLabel*>(QString("mcp-cli-note-%1").arg(n)) != nullptr;
      // A note may stand only in a box that starts the CLI; a box without a note is fine either
      // way.
      EXPECT_TRUE(!note || stdio) << n;
      counts.first += note;
      counts.second += stdio;
    }
    return counts;
  };
  for (const bool cli : {false, true}) {
    auto settings = s.backend->settings_snapshot();
    settings.cli_enabled = cli;
    ASSERT_TRUE(s.backend->save_settings(settings));
    // The settings were saved directly in the backend, past the screen, which has to be told to
    // read them again.
    s.screen->reload_from_backend();
    ASSERT_TRUE(s.wait_jobs());
    s.screen->open_section_by_name("mcp");
    QApplication::processEvents();
    const auto [notes, stdio] = notes_and_stdio();
    ASSERT_GT(stdio, 0);  // the Claude tab offers `claude mcp add brinvalk -- brinvalk-cli mcp`
    // With the CLI off the two counts must be equal, and with it on there must be no note.
    EXPECT_EQ(notes, cli ? 0 : stdio) << cli;
  }
  s.screen->open_section_by_name("cli");
  s.find<ui::Switch>("cli-switch")->click();  // off again, from the screen itself
  ASSERT_TRUE(s.wait_jobs());
  s.screen->open_section_by_name("mcp");
  QApplication::processEvents();
  EXPECT_GT(notes_and_stdio().first, 0);
  // value(0) gives null for an empty list, which the next assertion catches; an index would go
  // past the end.
  auto* note = s.screen->findChildren<QLabel*>(QRegularExpression("^mcp-cli-note-")).value(0);
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->text().contains("Settings > CLI")) << note->text().toStdString();
}

TEST(SettingsScreen, CliReferenceMatchesHelpAndSwitchSaves) {
  English en;
  const auto& ref = cli_reference();
  ASSERT_FALSE(ref.empty());
  // The first entry describes the program itself and not a subcommand, so its help is what the
  // plain --help prints further down.
  EXPECT_EQ(cli_tab_label(ref[0].path), "overview");
  for (const auto& e : ref) EXPECT_EQ(e.path.find(" help"), std::string::npos) << e.path;
  QProcess cli;
  // Starts the real program, whose path is set when the test is built. Its output must equal the
  // built-in reference to the byte, so a changed help text fails here until the reference follows.
  cli.start(BRINVALK_CLI, {"--help"});
  ASSERT_TRUE(cli.waitForFinished(20000));
  EXPECT_EQ(cli.readAllStandardOutput().toStdString(), ref[0].help);

  auto demo = backend::demo::new_demo_backend();
  Screen s(demo);
  s.screen->open_section_by_name("cli");
  const bool was = s.backend->settings_snapshot().cli_enabled;
  s.find<ui::Switch>("cli-switch")->click();
  ASSERT_TRUE(s.wait_jobs());
  EXPECT_EQ(s.backend->settings_snapshot().cli_enabled, !was);
  EXPECT_EQ(s.find<ui::Switch>("cli-switch")->isChecked(), !was);
}

TEST(SettingsScreen, BackgroundServiceOneJobAtATimeAndCliOffNote) {
  English en;
  Screen s;
  s.screen->open_section_by_name("background");
  ASSERT_TRUE(s.wait_jobs());
  // The status is empty until the first check has answered, so this must hold before it is read
  // below.
  ASSERT_TRUE(s.screen->background_status());
  auto fresh = s.backend->settings_snapshot();
  if (!s.screen->background_status()->installed) {
    s.screen->change_background_service(true);
    ASSERT_TRUE(s.wait_jobs());
  }
  // The event loop does not run between the two calls, so the first job cannot be applied before
  // the second call is made.
  s.screen->change_background_service(false);
  EXPECT_TRUE(s.screen->background_working());
  s.screen->change_background_service(false);  // the second click finds the first still running
  ASSERT_TRUE(s.wait_jobs());
  // A second removal would send a result of its own, which this short wait would catch.
  EXPECT_TRUE(s.no_more_jobs());
  EXPECT_FALSE(s.screen->background_status()->installed);
}

// A check of the background service that, once held, reads the state and
// then waits for the test before it answers.
class HeldBackgroundCheck : public backend::testing::ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;
  // Reads the state first and waits afterwards, so what it returns is out of date if the service
  // changes meanwhile. The exchange takes the hold back, so one call is held and later ones pass
  // straight through.
  backend::Expected<backend::BackgroundServiceStatus> background_service_status() override {
    auto status = ForwardingBackend::background_service_status();
    if (hold.exchange(false)) {
      read.release();
      answer.wait();
    }
    return status;
  }
  std::atomic<bool> hold{false};
  // `read` tells the test that the state has been read; `answer` lets the held call return.
  backend::testing::Gate read, answer;
};

TEST(SettingsScreen, ACheckBegunBeforeAnInstallDoesNotUndoIt) {
  English en;
  auto held = std::make_shared<HeldBackgroundCheck>(backend::demo::new_demo_backend());
  struct Answer {
    HeldBackgroundCheck& b;
    // Runs on every way out of the test, so a failed ASSERT does not leave the held call waiting
    // for good.
    ~Answer() { b.answer.release(); }
  } answer_at_the_end{*held};
  Screen s(held);
  s.screen->open_section_by_name("background");
  const auto checked = [&] { return s.screen->background_status() && !s.screen->background_checking(); };
  ASSERT_TRUE(QTest::qWaitFor(checked, 30000));
  // The opposite of the present state, so the change can be told from the old answer whether or
  // not the demo backend starts with the service installed.
  const bool install = !s.screen->background_status()->installed;
  // Coming back to the section checks again; that check reads the state and waits.
  s.screen->open_section_by_name("data");
  // Set once the first check is done, so that the hold catches the check made by coming back to
  // the section.
  held->hold = true;
  s.screen->open_section_by_name("background");
  ASSERT_TRUE(s.screen->background_checking());
  // From here on the held check has the old state in hand, and the change that follows is certain
  // to come after its read.
  held->read.wait();
  s.screen->change_background_service(install);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s.screen->background_working(); }, 30000));
  ASSERT_EQ(s.screen->background_status()->installed, install);
  held->answer.release();
  // Waits for the late answer itself. Only after it has arrived does an unchanged status prove
  // that it was not applied over the newer one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s.screen->background_checking(); }, 30000));
  QApplication::processEvents();
  EXPECT_EQ(s.screen->background_status()->installed, install);
  // The backend is asked as well, so the screen cannot pass by showing a state that is not there.
  EXPECT_EQ(s.backend->background_service_status()->installed, install);
}

using backend::testing::HeldSettingsRead;

// The screen shown anew reads the settings; a switch changed meanwhile is
// saved after that read has answered, so the read cannot put the switch back.
TEST(SettingsScreen, AReloadBegunBeforeASaveDoesNotUndoIt) {
  English en;
  auto held = std::make_shared<HeldSettingsRead>(backend::demo::new_demo_backend());
  struct Answer {
    HeldSettingsRead& b;
    ~Answer() { b.answer.release(); }
  } answer_at_the_end{*held};
  Screen s(held);
  s.screen->open_section_by_name("cli");
  QApplication::processEvents();
  const bool was = held->settings_snapshot().cli_enabled;
  // The hold is set after the section is drawn and the old value read, so it catches the read of
  // the reload.
  held->hold = true;
  s.screen->reload_from_backend();
  held->read.wait();
  s.find<ui::Switch>("cli-switch")->click();
  // A save that does not wait for the read is under way at once.
  std::thread([&b = *held] {
    // Runs on a thread of its own because the test thread is busy in wait_jobs. It lets the read
    // go as soon as a save is seen, or after half a second without one. In the right order the
    // save waits for the read, so the time runs out.
    std::unique_lock lock(b.mu);
    b.saved.wait_for(lock, std::chrono::milliseconds(500), [&] { return b.saves > 0; });
    lock.unlock();
    b.answer.release();
  }).detach();
  // One result for the reload and one for the save.
  ASSERT_TRUE(s.wait_jobs(2));
  // Tells the order directly; the checks below look at its outcome in the backend, in the screen's
  // own copy and in the switch.
  EXPECT_FALSE(held->saved_while_held);
  EXPECT_EQ(held->settings_snapshot().cli_enabled, !was);
  EXPECT_EQ(s.screen->settings().cli_enabled, !was);
  EXPECT_EQ(s.find<ui::Switch>("cli-switch")->isChecked(), !was);
}

// Each owner of the settings reads them whole, changes its field and saves
// them back: one whose read is held while another changes a field must not
// put that field back when it saves.
TEST(SettingsScreen, OwnersChangingTheSettingsSideBySideKeepBothChanges) {
  English en;
  using Snapshot = backend::SettingsSnapshot;
  struct Owner {
    const char* name;
    const char* section;  // opened before the change, or none
    std::function<void(Screen&)> change;
    // Tells from the settings before and after whether this owner's change survived, without
    // looking at the other's.
    std::function<bool(const Snapshot& before, const Snapshot& after)> kept;
  };
  // Waits for the whole program's background work and not for a count of results, since the owners
  // bring different numbers of them.
  const auto settle = [] { return QTest::qWaitFor([] { return app::background_work_in_flight() == 0; }, 30000); };
  const Owner cli{
      "the CLI switch", "cli", [](Screen& s) { s.find<ui::Switch>("cli-switch")->click(); },
      [](const Snapshot& before, const Snapshot& after) { return after.cli_enabled != before.cli_enabled; }};
  const Owner mcp{"the MCP switch", "mcp", [](Screen& s) { s.find<ui::Switch>("mcp-switch")->click(); },
                  [](const Snapshot&, const Snapshot& after) { return after.mcp_enabled; }};
  const Owner defaults{"the crawl defaults", nullptr,
                       [](Screen& s) {
                         // Starts from the settings the screen holds and raises the depth by 7; an
                         // unset depth counts as 0 and becomes 7. `kept` does the same sum on the
                         // earlier snapshot.
                         auto config = s.screen->settings().default_config;
                         config.max_depth = config.max_depth.value_or(0) + 7;
                         s.screen->defaults_panel()->open_config(config, 0);
                         s.screen->defaults_panel()->apply();
                       },
                       [](const Snapshot& before, const Snapshot& after) {
                         return after.default_config.max_depth == before.default_config.max_depth.value_or(0) + 7;
                       }};
  const std::vector<std::pair<Owner, Owner>> cases = {{cli, defaults}, {defaults, mcp}, {mcp, defaults}};
  for (const auto& [first, second] : cases) {
    SCOPED_TRACE(std::string(first.name) + " read, then " + second.name);
    auto held = std::make_shared<HeldSettingsRead>(backend::demo::new_demo_backend());
    struct Answer {
      HeldSettingsRead& b;
      ~Answer() { b.answer.release(); }
    } answer_at_the_end{*held};
    Screen s(held);
    // Creates the panel of the crawl defaults, which their change uses without opening a section
    // first.
    ASSERT_TRUE(s.screen->stage("config", "0"));
    ASSERT_TRUE(settle());
    const auto open = [&](const Owner& owner) {
      if (owner.section) s.screen->open_section_by_name(owner.section);
      return settle();
    };
    // The first owner's section is opened and left to settle before the hold is set. Otherwise a
    // read made by the opening could take the hold meant for the change.
    ASSERT_TRUE(open(first));
    const auto before = held->settings_snapshot();
    held->hold = true;
    first.change(s);
    held->read.wait();
    // Noted while the first owner is held, so any higher number means that someone else has asked
    // for a turn since.
    const auto asked = backend::SettingsTurn::asked();
    if (second.section) s.screen->open_section_by_name(second.section);
    QApplication::processEvents();
    second.change(s);
    // The second one has saved over the held read, or waits for it to end.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          // The saves are counted on other threads, so the number is read under the mutex.
          std::lock_guard lock(held->mu);
          return held->saves > 0 || backend::SettingsTurn::asked() > asked;
        },
        30000));
    // Released only once the second owner has saved or is waiting. Released earlier, the two
    // changes could run one after the other and the test would prove nothing.
    held->answer.release();
    ASSERT_TRUE(settle());
    const auto after = held->settings_snapshot();
    EXPECT_TRUE(first.kept(before, after));
    EXPECT_TRUE(second.kept(before, after));
  }
}

TEST(SettingsScreen, OpenDataDirExpandsHomeIntoAFileUrl) {
  English en;
  UrlRecorder recorder;
  // Sends file addresses to the recorder, so no file manager is opened and the address can be
  // checked.
  QDesktopServices::setUrlHandler("file", &recorder, "open");
  Screen s;
  s.screen->open_section_by_name("data");
  s.find<QLineEdit>("data-dir")->setText("~/a b#c");
  s.find<QPushButton>("dd-open")->click();
  // Taken back before the assertion, because the recorder lives only in this test and a failing
  // ASSERT would leave at once.
  QDesktopServices::unsetUrlHandler("file");
  ASSERT_EQ(recorder.urls.size(), 1);
  EXPECT_EQ(recorder.urls[0].toLocalFile().toStdString(), std::string(std::getenv("HOME")) + "/a b#c");
}

TEST(SettingsScreen, TwoQuickResetConfirmationsRunOneReset) {
  English en;
  Screen s;
  s.screen->start_factory_reset();
  // The first reset has started but its result cannot be applied yet, as the event loop has not
  // run, so this call must find it running and do nothing.
  s.screen->start_factory_reset();
  EXPECT_TRUE(s.screen->reset_running());
  ASSERT_TRUE(s.wait_jobs());
  EXPECT_FALSE(s.screen->reset_running());
  // A second reset would answer as well, so silence after the first result shows that just one
  // ran.
  EXPECT_TRUE(s.no_more_jobs());
}

}  // namespace
}  // namespace brinvalk::desktop::screens::settings

#include "settings_test.moc"
