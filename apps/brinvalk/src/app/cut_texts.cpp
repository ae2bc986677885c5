#include "app/cut_texts.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QHeaderView>
#include <QLineEdit>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionTab>
#include <QStyleOptionToolButton>
#include <QTabBar>
#include <QTextDocument>
#include <QToolButton>
#include <algorithm>

#include "ui/tab_strip.hpp"

namespace brinvalk::desktop::app {
namespace {

// A rounding pixel is not a cut.
constexpr int kSlack = 1;

QString where_of(const QWidget* w, const QWidget* root) {
  QStringList parts;
  for (const QWidget* at = w; at; at = at->parentWidget()) {
    if (!at->objectName().isEmpty()) parts.prepend(at->objectName());
    else if (at == w) parts.prepend(QString::fromLatin1(at->metaObject()->className()));
    if (at == root) break;
  }
  return parts.join('/');
}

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

void check(QWidget* w, QWidget* root, std::vector<CutText>& out) {
  const auto report = [&](const QString& text, int needed, int room) {
    if (needed > room + kSlack) out.push_back({where_of(w, root).toStdString(), text.toStdString(), needed, room});
  };
  if (auto* l = qobject_cast<QLabel*>(w)) {
    if (l->text().isEmpty() || l->wordWrap()) return;
    const bool rich = l->textFormat() == Qt::RichText ||
                      (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
    report(l->text(), text_width(l->fontMetrics(), l->text(), rich, false), label_room(l));
  } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    if (b->text().isEmpty()) return;
    const bool icon = !b->icon().isNull() &&
                      !(qobject_cast<QToolButton*>(b) &&
                        static_cast<QToolButton*>(b)->toolButtonStyle() == Qt::ToolButtonTextOnly);
    const int needed = text_width(b->fontMetrics(), b->text(), false, true) + (icon ? b->iconSize().width() + 4 : 0);
    report(b->text(), needed, b->width() - button_frame(b));
  } else if (auto* bar = qobject_cast<QTabBar*>(w)) {
    for (int i = 0; i < bar->count(); ++i) {
      if (!bar->isTabVisible(i)) continue;
      QStyleOptionTab o;
      o.initFrom(bar);
      const int space = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &o, bar);
      const int icon = bar->tabIcon(i).isNull() ? 0 : bar->iconSize().width() + 4;
      report(bar->tabText(i), text_width(bar->fontMetrics(), bar->tabText(i), false, true) + icon,
             bar->tabRect(i).width() - space);
    }
  }
}

// `root` and every widget shown inside it that is not a window of its own.
template <class F>
void for_each_shown(QWidget* root, F visit) {
  visit(root, root);
  for (auto* w : root->findChildren<QWidget*>())
    if (w->isVisibleTo(root) && !w->isWindow()) visit(w, root);
}

void collect(QWidget* w, QWidget* root, std::vector<ShownText>& out) {
  const auto add = [&](const QString& text) {
    if (!text.trimmed().isEmpty()) out.push_back({where_of(w, root).toStdString(), text.toStdString()});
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
  for_each_shown_with_dialogs(root, [&](QWidget* w, QWidget* top) { check(w, top, out); });
  return out;
}

std::string cut_text_line(const CutText& cut) {
  std::string text = cut.text;
  std::replace(text.begin(), text.end(), '\n', ' ');
  return "cut " + cut.where + " needs " + std::to_string(cut.needed) + " has " + std::to_string(cut.room) + ": " +
         text;
}

}  // namespace brinvalk::desktop::app
