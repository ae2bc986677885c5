#pragma once
// The Source tab's text: the page's HTML cut into highlighted lines, the
// lines that only the rendered HTML has marked, and the read-only editor
// that shows it with a line-number gutter. Crawled HTML is only ever plain
// text here, never rendered.
#include <QPlainTextEdit>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace brinvalk::desktop::screens::crawl::detail {

struct SourceSpan {
  int start = 0;   // UTF-16 offsets into the line as shown, indent included
  int length = 0;
  std::uint8_t kind = 0;  // 0 tag, 1 attribute name, 2 attribute value, 3 comment
};

struct SourceView {
  QString text;  // the lines joined by line feeds
  std::vector<std::vector<SourceSpan>> spans;  // per line
  std::vector<bool> rendered_only;             // per line
  std::thread::id prepared_on;                 // never the UI thread
};

// The HTML laid out one element per line, as it is shown.
std::shared_ptr<const SourceView> prepare_source_view(std::string_view html);
// The rendered HTML's lines, each marked when the stored HTML has no line
// like it (same text and indent; each stored line answers one rendered line).
std::shared_ptr<const SourceView> prepare_rendered_view(std::string_view rendered, std::string_view stored);

class SourceEdit final : public QPlainTextEdit {
 public:
  explicit SourceEdit(std::shared_ptr<const SourceView> view, QWidget* parent = nullptr);
  const SourceView& view() const { return *view_; }
  int gutter_width() const { return 44; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  friend class SourceGutter;
  void paint_gutter(QPaintEvent* event);

  std::shared_ptr<const SourceView> view_;
  QWidget* gutter_;
};

}  // namespace brinvalk::desktop::screens::crawl::detail
