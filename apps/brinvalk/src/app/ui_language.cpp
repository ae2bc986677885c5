/*
 * Picks a locale, makes it current, then has the window fetch its texts again, an order that
 * matters because texts fetched earlier would still be in the old language.
 */
#include "app/ui_language.hpp"

#include <QCoreApplication>
#include <QEvent>

#include "app/brinvalk_app.hpp"
#include "i18n/locale.hpp"

namespace brinvalk::desktop::app {

void apply_ui_language(QWidget* window, const std::optional<std::string>& code, bool startup_override) {
  std::optional<std::string> matched;
  if (code) matched = i18n::match_supported_locale(*code);
  // An unsupported BRINVALK_LANG was reported at start-up; a later choice stays quiet.
  const auto chosen = matched            ? *matched
                      : startup_override ? i18n::choose_ui_locale(std::nullopt, i18n::OverrideWarning::Quiet)
                                         : i18n::system_ui_locale();
  i18n::LocaleRevision revision;
  i18n::apply_ui_locale(chosen, revision);
  // The event is sent, not posted, so it is handled before the stack object goes away. A null
  // window changes the locale only.
  if (auto* app = qobject_cast<BrinvalkApp*>(window)) {
    app->retranslate();
  } else if (window) {
    QEvent e(QEvent::LanguageChange);
    QCoreApplication::sendEvent(window, &e);
  }
}

}  // namespace brinvalk::desktop::app
