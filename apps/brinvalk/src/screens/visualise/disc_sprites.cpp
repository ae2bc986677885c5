#include "screens/visualise/disc_sprites.hpp"

#include <QPainter>
#include <cmath>

namespace brinvalk::desktop::screens::visualise {
namespace {

// Zoom sweeps radii through every quarter pixel; a few thousand small images
// are a few megabytes at most, so past that the cache simply starts over.
constexpr std::size_t kMaxSprites = 4096;

}  // namespace

const DiscSprites::Sprite& DiscSprites::sprite(float radius, QRgb fill, qreal dpr, int half_x, int half_y) {
  const auto quarters = static_cast<std::uint64_t>(std::lround(radius * 4.0f)) & 0xffff;
  const auto scale = static_cast<std::uint64_t>(std::lround(dpr * 8.0)) & 0xff;
  const std::uint64_t key = std::uint64_t(fill) | quarters << 32 | scale << 48 | std::uint64_t(half_x) << 56 |
                            std::uint64_t(half_y) << 57;
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  if (cache_.size() >= kMaxSprites) cache_.clear();

  const double r = static_cast<double>(quarters) / 4.0 * dpr;
  Sprite s;
  s.origin = static_cast<int>(std::ceil(r)) + 1;
  const int side = 2 * s.origin + 2;
  s.image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
  s.image.fill(Qt::transparent);
  {
    QPainter p(&s.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(fill));
    p.drawEllipse(QPointF(s.origin + 0.5 * half_x, s.origin + 0.5 * half_y), r, r);
  }
  s.image.setDevicePixelRatio(dpr);
  return cache_.emplace(key, std::move(s)).first->second;
}

void DiscSprites::draw(QPainter& painter, QPointF centre, float radius, QRgb fill, qreal dpr) {
  // The centre in half device pixels: whole pixels pick the spot, the odd
  // half picks the sprite drawn half a pixel over.
  const auto kx = static_cast<long>(std::lround(centre.x() * dpr * 2.0));
  const auto ky = static_cast<long>(std::lround(centre.y() * dpr * 2.0));
  const long bx = kx >> 1, by = ky >> 1;  // floor, also for negative centres
  const auto& s = sprite(radius, fill, dpr, static_cast<int>(kx - 2 * bx), static_cast<int>(ky - 2 * by));
  if (dpr == 1.0)
    painter.drawImage(QPoint(static_cast<int>(bx - s.origin), static_cast<int>(by - s.origin)), s.image);
  else
    painter.drawImage(QPointF(static_cast<double>(bx - s.origin) / dpr, static_cast<double>(by - s.origin) / dpr),
                      s.image);
}

}  // namespace brinvalk::desktop::screens::visualise
