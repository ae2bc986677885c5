// The form's controls offscreen: switches and drop-downs write at once,
// rows come and go, the language changes placeholders and drops the error
// line, and a hidden login keeps what was typed.
#include "screens/config/config_form.hpp"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "form_fixture.hpp"
#include "i18n/locale.hpp"
#include "i18n/translate.hpp"
#include "ui/choice_button.hpp"
#include "ui/setting_rows.hpp"

namespace brinvalk::desktop::screens::config::testing {
namespace {

// Looks the key up in whatever locale is current when it is called, so an expectation built with
// it must come after any set_current_locale it is meant to follow.
QString tr_key(const char* key) { return QString::fromStdString(i18n::translate_key(key)); }

TEST(ConfigFormWidget, SwitchesAndChoicesWriteTheConfigurationAtOnce) {
  ConfigForm form(core::default_crawl_config());
  form.show();
  // The starting values are read, not assumed: the css check is then a flip whatever the default
  // is, and the js check shows that the neighbouring setting stayed as it was.
  const bool js = form.config().crawl_js, css = form.config().crawl_css;
  QTest::mouseClick(find<ui::Switch>(&form, "c-css"), Qt::LeftButton);
  EXPECT_EQ(form.config().crawl_css, !css);
  EXPECT_EQ(form.config().crawl_js, js);
  // One click must end in true, so this switch has to start off; the similarly named
  // check_outside_start_folder must not move with it.
  find<ui::Switch>(&form, "c-out")->click();
  EXPECT_TRUE(form.config().crawl_outside_start_folder);
  EXPECT_FALSE(form.config().check_outside_start_folder);
  find<ui::Switch>(&form, "c-lower")->click();
  EXPECT_TRUE(form.config().url_rewrite.lowercase);

  auto* robots = find<ui::ChoiceButton>(&form, "c-robots");
  // Emitting chosen stands in for picking an entry from the open menu. The index counts from zero,
  // so 2 is the third entry, and the form has to update both the configuration and the button's
  // text from it.
  Q_EMIT robots->chosen(2);
  EXPECT_EQ(form.config().robots, core::RobotsMode::IgnoreButReport);
  EXPECT_EQ(robots->text(), tr_key("config.robots.behaviour.report"));
  auto* cookies = find<ui::ChoiceButton>(&form, "c-cookies");
  Q_EMIT cookies->chosen(2);
  EXPECT_EQ(form.config().cookies, core::CookieMode::None);
  EXPECT_EQ(cookies->text(), "Disabled");
  Q_EMIT find<ui::ChoiceButton>(&form, "c-render")->chosen(1);
  EXPECT_EQ(form.config().render, core::RenderMode::JavaScript);

  // Typed texts wait for the read-back.
  type_into(&form, "f-threads", "0");
  // The typed 0 is not in config() yet, which still holds the default. read_back() is what parses
  // the texts, and it refuses 0 because the range starts at 1.
  EXPECT_EQ(form.config().threads, core::default_crawl_config().threads);
  EXPECT_EQ(form.read_back().error(), "Threads must be between 1 and 256");
  form.set_error(form.read_back().error());
  // isVisibleTo asks whether the label would show if the form did, so it tests the label's own
  // hidden state and also works for a form that was never shown.
  EXPECT_TRUE(find<QLabel>(&form, "cfg-error")->isVisibleTo(&form));
  form.set_error(std::nullopt);
  EXPECT_FALSE(find<QLabel>(&form, "cfg-error")->isVisibleTo(&form));
}

TEST(ConfigFormWidget, SectionsAboveElevenShowThresholds) {
  ConfigForm form(core::default_crawl_config());
  form.show();
  form.set_section(11);
  EXPECT_EQ(form.current_page()->objectName(), "config-page-11");
  // An index past the last section must leave page 11 showing; it must neither blank the form nor
  // reach outside the pages.
  form.set_section(40);
  EXPECT_EQ(form.section(), 11u);
  EXPECT_TRUE(find<QWidget>(&form, "config-page-11")->isVisible());
  EXPECT_FALSE(find<QWidget>(&form, "config-page-0")->isVisible());
  // The form is as tall as the page it shows, not as the longest page.
  auto height = [&form] { return form.hasHeightForWidth() ? form.heightForWidth(1000) : form.sizeHint().height(); };
  form.set_section(10);
  const int auth_height = height();
  form.set_section(11);
  // Were the form sized for its longest page, both heights would be the same and h * 3 < h would
  // fail for any real height.
  EXPECT_LT(auth_height * 3, height());
  ASSERT_TRUE(find<QLineEdit>(&form, "t-22"));
  // The decimal point must hold under de_DE too, where a number printed by the process locale
  // would read 0,85.
  EXPECT_EQ(find<QLineEdit>(&form, "t-17")->text(), "0.85");
}

// Row controls are named by a prefix and the row's index, and a removal renumbers the rows behind
// it. Each control is therefore looked up again by name after a removal; a pointer kept from
// before may belong to a row that is gone.
TEST(ConfigFormWidget, RowsAreAddedRemovedAndKeepTheirTexts) {
  ConfigForm form(core::default_crawl_config());
  form.show();
  find<QPushButton>(&form, "add-search")->click();
  find<QPushButton>(&form, "add-search")->click();
  type_into(&form, "sn-0", "first");
  type_into(&form, "sn-1", "second");
  type_into(&form, "sp-1", "x+");
  EXPECT_EQ(find<ui::ChoiceButton>(&form, "sk-1")->text(), "Text");
  EXPECT_EQ(find<ui::ChoiceButton>(&form, "sm-1")->text(), "Contains");
  Q_EMIT find<ui::ChoiceButton>(&form, "sm-1")->chosen(1);
  EXPECT_EQ(find<ui::ChoiceButton>(&form, "sm-1")->text(), "Does not contain");
  EXPECT_FALSE(form.state().searches[1].must_contain);
  EXPECT_TRUE(form.state().searches[0].must_contain);
  // Removing row 0 moves row 1 up, so "second", its pattern "x+" and its "Does not contain" must
  // all be found under index 0, in the state as well as in the widgets.
  find<QToolButton>(&form, "sx-0")->click();
  // Lets work that the removal left to the event loop run before the widgets are looked up again.
  QApplication::processEvents();
  ASSERT_EQ(form.state().searches.size(), 1u);
  EXPECT_EQ(form.state().searches[0].name, "second");
  EXPECT_EQ(find<QLineEdit>(&form, "sn-0")->text(), "second");
  EXPECT_EQ(find<QLineEdit>(&form, "sp-0")->text(), "x+");
  EXPECT_EQ(find<ui::ChoiceButton>(&form, "sm-0")->text(), "Does not contain");
  EXPECT_EQ(find<QLineEdit>(&form, "sn-0")->placeholderText(), "Name");
  // With one row left, index 5 has to be ignored instead of erasing past the end.
  form.remove_search_row(5);  // a stale click
  EXPECT_EQ(form.state().searches.size(), 1u);

  find<QPushButton>(&form, "add-extract")->click();
  EXPECT_EQ(find<ui::ChoiceButton>(&form, "ek-0")->text(), "CSS path");
  EXPECT_EQ(find<QLineEdit>(&form, "ea-0")->placeholderText(), "Attribute (optional)");

  // Three rows allow a removal from the middle: without row 1, the old row 2 becomes row 1, and no
  // control named jk-2 may remain.
  for (int i = 0; i < 3; ++i) find<QPushButton>(&form, "add-script")->click();
  type_into(&form, "jn-2", "third");
  type_into(&form, "jc-2", "return 3;");
  // Goes to the second entry and back, so action must follow each choice and not merely be set
  // once.
  Q_EMIT find<ui::ChoiceButton>(&form, "jk-2")->chosen(1);
  Q_EMIT find<ui::ChoiceButton>(&form, "jk-2")->chosen(0);
  EXPECT_FALSE(form.state().scripts[2].action);
  find<QToolButton>(&form, "jx-1")->click();
  QApplication::processEvents();
  ASSERT_EQ(form.state().scripts.size(), 2u);
  EXPECT_TRUE(form.findChild<ui::ChoiceButton*>("jk-1"));
  EXPECT_FALSE(form.findChild<ui::ChoiceButton*>("jk-2"));
  EXPECT_EQ(find<QLineEdit>(&form, "jn-1")->text(), "third");
  EXPECT_EQ(find<QPlainTextEdit>(&form, "jc-1")->toPlainText(), "return 3;");

  auto c = form.read_back();
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->custom_searches, (std::vector<core::CustomSearch>{{"second", "x+", false, false}}));
  // Two script rows are left but one script is read back: row 0 has neither name nor code and is
  // dropped without an error. The untouched extractor row does not fail the read-back either.
  EXPECT_EQ(c->custom_scripts, (std::vector<core::CustomScript>{{"third", "return 3;", false}}));
}

TEST(ConfigFormWidget, LanguageChangesPlaceholdersOnly) {
  ConfigForm form(core::default_crawl_config());
  type_into(&form, "f-max-urls", "123");
  type_into(&form, "f-include", "^/blog/");
  find<QPushButton>(&form, "add-search")->click();
  EXPECT_EQ(find<QLineEdit>(&form, "f-max-depth")->placeholderText(), "Unlimited");
  // A lone parenthesis is an unclosed group, which gives the form an error to carry through the
  // language change.
  type_into(&form, "f-exclude", "(");
  form.set_error(form.read_back().error());
  i18n::set_current_locale("de");
  QEvent change(QEvent::LanguageChange);
  // The locale must be switched before the event, because the form fetches its texts while
  // handling it. sendEvent returns after delivery, so the checks can follow directly.
  QApplication::sendEvent(&form, &change);
  EXPECT_EQ(form.placeholder_locale(), "de");
  EXPECT_EQ(find<QLineEdit>(&form, "f-max-depth")->placeholderText(), tr_key("config.limits.unlimited"));
  // Guards the line above: if the lookup fell back to English, both sides there would be
  // "Unlimited" and still match.
  EXPECT_NE(find<QLineEdit>(&form, "f-max-depth")->placeholderText(), "Unlimited");
  EXPECT_EQ(find<QLineEdit>(&form, "sn-0")->placeholderText(), tr_key("config.custom.name_placeholder"));
  EXPECT_EQ(find<QLineEdit>(&form, "f-max-urls")->text(), "123");
  EXPECT_EQ(find<QPlainTextEdit>(&form, "f-include")->toPlainText(), "^/blog/");
  EXPECT_EQ(find<QLineEdit>(&form, "f-max-redirects")->placeholderText(), "5");  // a fixed example
  EXPECT_EQ(form.state().text(Field::MaxUrls), "123");
  // Nothing was saved: the error line stays, in the new language.
  const auto error = i18n::translate_key("config.error.invalid_regex", std::nullopt, {{"pattern", "("}});
  EXPECT_NE(error, "Invalid regular expression: (");
  EXPECT_EQ(form.error(), error);
  EXPECT_EQ(find<QLabel>(&form, "cfg-error")->text(), QString::fromStdString(error));
  EXPECT_TRUE(find<QLabel>(&form, "cfg-error")->isVisibleTo(&form));
  // The current locale is shared by the whole process, and other tests here compare with English
  // texts.
  i18n::set_current_locale("en");
}

TEST(ConfigFormWidget, FormLoginHidesAndRestoresTheTypedLogin) {
  ConfigForm form(core::default_crawl_config());
  form.set_section(10);
  form.show();
  // These pointers are used across every change of method, so the form has to hide and show the
  // login inputs; rebuilding them would leave the pointers dangling.
  auto* method = find<ui::ChoiceButton>(&form, "c-auth");
  auto* user = find<QLineEdit>(&form, "f-username");
  auto* password = find<QLineEdit>(&form, "f-password");
  EXPECT_FALSE(user->isVisibleTo(&form));
  Q_EMIT method->chosen(1);
  EXPECT_TRUE(user->isVisibleTo(&form));
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  type_into(&form, "f-username", "me");
  // The spaces at both ends belong to the password and must reach HttpAuth untrimmed.
  type_into(&form, "f-password", " secret ");
  Q_EMIT method->chosen(2);
  EXPECT_FALSE(user->isVisibleTo(&form));
  EXPECT_EQ(method->text(), "Form login (Chromium)");
  Q_EMIT method->chosen(1);
  EXPECT_TRUE(user->isVisibleTo(&form));
  EXPECT_EQ(user->text(), "me");
  auto c = form.read_back();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->auth, (core::AuthConfig{core::HttpAuth{"me", " secret "}}));
}

}  // namespace
}  // namespace brinvalk::desktop::screens::config::testing
