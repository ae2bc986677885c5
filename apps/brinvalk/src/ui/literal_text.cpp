/*
 * Prepares text so that Qt shows it literally, by doubling ampersands or escaping markup.
 */
#include "ui/literal_text.hpp"

#include <QTextDocument>

namespace brinvalk::desktop::ui {

QString literal_ampersands(QString text) { return text.replace(QLatin1Char('&'), QLatin1String("&&")); }

QString literal_tooltip(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  // With its markup escaped, "<b>" shows as those three characters.
  return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(text.toHtmlEscaped());
}

}  // namespace brinvalk::desktop::ui
