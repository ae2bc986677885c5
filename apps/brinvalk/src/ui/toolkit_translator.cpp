#include "ui/toolkit_translator.hpp"

#include <QLibraryInfo>

#include "i18n/locale.hpp"
#include "i18n/translate.hpp"

namespace brinvalk::desktop::ui {

std::string toolkit_key(std::string_view context, std::string_view source_text) {
  // Line edits and the text controls of multi-line inputs share one edit menu;
  // the standard buttons of message boxes take their labels from the theme.
  std::string key;
  if (context == "QLineEdit" || context == "QWidgetTextControl") key = "qt.Edit.";
  else if (context == "QPlatformTheme") key = "qt.Button.";
  else return {};
  for (char c : source_text) {
    if (c == '&') continue;  // the mnemonic marker
    key += c == ' ' ? '_' : c;
  }
  return key;
}

const QTranslator* ToolkitTranslator::qt_catalogue(const std::string& locale) const {
  std::lock_guard lock(mu_);
  auto [it, added] = qt_.try_emplace(locale);
  if (added && locale != "en") {
    // "pt-BR" is Qt's "pt_BR"; a language Qt has no catalogue for stays English.
    std::string name = locale;
    for (char& c : name)
      if (c == '-') c = '_';
    // Kept even when it loads nothing: a translator destroyed here, inside
    // Qt's lookup, would wait for the lookup's own lock.
    it->second = std::make_unique<QTranslator>();
    (void)it->second->load(QString::fromStdString("qtbase_" + name), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  }
  return it->second && !it->second->isEmpty() ? it->second.get() : nullptr;
}

QString ToolkitTranslator::translate(const char* context, const char* source_text, const char* disambiguation,
                                     int n) const {
  if (!context || !source_text) return {};
  const auto locale = i18n::current_locale_code();
  if (const auto key = toolkit_key(context, source_text); !key.empty()) {
    if (auto text = i18n::lookup_translation(locale, key))
      return QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size()));
  }
  // Empty: Qt keeps its own text.
  const auto* qt = qt_catalogue(locale);
  return qt ? qt->translate(context, source_text, disambiguation, n) : QString();
}

}  // namespace brinvalk::desktop::ui
