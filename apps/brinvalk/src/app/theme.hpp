#pragma once
// The program's look: its own light and dark palettes laid over Qt's, a
// user's theme file, or the desktop's colour scheme (read from the desktop
// portal, since Qt 6.4 has no API for it).
#include <QColor>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "backend/job_records.hpp"
#include "ui/theme_roles.hpp"

class QApplication;

namespace brinvalk::desktop::app {

using ThemeChoice = backend::ThemeMode;

// The 30 colours of a mode, in their fixed order; some crawl-screen panels
// read entries directly.
struct PaletteRecord {
  std::array<std::uint32_t, 30> colours;
  bool dark;
};
const PaletteRecord& light_palette_record();
const PaletteRecord& dark_palette_record();

// The named colour roles the shell draws with, from a record or a theme file.
using ThemeRoles = ui::ThemeRoles;
ThemeRoles palette_roles(const PaletteRecord& record);

// The theme the window shows now.
const ThemeRoles& current_theme();
bool current_theme_is_dark();

// Applies the choice to the whole application and redraws every window. A
// custom file that does not read leaves Qt's dark colours, silently.
void apply_theme(ThemeChoice choice, const std::optional<std::string>& custom_path);

// The desktop's colour scheme: the portal's org.freedesktop.appearance
// color-scheme (1 is dark), followed as it changes; light without a portal.
class SystemAppearance : public QObject {
  Q_OBJECT
 public:
  static SystemAppearance& instance();
  bool dark() const { return dark_; }
  // Asks the portal without waiting; `changed` follows the answer.
  void start();

 Q_SIGNALS:
  void changed(bool dark);

 private Q_SLOTS:
  void on_setting_changed(const QDBusMessage& message);  // SettingChanged(namespace, key, value)

 private:
  void set_dark(bool dark);
  bool dark_ = false;
  bool started_ = false;
};

}  // namespace brinvalk::desktop::app
