/*
 * Walks a widget tree and collects text faults from the labels and buttons on show. Each text is
 * first measured against its widget, then searched for catalogue keys and unfilled placeholders,
 * so one widget can yield several problems.
 */
#include "app/text_check.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QLabel>
#include <QRegularExpression>
#include <QTextDocument>
#include <QToolButton>

#include "i18n/translate.hpp"

namespace brinvalk::desktop::app {
namespace {

// The walk goes through all ancestors, because an editor or cell widget sits under the view's
// viewport and not directly under the view.
bool in_item_view(const QWidget* w) {
  for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (qobject_cast<const QAbstractItemView*>(p)) return true;
  return false;
}

std::string widget_name(const QWidget* w) {
  std::string name = w->metaObject()->className();
  if (!w->objectName().isEmpty()) name += "#" + w->objectName().toStdString();
  return name;
}

// The widest line of a plain text as drawn in the widget's font.
int text_width(const QWidget* w, const QString& text) {
  int widest = 0;
  for (const auto& line : text.split('\n')) widest = std::max(widest, w->fontMetrics().horizontalAdvance(line));
  return widest;
}

bool label_cut(const QLabel* label, const QString& text) {
  // Wrapped text has no single line to measure, and rich text would be measured with its markup
  // counted as letters, so both pass as not cut.
  if (label->wordWrap() || label->textFormat() == Qt::RichText ||
      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
    return false;
  // A negative indent means Qt picks one itself, so it counts as zero here. A contents width of
  // 100 with margin 4 and indent -1 leaves 92, and a line of 93 is cut.
  const int room = label->contentsRect().width() - 2 * label->margin() - std::max(label->indent(), 0);
  return text_width(label, text) > room;
}

bool button_cut(const QAbstractButton* button) {
  if (const auto* tool = qobject_cast<const QToolButton*>(button); tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
    return false;
  // The size hint covers the icon, padding and frame as well as the text, so no separate sum is
  // needed.
  return button->sizeHint().width() > button->width();
}

}  // namespace

std::string_view text_problem_name(TextProblem::Kind kind) {
  switch (kind) {
    case TextProblem::Kind::Cut: return "cut";
    case TextProblem::Kind::Key: return "key";
    case TextProblem::Kind::Placeholder: break;
  }
  return "placeholder";
}

std::vector<TextProblem> visible_text_problems(QWidget* root) {
  // Dotted words such as "crawl.urls.other": reported when the English
  // catalogue holds them as keys, so addresses and file names pass.
  static const QRegularExpression kDotted(QStringLiteral("[a-z][a-z0-9_]*(?:\\.[a-z0-9_]+)+"));
  std::vector<TextProblem> out;
  // findChildren leaves out the widget it is called on, so the root is put in first.
  QList<QWidget*> widgets{root};
  widgets += root->findChildren<QWidget*>();
  for (QWidget* w : widgets) {
    if (!w->isVisible() || in_item_view(w)) continue;
    QString text;
    bool cut = false;
    if (auto* label = qobject_cast<QLabel*>(w)) {
      text = label->text();
      cut = !text.isEmpty() && label_cut(label, text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      text = button->text();
      cut = !text.isEmpty() && button_cut(button);
    } else {
      continue;
    }
    if (text.isEmpty()) continue;
    const std::string name = widget_name(w);
    if (cut) out.push_back({TextProblem::Kind::Cut, name, text.toStdString()});
    for (auto m = kDotted.globalMatch(text); m.hasNext();) {
      // Only the matched word is stored, while the other two kinds keep the whole text.
      const auto word = m.next().captured().toStdString();
      if (i18n::lookup_translation("en", word)) out.push_back({TextProblem::Kind::Key, name, word});
    }
    if (text.contains(QStringLiteral("%{"))) out.push_back({TextProblem::Kind::Placeholder, name, text.toStdString()});
  }
  return out;
}

}  // namespace brinvalk::desktop::app
