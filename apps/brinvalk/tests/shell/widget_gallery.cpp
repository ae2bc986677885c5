#include "widget_gallery.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/theme.hpp"
#include "ui/choice_button.hpp"
#include "ui/form_rows.hpp"
#include "ui/list_rows.hpp"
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
  col->addWidget(ui::ScreenHeader::with_extra(
      "Scheduler", "Crawls that run on their own",
      new ui::GuideLink("sc-bg-link", "Background service settings…", [] {}), new QPushButton("New task")));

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
  tabs->set_accent(ui::kResultsTabAccent);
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

  // The list rows and input rows, in two columns.
  auto* lists = new QWidget;
  auto* two = new QHBoxLayout(lists);
  two->setContentsMargins(20, 0, 20, 0);
  two->setSpacing(24);
  auto* left = new ui::Section("Server-log import", QString("Findings recomputed"));
  left->add(ui::count_row("Lines read", 1234567));
  left->add(ui::count_row("Lines skipped", 0));
  left->add(ui::log_file_format_line("/var/log/nginx/access.log", "combined"));
  left->add(ui::download_warning_row(2));
  left->add(ui::name_value_row("content-type", "text/html; charset=utf-8"));
  left->add(ui::name_value_row("cache-control", "max-age=600"));
  left->add(ui::example_request_row("Find broken links and the pages that link to them."));
  left->add(ui::change_line("+12 pages with a missing title", theme.role("danger.background")));
  auto* legend = new QWidget;
  auto* legend_row = new QHBoxLayout(legend);
  legend_row->setContentsMargins(0, 0, 0, 0);
  legend_row->addWidget(ui::legend_row("HTML", QColor(0x2c6fd1)));
  legend_row->addWidget(ui::legend_row("Image", QColor(0x1a8f5f)));
  legend_row->addWidget(ui::code_chip("on_page(page)"));
  legend_row->addStretch(1);
  left->add(legend);
  two->addWidget(left, 1);
  auto* right = new ui::Section("Crawl defaults", std::nullopt);
  auto* logo_row = new QWidget;
  auto* logos = new QHBoxLayout(logo_row);
  logos->setContentsMargins(0, 0, 0, 0);
  logos->addWidget(new ui::Logo(30));
  logos->addWidget(ui::shortcut_group_block("Navigation", {{"Find", "Ctrl+F"}, {"Go back", "Alt+Left"}}), 1);
  right->add(logo_row);
  right->add(ui::form_row("User agent", std::nullopt, new QLineEdit("brinvalk/1.0")));
  right->add(ui::narrow_form_row("Depth", QString("0 is the start page"), new QLineEdit("3")));
  right->add(ui::text_area_row("Start URLs", std::nullopt, new QPlainTextEdit("https://a.example/"), 70));
  auto* cells = new QWidget;
  auto* cell_row = new QHBoxLayout(cells);
  cell_row->setContentsMargins(0, 0, 0, 0);
  cell_row->setSpacing(0);
  cell_row->addWidget(ui::plugin_table_header_cell("A plugin column with a long title"), 1);
  cell_row->addWidget(ui::plugin_table_cell({"https://a.example/", "7"}, 1), 1);
  right->add(cells);
  two->addWidget(right, 1);
  col->addWidget(lists);
  col->addStretch(1);
  window->resize(760, window->sizeHint().height());
  return window;
}

}  // namespace brinvalk::desktop::app::testing
