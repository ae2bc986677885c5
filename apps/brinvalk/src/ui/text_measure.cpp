#include "ui/text_measure.hpp"

#include <QFontMetricsF>
#include <cmath>

#include "labels/label_mappers.hpp"

namespace brinvalk::desktop::ui {

float measure_text_width(std::string_view text, const QFont& font, float size_px) {
  if (text.empty()) return 0;
  QFont sized = font;
  sized.setPixelSize(std::max(1, static_cast<int>(std::lround(size_px))));
  QFontMetricsF metrics(sized);
  return static_cast<float>(
      metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))));
}

int small_label_width(std::string_view text, const QWidget& window) {
  const QFont& font = window.font();
  float size = font.pixelSize() > 0 ? static_cast<float>(font.pixelSize())
                                    : static_cast<float>(QFontInfo(font).pixelSize());
  // 8 + 1 + 24 + 4: padding, border, icon and gap.
  return static_cast<int>(std::ceil(measure_text_width(text, font, size * 0.875f))) + 37;
}

}  // namespace brinvalk::desktop::ui

namespace brinvalk::desktop::screens::crawl::broken {
int column_width(std::size_t column, const QWidget& window) {
  return ui::small_label_width(translate_column_title(column), window);
}
}  // namespace brinvalk::desktop::screens::crawl::broken

namespace brinvalk::desktop::screens::crawl::opportunities {
int column_width(std::size_t column, const QWidget& window) {
  return ui::small_label_width(translate_column_title(column), window);
}
}  // namespace brinvalk::desktop::screens::crawl::opportunities
