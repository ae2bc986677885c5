#pragma once
// The bottom row: crawl state, counts, progress, speed, memory, database
// size and elapsed time, from the window's copy of the progress record. Its
// errors entry opens a drop-down leading to the failing pages.
#include <QWidget>
#include <array>
#include <string_view>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/records.hpp"

class QLabel;
class QToolButton;
class QHBoxLayout;

namespace brinvalk::desktop::app {

// "0:59", "59:59", "1:00:00", "27:03:09": whole seconds, the fraction cut.
std::string elapsed_text(double seconds);
// Addresses per second, rounded, no grouping.
std::string rate_text(double rate);

// The error filters the drop-down lists, in order.
inline constexpr std::array<std::string_view, 3> kErrorFilters{
    "response_codes.client_error_4xx", "response_codes.server_error_5xx", "response_codes.no_response"};
// (filter id, entry text) when the catalogue knows the id.
std::optional<std::pair<std::string, std::string>> error_filter_entry(
    std::string_view filter_id, const std::map<std::string, std::uint64_t>& counts);

// The rows of the crawl screen's table: links in the broken-links and
// link-opportunity tables, URLs in the others.
struct RowsInView {
  std::uint64_t rows = 0;
  bool links = false;
  bool operator==(const RowsInView&) const = default;
};

struct StatusInputs {
  backend::CrawlState state = backend::CrawlState::Idle;
  backend::CrawlProgress progress;
  bool crawl_screen_active = false;
  std::optional<RowsInView> rows_in_view;
  std::map<std::string, std::uint64_t> filter_counts;
  std::uint64_t broken_links = 0;
};

class StatusBar : public QWidget {
  Q_OBJECT
 public:
  explicit StatusBar(QWidget* parent);
  void update_from(const StatusInputs& inputs);

  QLabel* item_text(const char* name) const;  // by object name, for tests
  QToolButton* errors_button() const { return errors_; }
  // The drop-down's entries as built now.
  std::vector<std::pair<std::string, std::string>> error_entries() const;

 Q_SIGNALS:
  void filter_chosen(std::string filter_id);
  void broken_links_chosen();

 private:
  QWidget* item(const char* name, const char* icon, bool right_group);
  void set_item(const char* name, bool visible, const std::string& text);
  void open_errors_menu();

  StatusInputs inputs_;
  QWidget* dot_;
  QLabel* state_label_;
  QToolButton* errors_;
  QWidget* progress_;
  QHBoxLayout* left_;
  QHBoxLayout* right_;
  std::map<std::string, QWidget*, std::less<>> items_;
};

}  // namespace brinvalk::desktop::app
