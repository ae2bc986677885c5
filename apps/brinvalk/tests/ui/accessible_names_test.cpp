// What a screen reader reads from the program's own widgets, through Qt's
// accessibility interfaces.
#include "ui/accessible_names.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "i18n/locale.hpp"
#include "i18n/translate.hpp"
#include "ui/choice_button.hpp"
#include "ui/form_rows.hpp"
#include "ui/tab_strip.hpp"
#include "ui/toast.hpp"

namespace brinvalk::desktop::ui {
namespace {

// The interface is asked for afresh and its computed name is read, not the accessibleName
// property, so the name may come from the text or the tooltip. The interface pointer is used
// unchecked, so pass only objects that have one.
QString name_of(QObject* o) { return QAccessible::queryAccessibleInterface(o)->text(QAccessible::Name); }

// The first button exists before install_accessibility() runs and the others are made after it;
// both kinds must read their tooltip. The buttons also fix the order of sources: an explicit
// accessible name wins, then the button's own text, and the tooltip counts only when both are
// empty.
TEST(AccessibleNames, IconOnlyButtonsSayTheirTooltip) {
  QPushButton made_before;
  made_before.setToolTip("Fit columns");
  install_accessibility();
  EXPECT_EQ(name_of(&made_before), "Fit columns");

  QPushButton icon_only;
  icon_only.setToolTip(QString("Zoom <in> & out").toHtmlEscaped());  // an escaped tooltip reads as typed
  EXPECT_EQ(name_of(&icon_only), "Zoom <in> & out");
  icon_only.setToolTip("Zoom out");
  EXPECT_EQ(name_of(&icon_only), "Zoom out");
  // The same button is read after each change, so a name kept from the last query would show up
  // here: without text and tooltip the name is empty, not "Zoom out".
  icon_only.setToolTip(QString());
  EXPECT_EQ(name_of(&icon_only), "");

  QPushButton with_text("Start");
  with_text.setToolTip("Start crawling (Ctrl+Enter)");
  EXPECT_EQ(name_of(&with_text), "Start");

  QPushButton named;
  named.setAccessibleName("Delete schedule");
  named.setToolTip("Delete");
  EXPECT_EQ(name_of(&named), "Delete schedule");
}

// The event is sent by hand and sendEvent() delivers it before returning, so the new name can be
// read on the next line. The locale outlives the test, which is why "en" is set again at the end.
TEST(AccessibleNames, KeptNameFollowsTheLanguage) {
  i18n::set_current_locale("en");
  QWidget w;
  keep_accessible_name(&w, "app.nav.settings");
  EXPECT_EQ(w.accessibleName(), "Settings");
  i18n::set_current_locale("de");
  QEvent change(QEvent::LanguageChange);
  QApplication::sendEvent(&w, &change);
  EXPECT_EQ(w.accessibleName().toStdString(), i18n::translate_key("app.nav.settings"));
  // If the German lookup gave the English text, the comparison above would still hold; this one
  // would not.
  EXPECT_NE(w.accessibleName(), "Settings");
  i18n::set_current_locale("en");
}

// The label sits in a column of its own, where Qt's buddies do not reach.
TEST(AccessibleNames, SettingRowsNameTheirInputs) {
  // Declared before the rows on the stack, so those rows are destroyed first and take themselves
  // off their parent before it deletes its children.
  QWidget parent;
  auto* edit = new QLineEdit;
  auto* row = form_row("Threads", QString("How many pages at once"), edit, &parent);
  EXPECT_EQ(name_of(edit), "Threads");
  // The input's name has to follow a label changed after the row was built, not just the label it
  // was built with.
  row->set_label("Threads (max. 64)");
  EXPECT_EQ(name_of(edit), "Threads (max. 64)");
  // Moved into the row of a section drawn anew: the new label.
  SettingRow again("Parallel requests", std::nullopt, edit, &parent);
  EXPECT_EQ(name_of(edit), "Parallel requests");

  // In a holder: the first input inside is named; a choice keeps saying what
  // is chosen and is described by the label.
  auto* holder = new QWidget;
  auto* line = new QHBoxLayout(holder);
  auto* choice = new ChoiceButton("render", 0, QString(), {"JavaScript", "Text only"}, holder);
  line->addWidget(choice);
  // The row is handed the holder, not the button, so it has to look inside for the input to
  // describe.
  SettingRow choice_row("Render mode", std::nullopt, holder, &parent);
  // This one interface is read both before and after set_label(), so the description must reach it
  // without a new query.
  auto* at = QAccessible::queryAccessibleInterface(choice);
  EXPECT_EQ(at->text(QAccessible::Name), "JavaScript");
  EXPECT_EQ(at->text(QAccessible::Description), "Render mode");
  choice_row.set_label("Rendering");
  EXPECT_EQ(at->text(QAccessible::Description), "Rendering");

  auto* named = new QLineEdit;
  // Set before the row is built: a name given by hand must survive the row's own "Proxy" label.
  named->setAccessibleName("Proxy address");
  SettingRow own("Proxy", std::nullopt, named, &parent);
  EXPECT_EQ(name_of(named), "Proxy address");
}

TEST(AccessibleNames, TabsAreTabsAndTellWhichIsSelected) {
  install_accessibility();
  QWidget window;
  window.resize(600, 40);
  auto* strip = new TabStrip("tabs", 13, 34, &window);
  strip->resize(600, 34);
  strip->set_tabs({{"Internal", {}, {}, {}}, {"External", {}, {}, {}}}, 0);
  window.show();
  QApplication::processEvents();
  auto* list = QAccessible::queryAccessibleInterface(strip);
  EXPECT_EQ(list->role(), QAccessible::PageTabList);
  // Each call queries the tab again, so the same lambda serves before and after set_active().
  const auto tab = [&](std::size_t i) { return QAccessible::queryAccessibleInterface(strip->tab_widget(i)); };
  EXPECT_EQ(tab(1)->role(), QAccessible::PageTab);
  EXPECT_EQ(tab(1)->text(QAccessible::Name), "External");
  EXPECT_TRUE(tab(0)->state().selected);
  EXPECT_FALSE(tab(1)->state().selected);
  // Both tabs are checked after the switch, as the old one must lose its selected state when the
  // new one gains it.
  strip->set_active(1);
  EXPECT_FALSE(tab(0)->state().selected);
  EXPECT_TRUE(tab(1)->state().selected);
}

TEST(AccessibleNames, ToastsAreAnnounced) {
  install_accessibility();
  QWidget window;
  // Only an error has the role of an alert; success and notice share the quieter notification
  // role.
  const struct {
    NotificationKind kind;
    QAccessible::Role role;
  } cases[] = {{NotificationKind::Error, QAccessible::AlertMessage},
               {NotificationKind::Success, QAccessible::Notification},
               {NotificationKind::Notice, QAccessible::Notification}};
  for (const auto& c : cases) {
    // Lives for one pass of the loop, so it is gone before the next kind is built and before the
    // window that is its parent.
    Toast toast(c.kind, "Exported 3 tabs", &window);
    auto* at = QAccessible::queryAccessibleInterface(&toast);
    EXPECT_EQ(at->role(), c.role);
    EXPECT_EQ(at->text(QAccessible::Name), "Exported 3 tabs");
  }
}

}  // namespace
}  // namespace brinvalk::desktop::ui
