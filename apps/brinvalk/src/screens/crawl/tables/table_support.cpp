/*
 * Helpers the crawl tables share: row menu entries, cell fonts and colours, empty states with
 * their buttons, and a few text formats. Menu and button handlers keep their own copies of what
 * they need, so they do not depend on the row or the caller that set them up. Colours and fonts
 * are taken from the palette and application font at the time of the call.
 */
#include "screens/crawl/tables/table_support.hpp"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QLayout>
#include <QPushButton>
#include <QUrl>

#include <charconv>
#include <ctime>
#include <iterator>

#include "i18n/translate.hpp"
#include "labels/filter_items.hpp"
#include "ui/blocks.hpp"
#include "ui/icons.hpp"
#include "ui/theme_colours.hpp"

namespace brinvalk::desktop::screens::crawl::tables {

namespace {
QString tr_key(std::string_view key) { return QString::fromStdString(i18n::translate_key(key)); }
}  // namespace

// Only absolute http and https addresses with a host reach the desktop's handler.
// "example.com/page" has no scheme and "mailto:a@b" has the wrong one, so both return false and
// nothing opens.
bool open_web_url(const std::string& url) {
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  const QString scheme = parsed.scheme().toLower();
  if (!parsed.isValid() || (scheme != "http" && scheme != "https") || parsed.host().isEmpty()) return false;
  return QDesktopServices::openUrl(parsed);
}

void copy_text(const std::string& text) { QApplication::clipboard()->setText(QString::fromStdString(text)); }

// The text is moved into the handler because the row it came from may leave the cache while the
// menu is still open.
void add_copy_action(QMenu& menu, std::string_view label_key, std::string text) {
  QObject::connect(menu.addAction(tr_key(label_key)), &QAction::triggered, [text = std::move(text)] { copy_text(text); });
}

// The result of open_web_url() is dropped, so choosing the entry for a refused address simply does
// nothing.
void add_open_action(QMenu& menu, std::string_view label_key, std::string url) {
  QObject::connect(menu.addAction(tr_key(label_key)), &QAction::triggered, [url = std::move(url)] { open_web_url(url); });
}

QColor empty_cell_colour() {
  return ui::theme_colours(QApplication::palette()).dark ? QColor(0x98, 0x98, 0x9D) : QColor(0x52, 0x66, 0x68);
}

QFont tabular_font() { return ui::tabular_numbers_style(QApplication::font()); }

// 404 is medium, 503 and 101 are demi-bold, and 200 to 399 keep the normal weight. Zero would also
// be demi-bold, so the pages table tests for it before calling.
QFont status_code_font(std::uint16_t code) {
  QFont f = tabular_font();
  if (code >= 400 && code < 500) f.setWeight(QFont::Medium);
  else if (code < 200 || code >= 500) f.setWeight(QFont::DemiBold);
  return f;
}

QFont mono_cell_font() {
  QFont f(ui::mono_font_family());
  f.setPixelSize(12);  // 0.75 rem
  return f;
}

QFont weighted_font(int weight) {
  QFont f = QApplication::font();
  f.setWeight(QFont::Weight(weight));
  return f;
}

// The parent may be null; the icon's colour then comes from the application palette.
QWidget* text_empty_state(std::string_view icon, const QString& title, const QString& body, QWidget* parent,
                          int body_width) {
  const auto colours = ui::theme_colours(parent ? parent->palette() : QApplication::palette());
  return ui::empty_state(ui::lucide_icon(icon, colours.muted_foreground, 32), title, body, parent, body_width);
}

QWidget* keyed_empty_state(std::string_view icon, std::string_view title_key, std::string_view body_key,
                           QWidget* parent, int body_width) {
  return text_empty_state(icon, tr_key(title_key), tr_key(body_key), parent, body_width);
}

// The handler copies the sink, so replacing the caller's sink later does not affect this button.
// With an empty sink a click does nothing.
QWidget* action_button(const char* object_name, std::string_view icon, std::string_view label_key,
                       app::AppAction action, const ActionSink& sink, QWidget* parent) {
  const auto colours = ui::theme_colours(parent ? parent->palette() : QApplication::palette());
  auto* button = new QPushButton(ui::lucide_icon(icon, colours.foreground, 16), tr_key(label_key), parent);
  button->setObjectName(object_name);
  QObject::connect(button, &QPushButton::clicked, [sink, action] {
    if (sink) sink(action);
  });
  return button;
}

}  // namespace brinvalk::desktop::screens::crawl::tables

namespace brinvalk::desktop::screens::crawl {

// Formats in the machine's time zone and drops the seconds, as in "2024-01-07 09:05".
std::string format_local_time(const core::DateTime& t) {
  const std::time_t secs = static_cast<std::time_t>(t.secs);
  std::tm local{};
  localtime_r(&secs, &local);
  // Pads to two digits: 7 becomes "07". Only the last two digits of a larger number would be kept.
  auto two = [](int v) {
    std::string s(2, '0');
    s[0] = static_cast<char>('0' + v / 10 % 10);
    s[1] = static_cast<char>('0' + v % 10);
    return s;
  };
  char year[16];
  // tm_year counts from 1900, so 124 gives 2024. to_chars writes no terminator, which is why the
  // string below is built up to end.
  auto [end, ec] = std::to_chars(std::begin(year), std::end(year), local.tm_year + 1900);
  (void)ec;
  // tm_mon counts from 0, hence the added 1; tm_mday already starts at 1.
  return std::string(year, end) + "-" + two(local.tm_mon + 1) + "-" + two(local.tm_mday) + " " +
         two(local.tm_hour) + ":" + two(local.tm_min);
}

// No value stands for all bots, not for an unknown one.
std::string bot_choice_label(const std::optional<std::string>& bot) {
  return bot ? std::string(bot_display_name(*bot)) : i18n::translate_key("crawl.logs.bot.all");
}

}  // namespace brinvalk::desktop::screens::crawl
