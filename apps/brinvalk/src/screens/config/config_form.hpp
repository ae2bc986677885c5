#pragma once
// The crawl configuration form: twelve pages in a stack, built once. Switches
// and drop-downs write the configuration copy at once; typed texts go into
// the form's state as they are typed and are read back and checked only by
// `read_back` (the Apply of the crawl defaults).
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "brinvalk/core/config/crawl_config.hpp"
#include "screens/config/form_state.hpp"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace brinvalk::desktop::screens::config {

class ConfigForm : public QWidget {
  Q_OBJECT
 public:
  explicit ConfigForm(core::CrawlConfig config, QWidget* parent = nullptr);
  ~ConfigForm() override;

  // The page shown; anything above 11 shows Thresholds.
  void set_section(std::uint32_t section);
  std::uint32_t section() const { return section_; }
  QWidget* current_page() const { return pages_list_[section_]; }

  const ConfigFormState& state() const { return state_; }
  const core::CrawlConfig& config() const { return config_; }
  // The configuration the form stands for, or the first error text.
  tl::expected<core::CrawlConfig, std::string> read_back() const;

  // The text of the last failed Apply, shown above the page while set.
  void set_error(std::optional<std::string> text);
  const std::optional<std::string>& error() const { return error_; }

  // Find & extract rows; a stale index changes nothing.
  void add_search_row();
  void add_extractor_row();
  void add_script_row();
  void remove_search_row(std::size_t index);
  void remove_extractor_row(std::size_t index);
  void remove_script_row(std::size_t index);

  // The language the placeholders were set in.
  const std::string& placeholder_locale() const { return placeholder_locale_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  struct RowWidgets;
  QWidget* build_page(std::uint32_t section);
  QWidget* spider_page();
  QWidget* limits_page();
  QWidget* rendering_page();
  QWidget* robots_page();
  QWidget* rewriting_page();
  QWidget* scope_page();
  QWidget* speed_page();
  QWidget* user_agent_page();
  QWidget* custom_page();
  QWidget* content_page();
  QWidget* auth_page();
  QWidget* thresholds_page();

  // Control builders; each registers how it is translated again.
  QWidget* section_box(std::string_view title_key, std::string_view help_key, std::vector<QWidget*> rows,
                       std::string_view literal_title = {});
  QWidget* switch_row(std::string_view id);
  QWidget* choice_row(Choice choice);
  QWidget* field_row(Field field, std::string_view help_key = {}, std::string_view literal_hint = {});
  QWidget* number_row(Field field, std::string_view help_key = {}, std::string_view literal_hint = {});
  QWidget* area_row(Field field, int height, std::string_view help_key = {});
  QWidget* note(std::string_view key);
  QLineEdit* line_input(Field field);
  QPlainTextEdit* area_input(Field field);

  QWidget* search_row_widget(std::size_t index);
  QWidget* extractor_row_widget(std::size_t index);
  QWidget* script_row_widget(std::size_t index);
  void renumber_rows();
  void show_auth_rows();
  void retranslate();
  void apply_placeholders();

  core::CrawlConfig config_;
  ConfigFormState state_;
  std::uint32_t section_ = 0;
  std::optional<std::string> error_;
  std::string placeholder_locale_;

  QLabel* error_label_;
  QWidget* pages_;
  std::vector<QWidget*> pages_list_;
  std::vector<std::function<void()>> retranslators_;
  std::vector<std::function<void()>> placeholder_setters_;
  std::vector<std::shared_ptr<RowWidgets>> search_rows_, extractor_rows_, script_rows_;
  QVBoxLayout* search_list_ = nullptr;
  QVBoxLayout* extractor_list_ = nullptr;
  QVBoxLayout* script_list_ = nullptr;
  QWidget* auth_http_rows_ = nullptr;
  QWidget* auth_form_note_ = nullptr;
};

}  // namespace brinvalk::desktop::screens::config
