/*
 * Shows the current choice as the button's text and offers the entries in a menu that is rebuilt
 * as it opens. The setters store their value and call refresh_label, while fill_menu reads the
 * same fields later, so label and check marks follow one state. A pick only emits `chosen`; the
 * label stays until the owner calls a setter.
 */
#include "ui/choice_button.hpp"
#include "ui/literal_text.hpp"

#include <QMenu>

namespace brinvalk::desktop::ui {

ChoiceButton::ChoiceButton(const QString& id, std::optional<std::size_t> selected, const QString& fallback,
                           QStringList entries, QWidget* parent)
    : QToolButton(parent),
      entries_(std::move(entries)),
      value_form_(false),
      selected_(selected),
      fallback_(fallback),
      menu_(new QMenu(this)) {
  setObjectName(id);
  setPopupMode(QToolButton::InstantPopup);
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  setCursor(Qt::PointingHandCursor);
  // Its label's width, also in a column that would stretch it.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setMenu(menu_);
  // Filled as it opens, from the entries of that moment.
  connect(menu_, &QMenu::aboutToShow, this, &ChoiceButton::fill_menu);
  refresh_label();
}

// The delegated constructor runs first, in index form with an empty fallback, so the label must be
// refreshed once the value is in place.
ChoiceButton::ChoiceButton(const QString& id, const QString& current, QStringList entries, QWidget* parent)
    : ChoiceButton(id, std::nullopt, QString(), std::move(entries), parent) {
  value_form_ = true;
  current_ = current;
  refresh_label();
}

void ChoiceButton::set_entries(QStringList entries) {
  entries_ = std::move(entries);
  refresh_label();
}

void ChoiceButton::set_fallback(const QString& fallback) {
  fallback_ = fallback;
  refresh_label();
}

void ChoiceButton::set_selected(std::optional<std::size_t> selected) {
  selected_ = selected;
  refresh_label();
}

void ChoiceButton::set_current(const QString& current) {
  current_ = current;
  refresh_label();
}

void ChoiceButton::refresh_label() {
  // With three entries, a selection of 3 counts as none and shows the fallback.
  const bool valid = selected_ && *selected_ < static_cast<std::size_t>(entries_.size());
  const QString label = value_form_ ? current_ : valid ? entries_[static_cast<qsizetype>(*selected_)] : fallback_;
  setText(literal_ampersands(label));
  // Takes the raw text, as ampersands mark shortcuts only in the visible label.
  setAccessibleName(label);
}

void ChoiceButton::fill_menu() {
  menu_->clear();
  for (qsizetype i = 0; i < entries_.size(); ++i) {
    const auto index = static_cast<std::size_t>(i);
    auto* a = menu_->addAction(literal_ampersands(entries_[i]));
    a->setCheckable(true);
    // In value form, duplicate entries equal to the current text are all checked.
    a->setChecked(value_form_ ? entries_[i] == current_ : (selected_ && *selected_ == index));
    connect(a, &QAction::triggered, this, [this, index] { Q_EMIT chosen(index); });
  }
}

}  // namespace brinvalk::desktop::ui
