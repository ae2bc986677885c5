/*
 * Climbs from the widget through its parents, prepending each name so the outermost comes first.
 */
#include "app/widget_path.hpp"

#include <QStringList>
#include <QWidget>

namespace brinvalk::desktop::app {

QString widget_path(const QWidget* w, const QWidget* root) {
  QStringList parts;
  for (const QWidget* at = w; at; at = at->parentWidget()) {
    // Unnamed ancestors are skipped; only the starting widget falls back to its class.
    if (!at->objectName().isEmpty()) parts.prepend(at->objectName());
    else if (at == w) parts.prepend(QString::fromLatin1(at->metaObject()->className()));
    if (at == root) break;
  }
  return parts.join('/');
}

}  // namespace brinvalk::desktop::app
