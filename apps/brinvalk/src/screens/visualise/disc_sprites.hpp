#pragma once
// Filled anti-aliased discs drawn once and then copied: rasterising thousands
// of small ellipses every frame costs far more than blitting their pixels.
// Radii are kept to a quarter pixel and centres to half a device pixel.
#include <QImage>
#include <QPointF>
#include <QRgb>
#include <cstdint>
#include <unordered_map>

class QPainter;

namespace brinvalk::desktop::screens::visualise {

class DiscSprites {
 public:
  // A disc of `fill` (opaque or not) with `radius` logical pixels around
  // `centre`, on a painter with no transform beyond a translation and `dpr`.
  void draw(QPainter& painter, QPointF centre, float radius, QRgb fill, qreal dpr);

 private:
  struct Sprite {
    QImage image;
    int origin = 0;  // device pixels from the top-left corner to the disc's grid centre
  };
  const Sprite& sprite(float radius, QRgb fill, qreal dpr, int half_x, int half_y);

  std::unordered_map<std::uint64_t, Sprite> cache_;
};

}  // namespace brinvalk::desktop::screens::visualise
