/*
 * Turns HTML into a SourceView and paints it in a read-only editor. The prepare functions
 * pretty-print and split the HTML, and build joins the lines into one text while converting token
 * positions to the units Qt counts in. SourceEdit then shares that view with its highlighter and
 * its two paint routines, which look up a line's data by block number, so text, spans and
 * rendered_only must keep one entry per line in the same order.
 */
#include "screens/crawl/detail/source_view.hpp"

#include <QFont>
#include <QPainter>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <string>
#include <unordered_map>

#include "brinvalk/parse/pretty.hpp"
#include "ui/blocks.hpp"
#include "ui/theme_colours.hpp"

namespace brinvalk::desktop::screens::crawl::detail {
namespace {

namespace pretty = parse::pretty;

// UTF-16 length of a UTF-8 prefix.
int utf16_length(std::string_view utf8) {
  // Continuation bytes (10xxxxxx) add nothing, so a character is counted at its lead byte: a
  // two-byte letter followed by a four-byte emoji gives 1 + 2 = 3.
  int n = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if ((c & 0xC0) == 0x80) continue;
    n += c >= 0xF0 ? 2 : 1;  // four-byte sequences are surrogate pairs
  }
  return n;
}

std::string shown_line(const pretty::SourceLine& line) { return std::string(line.indent, ' ') + line.text; }

std::shared_ptr<SourceView> build(const std::vector<pretty::SourceLine>& lines) {
  auto view = std::make_shared<SourceView>();
  view->prepared_on = std::this_thread::get_id();
  std::string text;
  view->spans.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    if (i) text += '\n';
    const int indent = static_cast<int>(line.indent);
    std::vector<SourceSpan> spans;
    for (const auto& s : line.spans) {
      // An empty span has nothing to colour, and one reaching past the line would make substr
      // throw or cover too little.
      if (s.start >= s.end || s.end > line.text.size()) continue;
      const std::string_view t = line.text;
      // Span positions are bytes into the unindented text. With indent 2 and a two-byte letter
      // before a tag at bytes 2 to 5, start becomes 2 + 1 = 3 and the length 3.
      const int start = indent + utf16_length(t.substr(0, s.start));
      spans.push_back({start, utf16_length(t.substr(s.start, s.end - s.start)), static_cast<std::uint8_t>(s.kind)});
    }
    view->spans.push_back(std::move(spans));
    text += shown_line(line);
  }
  view->text = QString::fromStdString(text);
  view->rendered_only.assign(lines.size(), false);
  return view;
}

class Highlighter final : public QSyntaxHighlighter {
 public:
  // Keeps a reference to the view, not a copy; the SourceEdit that creates it holds the shared
  // pointer. The four colours are pushed in the order of SourceSpan's kinds, since the kind is the
  // index into formats_.
  Highlighter(const SourceView& view, QTextDocument* doc, const ui::ThemeColours& theme)
      : QSyntaxHighlighter(doc), view_(view) {
    for (const QColor& c : {theme.info, theme.warning, theme.success, theme.muted_foreground}) {
      QTextCharFormat f;
      f.setForeground(c);
      formats_.push_back(f);
    }
  }

 protected:
  void highlightBlock(const QString&) override {
    const auto line = static_cast<std::size_t>(currentBlock().blockNumber());
    // An empty document still has one block, while a view built from no lines has no spans.
    if (line >= view_.spans.size()) return;
    for (const auto& s : view_.spans[line]) setFormat(s.start, s.length, formats_[s.kind & 3]);
  }

 private:
  const SourceView& view_;
  std::vector<QTextCharFormat> formats_;
};

std::vector<pretty::SourceLine> lines_of(std::string_view html) {
  return pretty::source_view_lines(pretty::pretty_print_html(html));
}

}  // namespace

std::shared_ptr<const SourceView> prepare_source_view(std::string_view html) { return build(lines_of(html)); }

std::shared_ptr<const SourceView> prepare_rendered_view(std::string_view rendered, std::string_view stored) {
  const auto lines = lines_of(rendered);
  auto view = build(lines);
  // Counts how often each shown line occurs in the stored HTML. If it has one "<br>" line and the
  // rendered HTML two with the same indent, the first uses up the count and the second is marked.
  std::unordered_map<std::string, std::size_t> stored_lines;
  for (const auto& line : lines_of(stored)) ++stored_lines[shown_line(line)];
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto it = stored_lines.find(shown_line(lines[i]));
    if (it != stored_lines.end() && it->second > 0) --it->second;
    else view->rendered_only[i] = true;
  }
  return view;
}

class SourceGutter final : public QWidget {
 public:
  explicit SourceGutter(SourceEdit* edit) : QWidget(edit), edit_(edit) {}

 protected:
  // The block geometry needed for the numbers is protected in QPlainTextEdit, so the editor does
  // the drawing on the gutter's behalf.
  void paintEvent(QPaintEvent* event) override { edit_->paint_gutter(event); }

 private:
  SourceEdit* edit_;
};

SourceEdit::SourceEdit(std::shared_ptr<const SourceView> view, QWidget* parent)
    : QPlainTextEdit(parent), view_(std::move(view)) {
  setObjectName(QStringLiteral("src"));
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QFont f(ui::mono_font_family());
  f.setPixelSize(12);
  setFont(f);
  gutter_ = new SourceGutter(this);
  // The margin moves the text area right by the gutter's width; resizeEvent lays the gutter over
  // that free strip.
  setViewportMargins(gutter_width(), 0, 0, 0);
  new Highlighter(*view_, document(), ui::theme_colours(palette()));
  setPlainText(view_->text);
  // A non-zero dy means the text scrolled, so the gutter's pixels move along with it; otherwise
  // just the strip level with the changed area is repainted.
  connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
    if (dy) gutter_->scroll(0, dy);
    else gutter_->update(0, rect.y(), gutter_->width(), rect.height());
  });
}

void SourceEdit::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  const QRect r = contentsRect();
  gutter_->setGeometry(r.left(), r.top(), gutter_width(), r.height());
}

// The marks are painted before the text, as the lines' background, so the
// token colours stay as they are.
void SourceEdit::paintEvent(QPaintEvent* event) {
  {
    // This painter lives in its own block so that it ends before the base class opens another one
    // on the same viewport.
    QPainter p(viewport());
    const QColor mark = ui::with_alpha(ui::theme_colours(palette()).success, 0.16);
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
      const QRectF r = blockBoundingGeometry(block).translated(contentOffset());
      if (r.top() > event->rect().bottom()) break;
      const auto line = static_cast<std::size_t>(block.blockNumber());
      if (line < view_->rendered_only.size() && view_->rendered_only[line])
        p.fillRect(QRectF(0, r.top(), viewport()->width(), r.height()), mark);
    }
  }
  QPlainTextEdit::paintEvent(event);
}

void SourceEdit::paint_gutter(QPaintEvent* event) {
  QPainter p(gutter_);
  const auto theme = ui::theme_colours(palette());
  p.fillRect(event->rect(), palette().base());
  p.setPen(theme.muted_foreground);
  p.setFont(font());
  // Starts at the first visible block and stops below the area to repaint, so the work depends on
  // what is on screen, not on the document's length.
  for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
    const QRectF r = blockBoundingGeometry(block).translated(contentOffset());
    if (r.top() > event->rect().bottom()) break;
    p.drawText(QRectF(0, r.top(), gutter_width() - 8, r.height()), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(block.blockNumber() + 1));
  }
}

}  // namespace brinvalk::desktop::screens::crawl::detail
