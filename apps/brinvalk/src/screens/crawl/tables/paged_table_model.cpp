#include "screens/crawl/tables/paged_table_model.hpp"

#include <QFontMetricsF>

#include "app/background.hpp"
#include "i18n/translate.hpp"
#include "labels/text_width.hpp"

namespace brinvalk::desktop::screens::crawl::tables {

JobRunner background_runner() {
  return [](QObject* owner, const JobInfo&, Job job) {
    app::run_in_background(owner, std::move(job), [](std::function<void()> done) { done(); });
  };
}

PagedModelBase::PagedModelBase(backend::BackendHandle backend, JobRunner runner, QObject* parent)
    : QAbstractTableModel(parent), backend_(std::move(backend)), runner_(std::move(runner)) {}

int PagedModelBase::column_width(int column) const {
  auto it = user_widths_.find(column_id(column));
  return it != user_widths_.end() ? it->second : default_width(column);
}

void PagedModelBase::store_user_width(int column, int width) {
  user_widths_[column_id(column)] = width;
  shown_widths_[column] = width;
}

void PagedModelBase::set_shown_width(int column, int width) { shown_widths_[column] = width; }

QVariant PagedModelBase::overflow_tooltip(int column, const std::string& text, float font_px, float factor) const {
  if (text.empty()) return {};
  auto it = shown_widths_.find(column);
  const int width = it != shown_widths_.end() ? it->second : column_width(column);
  if (ui::estimate_text_width(text, font_px) * factor <= static_cast<float>(width) - 18) return {};
  // Rich text on purpose, with the crawled text escaped: Qt would otherwise
  // guess, and render a title that looks like markup.
  return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(QString::fromStdString(text).toHtmlEscaped());
}

QString loading_row_text() { return QString::fromStdString(i18n::translate_key("crawl.table.row_loading")); }

float table_text_width(const std::string& text, const QFont& font) {
  // At the font's own size: the view draws its cells and headers in it, not
  // in the 0.875 of a 16 px root that the sizes elsewhere are given in.
  if (text.empty()) return 0;
  return static_cast<float>(QFontMetricsF(font).horizontalAdvance(QString::fromStdString(text)));
}

QString sort_tooltip_text(const QString& name, std::optional<Qt::SortOrder> order) {
  const std::string_view key = !order                          ? "crawl.table.click_to_sort"
                               : *order == Qt::AscendingOrder ? "crawl.table.sorted_asc"
                                                               : "crawl.table.sorted_desc";
  return QString::fromStdString(i18n::translate_key(key, std::nullopt, {{"name", name.toStdString()}}));
}

}  // namespace brinvalk::desktop::screens::crawl::tables
