/*
 * Builds the rows of a table of bot hits out of plain widgets, without a model or view. The caller
 * first gets the column widths from the complete list of hits, then passes the same widths to the
 * header and to each row. Because the rows are separate widgets, the columns line up only through
 * these fixed widths and the margins and spacing that row_layout() sets; the bot's name takes the
 * space left over.
 */
#include "screens/crawl/panel/url_bot_hits.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <algorithm>
#include <memory>

#include "i18n/translate.hpp"
#include "labels/filter_items.hpp"
#include "labels/numbers.hpp"
#include "screens/crawl/panel/panel_widgets.hpp"
#include "screens/crawl/tables/table_support.hpp"
#include "ui/blocks.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::screens::crawl {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString tr_key(std::string_view key) { return qs(i18n::translate_key(key)); }

// A row with a 1 px bottom border unless it is the last; the header row
// also on a background of its own.
class HitRow : public QWidget {
 public:
  HitRow(bool border, QWidget* parent, bool header = false) : QWidget(parent), border_(border), header_(header) {
    // Mirrors the border as a property that can be read from outside; painting uses border_, so
    // setting the property later changes nothing on screen.
    setProperty("bottom_border", border);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The background goes first, as it would cover the border line otherwise.
    if (header_) p.fillRect(rect(), ui::current_theme().role("muted.background"));
    if (border_) p.fillRect(QRect(0, height() - 1, width(), 1), ui::current_theme().role("border"));
  }

 private:
  bool border_;
  bool header_;
};

QLabel* cell(const QString& text, int width, QWidget* parent) {
  auto* l = panel::text_label(text, 14, 0, parent);
  // Digits of equal width keep the numbers of one column aligned from row to row.
  l->setFont(ui::tabular_numbers_style(l->font()));
  l->setFixedWidth(width);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return l;
}

QHBoxLayout* row_layout(QWidget* row) {
  auto* r = new QHBoxLayout(row);
  r->setContentsMargins(12, 8, 12, 8);
  r->setSpacing(12);
  return r;
}

}  // namespace

BotHitColumns url_bot_hit_columns(const std::vector<core::BotHit>& hits) {
  std::uint64_t most_hits = 0, most_status = 0;
  // The four status columns share one width, taken from the largest count in any of them: with
  // 1200 in 2xx and 35 in 4xx, all four are sized for 1200. An empty list leaves both maxima at 0.
  for (const auto& h : hits) {
    most_hits = std::max(most_hits, h.hits);
    most_status = std::max({most_status, h.s2xx, h.s3xx, h.s4xx, h.s5xx});
  }
  const BotHitColumns least;
  // A throwaway cell supplies the very font the rows will use. It has no parent, so the unique_ptr
  // has to delete it.
  std::unique_ptr<QLabel> probe(cell({}, least.hits, nullptr));
  return {panel::count_column_width(probe->font(), most_hits, least.hits),
          panel::count_column_width(probe->font(), most_status, least.status)};
}

QWidget* url_bot_hit_header(const BotHitColumns& columns, QWidget* parent) {
  auto* row = new HitRow(true, parent, true);
  row->setObjectName("bot-hits-header");
  auto* r = row_layout(row);
  const QColor muted = ui::current_theme().role("muted.foreground");
  auto* bot = panel::text_label(tr_key("crawl.logs.col.bot"), 12, QFont::Medium, row);
  panel::set_text_colour(bot, muted);
  r->addWidget(bot, 1);
  // The last column's 132 px must match the fixed width of the access time in url_bot_hit_row().
  const std::pair<QString, int> cells[] = {{tr_key("crawl.logs.bots.hits"), columns.hits}, {"2xx", columns.status},
                                           {"3xx", columns.status},  {"4xx", columns.status},
                                           {"5xx", columns.status},  {tr_key("crawl.logs.bots.last"), 132}};
  for (const auto& [text, width] : cells) {
    auto* c = cell(text, width, row);
    panel::set_text_colour(c, muted);
    r->addWidget(c);
  }
  // The counts read from the right, the last access from the start.
  static_cast<QLabel*>(r->itemAt(r->count() - 1)->widget())->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return row;
}

QWidget* url_bot_hit_row(std::size_t i, const core::BotHit& hit, std::size_t rows, const BotHitColumns& columns,
                         QWidget* parent) {
  // Of three rows, rows 0 and 1 get a border and row 2 does not.
  auto* row = new HitRow(i + 1 < rows, parent);
  row->setObjectName(QStringLiteral("bot-hit-%1").arg(i));
  auto* r = row_layout(row);
  const QColor muted = ui::current_theme().role("muted.foreground");
  // The name and the family pill sit in a layout of their own that stretches like the header's bot
  // cell. The name is elided when space runs short.
  auto* bot = new QHBoxLayout;
  bot->setSpacing(8);
  auto* name = panel::elided_label(qs(std::string(bot_display_name(hit.bot_id))), 14, QFont::Medium, row);
  name->setObjectName("bot-name");
  bot->addWidget(name, 1);
  // Any family other than Ai gets the search label.
  const bool ai = hit.family == core::BotFamily::Ai;
  bot->addWidget(panel::pill(tr_key(ai ? "crawl.logs.family.ai" : "crawl.logs.family.search"), muted, row));
  r->addLayout(bot, 1);
  r->addWidget(cell(qs(i18n::format_count(hit.hits)), columns.hits, row));
  for (std::uint64_t n : {hit.s2xx, hit.s3xx, hit.s4xx, hit.s5xx}) {
    auto* c = cell(qs(i18n::format_count(n)), columns.status, row);
    // Zeros are muted so that the classes with hits stand out.
    if (n == 0) panel::set_text_colour(c, muted);
    r->addWidget(c);
  }
  auto* last = panel::text_label(qs(format_local_time(hit.last)), 12, 0, row);
  last->setFixedWidth(132);
  last->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  panel::set_text_colour(last, muted);
  r->addWidget(last);
  return row;
}

}  // namespace brinvalk::desktop::screens::crawl
