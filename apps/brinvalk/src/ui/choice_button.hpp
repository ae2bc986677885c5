#pragma once
// A button labelled with the current choice whose menu lists every entry,
// the current one checked. It reports the chosen position (`chosen`) and
// changes nothing itself: the owner sets the new choice.
#include <QStringList>
#include <QToolButton>
#include <cstddef>
#include <optional>

class QMenu;

namespace brinvalk::desktop::ui {

class ChoiceButton : public QToolButton {
  Q_OBJECT
 public:
  // Index form: the entry at `selected`, or `fallback` when there is none or
  // it lies past the end.
  ChoiceButton(const QString& id, std::optional<std::size_t> selected, const QString& fallback, QStringList entries,
               QWidget* parent = nullptr);
  // Value form: `current` on the button; entries equal to it byte for byte
  // are checked.
  ChoiceButton(const QString& id, const QString& current, QStringList entries, QWidget* parent = nullptr);

  void set_entries(QStringList entries);
  void set_selected(std::optional<std::size_t> selected);  // index form
  void set_current(const QString& current);                // value form
  void set_fallback(const QString& fallback);              // index form, after a language change
  const QStringList& entries() const { return entries_; }
  bool value_form() const { return value_form_; }
  QMenu* choice_menu() const { return menu_; }

 Q_SIGNALS:
  void chosen(std::size_t index);

 private:
  void refresh_label();
  void fill_menu();
  QStringList entries_;
  bool value_form_;
  std::optional<std::size_t> selected_;
  QString fallback_;
  QString current_;
  QMenu* menu_;
};

}  // namespace brinvalk::desktop::ui
