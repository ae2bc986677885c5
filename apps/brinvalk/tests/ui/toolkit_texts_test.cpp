// Qt's own edit menus of text inputs speak the interface language.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>

#include "i18n/locale.hpp"
#include "ui/toolkit_translator.hpp"

namespace brinvalk::desktop::ui {
namespace {

// The visible entries in menu order. Separators are skipped, so the lists compared hold only
// words.
QStringList action_texts(QMenu* menu) {
  QStringList out;
  for (auto* a : menu->actions())
    if (!a->isSeparator()) out << a->text().section('\t', 0, 0);  // without the shortcut
  return out;
}

// The translator asks for the current locale at each lookup, so it is installed once and the
// locale changes under it. Qt fetches the texts while it builds a menu, hence a new line edit and
// menu in each round. The expected words have no mnemonic "&", not even in English.
TEST(ToolkitTexts, EditMenusOfInputsFollowTheLanguage) {
  ToolkitTranslator translator;
  ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
  const struct {
    const char* locale;
    QStringList line_edit;
  } cases[] = {
      {"de", {"Rückgängig", "Wiederholen", "Ausschneiden", "Kopieren", "Einfügen", "Löschen", "Alles auswählen"}},
      {"ja", {"元に戻す", "やり直す", "切り取り", "コピー", "貼り付け", "削除", "すべて選択"}},
      {"en", {"Undo", "Redo", "Cut", "Copy", "Paste", "Delete", "Select all"}},
  };
  for (const auto& c : cases) {
    i18n::set_current_locale(c.locale);
    QLineEdit line;
    // The caller owns this menu. It is declared after the line edit and so destroyed before it;
    // the other way round, a menu that is a child of the edit would be deleted twice.
    std::unique_ptr<QMenu> menu(line.createStandardContextMenu());
    EXPECT_EQ(action_texts(menu.get()), c.line_edit) << c.locale;
  }
  i18n::set_current_locale("fr");
  QPlainTextEdit text;
  std::unique_ptr<QMenu> menu(text.createStandardContextMenu());
  const auto texts = action_texts(menu.get());
  // Only two entries are looked for here, not the whole list, and the untranslated "&Copy" must be
  // absent.
  EXPECT_TRUE(texts.contains("Copier")) << texts.join(", ").toStdString();
  EXPECT_TRUE(texts.contains("Tout sélectionner")) << texts.join(", ").toStdString();
  EXPECT_FALSE(texts.contains("&Copy"));
  // The locale and the installed translators belong to the whole process, so both are put back
  // before the local translator goes away.
  i18n::set_current_locale("en");
  QCoreApplication::removeTranslator(&translator);
}

// The confirmation dialogs keep the toolkit's Cancel button beside their own.
TEST(ToolkitTexts, CancelOfMessageBoxesFollowsTheLanguage) {
  ToolkitTranslator translator;
  ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
  const std::pair<const char*, std::string> cases[] = {
      {"de", "Abbrechen"}, {"fr", "Annuler"}, {"ja", "キャンセル"}, {"tr", "İptal"}, {"en", "Cancel"}};
  for (const auto& [locale, text] : cases) {
    i18n::set_current_locale(locale);
    // The box starts without buttons and is never shown; the text of Cancel is settled when the
    // button is added, after the change of locale.
    QMessageBox box(QMessageBox::Question, "t", "b", QMessageBox::NoButton);
    auto* cancel = box.addButton(QMessageBox::Cancel);
    EXPECT_EQ(cancel->text().toStdString(), text) << locale;
  }
  i18n::set_current_locale("en");
  QCoreApplication::removeTranslator(&translator);
}

// The file dialogs and Qt's other own texts come from Qt's catalogues.
TEST(ToolkitTexts, FileDialogsFollowTheLanguageWhereQtHasIt) {
  ToolkitTranslator translator;
  ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
  // Where no catalogue has the text, translate() returns the source string. European Portuguese
  // therefore reads "Look in:" and does not borrow the Brazilian wording.
  const std::pair<const char*, std::string> cases[] = {
      {"de", "Suchen in:"}, {"ja", "アドレス:"}, {"pt-BR", "Procurar em:"}, {"pt-PT", "Look in:"}, {"en", "Look in:"}};
  for (const auto& [locale, text] : cases) {
    i18n::set_current_locale(locale);
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:").toStdString(), text) << locale;
  }
  i18n::set_current_locale("en");
  QCoreApplication::removeTranslator(&translator);
}

// A key is made from the context's group and the source text without its "&", with spaces turned
// into underscores: "Copy &Link Location" becomes "Copy_Link_Location" under qt.Edit. An empty key
// means that the text has no entry of its own.
TEST(ToolkitTexts, OnlyTheEditMenusAndStandardButtonsHaveKeys) {
  EXPECT_EQ(toolkit_key("QLineEdit", "Cu&t"), "qt.Edit.Cut");
  EXPECT_EQ(toolkit_key("QWidgetTextControl", "Copy &Link Location"), "qt.Edit.Copy_Link_Location");
  EXPECT_EQ(toolkit_key("QPlatformTheme", "Cancel"), "qt.Button.Cancel");
  EXPECT_EQ(toolkit_key("QFileDialog", "&Open"), "");
}

}  // namespace
}  // namespace brinvalk::desktop::ui
