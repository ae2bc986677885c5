// What every action does when it reaches the main window.
#include <QDesktopServices>
#include <QPushButton>
#include <QStackedWidget>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>

#include "app/background.hpp"
#include "app/brinvalk_app.hpp"
#include "app/dialogs/confirmations.hpp"
#include "app/dialogs/export_format_dialog.hpp"
#include "app/dialogs/info_dialogs.hpp"
#include "app/dialogs/profile_dialogs.hpp"
#include "app/theme.hpp"
#include "backend/settings_change.hpp"
#include "brinvalk/core/version.hpp"
#include "brinvalk/updater/updater.hpp"
#include "i18n/translate.hpp"
#include "ui/toast.hpp"

namespace brinvalk::desktop::app {
namespace {

using enum AppAction;
using backend::CrawlState;
using core::BulkExportKind;
using core::ReportKind;

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString tr_key(std::string_view key) { return qs(i18n::translate_key(key)); }

// Where "Ask support" writes to; a value of the build.
constexpr std::string_view kSupportAddress = "support@brinvalk.app";

bool active(CrawlState s) { return backend::is_active(s); }

// Turns one action of a numbered family into its offset, so ConfigSection3 counted from
// ConfigSection0 gives 3. This relies on the family being declared consecutively in the enum. The
// subtraction is unsigned, so an action declared before `first` would wrap to a huge index.
std::size_t index_of(AppAction a, AppAction first) {
  return static_cast<std::size_t>(a) - static_cast<std::size_t>(first);
}

}  // namespace

// Passes on the screen's own answer to whether it handled the action. PauseResume and StopCrawl
// depend on that answer: on false they call the backend themselves.
bool BrinvalkApp::forward_to(ScreenId id, AppAction a) { return screen(id)->handle_action(a); }

// The signal goes out before any check of state, so listeners also hear of actions that the switch
// then ignores. Work that waits on the backend is handed to run_in_background, and its result
// comes back through a second callback.
void BrinvalkApp::dispatch(AppAction a) {
  Q_EMIT action_dispatched(a);
  switch (a) {
    case NewCrawl:
      if (active(crawl_state_))
        dialogs::open_confirmation(this, dialogs::Confirmation::NewCrawl, {}, [w = QPointer(this)] {
          // The answer may come after the window is gone. The QPointer is null by then and the
          // click does nothing.
          if (w) w->new_crawl();
        });
      else
        new_crawl();
      return;
    case OpenCrawl:
    case GoHistory: show_screen(ScreenId::History); return;
    case SaveCrawl:
      ui::push_notification(this, ui::NotificationKind::Notice, tr_key("app.save_crawl.hint"));
      return;
    case ImportData:
    case ImportLogs:
    case FocusSearch:
      // The crawl screen is brought to the front first, so it is already the shown screen when it
      // handles the action.
      show_screen(ScreenId::Crawl);
      forward_to(ScreenId::Crawl, a);
      return;
    case SaveProfile:
      // The crawl screen may have no configuration to give. The dialog then starts from the
      // default one in the settings, read in the background through a copy of backend_ so that the
      // worker does not touch the window.
      if (auto config = screen(ScreenId::Crawl)->crawl_config())
        dialogs::open_save_profile_dialog(this, std::move(*config), backend_);
      else
        run_in_background(
            this, [b = backend_] { return b->settings_snapshot().default_config; },
            [this](core::CrawlConfig config) { dialogs::open_save_profile_dialog(this, std::move(config), backend_); });
      return;
    case LoadProfile:
      dialogs::open_load_profile_dialog(this, backend_, [w = QPointer(this)](core::CrawlConfig config) {
        if (w) w->screen(ScreenId::Crawl)->load_profile(config);
      });
      return;
    case ExportView: open_export([this](ExportFormat f) { export_view_in_format(f); }); return;
    case ExportAllTabs:
      // Two questions in a row: the format, then the folder. If no folder is chosen, no job
      // starts.
      open_export([this](ExportFormat f) {
        if (auto folder = picker_->choose_folder(this, i18n::translate_key("app.dialog.choose_folder")))
          start_export_job(*folder, f);
      });
      return;
    case OpenSettings: show_screen(ScreenId::Settings); return;
    case Quit:
      // With no crawl active there is nothing to confirm, so the settings are not even read.
      if (!active(crawl_state_)) {
        quit();
        return;
      }
      // The setting waits on the settings lock: read it in the background.
      run_in_background(
          this, [b = backend_] { return b->settings_snapshot().confirm_on_quit; },
          [this](bool confirm) {
            // Reached once the setting has been read: with confirmation switched off the program
            // quits even though a crawl was active when the action came.
            if (!confirm) return quit();
            dialogs::open_confirmation(this, dialogs::Confirmation::Quit, {}, [w = QPointer(this)] {
              if (w) w->quit();
            });
          });
      return;
    case OpenRecent0:
    case OpenRecent1:
    case OpenRecent2:
    case OpenRecent3:
    case OpenRecent4: open_recent_url(index_of(a, OpenRecent0)); return;
    case StartCrawl:
      // A second start during an active crawl is dropped before the screen changes, so the user
      // stays where they were.
      if (active(crawl_state_)) return;
      show_screen(ScreenId::Crawl);
      forward_to(ScreenId::Crawl, a);
      return;
    case PauseResume:
      if (crawl_state_ != CrawlState::Running && crawl_state_ != CrawlState::Paused) return;
      if (!forward_to(ScreenId::Crawl, a)) {
        // The direction is fixed here, before the background call, and captured by value. A later
        // change of crawl_state_ cannot turn a pause into a resume.
        const bool running = crawl_state_ == CrawlState::Running;
        run_in_background(this, [b = backend_, running] { running ? b->pause_crawl() : b->resume_crawl(); });
      }
      return;
    case StopCrawl:
      if (crawl_state_ != CrawlState::Running) return;
      if (!forward_to(ScreenId::Crawl, a)) run_in_background(this, [b = backend_] { b->stop_crawl(); });
      return;
    case OpenConfig: open_settings_section(0); return;
    case ConfigSection0:
    case ConfigSection1:
    case ConfigSection2:
    case ConfigSection3:
    case ConfigSection4:
    case ConfigSection5:
    case ConfigSection6:
    case ConfigSection7:
    case ConfigSection8:
    case ConfigSection9:
    case ConfigSection10:
    // The offset is the section number: ConfigSection0 opens section 0, as OpenConfig does, and
    // ConfigSection11 opens section 11.
    case ConfigSection11: open_settings_section(static_cast<std::uint32_t>(index_of(a, ConfigSection0))); return;
    case ModeSite:
      forward_to(ScreenId::Crawl, a);
      show_screen(ScreenId::Crawl);
      return;
    case ModeList:
    case GoList:
    case GoDownload:
      // No activation step: the focus stays where it is.
      active_ = a == GoDownload ? ScreenId::Download : ScreenId::List;
      // This path bypasses show_screen, so active_, the visible page and the sidebar mark have to
      // be changed together here. active_ is set first because the next two calls read it, and
      // later tab and panel actions test it to decide whether to forward.
      stack_->setCurrentWidget(screen(active_));
      sidebar_->set_active(active_);
      refresh_shell();
      return;
    case ModeSerp:
    case GoSerp: show_screen(ScreenId::Serp); return;
    case ModeCompare:
    case GoCompare: show_screen(ScreenId::Compare); return;
    case GoCrawl: show_screen(ScreenId::Crawl); return;
    case GoVisualise: show_screen(ScreenId::Visualise); return;
    case GoAiPages: show_screen(ScreenId::AiPages); return;
    case GoScheduler: show_screen(ScreenId::Scheduler); return;
    case GoPlugins: show_screen(ScreenId::Plugins); return;
    case DirectoryTreeVis:
      forward_to(ScreenId::Visualise, a);
      show_screen(ScreenId::Visualise);
      return;
    case ToggleSidebar: toggle_sidebar(); return;
    case ToggleRightPanel:
    case ToggleDetailPanel:
      // The panels are toggled through the crawl screen alone. On another screen the action is
      // dropped, so no panel changes out of sight.
      if (active_ == ScreenId::Crawl) forward_to(ScreenId::Crawl, a);
      return;
    case NextTab:
    case PrevTab:
      if (active_ == ScreenId::Crawl || active_ == ScreenId::AiPages) forward_to(active_, a);
      return;
    case ToggleTheme: toggle_theme(); return;
    case BuildCards:
    case ExportCards:
    case AcceptCardProposals:
    case AcceptCardProposal:
    case RejectCardProposal:
    case CopyTestsPrompt:
      if (active_ == ScreenId::AiPages) forward_to(ScreenId::AiPages, a);
      return;
    case BulkInternal: export_filter("internal.all"); return;
    case BulkClientErr: export_filter("response_codes.client_error_4xx"); return;
    case BulkTitlesMissing: export_filter("page_titles.missing"); return;
    case BulkTitlesDup: export_filter("page_titles.duplicate"); return;
    case BulkImagesAlt: export_filter("images.missing_alt_text"); return;
    case BulkOrphans: export_filter("sitemaps.orphan_urls"); return;
    case BulkAllInlinks: export_bulk(BulkExportKind::LinkGraph, "link-graph"); return;
    case BulkAllOutlinks: export_bulk(BulkExportKind::AllOutlinks, "link-graph"); return;
    case BulkAnchorText: export_bulk(BulkExportKind::AnchorInventory, "anchor-inventory"); return;
    case BulkExternalLinks: export_bulk(BulkExportKind::OutboundExternal, "outbound-external"); return;
    case BulkBrokenLinks: export_broken_links(); return;
    case BulkLinkOpportunities: export_bulk(BulkExportKind::LinkOpportunities, "link-opportunities"); return;
    case BulkRedirectChains: export_bulk(BulkExportKind::RedirectHops, "redirect-hops"); return;
    case BulkIssues: export_bulk(BulkExportKind::Findings, "findings"); return;
    case BulkResponseHeaders: export_bulk(BulkExportKind::ResponseHeaders, "response-headers"); return;
    case BulkCookies: export_bulk(BulkExportKind::Cookies, "cookies"); return;
    case ReportCrawlOverview: export_reports({ReportKind::CrawlSummary}); return;
    case ReportRedirects: export_reports({ReportKind::RedirectMap}); return;
    case ReportRedirectChains: export_reports({ReportKind::RedirectHops, ReportKind::RedirectCanonicalPaths}); return;
    case ReportCanonicalChains:
      export_reports({ReportKind::CanonicalHops, ReportKind::CanonicalsToNonIndexable});
      return;
    case ReportHreflang: {
      std::vector<ReportKind> kinds;
      // Takes each kind from HreflangEveryTag to HreflangNoXDefault, both ends included, by
      // counting through the enum values. A new kind declared between the two is exported without
      // a change here; one declared outside them is not.
      for (auto k = static_cast<int>(ReportKind::HreflangEveryTag); k <= static_cast<int>(ReportKind::HreflangNoXDefault);
           ++k)
        kinds.push_back(static_cast<ReportKind>(k));
      export_reports(std::move(kinds));
      return;
    }
    case ReportInsecure: export_reports({ReportKind::MixedContent}); return;
    case ReportSerp: export_reports({ReportKind::SnippetLengths}); return;
    case ReportOrphans: export_reports({ReportKind::OrphanPages}); return;
    case ReportStructuredData: export_reports({ReportKind::StructuredData}); return;
    case ReportHeaders: export_reports({ReportKind::ResponseHeaderInventory, ReportKind::CookieInventory}); return;
    case SitemapXml: export_sitemap(core::SitemapKind::Xml); return;
    case SitemapImage: export_sitemap(core::SitemapKind::Image); return;
    case OpenDocs: QDesktopServices::openUrl(QUrl(qs(i18n::docs_url("")))); return;
    case AskSupport: ask_support(); return;
    case ShowShortcuts: show_shortcuts(); return;
    case CheckForUpdates: check_for_updates(); return;
    case ShowAbout: show_about(); return;
    case OpenMcp:
      show_screen(ScreenId::Settings);
      // The section is staged after the settings screen has been shown.
      screen(ScreenId::Settings)->stage("ssec", "mcp");
      return;
    case OpenBackgroundService:
      show_screen(ScreenId::Settings);
      screen(ScreenId::Settings)->stage("ssec", "background");
      return;
    // Linux desktops have no application hiding.
    case HideApp:
    case HideOthers:
    case ShowAllApps: return;
    case MinimizeWindow: window()->showMinimized(); return;
    // Acts as a toggle on the top-level window that holds this widget: a maximized window goes
    // back to its normal size, any other is maximized.
    case ZoomWindow: window()->isMaximized() ? window()->showNormal() : window()->showMaximized(); return;
  }
}

void BrinvalkApp::toggle_sidebar() {
  // Records the opposite of what is shown now, so a collapsed sidebar gets the Expanded override.
  // refresh_shell has to follow, since the override alone changes nothing on screen.
  sidebar_override_ = sidebar_collapsed_ ? SidebarOverride::Expanded : SidebarOverride::Collapsed;
  refresh_shell();
}

void BrinvalkApp::toggle_theme() {
  // The choice starts from the theme in effect, so the result is always an explicit Light or Dark.
  const auto choice = current_theme_is_dark() ? ThemeChoice::Light : ThemeChoice::Dark;
  // Shown at once; the save waits on the settings lock in the background.
  apply_theme(choice, std::nullopt);
  refresh_shell();
  theme_saves_.run(
      [b = backend_, choice] {
        // Changes the theme field alone and leaves the other settings as they are. The result
        // carries an error text when the save fails.
        return backend::change_settings(*b, [choice](backend::SettingsSnapshot& s) { s.theme = choice; }).saved;
      },
      [this](backend::Done saved) {
        // The theme stays as shown; a save refused would lose it at the next start.
        if (!saved) ui::push_notification(this, ui::NotificationKind::Error, QString::fromStdString(saved.error()));
        // Runs after a failed save as well as a good one, so the settings screen reloads in both
        // cases.
        screen(ScreenId::Settings)->stage("reload", "");
      });
}

void BrinvalkApp::check_for_updates() {
  if (!updater_) {
    ui::push_notification(this, ui::NotificationKind::Notice, tr_key("shell.updates.unavailable_dev"));
    return;
  }
  // The busy test comes first, so check_now is not called while a check is running. A refused
  // check_now falls through to the same notice; a check that starts shows none from here.
  if (!updater_->snapshot().status.busy() && updater_->check_now()) return;
  ui::push_notification(this, ui::NotificationKind::Notice, tr_key("shell.updates.check_in_progress"));
}

void BrinvalkApp::ask_support() {
  // The address and subject go to xdg-open as one argument, never through a shell.
  const QString address = QString::fromUtf8(kSupportAddress.data(), int(kSupportAddress.size()));
  // A space is not allowed in a URL, hence the %20 in the subject.
  const QString mailto = "mailto:" + address + "?subject=Support%20request";
  auto* process = new QProcess(this);
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  connect(process, &QProcess::finished, this, [this, process, address](int code, QProcess::ExitStatus status) {
    // The process is still emitting this signal, so it must not be deleted directly; deleteLater
    // waits for the event loop.
    process->deleteLater();
    if (status != QProcess::NormalExit || code != 0) dialogs::open_support_dialog(this, address);
  });
  connect(process, &QProcess::errorOccurred, this, [this, process, address](QProcess::ProcessError e) {
    // FailedToStart is the error after which finished is not emitted. A crash emits both signals,
    // and handling it here too would open the dialog twice.
    if (e != QProcess::FailedToStart) return;
    process->deleteLater();
    dialogs::open_support_dialog(this, address);
  });
  // Started after both connections are made, so that a failure to start is not missed.
  process->start("xdg-open", {mailto});
}

void BrinvalkApp::open_dialog(std::string_view kind) {
  if (kind == "shortcuts") return show_shortcuts();
  // Any kind other than "shortcuts" and "export" ends in the about dialog, an unknown one
  // included.
  if (kind != "export") return show_about();
  // The dialog opens on the format held in export_format_, and its callback writes the new choice
  // back there, so the next opening begins with it.
  auto* d = new dialogs::ExportFormatDialog(export_format_, [w = QPointer(this)](ExportFormat f) {
    if (w) w->export_format_ = f;
  }, this);
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->setWindowModality(Qt::WindowModal);
  connect(d, &QDialog::accepted, this, [this] {
    // Reads the member at the moment of acceptance, not a copy taken when the dialog opened, so
    // the export uses the format stored last.
    export_view_in_format(export_format_);
  });
  // open() returns at once, so the dialog has to live on the heap; WA_DeleteOnClose frees it when
  // it closes.
  d->open();
}

void BrinvalkApp::show_about() { dialogs::open_about_dialog(this, qs(backend_->kind_name())); }

void BrinvalkApp::show_shortcuts() { dialogs::open_shortcuts_dialog(this, "Ctrl"); }

}  // namespace brinvalk::desktop::app
