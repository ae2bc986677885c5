#include "ui/icons.hpp"

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <map>
#include <string>
#include <tuple>

namespace brinvalk::desktop::ui {

QByteArray icon_svg(std::string_view name) {
  QFile file(QStringLiteral(":/icons/") + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) +
             QStringLiteral(".svg"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

QIcon svg_icon(QByteArray svg, const QColor& colour, int size) {
  if (svg.isEmpty()) return {};
  // The icons stroke in "currentColor"; the theme colour takes its place.
  svg.replace("currentColor", colour.name(QColor::HexRgb).toLatin1());
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) return {};
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setOpacity(colour.alphaF());
  renderer.render(&painter);
  painter.end();
  return QIcon(pixmap);
}

QIcon lucide_icon(std::string_view name, const QColor& colour, int size) {
  // Screens set their icons again on every update; parsing and drawing the
  // SVG each time was a fifth of the window's work during a crawl. Only the
  // UI thread draws icons, and the names, colours and sizes are few.
  static std::map<std::tuple<std::string, QRgb, int>, QIcon> drawn;
  auto key = std::tuple{std::string(name), colour.rgba(), size};
  if (auto it = drawn.find(key); it != drawn.end()) return it->second;
  QIcon made = svg_icon(icon_svg(name), colour, size);
  drawn.emplace(std::move(key), made);
  return made;
}

}  // namespace brinvalk::desktop::ui
