/*
 * Shows the bots found in the server logs as a scrolling column of clickable cards. update_from()
 * stores the data and redraw() turns it into a loading line, an empty note or one card for each
 * bot, always from scratch. A click on a card passes the bot's id to the callback given to the
 * tab. Changes of language and palette lead to the same redraw, because texts, icons and colours
 * are fixed when a card is built.
 */
#include "screens/crawl/panel/bots_tab.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "i18n/translate.hpp"
#include "labels/numbers.hpp"
#include "screens/crawl/panel/panel_rules.hpp"
#include "screens/crawl/panel/panel_widgets.hpp"
#include "screens/crawl/tables/table_support.hpp"
#include "ui/accessible_names.hpp"
#include "ui/blocks.hpp"
#include "ui/flow_layout.hpp"
#include "ui/icons.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::screens::crawl {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString tr_key(std::string_view key) { return qs(i18n::translate_key(key)); }

// The card's frame: the palette's card colours, its border lit on hover.
class BotCard : public panel::ClickRow {
 public:
  using ClickRow::ClickRow;

 protected:
  void enterEvent(QEnterEvent* e) override {
    hover_ = true;
    // The border colour is chosen in paintEvent(), so a change of hover_ shows only after a
    // repaint.
    update();
    ClickRow::enterEvent(e);
  }
  void leaveEvent(QEvent* e) override {
    hover_ = false;
    update();
    ClickRow::leaveEvent(e);
  }
  // Paints the whole frame itself without calling the base class; the labels are child widgets and
  // draw on top.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = ui::current_theme().dark;
    const QColor border = hover_ ? (dark ? QColor(0x787878) : QColor(0x857F6B)) : ui::current_theme().role("border");
    p.setPen(QPen(border, 1));
    p.setBrush(dark ? QColor(0x383838) : QColor(0xFBF9F4));
    // The half pixel inset puts the 1 pixel pen fully inside the widget: at a width of 200 the
    // outline runs from 0.5 to 199.5 and covers 0 to 200.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  }

 private:
  bool hover_ = false;
};

QWidget* stat_block(const QString& label, const QString& value, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(2);
  v->addWidget(panel::muted_label(label, 12, w));
  auto* value_label = panel::text_label(value, 14, QFont::DemiBold, w);
  // Digits of equal width keep the figures from shifting with their values.
  value_label->setFont(ui::tabular_numbers_style(value_label->font()));
  v->addWidget(value_label);
  return w;
}

}  // namespace

// `i` serves only the object name, so the first card is "bot-card0"; the click reports the bot's
// id and not its position.
QWidget* bot_card(std::size_t i, const backend::BotTotal& bot, std::function<void(const std::string&)> open,
                  QWidget* parent) {
  auto* card = new BotCard(parent);
  card->setObjectName(QStringLiteral("bot-card%1").arg(i));
  const QColor muted = ui::current_theme().role("muted.foreground");
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(10, 10, 10, 10);
  col->setSpacing(6);

  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  auto* icon = new QLabel(card);
  icon->setPixmap(ui::lucide_icon("bot", muted, 14).pixmap(14, 14));
  head->addWidget(icon);
  auto* name = panel::elided_label(qs(bot_choice_label(bot.bot_id)), 14, QFont::DemiBold, card);
  name->setObjectName("bot-name");
  head->addWidget(name, 1);
  // Two labels only: a family other than Ai is shown as search.
  const bool ai = bot.family == core::BotFamily::Ai;
  head->addWidget(panel::pill(tr_key(ai ? "crawl.logs.family.ai" : "crawl.logs.family.search"), muted, card));
  col->addLayout(head);

  // Wraps the four figures onto further lines when the panel is too narrow for one.
  auto* figures = new ui::FlowLayout(nullptr, 16);
  const QString last = bot.last ? qs(format_local_time(*bot.last)) : tr_key("crawl.logs.bot.no_hits");
  figures->addWidget(stat_block(tr_key("crawl.logs.bots.hits"), qs(i18n::format_count(bot.hits)), card));
  figures->addWidget(stat_block(tr_key("crawl.logs.bots.urls"), qs(i18n::format_count(bot.urls)), card));
  figures->addWidget(stat_block(tr_key("crawl.logs.bots.last"), last, card));
  figures->addWidget(stat_block(tr_key("crawl.logs.bots.errors"), qs(bot_error_share(bot.errors, bot.hits)), card));
  col->addLayout(figures);

  auto* link = new QHBoxLayout;
  link->setSpacing(4);
  link->addWidget(panel::muted_label(tr_key("crawl.logs.bots.show_urls"), 12, card));
  auto* arrow = new QLabel(card);
  arrow->setPixmap(ui::lucide_icon("arrow-up-right", muted, 14).pixmap(14, 14));
  link->addWidget(arrow);
  link->addStretch(1);
  col->addLayout(link);
  // The id is copied because `bot` refers into the tab's list, which update_from() may replace
  // while the card still exists.
  QObject::connect(card, &panel::ClickRow::clicked, card, [open = std::move(open), id = bot.bot_id] { open(id); });
  return card;
}

BotsTab::BotsTab(std::function<void(const std::string&)> open_bot, QWidget* parent)
    : QWidget(parent), open_bot_(std::move(open_bot)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("right-bots");
  ui::keep_accessible_name(scroll, "crawl.right_tab.bots");
  // The body follows the width of the viewport, so with the horizontal bar off the cards have to
  // fit by wrapping and eliding.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget(scroll);
  column_ = new QVBoxLayout(body);
  column_->setContentsMargins(12, 12, 12, 12);
  column_->setSpacing(8);
  scroll->setWidget(body);
  outer->addWidget(scroll);
  redraw();
}

void BotsTab::update_from(bool loaded, const std::vector<backend::BotTotal>& bots) {
  // Unchanged data leaves the cards alone, so repeated updates don't rebuild them under the
  // pointer.
  if (drawn_ && loaded == loaded_ && bots == bots_) return;
  loaded_ = loaded;
  bots_ = bots;
  redraw();
}

void BotsTab::changeEvent(QEvent* event) {
  // Queued, so the cards are replaced only after this event has been handled. With the tab as
  // context, the call is dropped if the tab is deleted first.
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
    QMetaObject::invokeMethod(this, [this] { redraw(); }, Qt::QueuedConnection);
  QWidget::changeEvent(event);
}

void BotsTab::redraw() {
  drawn_ = true;
  // takeAt() gives null once the column is empty, which ends the loop. Deleting a layout item
  // doesn't delete its widget, and the stretch at the end has none.
  while (auto* item = column_->takeAt(0)) {
    if (auto* w = item->widget()) {
      // Hidden at once, since deleteLater() leaves the old card in the body until the event loop
      // runs again. The delay also keeps a card alive if its own click led here.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  auto* body = column_->parentWidget();
  auto* hint = panel::muted_label(tr_key("crawl.logs.bots.hint"), 12, body);
  hint->setWordWrap(true);
  column_->addWidget(hint);
  // Tested before the list, as an empty list means "no bots" only once loading is done.
  if (!loaded_) {
    auto* loading = panel::muted_label(tr_key("crawl.logs.bots.loading"), 12, body);
    loading->setObjectName("bots-loading");
    column_->addWidget(loading);
  } else if (bots_.empty()) {
    auto* note = ui::titled_note(ui::lucide_icon("bot", ui::current_theme().role("muted.foreground"), 20),
                                 tr_key("crawl.logs.bots.empty.title"), tr_key("crawl.logs.bots.empty.body"), body);
    note->setObjectName("bots-empty");
    column_->addWidget(note);
  } else {
    for (std::size_t i = 0; i < bots_.size(); ++i) column_->addWidget(bot_card(i, bots_[i], open_bot_, body));
  }
  // Takes up the spare height, so that a few cards stay at the top.
  column_->addStretch(1);
}

}  // namespace brinvalk::desktop::screens::crawl
