#pragma once
// Where a widget sits, for the screenshot mode's reports: the object names
// from `root` down to it, "/"-joined (its class name when it has none).
#include <QString>

class QWidget;

namespace brinvalk::desktop::app {

QString widget_path(const QWidget* w, const QWidget* root);

}  // namespace brinvalk::desktop::app
