#pragma once
// One table model for every paged crawl table: the row-window protocol of
// `RowWindow` over background jobs, and the roles the view and its delegate
// read. Each table derives from `PagedTableModel<Query, Row>` and supplies its
// count probe, fetch, columns, cells, sort keys, empty view and row menu.
#include <QAbstractTableModel>
#include <algorithm>
#include <cmath>
#include <QFont>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/backend.hpp"
#include "screens/crawl/tables/row_window.hpp"

class QMenu;
class QWidget;

namespace brinvalk::desktop::screens::crawl::tables {

// What a job asks, for tests and benchmarks that watch the traffic.
struct JobInfo {
  bool count = false;
  RowRange window;  // rows jobs only
  std::uint64_t generation = 0;
};
// Work for a background thread; it returns the completion for the UI thread.
using Job = std::function<std::function<void()>()>;
// Runs a job; the completion is dropped when `owner` is gone by then.
using JobRunner = std::function<void(QObject* owner, const JobInfo&, Job)>;
JobRunner background_runner();

enum Role : int {
  kCachedRole = Qt::UserRole + 1,  // bool: the row has arrived
  kPlaceholderRole,                // double: the loading bar's width
};

// What selecting a row asks of the crawl screen's URL detail panel: show a
// URL, close the panel, or nothing (a row still on its way).
struct RowTarget {
  std::optional<std::string> url;
  bool close_detail = false;
};

struct SortIndicator {
  int column = -1;  // -1: unsorted
  Qt::SortOrder order = Qt::AscendingOrder;
};

class PagedModelBase : public QAbstractTableModel {
  Q_OBJECT
 public:
  PagedModelBase(backend::BackendHandle backend, JobRunner runner, QObject* parent);

  // A new generation and its count probe; without `keep_position` the view
  // starts again at row 0 with an empty cache. With it the view stays where
  // it is; cached rows are fetched again unless `appends_only`.
  virtual void reload(bool keep_position) = 0;
  // Keeps the view and fetches its rows again, also where new rows only come
  // after them: the figures of the rows shown may have changed (the crawl's
  // analysis at its end).
  virtual void refresh_rows() = 0;
  // The visible rows [first, last) changed.
  virtual void request_rows(std::uint64_t first, std::uint64_t last) = 0;

  virtual std::uint64_t total_rows() const = 0;
  virtual bool loading() const = 0;
  virtual std::size_t cached_rows() const = 0;
  virtual std::optional<RowRange> pending_window() const = 0;
  virtual std::optional<std::string> error_message() const = 0;

  virtual void header_clicked(int column) = 0;
  virtual SortIndicator sort_indicator() const = 0;
  // A cell's whole text, as a copy takes it; none while its row is on its way.
  virtual std::optional<std::string> cell_plain_text(int row, int column) const = 0;
  virtual QWidget* make_empty_view(QWidget* parent) = 0;
  virtual void add_row_actions(int row, QMenu& menu) = 0;
  virtual RowTarget row_target(int /*row*/) const { return {}; }
  // What a row is across reloads that may move it; empty while not cached.
  virtual std::string row_key(int row) const = 0;
  // The cached row with that key nearest to `near`.
  virtual std::optional<int> find_cached_row(const std::string& key, int near) const = 0;
  // Content width of a column over the cached rows, within [48, cap].
  virtual int fit_width(int column, const QFont& font) const = 0;
  // The user's width of the column, else its default.
  int column_width(int column) const;
  // Widths the user gave, kept by column id across tabs and reloads.
  void store_user_width(int column, int width);
  void set_shown_width(int column, int width);

  // The side tables show their loading state only while the crawl has URLs.
  void set_crawl_has_urls(bool has) {
    crawl_has_urls_ = has;
    Q_EMIT view_state_changed();
  }
  bool crawl_has_urls() const { return crawl_has_urls_; }

  // The view tells the model where it stands.
  void set_visible_rows_source(std::function<RowRange()> source) { visible_rows_ = std::move(source); }
  // Fit every column once rows are present (a tab or table switch).
  void set_auto_fit_pending() { auto_fit_pending_ = true; }

 Q_SIGNALS:
  void scroll_to_top();
  void sort_changed();
  void view_state_changed();  // empty or not, error text, loading
  void auto_fit_wanted();

 protected:
  // Whether the table's order puts every new row after the rows already
  // there (crawl order), so that cached rows stay right as the crawl goes on.
  virtual bool appends_only() const { return false; }
  virtual int column_id(int column) const { return column; }
  virtual int default_width(int column) const = 0;
  RowRange visible_rows() const { return visible_rows_ ? visible_rows_() : RowRange{}; }
  // Another column set: widths given to the old columns mean nothing for it.
  void forget_user_widths() {
    user_widths_.clear();
    shown_widths_.clear();
  }
  // Tooltip when the text is wider than its column, escaped so crawled text
  // never reads as markup.
  QVariant overflow_tooltip(int column, const std::string& text, float font_px = 13, float factor = 1.04f) const;

  backend::BackendHandle backend_;
  JobRunner runner_;
  bool auto_fit_pending_ = true;
  bool crawl_has_urls_ = true;

 private:
  std::function<RowRange()> visible_rows_;
  std::map<int, int> user_widths_;  // by column id
  std::map<int, int> shown_widths_;  // by position
};

// What a cell of a row not yet arrived says to a screen reader.
QString loading_row_text();

// Text width in `font` as the view draws it.
float table_text_width(const std::string& text, const QFont& font);

template <class Query, class Row>
class PagedTableModel : public PagedModelBase {
 public:
  using CountCall = std::function<CountAnswer(backend::Backend&, const Query&)>;
  using RowsCall = std::function<RowsAnswer<Row>(backend::Backend&, const Query&, std::uint64_t, std::uint64_t)>;

  PagedTableModel(backend::BackendHandle backend, JobRunner runner, CountCall count, RowsCall rows,
                  QObject* parent)
      : PagedModelBase(std::move(backend), std::move(runner), parent), count_(std::move(count)),
        rows_(std::move(rows)) {}

  void reload(bool keep_position) override { start_reload(keep_position, appends_only()); }
  void refresh_rows() override { start_reload(true, false); }

  void request_rows(std::uint64_t first, std::uint64_t last) override {
    const auto window = window_.plan(first, last);
    if (!window) return;
    const std::uint64_t generation = window_.generation();
    Job job = [backend = backend_, fetch = rows_, query = query_, generation, w = *window, this]() {
      RowsAnswer<Row> answer = fetch(*backend, query, w.start, w.end - w.start);
      return std::function<void()>([this, generation, w, answer = std::move(answer)]() mutable {
        apply_rows(generation, w, std::move(answer));
      });
    };
    runner_(this, JobInfo{false, *window, generation}, std::move(job));
  }

  std::uint64_t total_rows() const override { return window_.total(); }
  bool loading() const override { return window_.loading(); }
  bool counting() const { return window_.counting(); }
  std::size_t cached_rows() const override { return window_.cached(); }
  std::optional<RowRange> pending_window() const override { return window_.pending(); }
  std::optional<std::string> error_message() const override { return window_.error(); }
  const Row* row_at(std::uint64_t index) const { return window_.row(index); }
  const Query& query() const { return query_; }
  std::uint64_t generation() const { return window_.generation(); }

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(std::min<std::uint64_t>(shown_rows_, kMaxRows));
  }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : column_count(); }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.column() >= column_count()) return {};
    const Row* row = window_.row(static_cast<std::uint64_t>(index.row()));
    const int c = index.column();
    switch (role) {
      case kCachedRole: return row != nullptr;
      case kPlaceholderRole: return placeholder_width(c);
      default: break;
    }
    // A row on its way has no text; a screen reader says it is loading
    // rather than reading empty cells.
    if (!row) return role == Qt::AccessibleTextRole ? QVariant(loading_row_text()) : QVariant();
    if (role == Qt::DisplayRole) {
      const std::string text = cell_text(*row, c);
      return text.empty() && dash_when_empty() ? QStringLiteral("–") : QString::fromStdString(text);
    }
    if (role == Qt::ToolTipRole) return tooltip(*row, c);
    return cell_role(*row, c, role);
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || section < 0 || section >= column_count()) return {};
    if (role == Qt::DisplayRole) return header_label(section);
    if (role == Qt::TextAlignmentRole) return static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter);
    // A screen reader hears how the column is sorted with its title.
    if (role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole) return sort_tooltip(section);
    return {};
  }

  int fit_width(int column, const QFont& font) const override;

  std::optional<std::string> cell_plain_text(int row, int column) const override {
    const Row* r = row < 0 ? nullptr : window_.row(static_cast<std::uint64_t>(row));
    if (!r || column < 0 || column >= column_count()) return std::nullopt;
    return plain_text(*r, column);
  }

  std::string row_key(int row) const override {
    const Row* r = row < 0 ? nullptr : window_.row(static_cast<std::uint64_t>(row));
    return r ? key_of(*r) : std::string();
  }
  std::optional<int> find_cached_row(const std::string& key, int near) const override {
    std::optional<int> best;
    const auto distance = [near](int r) { return r < near ? near - r : r - near; };
    window_.for_each_cached([&](std::uint64_t index, const Row& row) {
      const int r = static_cast<int>(index);
      if (r < rowCount() && (!best || distance(r) < distance(*best)) && key_of(row) == key) best = r;
    });
    return best;
  }

 protected:
  // Row counts above this are shown as this many rows (Qt's int rows).
  static constexpr std::uint64_t kMaxRows = 2'000'000'000;

  virtual int column_count() const = 0;
  virtual QString header_label(int column) const = 0;
  virtual std::string cell_text(const Row& row, int column) const = 0;
  // What a copy of the cell takes: the cell's text unless the cell shortens it.
  virtual std::string plain_text(const Row& row, int column) const { return cell_text(row, column); }
  virtual QVariant cell_role(const Row&, int /*column*/, int /*role*/) const { return {}; }
  // A missing value reads "–" unless the table shows empty cells empty.
  virtual bool dash_when_empty() const { return true; }
  virtual QVariant tooltip(const Row& row, int column) const { return overflow_tooltip(column, cell_text(row, column)); }
  virtual double placeholder_width(int column) const { return std::min(0.45 * default_width(column), 120.0); }
  virtual int fit_cap(int /*column*/) const { return 900; }
  // A cell text's width for the fit, in the font the cell is drawn in.
  virtual float fit_text_width(int /*column*/, const std::string& text, const QFont& font) const {
    return table_text_width(text, font);
  }
  // A row as its cells show it; tables whose cells change as the crawl goes
  // on name the row by what does not.
  virtual std::string key_of(const Row& row) const {
    std::string key;
    for (int c = 0; c < column_count(); ++c) key += cell_text(row, c) + '\x1f';
    return key;
  }
  // A count answer of the current generation arrived.
  virtual void counted(const CountAnswer&) {}
  // "%{name} (sorted ascending)" and its two siblings.
  virtual QString sort_tooltip(int column) const;

  // Changes the columns (the caller reloads afterwards).
  template <class F>
  void change_columns(F&& mutate) {
    beginResetModel();
    mutate();
    endResetModel();
  }

  Query query_;

 private:
  void start_reload(bool keep_position, bool rows_hold) {
    // A fresh start still waiting for its count has no view to keep: its
    // count is dropped now, and this one must still bring the view to the
    // top and end the wait.
    if (window_.loading()) keep_position = false;
    if (!keep_position) beginResetModel();
    const std::uint64_t generation = window_.begin_reload(keep_position, rows_hold);
    if (!keep_position) endResetModel();
    Q_EMIT view_state_changed();
    Job job = [backend = backend_, count = count_, query = query_, generation, keep_position, this]() {
      CountAnswer answer = count(*backend, query);
      // `this` is only touched by the completion, which the runner drops
      // when the model is gone.
      return std::function<void()>([this, generation, keep_position, answer = std::move(answer)] {
        apply_count(generation, keep_position, answer);
      });
    };
    runner_(this, JobInfo{true, {}, generation}, std::move(job));
  }

  void apply_count(std::uint64_t generation, bool keep_position, const CountAnswer& answer) {
    if (!window_.apply_count(generation, answer)) return;
    counted(answer);
    // To the top first, so that the new rows are asked for where the view
    // will stand.
    if (!keep_position) Q_EMIT scroll_to_top();
    sync_row_count();
    if (column_count() > 0) Q_EMIT headerDataChanged(Qt::Horizontal, 0, column_count() - 1);
    RowRange range = kFirstRows;
    if (keep_position) {
      const RowRange visible = visible_rows();
      if (visible.start < visible.end) range = visible;
    }
    request_rows(range.start, range.end);
    Q_EMIT view_state_changed();
  }

  void apply_rows(std::uint64_t generation, RowRange window, RowsAnswer<Row> answer) {
    const auto old_error = window_.error();
    const bool was_stale = window_.stale();
    if (!window_.apply_rows(generation, window, std::move(answer))) return;
    sync_row_count();
    // Stale rows outside the window are gone: every row may have changed.
    if (was_stale && !window_.stale() && shown_rows_ > 0 && column_count() > 0)
      Q_EMIT dataChanged(index(0, 0), index(static_cast<int>(shown_rows_ - 1), column_count() - 1));
    const std::uint64_t last = std::min(window.end, shown_rows_);
    if (window.start < last && column_count() > 0)
      Q_EMIT dataChanged(index(static_cast<int>(window.start), 0),
                         index(static_cast<int>(last - 1), column_count() - 1));
    if (auto_fit_pending_ && window_.cached() > 0) {
      auto_fit_pending_ = false;
      Q_EMIT auto_fit_wanted();
    }
    if (old_error != window_.error()) Q_EMIT view_state_changed();
  }

  // Tells the view about a changed total with the matching row signals.
  void sync_row_count() {
    const std::uint64_t now = std::min(window_.total(), kMaxRows);
    if (now == shown_rows_) return;
    if (now > shown_rows_) {
      beginInsertRows({}, static_cast<int>(shown_rows_), static_cast<int>(now - 1));
      shown_rows_ = now;
      endInsertRows();
    } else {
      beginRemoveRows({}, static_cast<int>(now), static_cast<int>(shown_rows_ - 1));
      shown_rows_ = now;
      endRemoveRows();
    }
    Q_EMIT view_state_changed();
  }

  CountCall count_;
  RowsCall rows_;
  RowWindow<Row> window_;
  std::uint64_t shown_rows_ = 0;
};

// "%{name} (sorted ascending)", "… (sorted descending)", "%{name}. Click to sort".
QString sort_tooltip_text(const QString& name, std::optional<Qt::SortOrder> order);

template <class Query, class Row>
int PagedTableModel<Query, Row>::fit_width(int column, const QFont& font) const {
  if (column < 0 || column >= column_count()) return 0;
  float widest = table_text_width(header_label(column).toStdString(), font) + 8 + 1 + 24 + 4;
  window_.for_each_cached([&](std::uint64_t, const Row& row) {
    // A cell with a font of its own (a monospace URL, a bold status) is drawn in it.
    const QVariant own = cell_role(row, column, Qt::FontRole);
    const QFont drawn = own.canConvert<QFont>() ? own.value<QFont>() : font;
    widest = std::max(widest, fit_text_width(column, cell_text(row, column), drawn) + 16 + 3);
  });
  return std::clamp(static_cast<int>(std::ceil(widest)), 48, fit_cap(column));
}

template <class Query, class Row>
QString PagedTableModel<Query, Row>::sort_tooltip(int column) const {
  const SortIndicator s = sort_indicator();
  return sort_tooltip_text(header_label(column),
                           s.column == column ? std::optional<Qt::SortOrder>(s.order) : std::nullopt);
}

}  // namespace brinvalk::desktop::screens::crawl::tables
