#include "ui/literal_text.hpp"

namespace brinvalk::desktop::ui {

QString literal_ampersands(QString text) { return text.replace(QLatin1Char('&'), QLatin1String("&&")); }

}  // namespace brinvalk::desktop::ui
