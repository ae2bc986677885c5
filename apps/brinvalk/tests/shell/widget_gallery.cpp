#include "widget_gallery.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/theme.hpp"
#include "ui/choice_button.hpp"
#include "ui/guide_link.hpp"
#include "ui/icons.hpp"
#include "ui/screen_header.hpp"
#include "ui/setting_rows.hpp"
#include "ui/tab_strip.hpp"

namespace brinvalk::desktop::app::testing {

QWidget* widget_gallery() {
  const auto& theme = current_theme();
  auto* window = new QWidget;
  window->setObjectName("widget-gallery");
  window->setAutoFillBackground(true);
  auto* col = new QVBoxLayout(window);
  col->setContentsMargins(0, 0, 0, 16);
  col->setSpacing(8);

  auto* actions = new QWidget;
  auto* actions_row = new QHBoxLayout(actions);
  actions_row->setContentsMargins(0, 0, 0, 0);
  actions_row->addWidget(new ui::Badge("Installed", theme.role("success.background")));
  actions_row->addWidget(new QPushButton("Refresh"));
  col->addWidget(new ui::ScreenHeader("Download a site", "Copy a website to a folder for offline reading", actions));
  col->addWidget(new ui::ScreenHeader("Scheduler", "Crawls that run on their own",
                                      new ui::GuideLink("sc-bg-link", "Background service settings…", [] {}),
                                      new QPushButton("New task"), nullptr));

  auto* groups = new ui::TabStrip("tab-groups", 14, 38);
  const QIcon icon = ui::lucide_icon("table", theme.role("foreground"), 16);
  groups->set_tabs({{"Overview", std::nullopt, icon, {}},
                    {"Pages", 12345, {}, {}},
                    {"Links", 1234, {}, {}},
                    {"Issues", 87, {}, QColor(0xE5484D)}},
                   1);
  col->addWidget(groups);
  auto* tabs = new ui::TabStrip("tabs", 13, 34);
  std::vector<ui::TabItem> many;
  for (const char* name : {"Internal", "External", "Response codes", "URL", "Titles", "Descriptions", "Headings",
                           "Images", "Canonicals", "Pagination", "Hreflang", "Structured data"})
    many.push_back({name, 100, {}, {}});
  tabs->set_tabs(std::move(many), 10);
  tabs->set_accent(theme.dark ? QColor(0xFF7A45) : QColor(0xE05B26));
  col->addWidget(tabs);

  auto* body = new QWidget;
  auto* rows = new QVBoxLayout(body);
  rows->setContentsMargins(20, 0, 20, 0);
  rows->addWidget(new ui::SettingRow("Cadence", QString("How often the crawl runs"),
                                     new ui::ChoiceButton("sc-cad", "Weekly", {"Daily", "Weekly", "Monthly"})));
  rows->addWidget(new ui::SettingRow("Baseline crawl, with a label long enough to wrap", std::nullopt,
                                     new ui::ChoiceButton("cmp-a", std::nullopt, "Choose a crawl", {})));
  rows->addWidget(ui::SettingRow::with_note("Port", QString("Clients connect to 127.0.0.1 on this port"),
                                            new QPushButton("3000")));
  rows->addWidget(new ui::SwitchRow("autosave", "Save crawls automatically", QString("Every 30 seconds"), true));
  rows->addWidget(new ui::SwitchRow("confirm-quit", "Ask before quitting", std::nullopt, false));
  auto* badges = new QWidget;
  auto* badge_row = new QHBoxLayout(badges);
  badge_row->setContentsMargins(0, 0, 0, 0);
  badge_row->addWidget(new ui::Badge("Weekly", theme.role("muted.foreground")));
  badge_row->addWidget(new ui::Badge("open", theme.role("primary.background")));
  badge_row->addWidget(new ui::Badge("failed", theme.role("danger.background")));
  badge_row->addWidget(new ui::GuideLink("guide-first", "First site crawl", "first-site-crawl"));
  badge_row->addStretch(1);
  rows->addWidget(badges);
  col->addWidget(body);
  col->addStretch(1);
  window->resize(760, window->sizeHint().height());
  return window;
}

}  // namespace brinvalk::desktop::app::testing
