#pragma once
// Shared form pieces: the logo, a section with its heading, labelled input
// rows (setting rows whose control is an input) and the fixed-height input.
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "ui/setting_rows.hpp"

namespace brinvalk::desktop::ui {

// The logo variant of a light or dark theme, 245 × 256 px, drawn once per
// process (thread-safe).
const QImage& logo_image(bool dark);

// The logo at `height` px, height × 68 / 71 wide, fixed; follows the theme.
class Logo : public QLabel {
 public:
  explicit Logo(float height, QWidget* parent = nullptr);
  bool dark_variant() const { return dark_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void refresh();
  float height_;
  bool dark_ = false;
};

// A column headed by a 14 px semibold title and, when given, a muted 12 px
// description; add the section's rows to `body()`.
class Section : public QWidget {
 public:
  Section(const QString& title, const std::optional<QString>& description, QWidget* parent = nullptr);
  QWidget* heading() const { return heading_; }
  QLayout* body() const { return layout(); }
  void add(QWidget* row);

 private:
  QWidget* heading_;
};

// Setting rows around a text input: full width, 120 px wide, or a text area
// of a fixed height.
SettingRow* form_row(const QString& label, const std::optional<QString>& description, QLineEdit* input,
                     QWidget* parent = nullptr);
SettingRow* narrow_form_row(const QString& label, const std::optional<QString>& description, QLineEdit* input,
                            QWidget* parent = nullptr);
SettingRow* text_area_row(const QString& label, const std::optional<QString>& description, QPlainTextEdit* input,
                          int height, QWidget* parent = nullptr);
// A full-width holder `height` px high whose input fills it, text at 14 px.
QWidget* sized_input(QWidget* input, int height, QWidget* parent = nullptr);

// 0xRRGGBB, opaque.
QColor hex_color(std::uint32_t rgb);

}  // namespace brinvalk::desktop::ui
