#pragma once
// Option rows: the setting row (a 210 px label column that wraps, the control
// taking the rest), the toggle row (label left, toggle at the right end) and
// the on/off switch they hold.
#include <QAbstractButton>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <optional>

namespace brinvalk::desktop::ui {

// A styled, focusable on/off switch: a click or Space toggles it once and
// emits `toggled(bool)` (and `clicked(bool)`) with the new state.
class Switch : public QAbstractButton {
 public:
  // `id` is the element name; `accessible_name` what a screen reader says.
  Switch(const QString& id, const QString& accessible_name, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  bool keyboard_focus_ = false;
};

class SettingRow : public QWidget {
 public:
  SettingRow(const QString& label, const std::optional<QString>& description, QWidget* control,
             QWidget* parent = nullptr);
  // The MCP section's form: no description, the note 4 px under the row.
  static QWidget* with_note(const QString& label, const std::optional<QString>& note, QWidget* control,
                            QWidget* parent = nullptr);

  QLabel* label() const { return label_; }
  QLabel* description() const { return description_; }  // null without one
  QWidget* control() const { return control_; }
  // A new label text, which the control's input also says to a screen reader.
  void set_label(const QString& text);

 private:
  void name_control();
  QLabel* label_;
  QWidget* named_ = nullptr;
  QWidget* described_ = nullptr;
  QLabel* description_ = nullptr;
  QWidget* control_;
};

class ToggleRow : public QWidget {
 public:
  ToggleRow(const QString& label, const std::optional<QString>& description, QWidget* toggle,
            QWidget* parent = nullptr);
  QLabel* label() const { return label_; }
  QLabel* description() const { return description_; }
  QWidget* toggle() const { return toggle_; }

 private:
  QLabel* label_;
  QLabel* description_ = nullptr;
  QWidget* toggle_;
};

// A toggle row around one `Switch` named `id`, checked as given; connect to
// `switch_button()`'s `toggled` to follow it.
class SwitchRow : public ToggleRow {
 public:
  SwitchRow(const QString& id, const QString& label, const std::optional<QString>& description, bool checked,
            QWidget* parent = nullptr);
  Switch* switch_button() const { return switch_; }

 private:
  Switch* switch_;
};

// The secondary line under a label: 12 px in the theme's muted colour.
QLabel* muted_line(const QString& text, QWidget* parent = nullptr);

}  // namespace brinvalk::desktop::ui
