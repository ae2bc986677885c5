#pragma once
// What sits beside the crawl screen's tab strips (ui/tab_strip.hpp): the busy
// spinner and the two entries of the export menu.
#include <QWidget>

class QMenu;
class QVariantAnimation;

namespace brinvalk::desktop::app {

// The loader icon turning once every 1.8 s while shown.
class Spinner : public QWidget {
 public:
  Spinner(const QColor& colour, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor colour_;
  QVariantAnimation* turn_;
};

// Appends "Export current view…" and "Export all tabs…", which dispatch
// ExportView and ExportAllTabs on `target` (the main window).
QMenu* export_menu_items(QMenu* menu, class BrinvalkApp* target);

}  // namespace brinvalk::desktop::app
