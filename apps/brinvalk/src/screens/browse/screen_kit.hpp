#pragma once
// Small helpers the compare, history, plugins, SERP, URL list and visualise
// screens share: texts, notices, buttons and the way back to the window.
#include <QAbstractItemModel>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <string>
#include <string_view>

#include "app/actions.hpp"
#include "ui/toast.hpp"

namespace brinvalk::desktop::screens {

inline QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
QString tr_key(std::string_view key);

// A notice over the window that holds `from`.
void notify(QWidget* from, ui::NotificationKind kind, const QString& text);
// Hands an action to the main window; false outside one.
bool dispatch_in_window(QWidget* from, app::AppAction action);

enum class ButtonStyle : std::uint8_t { Plain, Main, Destructive };
QPushButton* make_button(const QString& id, const QString& text, ButtonStyle style, QWidget* parent = nullptr);
// An icon-only button with a tooltip (Lucide icon name).
QPushButton* icon_button(const QString& id, std::string_view icon, const QString& tooltip, QWidget* parent = nullptr);

// Crawled text as it stands: never rendered as markup, and plain text not
// escaped (Qt shows it as written, "&amp;" and all).
QString plain_tooltip(const QString& text);

// The column titles of a screen's small tables, for a model's headerData:
// the font (12 px, weight 500) and the muted colour; nothing for other roles.
QVariant small_table_header_look(int role);

// A label or button whose text is the translation of `key`, kept with it so
// that retranslate_keyed gives it the text of a new language.
template <class W>
W* keyed(W* widget, const char* key) {
  widget->setProperty("tr-key", QString::fromLatin1(key));
  widget->setText(tr_key(key));
  return widget;
}
// Every keyed label and button under `root` (root included) in the current language.
void retranslate_keyed(QWidget* root);
// A table model whose header and cells are translated as they are read:
// its views draw them again in the current language.
void retranslate_model(QAbstractItemModel* model);

}  // namespace brinvalk::desktop::screens

class QFont;
class QPainter;
class QRect;
class QString;
namespace brinvalk::desktop::screens {
// The width paint_badge gives `text` when the painter's font is `base`.
int badge_width(const QFont& base, const QString& text);
// A badge drawn by a delegate, as `ui::Badge` looks; answers its width.
int paint_badge(QPainter* painter, const QRect& rect, const QString& text, const QColor& colour);
}  // namespace brinvalk::desktop::screens
