#include "screens/crawl/summary_tab.hpp"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "i18n/translate.hpp"
#include "labels/numbers.hpp"
#include "screens/crawl/tables/table_support.hpp"
#include "ui/icons.hpp"
#include "ui/theme_colours.hpp"
#include "ui/toast.hpp"

namespace brinvalk::desktop::screens::crawl {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QLabel* muted(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setForegroundRole(QPalette::PlaceholderText);
  l->setTextFormat(Qt::PlainText);
  QFont f = l->font();
  f.setPixelSize(12);
  l->setFont(f);
  return l;
}

QLabel* value(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  QFont f = l->font();
  f.setPixelSize(16);
  f.setWeight(QFont::DemiBold);
  l->setFont(f);
  return l;
}

std::uint64_t count_of(const std::map<std::string, std::uint64_t>& counts, const char* key) {
  const auto it = counts.find(key);
  return it == counts.end() ? 0 : it->second;
}

}  // namespace

HealthLevel health_level(std::uint8_t score) {
  return score >= 80 ? HealthLevel::Good : score >= 50 ? HealthLevel::Fair : HealthLevel::Poor;
}

std::string_view health_level_key(HealthLevel level) {
  switch (level) {
    case HealthLevel::Good: return "crawl.health.good";
    case HealthLevel::Fair: return "crawl.health.fair";
    default: return "crawl.health.poor";
  }
}

std::string truncate_chars(std::string_view text, std::size_t n) {
  const auto chars = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4();
  if (chars.size() <= static_cast<qsizetype>(n)) return std::string(text);
  return QString::fromUcs4(chars.data(), static_cast<qsizetype>(n)).toStdString() + "…";
}

SummaryTab::SummaryTab(QWidget* parent) : QWidget(parent) {
  setObjectName("summary-tab");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(12, 12, 12, 12);
  col->setSpacing(12);
  auto* top = new QHBoxLayout;
  health_block_ = new QWidget(this);
  health_block_->setObjectName("health-score");
  auto* h = new QVBoxLayout(health_block_);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(2);
  health_label_ = muted(health_block_);
  health_value_ = value(health_block_);
  h->addWidget(health_label_);
  h->addWidget(health_value_);
  id_block_ = new QWidget(this);
  auto* i = new QVBoxLayout(id_block_);
  i->setContentsMargins(0, 0, 0, 0);
  i->setSpacing(2);
  id_label_ = muted(id_block_);
  auto* id_row = new QHBoxLayout;
  id_row->setSpacing(4);
  id_value_ = new QLabel(id_block_);
  id_value_->setObjectName("crawl-id-value");
  id_value_->setTextFormat(Qt::PlainText);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(14);
  id_value_->setFont(mono);
  copy_ = new QToolButton(id_block_);
  copy_->setObjectName("copy-crawl-id");
  copy_->setAutoRaise(true);
  connect(copy_, &QToolButton::clicked, this, [this] {
    if (!crawl_id_) return;
    tables::copy_text(*crawl_id_);
    ui::push_notification(window(), ui::NotificationKind::Success,
                          qs(i18n::translate_key("crawl.summary.id_copied")));
  });
  id_row->addWidget(id_value_, 1);
  id_row->addWidget(copy_);
  i->addWidget(id_label_);
  i->addLayout(id_row);
  top->addWidget(health_block_, 1);
  top->addWidget(id_block_, 1);
  col->addLayout(top);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(8);
  const char* ids[] = {"tile-internal", "tile-html", "tile-redirects", "tile-errors"};
  for (int t = 0; t < 4; ++t) {
    auto* tile = new QWidget(this);
    tile->setObjectName(ids[t]);
    auto* v = new QVBoxLayout(tile);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    tiles_[t][0] = muted(tile);
    tiles_[t][1] = value(tile);
    v->addWidget(tiles_[t][0]);
    v->addWidget(tiles_[t][1]);
    grid->addWidget(tile, t / 2, t % 2);
  }
  col->addLayout(grid);
  col->addStretch(1);
  redraw();
}

void SummaryTab::update_from(const std::optional<backend::HealthRecord>& health,
                             const std::optional<std::string>& crawl_id,
                             const std::map<std::string, std::uint64_t>& counts) {
  health_ = health;
  crawl_id_ = crawl_id;
  counts_ = counts;
  redraw();
}

void SummaryTab::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) redraw();
  QWidget::changeEvent(event);
}

void SummaryTab::redraw() {
  const auto colours = ui::theme_colours(palette());
  copy_->setIcon(ui::lucide_icon("copy", palette().color(QPalette::Text), 14));
  const bool shown = health_ && health_->pages != 0;
  health_block_->setVisible(shown);
  if (shown) {
    const auto level = health_level(health_->score);
    health_label_->setText(qs(i18n::translate_key("crawl.health.label")));
    health_value_->setText(qs(i18n::translate_key(
        "crawl.health.value", std::nullopt,
        {{"score", std::to_string(health_->score)}, {"level", i18n::translate_key(health_level_key(level))}})));
    QPalette p = health_value_->palette();
    p.setColor(QPalette::WindowText, level == HealthLevel::Good   ? colours.success
                                     : level == HealthLevel::Fair ? colours.warning
                                                                  : colours.danger);
    health_value_->setPalette(p);
  }
  id_block_->setVisible(crawl_id_.has_value());
  id_label_->setText(qs(i18n::translate_key("crawl.summary.crawl_id")));
  copy_->setToolTip(qs(i18n::translate_key("crawl.summary.copy_id")));
  if (crawl_id_) {
    id_value_->setText(qs(truncate_chars(*crawl_id_, 10)));
    id_value_->setToolTip(qs(*crawl_id_));
  }
  const std::uint64_t errors = count_of(counts_, "response_codes.client_error_4xx") +
                               count_of(counts_, "response_codes.server_error_5xx");
  const std::pair<const char*, std::uint64_t> tiles[] = {
      {"crawl.overview.internal_urls", count_of(counts_, "internal.all")},
      {"crawl.overview.html_pages", count_of(counts_, "internal.html")},
      {"crawl.overview.redirects", count_of(counts_, "response_codes.redirection_3xx")},
      {"crawl.overview.errors", errors}};
  for (int t = 0; t < 4; ++t) {
    tiles_[t][0]->setText(qs(i18n::translate_key(tiles[t].first)));
    tiles_[t][1]->setText(qs(i18n::format_count(tiles[t].second)));
  }
  QPalette p = tiles_[3][1]->palette();
  p.setColor(QPalette::WindowText, errors > 0 ? colours.danger : palette().color(QPalette::WindowText));
  tiles_[3][1]->setPalette(p);
}

}  // namespace brinvalk::desktop::screens::crawl
