#pragma once
// The download form's building blocks: the collapsible group card, the
// option row (label with its tip, hint, control) and the notice line.
#include <QFrame>
#include <QString>
#include <QWidget>
#include <cstddef>

#include "screens/download/option_texts.hpp"

class QLabel;
class QVBoxLayout;

namespace brinvalk::desktop::ui {
class Badge;
}

namespace brinvalk::desktop::screens::download {

// A card with a clickable header ("section-<index>": chevron, title,
// summary, the "n active" badge) over a body shown only while open.
class OptionGroupCard : public QFrame {
  Q_OBJECT
 public:
  OptionGroupCard(std::size_t index, QWidget* parent = nullptr);
  void set_texts(const QString& title, const QString& summary);
  void set_open(bool open);
  bool is_open() const { return open_; }
  // Empty hides the badge.
  void set_badge(const QString& text);
  QString badge_text() const;
  QVBoxLayout* body_layout() const { return body_layout_; }
  QWidget* body() const { return body_; }
  QWidget* header() const { return header_; }

 Q_SIGNALS:
  void header_clicked(std::size_t index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh_chevron();
  std::size_t index_;
  bool open_ = false;
  QWidget* header_;
  QLabel* chevron_;
  QLabel* title_;
  QLabel* summary_;
  ui::Badge* badge_;
  QWidget* body_;
  QVBoxLayout* body_layout_;
};

// Label (object name = the option's id, tooltip = its tip) above its hint,
// then the control.
QWidget* option_row(const DownloadOptionText& option, QWidget* control, QWidget* parent = nullptr);

// A warning (triangle, warning colour) or information (info icon, muted).
QWidget* notice_line(const QString& text, bool warning, QWidget* parent = nullptr);

}  // namespace brinvalk::desktop::screens::download
