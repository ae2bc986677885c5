/*
 * Draws the cells of a history row and builds the widgets that sit in its id and actions columns.
 * paint() draws the crawl and status cells itself, leaves the two widget columns to their editors
 * and passes the other columns to the base class with a changed font and colour. createEditor()
 * reads the row's entry from the HistoryModel and gives the buttons their own copies of its
 * strings; a click calls back into the HistoryScreen. add_actions() serves both createEditor() and
 * actions_width(), so the measured width comes from the same buttons the rows show.
 */
#include "screens/history/history_delegate.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "screens/browse/screen_kit.hpp"
#include "screens/history/history_model.hpp"
#include "screens/history/history_screen.hpp"
#include "ui/icons.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::screens::history {
namespace {

// States without a case of their own take the muted text colour.
QColor state_colour(backend::CrawlState s) {
  const auto& t = ui::current_theme();
  using S = backend::CrawlState;
  switch (s) {
    case S::Running:
    case S::Analysing: return t.role("info.background");
    case S::Paused: return t.role("warning.background");
    case S::Finished: return t.role("success.background");
    case S::Failed: return t.role("danger.background");
    default: return t.role("muted.foreground");
  }
}

}  // namespace

HistoryDelegate::HistoryDelegate(HistoryScreen* screen, QObject* parent)
    : QStyledItemDelegate(parent), screen_(screen) {}

// The rule along the bottom edge is drawn before the switch, so each column gets its piece, the
// widget columns too. It uses the full cell rect, so the pieces join, while the crawl cell's text
// keeps to r, 6 px in from each side.
void HistoryDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto& t = ui::current_theme();
  const QRect r = option.rect.adjusted(6, 0, -6, 0);
  p->save();
  p->setPen(t.role("border"));
  p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
  p->restore();
  switch (index.column()) {
    case ColCrawl: {
      p->save();
      QFont f = option.font;
      f.setPixelSize(14);
      f.setWeight(QFont::DemiBold);
      p->setFont(f);
      const QFontMetrics fm(f);
      // Top of the upper text line. In a 58 px row with a font height of 18 it lies 29 - 18 = 11
      // px below the row's top, and the path line starts at 11 + 18 + 2 = 31.
      const int line1 = r.top() + r.height() / 2 - fm.height();
      const QString mode = index.data(ModeKeyRole).toString();
      const bool open = index.data(IsOpenRole).toBool();
      // The badges keep their width in every language: the URL gives way.
      const QString open_text = open ? tr_key("history.badge.open") : QString();
      // Each badge present takes its width and an 8 px gap. Badges of 50 and 40 px reserve 58 + 48
      // = 106, so a 300 px wide r leaves 194 for the URL. The minimum of 20 below keeps the
      // elision width positive in a very narrow column.
      const int badges = (mode.isEmpty() ? 0 : badge_width(f, mode) + 8) + (open ? badge_width(f, open_text) + 8 : 0);
      const QString url = fm.elidedText(index.data().toString(), Qt::ElideRight, std::max(20, r.width() - badges));
      p->setPen(t.role("foreground"));
      const QRect url_rect(r.left(), line1, r.width(), fm.height());
      p->drawText(url_rect, Qt::AlignLeft | Qt::AlignVCenter, url);
      // Measured from the elided text, so the badges follow a short URL directly instead of
      // standing at the column's right edge.
      int x = r.left() + fm.horizontalAdvance(url) + 8;
      if (!mode.isEmpty()) x += paint_badge(p, QRect(x, line1, 0, fm.height()), mode, t.role("muted.foreground")) + 8;
      if (open) paint_badge(p, QRect(x, line1, 0, fm.height()), open_text, t.role("primary.background"));
      QFont small = option.font;
      small.setPixelSize(12);
      p->setFont(small);
      p->setPen(t.role("muted.foreground"));
      const QFontMetrics sm(small);
      p->drawText(QRect(r.left(), line1 + fm.height() + 2, r.width(), sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                  sm.elidedText(index.data(PathLineRole).toString(), Qt::ElideRight, r.width()));
      p->restore();
      return;
    }
    case ColStatus: {
      const QString text = index.data().toString();
      QFont f = option.font;
      f.setPixelSize(12);
      const int w = QFontMetrics(f).horizontalAdvance(text) + 16;
      paint_badge(p, QRect(r.center().x() - w / 2, r.top(), w, r.height()), text,
                  state_colour(static_cast<backend::CrawlState>(index.data(StateRole).toInt())));
      return;
    }
    case ColId:
    case ColActions: return;  // their editors draw them
    default: {
      QStyleOptionViewItem o = option;
      initStyleOption(&o, index);
      o.state &= ~QStyle::State_HasFocus;
      // The base paint() runs initStyleOption() again on its own copy. The size and colour set
      // here survive that because HistoryModel answers neither the font nor the foreground role.
      o.font.setPixelSize(13);
      if (index.column() != ColUrls) o.palette.setColor(QPalette::Text, t.role("muted.foreground"));
      QStyledItemDelegate::paint(p, o, index);
    }
  }
}

// Without a HistoryModel behind the index, or once the screen is gone, there is no widget for the
// cell. A column other than ColId gets the action buttons, so persistent editors belong on ColId
// and ColActions alone.
QWidget* HistoryDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  const auto* model = qobject_cast<const HistoryModel*>(index.model());
  if (model == nullptr || screen_ == nullptr) return nullptr;
  const auto& entry = model->entries()[static_cast<std::size_t>(index.row())];
  auto* cell = new QWidget(parent);
  auto* row = new QHBoxLayout(cell);
  row->setContentsMargins(6, 0, 6, 0);
  row->setSpacing(4);
  QPointer<HistoryScreen> screen = screen_;
  // Copies, because entry refers into the model's vector, which the next set_entries() replaces
  // while a button's lambda may still exist.
  const std::string key = entry.path, id = entry.id, name = entry.name, url = entry.start_url;
  if (index.column() == ColId) {
    auto* label = new QLabel(index.data().toString(), cell);
    label->setObjectName("h-id");
    // Keeps the label from reading markup into the text.
    label->setTextFormat(Qt::PlainText);
    label->setToolTip(index.data(Qt::ToolTipRole).toString());
    QFont f = label->font();
    f.setPixelSize(12);
    label->setFont(f);
    row->addWidget(label, 1);
    auto* copy = icon_button("h-copy", "copy", tr_key("history.copy_id"), cell);
    QObject::connect(copy, &QPushButton::clicked, cell, [screen, id] {
      if (screen) screen->copy_id(id);
    });
    row->addWidget(copy);
    return cell;
  }
  add_actions(row, cell, screen, key, name, url, entry.resumable);
  return cell;
}

// Lays the buttons out on a widget that is not shown and asks for its size hint. Margins and
// spacing must equal those in createEditor(), or the column will not fit the real cells.
int HistoryDelegate::actions_width() {
  QWidget probe;
  auto* row = new QHBoxLayout(&probe);
  row->setContentsMargins(6, 0, 6, 0);
  row->setSpacing(4);
  add_actions(row, &probe, nullptr, {}, {}, {}, true);
  return probe.sizeHint().width();
}

// The cell is the context of each connection, so the connections end when the cell is destroyed.
// The leading stretch pushes the buttons to the right edge.
void HistoryDelegate::add_actions(QHBoxLayout* row, QWidget* cell, QPointer<HistoryScreen> screen,
                                  const std::string& key, const std::string& name, const std::string& url,
                                  bool resumable) {
  row->addStretch(1);
  auto* open = make_button("h-open", tr_key("history.open"), ButtonStyle::Plain, cell);
  QObject::connect(open, &QPushButton::clicked, cell, [screen, key] {
    if (screen) screen->open_crawl(key, false);
  });
  row->addWidget(open);
  if (resumable) {
    auto* resume = make_button("h-res", tr_key("history.resume"), ButtonStyle::Plain, cell);
    resume->setIcon(ui::lucide_icon("play", ui::current_theme().role("foreground"), 14));
    QObject::connect(resume, &QPushButton::clicked, cell, [screen, key] {
      if (screen) screen->open_crawl(key, true);
    });
    row->addWidget(resume);
  }
  auto* rename = icon_button("h-ren", "pencil", tr_key("history.rename.tooltip"), cell);
  QObject::connect(rename, &QPushButton::clicked, cell, [screen, key, name] {
    if (screen) screen->start_rename(key, name);
  });
  row->addWidget(rename);
  auto* del = icon_button("h-del", "trash-2", tr_key("history.delete.tooltip"), cell);
  QObject::connect(del, &QPushButton::clicked, cell, [screen, key, url] {
    if (screen) screen->confirm_delete(key, url);
  });
  row->addWidget(del);
}

// One pixel stays free at the bottom, where paint() draws the rule: a 58 px row gets a 57 px
// widget.
void HistoryDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                           const QModelIndex&) const {
  editor->setGeometry(option.rect.adjusted(0, 0, 0, -1));
}

}  // namespace brinvalk::desktop::screens::history
