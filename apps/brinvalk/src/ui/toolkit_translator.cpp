#include "ui/toolkit_translator.hpp"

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

QString ToolkitTranslator::translate(const char* context, const char* source_text, const char*, int) const {
  if (!context || !source_text) return {};
  const auto key = toolkit_key(context, source_text);
  if (key.empty()) return {};
  // Empty: Qt keeps its own text.
  auto text = i18n::lookup_translation(i18n::current_locale_code(), key);
  return text ? QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())) : QString();
}

}  // namespace brinvalk::desktop::ui
