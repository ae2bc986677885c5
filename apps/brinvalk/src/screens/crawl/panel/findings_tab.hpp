#pragma once
// The Findings tab: the type and impact menus and the AI-fix button over the
// findings of the open crawl, grouped by kind, with the accepted ones above
// and the chosen finding's description, fix and accept button below.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "screens/crawl/screen_state.hpp"

class QPushButton;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace brinvalk::desktop::screens::crawl {

struct FindingsHooks {
  std::function<void()> changed;  // the tab changed the screen's state
  std::function<void(core::TabId, std::string)> open_finding;
  std::function<void(std::string rule)> accept;
  std::function<void(std::string rule, std::optional<std::string> url)> restore;
  std::function<void()> ai_fix;
};

class FindingsTab : public QWidget {
  Q_OBJECT
 public:
  FindingsTab(CrawlScreenState& state, FindingsHooks hooks, QWidget* parent = nullptr);
  // Rebuilds what the state's findings, choices or counts changed.
  void update_view();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  struct Drawn {
    backend::FindingsOverview findings;
    std::optional<std::string> selected;
    bool accepted_expanded = false;
    std::optional<analysis::FilterKind> kind;
    std::optional<std::uint8_t> priority;
    bool operator==(const Drawn&) const = default;
  };
  void rebuild();
  void fill_menus();
  void build_list();
  void build_details();

  CrawlScreenState& state_;
  FindingsHooks hooks_;
  std::optional<Drawn> drawn_;
  QStackedLayout* stack_ = nullptr;
  QWidget* empty_ = nullptr;
  QWidget* main_ = nullptr;
  QPushButton* ai_fix_ = nullptr;
  QToolButton* type_ = nullptr;
  QToolButton* impact_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* list_column_ = nullptr;
  QWidget* details_ = nullptr;
  QVBoxLayout* main_column_ = nullptr;
};

}  // namespace brinvalk::desktop::screens::crawl
