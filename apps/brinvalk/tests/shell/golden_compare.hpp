#pragma once
// Golden shots: the program's screenshot mode on the demo backend, drawn with
// DejaVu at 96 dpi on a fixed date, compared with the PNGs in tests/golden
// within the shell's tolerance (at most 0.5 % of the pixels may differ by
// more than 24 in a channel). The test target defines BRINVALK_DESKTOP and
// BRINVALK_GOLDEN.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

// The program on glibc's allocator, built beside the program where it
// allocates through jemalloc: under libfaketime jemalloc's start-up hangs.
inline QString shots_program() {
  const QString glibc_build = QStringLiteral(BRINVALK_DESKTOP "-shots");
  return QFileInfo::exists(glibc_build) ? glibc_build : QStringLiteral(BRINVALK_DESKTOP);
}

// Runs the program with `script` (";quit" is added) and compares each named
// shot; `adjust` may change the environment, given the run's folder. The shots
// are kept when one differs.
inline void expect_shots(const std::string& script, const std::vector<std::string>& names,
                         const std::function<void(QProcessEnvironment&, const std::filesystem::path&)>& adjust = {}) {
  if (std::system("command -v faketime >/dev/null 2>&1") != 0) GTEST_SKIP() << "faketime is not installed";
  auto templ = (std::filesystem::temp_directory_path() / "brinvalk-golden-XXXXXX").string();
  const std::filesystem::path dir = mkdtemp(templ.data());
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("QT_FONT_DPI", "96");
  env.insert("FONTCONFIG_FILE", BRINVALK_GOLDEN "/fonts.conf");
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir.string()));
  env.insert("BRINVALK_BACKEND", "mock");
  env.insert("BRINVALK_SCREENSHOT", QString::fromStdString((dir / "shots").string()));
  env.insert("BRINVALK_SCRIPT", QString::fromStdString(script + ";quit"));
  for (const char* name : {"BRINVALK_SHOT_SIZE", "BRINVALK_SHOT_MAXIMIZED", "BRINVALK_LANG", "LANGUAGE", "LC_ALL"})
    env.remove(name);
  env.insert("LANG", "C.UTF-8");
  if (adjust) adjust(env, dir);
  QProcess p;
  p.setProcessEnvironment(env);
  p.start("faketime", {"2026-01-15 10:00:00", shots_program()});
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  for (const auto& name : names) {
    const auto shot = QString::fromStdString((dir / "shots" / (name + ".png")).string());
    const auto failure = compare_shot(QString(BRINVALK_GOLDEN "/") + QString::fromStdString(name) + ".png", shot);
    EXPECT_TRUE(failure.empty()) << name << ": " << failure << " (new shot: " << shot.toStdString() << ")";
  }
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

}  // namespace brinvalk::desktop::app
