#pragma once
// The shell's tolerance for golden shots: at most 0.5 % of the pixels may
// differ by more than 24 in a channel.
#include <QImage>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace brinvalk::desktop::app {

// Empty when the shot matches, else what differs.
inline std::string compare_shot(const QString& golden_path, const QString& shot_path) {
  QImage golden(golden_path), shot(shot_path);
  if (golden.isNull()) return "no golden " + golden_path.toStdString();
  if (shot.isNull()) return "no shot " + shot_path.toStdString();
  if (golden.size() != shot.size()) return "sizes differ";
  golden = golden.convertToFormat(QImage::Format_RGBA8888);
  shot = shot.convertToFormat(QImage::Format_RGBA8888);
  std::uint64_t differing = 0;
  for (int y = 0; y < golden.height(); ++y) {
    const auto* a = golden.constScanLine(y);
    const auto* b = shot.constScanLine(y);
    for (int x = 0; x < golden.width(); ++x)
      for (int c = 0; c < 4; ++c)
        if (std::abs(int(a[x * 4 + c]) - int(b[x * 4 + c])) > 24) {
          ++differing;
          break;
        }
  }
  const auto allowed = std::uint64_t(golden.width()) * std::uint64_t(golden.height()) / 200;  // 0.5 %
  if (differing > allowed) return std::to_string(differing) + " pixels differ, " + std::to_string(allowed) + " allowed";
  return {};
}

}  // namespace brinvalk::desktop::app
