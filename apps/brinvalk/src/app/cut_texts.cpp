#include "app/cut_texts.hpp"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractItemView>
#include <QHeaderView>
#include <QLineEdit>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionTab>
#include <QStyleOptionToolButton>
#include <QTabBar>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QToolButton>
#include <algorithm>
#include <map>

#include "app/widget_path.hpp"
#include "ui/tab_strip.hpp"

namespace brinvalk::desktop::app {
namespace {

// A rounding pixel is not a cut.
constexpr int kSlack = 1;

// The widest line as drawn: mnemonics and markup gone.
int text_width(const QFontMetrics& fm, QString text, bool rich, bool mnemonic) {
  if (rich) {
    QTextDocument doc;
    doc.setHtml(text);
    text = doc.toPlainText();
  }
  if (mnemonic) {
    text.replace(QLatin1String("&&"), QString(QChar(0xE000)));
    text.remove('&');
    text.replace(QChar(0xE000), '&');
  }
  int widest = 0;
  for (const auto& line : text.split('\n')) widest = std::max(widest, fm.horizontalAdvance(line));
  return widest;
}

int label_room(const QLabel* l) {
  const int indent = l->indent() >= 0 ? l->indent() : (l->frameWidth() > 0 ? l->fontMetrics().horizontalAdvance('x') / 2 : 0);
  return l->contentsRect().width() - 2 * l->margin() - indent;
}

// What the style adds around a button's text and icon.
int button_frame(const QAbstractButton* b) {
  QStyle* s = b->style();
  if (auto* p = qobject_cast<const QPushButton*>(b)) {
    QStyleOptionButton o;
    o.initFrom(p);
    if (p->isFlat()) o.features |= QStyleOptionButton::Flat;
    if (p->autoDefault() || p->isDefault()) o.features |= QStyleOptionButton::AutoDefaultButton;
    if (p->menu()) o.features |= QStyleOptionButton::HasMenu;
    // No text: the style's smallest button width would hide the frame.
    return s->sizeFromContents(QStyle::CT_PushButton, &o, QSize(0, 0), p).width() +
           (p->menu() ? s->pixelMetric(QStyle::PM_MenuButtonIndicator, &o, p) : 0);
  }
  if (auto* t = qobject_cast<const QToolButton*>(b)) {
    QStyleOptionToolButton o;
    o.initFrom(t);
    o.toolButtonStyle = t->toolButtonStyle();
    o.subControls = QStyle::SC_ToolButton;
    int extra = 0;
    if (t->popupMode() == QToolButton::MenuButtonPopup) {
      o.features |= QStyleOptionToolButton::MenuButtonPopup;
      extra = s->pixelMetric(QStyle::PM_MenuButtonIndicator, &o, t);
    } else if (t->menu() || t->popupMode() == QToolButton::InstantPopup) {
      o.features |= QStyleOptionToolButton::HasMenu;
    }
    return s->sizeFromContents(QStyle::CT_ToolButton, &o, QSize(0, 0), t).width() + extra;
  }
  const bool check = qobject_cast<const QCheckBox*>(b);
  if (check || qobject_cast<const QRadioButton*>(b)) {
    QStyleOptionButton o;
    o.initFrom(b);
    o.text = b->text();  // the indicator's spacing counts only beside a text
    return s->sizeFromContents(check ? QStyle::CT_CheckBox : QStyle::CT_RadioButton, &o, QSize(0, 0), b).width();
  }
  return b->width() - b->contentsRect().width();
}

// Where a label draws its text inside itself: its content's size, aligned.
QRect label_text_box(const QLabel* l) {
  const QRect room = l->contentsRect();
  const QSize wanted = l->wordWrap() ? QSize(room.width(), l->heightForWidth(l->width())) : l->sizeHint();
  return QStyle::alignedRect(l->layoutDirection(), l->alignment(), wanted.boundedTo(room.size()), room);
}

// A page of widgets that takes the scroll area's width: it was laid out to
// fit it, so what runs out sideways is cut though a scroll bar shows. (A
// single text, such as a command's help, scrolls sideways on purpose.)
bool follows_width(const QAbstractScrollArea* area) {
  auto* scroll = qobject_cast<const QScrollArea*>(area);
  return scroll && scroll->widgetResizable() && scroll->widget() && scroll->widget()->layout();
}

// The part of `box` (in `w`'s coordinates) left by the widgets around it, in
// the coordinates of `top`; `clipper` is the first that takes some of it;
// `whole` what would show with nothing clipped. A scroll area's viewport
// clips only across a side it cannot scroll along, or should not need to.
QRect shown_part(const QWidget* w, const QWidget* top, QRect box, const QWidget*& clipper, QSize& whole) {
  clipper = nullptr;
  whole = box.size();
  box.translate(w->pos());
  for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
    const QRect clip = p->rect();
    // Along a side it scrolls, a text out of view is one a person scrolls
    // to: counted as scrolled into view, as much of it as the view holds.
    if (auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget()); area && area->viewport() == p) {
      if (area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff && !follows_width(area)) {
        const int width = std::min(box.width(), clip.width());
        whole.setWidth(std::min(whole.width(), width));
        box = QRect(clip.left(), box.top(), width, box.height());
      }
      if (area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
        const int height = std::min(box.height(), clip.height());
        whole.setHeight(std::min(whole.height(), height));
        box = QRect(box.left(), clip.top(), box.width(), height);
      }
    }
    const QRect kept = box & clip;
    if (kept != box && !clipper) clipper = p;
    box = kept;
    if (p == top || p->isWindow()) break;
    box.translate(p->pos());
  }
  return box;
}

// A text widget's drawn area, kept for the sibling check.
struct TextBox {
  QWidget* widget;
  QRect box;  // in the parent's coordinates
};

class Checker {
 public:
  explicit Checker(std::vector<CutText>& out) : out_(out) {}

  void visit(QWidget* w, QWidget* top) {
    if (auto* l = qobject_cast<QLabel*>(w)) {
      if (l->text().isEmpty()) return;
      const bool rich = l->textFormat() == Qt::RichText ||
                        (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
      if (l->wordWrap()) {
        report(w, top, l->text(), l->heightForWidth(l->width()), l->height(), "high");
        // A word longer than the line stays whole and runs out of the label.
        if (!rich) report(w, top, l->text(), longest_word(l->fontMetrics(), l->text()), label_room(l), "word");
      } else {
        report(w, top, l->text(), text_width(l->fontMetrics(), l->text(), rich, false), label_room(l), {});
      }
      placed(w, top, l->text(), label_text_box(l));
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      if (b->text().isEmpty()) return;
      const bool icon = !b->icon().isNull() &&
                        !(qobject_cast<QToolButton*>(b) &&
                          static_cast<QToolButton*>(b)->toolButtonStyle() == Qt::ToolButtonTextOnly);
      const int needed = text_width(b->fontMetrics(), b->text(), false, true) + (icon ? b->iconSize().width() + 4 : 0);
      report(w, top, b->text(), needed, b->width() - button_frame(b), {});
      placed(w, top, b->text(), b->rect());
    } else if (auto* bar = qobject_cast<QTabBar*>(w)) {
      for (int i = 0; i < bar->count(); ++i) {
        if (!bar->isTabVisible(i)) continue;
        QStyleOptionTab o;
        o.initFrom(bar);
        const int space = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &o, bar);
        const int icon = bar->tabIcon(i).isNull() ? 0 : bar->iconSize().width() + 4;
        report(w, top, bar->tabText(i), text_width(bar->fontMetrics(), bar->tabText(i), false, true) + icon,
               bar->tabRect(i).width() - space, {});
      }
    }
  }

  // Texts that share a parent and are drawn over one another.
  void check_siblings() {
    for (const auto& [parent, boxes] : by_parent_)
      for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
          const QRect both = boxes[i].box & boxes[j].box;
          if (both.width() <= kSlack || both.height() <= kSlack) continue;
          // The later sibling is drawn over the earlier one.
          QWidget* under = boxes[i].widget;
          QWidget* over = boxes[j].widget;
          out_.push_back({widget_path(under, top_of_.at(under)).toStdString(), text_of_.at(under).toStdString(),
                          boxes[i].box.width(), boxes[i].box.width() - both.width(),
                          "over " + widget_path(over, top_of_.at(over)).toStdString()});
        }
  }

 private:
  void report(QWidget* w, QWidget* top, const QString& text, int needed, int room, std::string how) {
    if (needed > room + kSlack) out_.push_back({widget_path(w, top).toStdString(), text.toStdString(), needed, room, how});
  }

  // Clipped by what holds it; kept for the sibling check.
  void placed(QWidget* w, QWidget* top, const QString& text, const QRect& box) {
    if (box.isEmpty()) return;
    const QWidget* clipper = nullptr;
    QSize whole;
    const QRect shown = shown_part(w, top, box, clipper, whole);
    if (clipper) {
      const int lost_x = whole.width() - std::max(0, shown.width());
      const int lost_y = whole.height() - std::max(0, shown.height());
      if (std::max(lost_x, lost_y) > kSlack) {
        const bool across = lost_x >= lost_y;
        out_.push_back({widget_path(w, top).toStdString(), text.toStdString(), across ? whole.width() : whole.height(),
                        std::max(0, across ? shown.width() : shown.height()),
                        "clipped by " + widget_path(clipper, top).toStdString()});
      }
    }
    if (w == top) return;
    by_parent_[w->parentWidget()].push_back({w, box.translated(w->pos())});
    top_of_[w] = top;
    text_of_[w] = text;
  }

  // The widest piece between two places where a line may break (a word, or
  // one character of a text without spaces such as Japanese).
  static int longest_word(const QFontMetrics& fm, const QString& text) {
    int widest = 0;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype from = 0;
    for (qsizetype at = breaks.toNextBoundary(); at != -1; at = breaks.toNextBoundary()) {
      widest = std::max(widest, fm.horizontalAdvance(text.mid(from, at - from).trimmed()));
      from = at;
    }
    return widest;
  }

  std::vector<CutText>& out_;
  std::map<QWidget*, std::vector<TextBox>> by_parent_;
  std::map<QWidget*, QWidget*> top_of_;
  std::map<QWidget*, QString> text_of_;
};

// `root` and every widget shown inside it that is not a window of its own.
template <class F>
void for_each_shown(QWidget* root, F visit) {
  visit(root, root);
  for (auto* w : root->findChildren<QWidget*>())
    if (w->isVisibleTo(root) && w->window() == root->window()) visit(w, root);
}

void collect(QWidget* w, QWidget* root, std::vector<ShownText>& out) {
  const auto add = [&](const QString& text) {
    if (!text.trimmed().isEmpty()) out.push_back({widget_path(w, root).toStdString(), text.toStdString()});
  };
  if (auto* l = qobject_cast<QLabel*>(w)) {
    add(l->text());
  } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    QString text = b->text();
    text.replace(QLatin1String("&&"), QString(QChar(0xE000)));
    text.remove('&');
    text.replace(QChar(0xE000), '&');
    add(text);
  } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
    add(e->placeholderText());
  } else if (auto* bar = qobject_cast<QTabBar*>(w)) {
    for (int i = 0; i < bar->count(); ++i)
      if (bar->isTabVisible(i)) add(bar->tabText(i));
  } else if (auto* strip = qobject_cast<ui::TabStrip*>(w)) {
    for (const auto& tab : strip->tabs()) add(QString::fromStdString(tab.label));
  } else if (auto* header = qobject_cast<QHeaderView*>(w)) {
    if (auto* model = header->model())
      for (int i = 0; i < header->count(); ++i)
        if (!header->isSectionHidden(i)) add(model->headerData(i, header->orientation()).toString());
  }
}

// `root`, then each shown dialog: dialogs are windows of their own.
template <class F>
void for_each_shown_with_dialogs(QWidget* root, F visit) {
  for_each_shown(root, visit);
  for (auto* w : root->findChildren<QWidget*>())
    if (w->isWindow() && w->isVisible()) for_each_shown(w, visit);
}

}  // namespace

std::vector<ShownText> find_shown_texts(QWidget* root) {
  std::vector<ShownText> out;
  if (!root || !root->isVisible()) return out;
  for_each_shown_with_dialogs(root, [&](QWidget* w, QWidget* top) { collect(w, top, out); });
  return out;
}

std::string shown_text_line(const ShownText& shown) {
  std::string text = shown.text;
  std::replace(text.begin(), text.end(), '\n', ' ');
  return "text " + shown.where + ": " + text;
}

std::vector<CutText> find_cut_texts(QWidget* root) {
  std::vector<CutText> out;
  if (!root || !root->isVisible()) return out;
  Checker checker(out);
  for_each_shown_with_dialogs(root, [&](QWidget* w, QWidget* top) { checker.visit(w, top); });
  checker.check_siblings();
  return out;
}

std::string cut_text_line(const CutText& cut) {
  std::string text = cut.text;
  std::replace(text.begin(), text.end(), '\n', ' ');
  return "cut " + cut.where + " needs " + std::to_string(cut.needed) + " has " + std::to_string(cut.room) +
         (cut.how.empty() ? "" : " " + cut.how) + ": " + text;
}

}  // namespace brinvalk::desktop::app
