// The plugins screen on the demo backend: cards, the switch re-reading the
// list, reload notices, the busy guard and the tab table.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBrush>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/theme.hpp"
#include "brinvalk/plugins/manifest.hpp"
#include "brinvalk/service/plugins.hpp"
#include "i18n/locale.hpp"
#include "i18n/translate.hpp"
#include "screen_fixture.hpp"
#include "screens/plugins/plugin_card.hpp"
#include "screens/plugins/plugin_tab_model.hpp"
#include "screens/plugins/plugins_screen.hpp"
#include "shell/shell_fixture.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::screens::plugins {
namespace {

using app::ScreenId;
using testing::has_notice;
using testing::wait_until;

// Checks the plugins screen from the inside out: first the table model behind a plugin's tab, then
// a single card built without a window, then the whole screen on the demo backend. The card tests
// pass rows in directly, while the screen tests get theirs from the backend and wait for the
// answers. A switch, a reload or a tab request starts work that ends later, so those tests act,
// wait for a condition and then compare. Language and theme are set for the whole process, so the
// tests that change them put them back at the end.
TEST(PluginTabModelTest, HeadersRowsAndTheCapOf300) {
  PluginTabModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  backend::PluginTab table;
  table.headers = {"URL", "Score"};
  // 301 rows is one more than the model shows, so the cap and the true total give different
  // numbers.
  for (int i = 0; i < 301; ++i) table.rows.push_back({"https://a.example/" + std::to_string(i)});
  // Three cells under two headers: the extra cell must not widen the table, so the column count
  // below stays 2.
  table.rows[0] = {"<a href=\"x\">y</a>", "9", "extra"};
  model.set_table(table);
  EXPECT_EQ(model.rowCount(), 300);
  EXPECT_EQ(model.total_rows(), 301u);
  EXPECT_EQ(model.columnCount(), 2);
  EXPECT_EQ(model.index(0, 0).data().toString(), "<a href=\"x\">y</a>");
  // Qt guesses whether a tooltip is rich text, so the cell's text is escaped there and wrapped in
  // a paragraph that keeps its white space. The cell itself carries the raw text.
  EXPECT_EQ(model.index(0, 0).data(Qt::ToolTipRole).toString(), "<p style='white-space:pre-wrap'>&lt;a href=&quot;x&quot;&gt;y&lt;/a&gt;</p>");
  // Row 1 holds a single cell, so column 1 has to answer with an empty text instead of reading
  // past the row's end.
  EXPECT_EQ(model.index(1, 1).data().toString(), "");  // a short row
  // Small text in the cells; the titles in the small, muted header type.
  EXPECT_EQ(model.index(1, 1).data(Qt::FontRole).value<QFont>().pixelSize(), 12);
  const auto title = model.headerData(1, Qt::Horizontal, Qt::FontRole).value<QFont>();
  EXPECT_EQ(title.pixelSize(), 12);
  EXPECT_EQ(title.weight(), QFont::Medium);
  EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::ForegroundRole).value<QBrush>().color(),
            ui::current_theme().role("muted.foreground"));
  // The same model takes a second table, so the tester also watches the change from 300 rows to 2.
  // The second row has two cells, yet the width stays 1: it does not come from the longest row.
  model.set_table({{}, {{"only"}, {"second", "dropped"}}});
  EXPECT_EQ(model.columnCount(), 1);  // no headers: one column
  EXPECT_EQ(model.index(1, 0).data().toString(), "second");
}

TEST(PluginCardTest, IdsMetaLineAndTheTabButton) {
  // The version is empty and the last value, enabled, is false. That gives the bare "v" in the
  // meta line and the disabled tab button.
  backend::PluginRow p{"a", "A", "", "Does things", {}, "Me", "Scores", std::nullopt, false};
  // The card comes back without an owner, so the test holds it and deletes it.
  std::unique_ptr<QFrame> card(plugin_card(p, 2, {}));
  EXPECT_EQ(plugin_meta_line(p), "v \u00b7 Me");
  // The switch is named after the plugin's id, the tab button after the index passed to
  // plugin_card (2 here). A lookup has to use the matching one.
  ASSERT_NE(card->findChild<QAbstractButton*>("pl-a"), nullptr);
  auto* tab = card->findChild<QPushButton*>("pl-tab-2");  // the card's place in the list
  ASSERT_NE(tab, nullptr);
  EXPECT_FALSE(tab->isEnabled());  // the plugin is off
  EXPECT_EQ(card->findChild<QLabel*>("pl-error"), nullptr);
  // Without a tab title the card has no tab button at all, which differs from the disabled button
  // of a plugin that is off.
  p.tab_title.reset();
  p.problem = "line 3: unexpected symbol\nnear 'end'";
  std::unique_ptr<QFrame> other(plugin_card(p, 2, {}));
  EXPECT_EQ(other->findChild<QPushButton*>("pl-tab-2"), nullptr);
  ASSERT_NE(other->findChild<QLabel*>("pl-error"), nullptr);
  // Plain text keeps Qt from reading an error message, which can quote script source, as markup.
  EXPECT_EQ(other->findChild<QLabel*>("pl-error")->textFormat(), Qt::PlainText);
}

// The shipped scripts' manifests, as the service writes them out.
std::vector<backend::PluginRow> builtin_rows() {
  // The folder is deleted when this object goes out of scope, so the scripts are read completely
  // before the function returns.
  QTemporaryDir dir;
  const std::filesystem::path folder = dir.path().toStdString();
  service::plugins::install_builtin_plugins(folder);
  std::vector<backend::PluginRow> rows;
  // The iteration order of a directory is unspecified, so callers must not tie a row's index to a
  // certain plugin.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    auto block = brinvalk::plugins::manifest::extract_comment_block(text.str());
    // A file without a manifest block, or with one that does not parse, is skipped silently here.
    // The caller's check for three rows is what reveals it.
    if (!block) continue;
    auto m = brinvalk::plugins::manifest::parse_toml(*block);
    if (!m) continue;
    rows.push_back({m->id, m->name, m->version, m->description, {}, m->author, m->tab_title, std::nullopt, true});
  }
  return rows;
}

// The built-in plugins speak the interface language while their scripts
// still carry the shipped English; an edited text stays the user's.
TEST(PluginCardTest, BuiltInManifestTextsFollowTheLanguage) {
  const auto rows = builtin_rows();
  ASSERT_EQ(rows.size(), 3u);
  // Builds a fresh card on each call, because the texts are picked for the language in force at
  // that moment. Index 0 gives the button name pl-tab-0.
  const auto shown = [](const backend::PluginRow& p) {
    std::unique_ptr<QFrame> card(plugin_card(p, 0, {}));
    QStringList texts;
    for (auto* l : card->findChildren<QLabel*>()) texts << l->text();
    if (auto* tab = card->findChild<QPushButton*>("pl-tab-0")) texts << tab->text();
    return texts;
  };
  for (const auto& p : rows) {
    SCOPED_TRACE(p.id);
    i18n::set_current_locale("en");
    const auto english = shown(p);
    EXPECT_TRUE(english.contains(QString::fromStdString(p.description)));
    EXPECT_TRUE(english.contains(QString::fromStdString(p.name)));
    for (const char* language : {"de", "ja"}) {
      i18n::set_current_locale(language);
      const auto texts = shown(p);
      // For the id eeat this makes plugins.builtin.eeat.description.
      const auto key = "plugins.builtin." + p.id + ".description";
      EXPECT_TRUE(texts.contains(QString::fromStdString(i18n::translate_key(key)))) << language;
      EXPECT_FALSE(texts.contains(QString::fromStdString(p.description))) << language;
      if (p.tab_title && p.id != "eeat") {
        // Joining the texts turns this into a substring search, so the title may not appear inside
        // a longer button text either. On the list itself, contains compares whole strings.
        EXPECT_FALSE(texts.join("|").contains(QString::fromStdString(*p.tab_title))) << language;
      }
      // The id stays the same and the description alone changes, so a known id is not enough to
      // get the translation.
      auto edited = p;
      edited.description = "My own checks";
      EXPECT_TRUE(shown(edited).contains("My own checks")) << language;
    }
  }
  // Later tests compare English texts such as "Scores: 1 row".
  i18n::set_current_locale("en");
}

// Gives each test its own window with the plugin list already loaded. A failed assertion in SetUp
// makes gtest skip the test body, so the tests can use screen_ and plugins()[0] without checking
// again.
class PluginsScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = app::testing::demo_window();
    window_->show_screen(ScreenId::Plugins);
    screen_ = dynamic_cast<PluginsScreen*>(window_->screen(ScreenId::Plugins));
    ASSERT_NE(screen_, nullptr);
    // The list arrives after the screen is shown, so the tests start once the three demo plugins
    // are there.
    ASSERT_TRUE(wait_until([&] { return screen_->plugins().size() == 3; }));
  }
  std::unique_ptr<app::BrinvalkApp> window_;
  // Borrowed from window_, which owns the screen; it must not be used once the window is gone.
  PluginsScreen* screen_ = nullptr;
};

TEST_F(PluginsScreenTest, DisablingRereadsTheListAndKeepsTheTab) {
  // A table is on display before the switch is used, so the test can tell whether reading the list
  // again clears it.
  screen_->show_tab("Scores", {{"URL"}, {{"https://a.example/"}}});
  auto* toggle = screen_->findChild<QAbstractButton*>("pl-eeat");
  ASSERT_NE(toggle, nullptr);
  ASSERT_TRUE(toggle->isChecked());
  toggle->click();
  // From here the test asks the screen and no longer the toggle, whose card may have been
  // replaced.
  ASSERT_TRUE(wait_until([&] { return !screen_->plugins()[0].enabled; }));
  EXPECT_EQ(screen_->tab_model()->rowCount(), 1);
  EXPECT_EQ(screen_->tab_heading()->text(), "Scores: 1 row");
}

// The cards are made again from the list read back after a switch: the switch
// flipped from the keyboard keeps the focus.
TEST_F(PluginsScreenTest, ASwitchFlippedFromTheKeyboardKeepsTheFocus) {
  // Qt reports no focus widget unless one of the application's windows is active.
  QApplication::setActiveWindow(window_.get());
  auto* toggle = screen_->findChild<QAbstractButton*>("pl-eeat");
  ASSERT_NE(toggle, nullptr);
  toggle->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(toggle->isChecked());
  QTest::keyClick(toggle, Qt::Key_Space);
  ASSERT_TRUE(wait_until([&] { return !screen_->plugins()[0].enabled; }));
  // processEvents does not by itself delete widgets queued with deleteLater. Sending those events
  // first removes the old card, whose switch has the same object name and could otherwise be
  // mistaken for the new one.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  auto* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
  EXPECT_EQ(focused->objectName(), "pl-eeat");
  EXPECT_FALSE(static_cast<QAbstractButton*>(focused)->isChecked());
}

TEST_F(PluginsScreenTest, ReloadSaysSoAndATabErrorNamesThePlugin) {
  window_->findChild<QPushButton*>("pl-reload")->click();
  EXPECT_TRUE(wait_until([&] { return has_notice(window_.get(), ui::NotificationKind::Success, "Demo plugins reloaded"); }));
  screen_->open_plugin_tab("eeat");
  // The busy state has to be set before the call returns; otherwise the second request below would
  // not be refused.
  EXPECT_TRUE(screen_->busy());
  screen_->open_plugin_tab("eeat");  // ignored while busy
  ASSERT_TRUE(wait_until([&] { return !screen_->busy(); }));
  EXPECT_TRUE(has_notice(window_.get(), ui::NotificationKind::Error, "eeat: The demo backend has no plugin tabs"));
  // One reload notice and one error. A third would mean that the second tab request was queued or
  // run instead of dropped.
  EXPECT_EQ(testing::notices(window_.get()).size(), 2u);
}

// A theme chosen while the screen shows: the cards are made again in its
// colours.
TEST_F(PluginsScreenTest, AThemeChangeRemakesTheCardsInItsColours) {
  // Looks the card up on each call, since a theme change replaces it and a kept pointer would
  // dangle.
  const auto card_style = [&] { return screen_->findChild<QFrame*>("pl-card")->styleSheet(); };
  app::apply_theme(app::ThemeChoice::Light, std::nullopt);
  QApplication::processEvents();
  ASSERT_TRUE(wait_until([&] { return card_style().contains(ui::current_theme().role("border").name()); }));
  // Read before the switch to dark, because current_theme then answers with the new colours.
  const QString light = ui::current_theme().role("border").name();
  app::apply_theme(app::ThemeChoice::Dark, std::nullopt);
  QApplication::processEvents();
  const QString dark = ui::current_theme().role("border").name();
  // If both themes had the same border colour, the check below would pass without any card being
  // remade.
  ASSERT_NE(dark, light);
  EXPECT_TRUE(wait_until([&] { return card_style().contains(dark); })) << card_style().toStdString();
  EXPECT_EQ(screen_->plugins().size(), 3u);
  app::apply_theme(app::ThemeChoice::Light, std::nullopt);
  QApplication::processEvents();
}

TEST_F(PluginsScreenTest, TheHeadingCountsEveryRow) {
  backend::PluginTab table{{"URL"}, {}};
  for (int i = 0; i < 301; ++i) table.rows.push_back({"https://a.example/" + std::to_string(i)});
  screen_->show_tab("Scores", table);
  // The heading takes the full count while the model stops at 300, so the user can see that rows
  // are left out.
  EXPECT_EQ(screen_->tab_heading()->text(), "Scores: 301 rows");
  EXPECT_EQ(screen_->tab_model()->rowCount(), 300);
}

}  // namespace
}  // namespace brinvalk::desktop::screens::plugins
