/*
 * Builds the menus as plain data: small helpers make one MenuItem each, and build_app_menus nests
 * them, reading nothing but MenuState and the translations. Labels are translated while building,
 * so a list already built keeps its old language and enabled states until it is built again. Items
 * carry a command value and no callback; whoever shows the menus has to look at kind first and
 * then at which type the variant holds.
 */
#include "app/menus.hpp"

#include <algorithm>
#include <array>

#include "i18n/translate.hpp"

namespace brinvalk::desktop::app {
namespace {

using enum AppAction;
using i18n::translate_key;

// Makes an entry that runs an AppAction. The two flags are neighbouring bools, disabled first, so
// swapping them still compiles; the spider mode entry passes false for disabled just to reach
// checked.
MenuItem action(std::string_view key, AppAction a, bool disabled = false, bool checked = false) {
  MenuItem item;
  item.kind = MenuItem::Kind::Action;
  item.label = translate_key(key);
  item.command = a;
  item.disabled = disabled;
  item.checked = checked;
  return item;
}

// Makes an entry for the focused text input. It stores an EditCommand in the same field that
// action fills with an AppAction, and it takes no disabled flag, so these entries are enabled in
// every state.
MenuItem edit(std::string_view key, EditCommand c) {
  MenuItem item;
  item.kind = MenuItem::Kind::Action;
  item.label = translate_key(key);
  item.command = c;
  return item;
}

// A default MenuItem already is a separator; the ShowAbout in its command is just the field's
// default and means nothing here.
MenuItem separator() { return MenuItem{}; }

// Takes the entries by value and moves them in, so a finished vector can be handed over with
// std::move, as the configuration submenu does. command keeps its default; kind tells a reader to
// use items instead.
MenuItem submenu(std::string_view key, std::vector<MenuItem> items) {
  MenuItem item;
  item.kind = MenuItem::Kind::Submenu;
  item.label = translate_key(key);
  item.items = std::move(items);
  return item;
}

// Turns the recent addresses into numbered slots. An entry's command tells its position and not
// its address: the third entry carries OpenRecent2, so its handler has to find the address in a
// list of the same order.
std::vector<MenuItem> recent_items(const std::vector<std::string>& recent) {
  constexpr std::array<AppAction, 5> kRecent{OpenRecent0, OpenRecent1, OpenRecent2, OpenRecent3, OpenRecent4};
  std::vector<MenuItem> items;
  // The slots end at five: of eight addresses the first five are shown, of two both.
  const auto n = std::min<std::size_t>(recent.size(), kRecent.size());
  for (std::size_t i = 0; i < n; ++i) {
    MenuItem item;
    item.kind = MenuItem::Kind::Action;
    item.label = recent[i];  // the address as it stands, never translated
    item.command = kRecent[i];
    items.push_back(std::move(item));
  }
  // Keeps the submenu from being empty. ShowAbout merely fills the command field; the entry is
  // disabled and not meant to run.
  if (items.empty()) items.push_back(action("menu.file.no_recent", ShowAbout, true));
  return items;
}

}  // namespace

std::vector<Menu> build_app_menus(const MenuState& s) {
  // Each stage of a crawl blocks starting another. With only crawl_analysing set, Start is
  // disabled, and so are Pause and Stop, which do not look at that flag.
  const bool active = s.crawl_running || s.crawl_paused || s.crawl_analysing;
  // The View menu disables the right panel, the details panel and the tab stepping with this; the
  // sidebar entry stays enabled on all screens.
  const bool not_crawl_screen = !s.crawl_screen_active;
  std::vector<Menu> menus;

  // Apart from the placeholder in the recent list, these entries are enabled in every state, so
  // saving or exporting can be chosen before anything was crawled.
  menus.push_back({translate_key("menu.file.title"),
                   {action("menu.file.new_crawl", NewCrawl), action("menu.file.open_crawl", OpenCrawl),
                    submenu("menu.file.open_recent", recent_items(s.recent)),
                    action("menu.file.import_data", ImportData), action("menu.file.import_logs", ImportLogs),
                    action("menu.file.save_crawl", SaveCrawl), separator(),
                    action("menu.file.save_profile", SaveProfile), action("menu.file.load_profile", LoadProfile),
                    separator(), action("menu.file.export_view", ExportView),
                    action("menu.file.export_all_tabs", ExportAllTabs), separator(),
                    submenu("menu.file.generate",
                            {action("menu.sitemaps.xml", SitemapXml), action("menu.sitemaps.image", SitemapImage)}),
                    separator(), action("menu.settings", OpenSettings), action("menu.file.quit", Quit)}});

  // The search entry is the one AppAction in this menu; the other commands are EditCommands for
  // the text input.
  menus.push_back({translate_key("menu.edit.title"),
                   {edit("menu.edit.undo", EditCommand::Undo), edit("menu.edit.redo", EditCommand::Redo), separator(),
                    edit("menu.edit.cut", EditCommand::Cut), edit("menu.edit.copy", EditCommand::Copy),
                    edit("menu.edit.paste", EditCommand::Paste), edit("menu.edit.select_all", EditCommand::SelectAll),
                    separator(), action("menu.edit.find_in_table", FocusSearch)}});

  menus.push_back({translate_key("menu.view.title"),
                   {action("menu.view.toggle_sidebar", ToggleSidebar),
                    action("menu.view.toggle_right_panel", ToggleRightPanel, not_crawl_screen),
                    action("menu.view.toggle_details_panel", ToggleDetailPanel, not_crawl_screen), separator(),
                    action("menu.view.next_tab", NextTab, not_crawl_screen),
                    action("menu.view.previous_tab", PrevTab, not_crawl_screen), separator(),
                    action("menu.view.toggle_theme", ToggleTheme), separator(),
                    action("menu.view.go_crawl", GoCrawl), action("menu.view.go_list", GoList),
                    action("menu.view.go_serp", GoSerp), action("menu.view.go_compare", GoCompare),
                    action("menu.view.go_visualise", GoVisualise), action("menu.view.go_download", GoDownload),
                    action("menu.view.go_ai_pages", GoAiPages), action("menu.view.go_history", GoHistory),
                    action("menu.view.go_scheduler", GoScheduler), action("menu.view.go_plugins", GoPlugins)}});

  // The position in this array decides which configuration action an entry gets, so the names must
  // stay in the order of the ConfigSection enumerators.
  constexpr std::array<std::string_view, 12> kSections{
      "menu.crawl.config.spider",          "menu.crawl.config.limits",      "menu.crawl.config.rendering",
      "menu.crawl.config.robots",          "menu.crawl.config.url_rewriting", "menu.crawl.config.include_exclude",
      "menu.crawl.config.speed",           "menu.crawl.config.user_agent",  "menu.crawl.config.custom_search",
      "menu.crawl.config.content",         "menu.crawl.config.authentication", "menu.crawl.config.preferences"};
  std::vector<MenuItem> sections;
  // The action is computed from the index: "menu.crawl.config.rendering" stands at 2 and gets
  // ConfigSection0 + 2. This needs twelve consecutive enumerators from ConfigSection0 on, and
  // because of the cast the compiler would not notice a gap.
  for (std::size_t i = 0; i < kSections.size(); ++i)
    sections.push_back(action(kSections[i], static_cast<AppAction>(static_cast<std::size_t>(ConfigSection0) + i)));

  // One PauseResume command serves both directions; only its label follows crawl_paused. It is
  // enabled while a crawl runs or is paused, whereas Stop follows crawl_running alone. The check
  // on the spider mode needs the crawl screen in front and list mode off.
  menus.push_back(
      {translate_key("menu.crawl.title"),
       {action("menu.crawl.start", StartCrawl, active),
        action(s.crawl_paused ? "menu.crawl.resume" : "menu.crawl.pause", PauseResume,
               !(s.crawl_running || s.crawl_paused)),
        action("menu.crawl.stop", StopCrawl, !s.crawl_running), separator(),
        submenu("menu.crawl.mode",
                {action("menu.crawl.mode_spider", ModeSite, false, s.crawl_screen_active && !s.list_mode),
                 action("menu.crawl.mode_list", ModeList), action("menu.crawl.mode_serp", ModeSerp),
                 action("menu.crawl.mode_compare", ModeCompare)}),
        submenu("menu.crawl.configuration", std::move(sections)),
        action("menu.crawl.open_configuration", OpenConfig)}});

  // Neither this menu nor the reports menu reads the state, so their handlers can be reached
  // without any crawl data.
  menus.push_back({translate_key("menu.export.title"),
                   {action("menu.export.internal_all", BulkInternal),
                    action("menu.export.client_errors", BulkClientErr),
                    action("menu.export.titles_missing", BulkTitlesMissing),
                    action("menu.export.titles_duplicate", BulkTitlesDup),
                    action("menu.export.images_missing_alt", BulkImagesAlt),
                    action("menu.export.orphan_urls", BulkOrphans), separator(),
                    action("menu.export.all_inlinks", BulkAllInlinks),
                    action("menu.export.all_anchor_text", BulkAnchorText),
                    action("menu.export.external_links", BulkExternalLinks),
                    action("menu.export.broken_links", BulkBrokenLinks),
                    action("menu.export.link_opportunities", BulkLinkOpportunities),
                    action("menu.export.redirect_chains", BulkRedirectChains), separator(),
                    action("menu.export.all_issues", BulkIssues),
                    action("menu.export.response_headers", BulkResponseHeaders),
                    action("menu.export.cookies", BulkCookies)}});

  menus.push_back({translate_key("menu.reports.title"),
                   {action("menu.reports.crawl_overview", ReportCrawlOverview),
                    action("menu.reports.all_redirects", ReportRedirects),
                    action("menu.reports.redirect_chains", ReportRedirectChains),
                    action("menu.reports.canonical_chains", ReportCanonicalChains),
                    action("menu.reports.hreflang", ReportHreflang),
                    action("menu.reports.insecure_content", ReportInsecure),
                    action("menu.reports.serp_summary", ReportSerp),
                    action("menu.reports.orphan_pages", ReportOrphans),
                    action("menu.reports.structured_data", ReportStructuredData),
                    action("menu.reports.http_header_summary", ReportHeaders)}});

  // GoVisualise is also in the View menu under another label; both entries carry the same command.
  menus.push_back({translate_key("menu.visualisations.title"),
                   {action("menu.visualisations.crawl_force", GoVisualise),
                    action("menu.visualisations.directory_tree", DirectoryTreeVis)}});

  // update_check_allowed starts as false, so the update entry is disabled unless the caller sets
  // it.
  menus.push_back({translate_key("menu.help.title"),
                   {action("menu.help.documentation", OpenDocs), action("menu.help.ask_support", AskSupport),
                    action("menu.help.keyboard_shortcuts", ShowShortcuts), separator(),
                    action("menu.check_for_updates", CheckForUpdates, !s.update_check_allowed),
                    action("menu.about", ShowAbout)}});
  return menus;
}

}  // namespace brinvalk::desktop::app
