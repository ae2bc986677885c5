#pragma once
// The right panel's Summary tab: health score and level, the crawl id with
// its copy button, and the four headline counts.
#include <QWidget>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "backend/records.hpp"

class QLabel;
class QToolButton;

namespace brinvalk::desktop::screens::crawl {

enum class HealthLevel : std::uint8_t { Good, Fair, Poor };
// 80 and up good, 50-79 fair, below poor.
HealthLevel health_level(std::uint8_t score);
std::string_view health_level_key(HealthLevel level);
// The first `n` characters and "…" when the text is longer.
std::string truncate_chars(std::string_view text, std::size_t n);

class SummaryTab : public QWidget {
  Q_OBJECT
 public:
  explicit SummaryTab(QWidget* parent);
  void update_from(const std::optional<backend::HealthRecord>& health, const std::optional<std::string>& crawl_id,
                   const std::map<std::string, std::uint64_t>& counts);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void redraw();

  std::optional<backend::HealthRecord> health_;
  std::optional<std::string> crawl_id_;
  std::map<std::string, std::uint64_t> counts_;
  QWidget* health_block_ = nullptr;
  QLabel* health_label_ = nullptr;
  QLabel* health_value_ = nullptr;
  QWidget* id_block_ = nullptr;
  QLabel* id_label_ = nullptr;
  QLabel* id_value_ = nullptr;
  QToolButton* copy_ = nullptr;
  QLabel* tiles_[4][2] = {};
};

}  // namespace brinvalk::desktop::screens::crawl
