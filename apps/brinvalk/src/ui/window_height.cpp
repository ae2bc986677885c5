#include "ui/window_height.hpp"

#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace brinvalk::desktop::ui {
namespace {

class HeightFollower : public QObject {
 public:
  explicit HeightFollower(QWidget* window) : QObject(window), window_(window) { window->installEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    // After the layout has handled the change: once per turn of the loop.
    if ((e->type() == QEvent::LayoutRequest || e->type() == QEvent::Show) && !pending_) {
      pending_ = true;
      QTimer::singleShot(0, this, [this] { fit(); });
    }
    return false;
  }

 private:
  void fit() {
    pending_ = false;
    if (!window_ || !window_->layout()) return;
    window_->layout()->activate();
    const int height = window_->heightForWidth(window_->width());
    if (height <= 0) return;
    window_->setMinimumHeight(height);
    // Shown at the height it needs; later only taller, so a height the user gave stays.
    if (window_->height() < height || !fitted_) window_->resize(window_->width(), height);
    fitted_ = true;
  }

  QPointer<QWidget> window_;
  bool pending_ = false;
  bool fitted_ = false;
};

}  // namespace

void follow_height_for_width(QWidget* window) {
  if (window) new HeightFollower(window);
}

}  // namespace brinvalk::desktop::ui
