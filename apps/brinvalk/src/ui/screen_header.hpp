#pragma once
// The bar most screens open with (title, one-line subtitle, the screen's
// actions at the right end) and the small coloured pills of status words.
#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

class QHBoxLayout;

namespace brinvalk::desktop::ui {

// At least 64 px high, a 1 px bottom border. The title block ("hdr-drag")
// shrinks before the actions do; `actions` keeps its natural width.
class ScreenHeader : public QWidget {
 public:
  ScreenHeader(const QString& title, const QString& subtitle, QWidget* actions, QWidget* parent = nullptr);
  // The scheduler's form: `extra` follows the subtitle ("hdr-drag-sub") on a
  // row that wraps when narrow, then the filler "hdr-drag-fill".
  // Pass `parent` (or nullptr) explicitly: with four arguments the first
  // form is meant. `with_extra` says it by name.
  ScreenHeader(const QString& title, const QString& subtitle, QWidget* extra, QWidget* action, QWidget* parent);
  static ScreenHeader* with_extra(const QString& title, const QString& subtitle, QWidget* extra, QWidget* action,
                                  QWidget* parent = nullptr) {
    return new ScreenHeader(title, subtitle, extra, action, parent);
  }

  void set_title(const QString& title);
  void set_subtitle(const QString& subtitle);
  QLabel* title_label() const { return title_; }
  QLabel* subtitle_label() const { return subtitle_; }
  QWidget* actions() const { return actions_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void build_bar(QWidget* title_block);
  void apply_colours();
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QWidget* actions_ = nullptr;
};

// A pill sized by its text: the colour as text on a 16 % tint of it, 12 px
// at weight 500.
class Badge : public QLabel {
 public:
  Badge(const QString& text, const QColor& colour, QWidget* parent = nullptr);
  void set_colour(const QColor& colour);
  QColor colour() const { return colour_; }
  // The background: the colour with its alpha multiplied by 0.16.
  static QColor tint(const QColor& colour);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor colour_;
};

}  // namespace brinvalk::desktop::ui
