#pragma once
// The eleven screens of the window and the registry that builds their pages.
// A screen that is not built yet shows a placeholder page; a real screen
// replaces its factory in `screen_factories` and overrides the hooks of
// `ScreenPage` it needs.
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/actions.hpp"
#include "app/status_bar.hpp"
#include "backend/backend.hpp"

class QLabel;

namespace brinvalk::desktop::app {

enum class ScreenId : std::uint8_t {
  Crawl = 0, List = 1, Serp = 2, Compare = 3, Visualise = 4, Download = 5, AiPages = 6, History = 7,
  Scheduler = 8, Plugins = 9, Settings = 10,
};
inline constexpr std::size_t kScreenCount = 11;

// "Crawl", "AiPages": the names screenshot lines print.
std::string_view screen_name(ScreenId id);
// "app.nav.crawl" ... "app.nav.settings".
std::string_view screen_nav_key(ScreenId id);
// The translated navigation label.
std::string screen_nav_label(ScreenId id);

// The table "Export current view" writes, as the crawl screen shows it.
struct ViewExport {
  enum class Table : std::uint8_t { Pages, BrokenLinks, LinkOpportunities, ImportedData, BotHits };
  Table table = Table::Pages;
  backend::TableQuery pages{"internal.all", {}, std::nullopt};
  backend::BrokenLinkQuery broken;
  backend::LinkOpportunityQuery opportunities;
  backend::BotHitsQuery bots;
};
// The stem of the suggested file name: the filter, "broken-links", "link-opportunities"…
std::string view_export_stem(const ViewExport& view);

// What the shell asks of every screen page. The defaults suit a screen with
// none of these features.
class ScreenPage : public QWidget {
  Q_OBJECT
 public:
  ScreenPage(ScreenId id, backend::BackendHandle backend, QWidget* parent);
  ScreenId id() const { return id_; }
  const backend::BackendHandle& backend() const { return backend_; }

  // The screen became the one in front (also when it already was).
  virtual void activated() {}
  // Every 500 ms while in front.
  virtual void refresh() {}
  // The updater reported a new status (whether in front or not).
  virtual void update_status_changed() {}
  // Crawl events, in arrival order, each tick (crawl screen).
  virtual void apply_crawl_event(const backend::CrawlEvent&) {}
  // Handles an action the shell hands to the screen; false when it has none.
  virtual bool handle_action(AppAction) { return false; }
  // A screenshot staging step aimed at this screen; false when not known.
  virtual bool stage(std::string_view /*key*/, std::string_view /*value*/) { return false; }
  // What the screen shows is still changing by itself (a layout settling)
  // and ends without input: a screenshot waits for it.
  virtual bool settling() const { return false; }
  // Crawl screen: URL-list mode, rows of the table in view, counts by filter
  // id and broken links; the status bar and the menus read them.
  virtual bool list_mode() const { return false; }
  virtual std::optional<RowsInView> rows_in_view() const { return std::nullopt; }
  virtual std::map<std::string, std::uint64_t> filter_counts() const { return {}; }
  virtual std::uint64_t broken_link_count() const { return 0; }
  // Crawl screen: shows a filter or the broken-links table.
  virtual void select_filter(const std::string& /*filter_id*/) {}
  // Crawl screen: the table it shows with its filter and search, which
  // "Export current view" writes.
  virtual ViewExport view_export() const { return {}; }
  virtual void show_broken_links() {}
  // The crawl screen's start address field, for Open Recent, and the focus
  // in it once a new crawl is begun.
  virtual void set_start_url(const std::string& /*url*/) {}
  virtual void focus_start_url() {}
  // Crawl screen: the configuration its next crawl starts with, and its
  // replacement after an applied crawl default.
  virtual std::optional<core::CrawlConfig> crawl_config() const { return std::nullopt; }
  // Crawl screen: the configuration it holds, without the mode its menu
  // chose for the next crawl. The crawl defaults open on it: the form has no
  // mode, and schedules copy the defaults' mode.
  virtual std::optional<core::CrawlConfig> held_config() const { return std::nullopt; }
  virtual void replace_config(const core::CrawlConfig& /*config*/) {}
  // Crawl screen: a loaded profile, whose mode and start URLs it shows.
  virtual void load_profile(const core::CrawlConfig& /*config*/) {}
  // Settings screen: the crawl defaults opened on a configuration at a page.
  virtual void open_config_form(core::CrawlConfig /*config*/, std::uint32_t /*section*/) {}

 Q_SIGNALS:
  // Settings screen: a crawl default was applied (saved or not).
  void crawl_defaults_applied(const core::CrawlConfig& config);

 protected:
  // The theme changed: a screen that builds the theme's colours into its
  // widgets builds them again here. Once per change, after the new palette
  // has reached every child (a rebuild during that would delete widgets
  // still being handed it).
  virtual void restyle() {}
  void changeEvent(QEvent* event) override;

 private:
  ScreenId id_;
  backend::BackendHandle backend_;
  bool restyle_pending_ = false;
};

// Shows the screen's name until the screen itself is built.
class PlaceholderPage : public ScreenPage {
  Q_OBJECT
 public:
  PlaceholderPage(ScreenId id, backend::BackendHandle backend, QWidget* parent);
  void changeEvent(QEvent* event) override;

 private:
  void retranslate();
  QLabel* title_;
};

using ScreenFactory = std::function<ScreenPage*(ScreenId, backend::BackendHandle, QWidget*)>;
// One factory per screen, in ScreenId order; placeholders until replaced.
std::array<ScreenFactory, kScreenCount>& screen_factories();

}  // namespace brinvalk::desktop::app
