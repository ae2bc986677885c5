#pragma once
// A short text link inside a screen's content, reachable by Tab: a click or
// Enter or Space while focused activates it. The guide form opens a guide of
// the documentation in the UI language; the action form runs the owner's
// action (the shell's links dispatch a window action this way).
#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

namespace brinvalk::desktop::ui {

// #ffa84a in a dark theme, #77650a in a light one.
QColor guide_link_colour(bool dark);
// "/guides/<slug>" of the documentation, through the desktop's browser.
void open_guide(std::string_view slug);

class GuideLink : public QWidget {
  Q_OBJECT
 public:
  GuideLink(const QString& id, const QString& label, std::string slug, QWidget* parent = nullptr);
  GuideLink(const QString& id, const QString& label, std::function<void()> action, QWidget* parent = nullptr);

  QString text() const { return label_; }
  void set_text(const QString& label);
  QSize sizeHint() const override;
  // Runs the link as a click would.
  void activate();

 Q_SIGNALS:
  void activated();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QFont link_font() const;
  QString label_;
  std::function<void()> action_;
  bool keyboard_focus_ = false;
};

}  // namespace brinvalk::desktop::ui
