#pragma once
// Every command of the window as one action: its name, the menu that
// carries it and its keystroke. Menus, keys, buttons and the screenshot
// script all dispatch these values, and the main window answers them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace brinvalk::desktop::app {

#define BRINVALK_APP_ACTIONS(X)                                                                         \
  X(NewCrawl) X(OpenCrawl) X(SaveCrawl) X(ImportData) X(ImportLogs) X(SaveProfile) X(LoadProfile)       \
  X(ExportView) X(ExportAllTabs) X(OpenSettings) X(Quit)                                                \
  X(OpenRecent0) X(OpenRecent1) X(OpenRecent2) X(OpenRecent3) X(OpenRecent4)                            \
  X(StartCrawl) X(PauseResume) X(StopCrawl) X(OpenConfig) X(ModeSite) X(ModeList) X(ModeSerp)           \
  X(ModeCompare)                                                                                        \
  X(ConfigSection0) X(ConfigSection1) X(ConfigSection2) X(ConfigSection3) X(ConfigSection4)            \
  X(ConfigSection5) X(ConfigSection6) X(ConfigSection7) X(ConfigSection8) X(ConfigSection9)            \
  X(ConfigSection10) X(ConfigSection11)                                                                 \
  X(GoCrawl) X(GoList) X(GoSerp) X(GoCompare) X(GoVisualise) X(GoDownload) X(GoAiPages) X(GoHistory)    \
  X(GoScheduler) X(GoPlugins) X(DirectoryTreeVis) X(ToggleSidebar) X(ToggleRightPanel)                  \
  X(ToggleDetailPanel) X(NextTab) X(PrevTab) X(ToggleTheme) X(FocusSearch)                              \
  X(BuildCards) X(ExportCards) X(AcceptCardProposals) X(AcceptCardProposal) X(RejectCardProposal)       \
  X(CopyTestsPrompt)                                                                                    \
  X(BulkInternal) X(BulkClientErr) X(BulkTitlesMissing) X(BulkTitlesDup) X(BulkImagesAlt)              \
  X(BulkOrphans) X(BulkAllInlinks) X(BulkAllOutlinks) X(BulkAnchorText) X(BulkExternalLinks)            \
  X(BulkBrokenLinks) X(BulkLinkOpportunities) X(BulkRedirectChains) X(BulkIssues)                       \
  X(BulkResponseHeaders) X(BulkCookies)                                                                 \
  X(ReportCrawlOverview) X(ReportRedirects) X(ReportRedirectChains) X(ReportCanonicalChains)            \
  X(ReportHreflang) X(ReportInsecure) X(ReportSerp) X(ReportOrphans) X(ReportStructuredData)            \
  X(ReportHeaders) X(SitemapXml) X(SitemapImage)                                                        \
  X(OpenDocs) X(AskSupport) X(ShowShortcuts) X(CheckForUpdates) X(ShowAbout) X(OpenMcp)                 \
  X(OpenBackgroundService) X(HideApp) X(HideOthers) X(ShowAllApps) X(MinimizeWindow) X(ZoomWindow)

enum class AppAction : std::uint8_t {
#define BRINVALK_ACTION_ENUM(name) name,
  BRINVALK_APP_ACTIONS(BRINVALK_ACTION_ENUM)
#undef BRINVALK_ACTION_ENUM
};

inline constexpr std::size_t kActionCount = 100;

// "brinvalk::StartCrawl".
std::string_view action_name(AppAction action);
// Any of the 100 names; whatever value came with it is irrelevant.
std::optional<AppAction> action_by_name(std::string_view name);
std::span<const AppAction> all_actions();

struct KeyBinding {
  std::string_view keystroke;  // "ctrl-shift-e"
  AppAction action;
};

// The 34 bindings, in the order they are installed.
std::span<const KeyBinding> key_bindings();
std::optional<AppAction> action_for_keystroke(std::string_view keystroke);
// The keystroke bound to an action, if any.
std::optional<std::string_view> keystroke_for(AppAction action);

}  // namespace brinvalk::desktop::app
