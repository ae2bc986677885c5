#pragma once
// The URL detail panel under the crawl tables: its tab strip ("detail-tabs")
// over the body of the chosen tab, for the URL of the selected row. It loads
// the detail itself (page detail, phrases, and the source views prepared off
// the UI thread) and keeps only the answer for the URL it still shows.
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/backend.hpp"
#include "screens/crawl/detail/detail_texts.hpp"
#include "screens/crawl/detail/source_view.hpp"

class QLineEdit;
class QStackedLayout;
class QVBoxLayout;

namespace brinvalk::desktop::ui {
class TabStrip;
}

namespace brinvalk::desktop::screens::crawl::detail {

struct LoadedDetail {
  backend::UrlDetail detail;
  std::vector<backend::NgramCount> phrases;
  std::shared_ptr<const SourceView> stored_source, rendered_source;
};

struct DetailPanelState {
  enum class Phase : std::uint8_t { None, Loading, Loaded, NoRecord };
  Phase phase = Phase::None;
  std::string url;  // the selected URL, unless none
  std::shared_ptr<const LoadedDetail> loaded;
  DetailTab tab = DetailTab::Properties;
  std::uint64_t ngram_len = 2;
  bool serp_mobile = false;
  bool source_rendered = false;
  bool has_log_data = false;
  std::optional<backend::KeywordGrade> grade;
  bool grade_keyword_typed = false;  // the grade shown was asked with a keyword
  bool grade_loading = false;
  std::optional<backend::SerpPreview> serp;
};

class DetailPanel final : public QWidget {
  Q_OBJECT
 public:
  DetailPanel(backend::BackendHandle backend, QWidget* parent = nullptr);

  const DetailPanelState& state() const { return state_; }
  // Loads the detail of `url`; what an older request brings back is dropped.
  void show_url(const std::string& url);
  // Loads the shown URL again, after a change to what it holds; what it
  // shows stays until the new detail arrives.
  void reload();
  // Back to "No URL selected".
  void clear();
  // start_grade false: only the tab changes (screenshot staging).
  void select_tab(DetailTab tab, bool start_grade = true);
  void set_has_log_data(bool has);
  void set_ngram_len(std::uint64_t n);
  void set_serp_mobile(bool mobile);
  void set_source_rendered(bool rendered);
  void spawn_grade_load();

  QLineEdit* serp_title_input() const { return serp_title_; }
  QLineEdit* serp_description_input() const { return serp_description_; }
  QLineEdit* grade_keyword_input() const { return grade_keyword_; }

 Q_SIGNALS:
  // The finding's "Accept for this URL" button.
  void accept_requested(const std::string& finding, const std::string& url);
  void fix_with_ai_requested(const std::string& url);
  // The "Export all links…" button under a grid that shows only the first links.
  void export_links_requested(const std::string& url, bool outlinks);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void load(const std::string& url, bool keep_shown);
  void update_strip();
  void rebuild_body();
  void request_serp();
  QWidget* build_body();
  QWidget* build_properties(const LoadedDetail& d);
  QWidget* build_serp(const LoadedDetail& d);
  QWidget* build_links(const LoadedDetail& d, bool outlinks);
  QWidget* build_grade();
  QWidget* build_phrases(const LoadedDetail& d);
  QWidget* build_assets(const LoadedDetail& d);
  QWidget* build_schema(const LoadedDetail& d);
  QWidget* build_headers(const LoadedDetail& d);
  QWidget* build_source(const LoadedDetail& d);
  QWidget* build_bot_hits(const LoadedDetail& d);
  QWidget* finding_rows(const LoadedDetail& d, std::string_view prefix, bool show_origin, QWidget* parent);
  void fill_serp_preview();

  backend::BackendHandle backend_;
  DetailPanelState state_;
  // Raised by every request; a load that sees another value skips the
  // source preparation its answer would not be shown for.
  std::shared_ptr<std::atomic<std::uint64_t>> generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::uint64_t grades_asked_ = 0;  // raised by every keyword check
  std::vector<DetailTab> strip_tabs_;
  ui::TabStrip* strip_ = nullptr;
  QVBoxLayout* body_layout_ = nullptr;
  QWidget* body_ = nullptr;
  QLineEdit* serp_title_;
  QLineEdit* serp_description_;
  QLineEdit* grade_keyword_;
  QWidget* serp_card_ = nullptr;  // the preview part of the Search preview tab
  bool theme_pending_ = false;
};

}  // namespace brinvalk::desktop::screens::crawl::detail
