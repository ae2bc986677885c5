#pragma once
// A finding's line in the URL detail panel: its texts, then its button. Where
// the panel is too narrow for the line, the button moves under the texts and
// then the texts wrap between their words, rather than the row widening the
// panel, which would scroll sideways and cut every value at its right edge.
#include <QWidget>
#include <vector>

class QHBoxLayout;
class QLabel;

namespace brinvalk::desktop::screens::crawl::detail {

class FindingRow : public QWidget {
 public:
  explicit FindingRow(QWidget* parent);
  // The texts' line, filled by the caller.
  QHBoxLayout* texts() const { return texts_; }
  // A text of the line that may wrap once nothing else makes room.
  void add_wrapping(QLabel* label);
  void set_button(QWidget* button);
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  int line_width(bool wrapped, bool with_button) const;
  void fit(int width);
  QHBoxLayout* texts_;
  QHBoxLayout* below_;
  std::vector<QLabel*> wrapping_;
  QWidget* button_ = nullptr;
};

}  // namespace brinvalk::desktop::screens::crawl::detail
