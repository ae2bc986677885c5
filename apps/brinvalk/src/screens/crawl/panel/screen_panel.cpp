// The crawl screen's side of its right panel: building it into the split,
// its width, the tab choice, accepting and restoring findings, the AI-fix
// export and the panel's screenshot steps.
#include <QEvent>
#include <cmath>
#include <QSplitter>
#include <QStackedWidget>

#include "app/background.hpp"
#include "app/brinvalk_app.hpp"
#include "app/dialogs/confirmations.hpp"
#include "i18n/translate.hpp"
#include "labels/user_folders.hpp"
#include "screens/crawl/crawl_screen.hpp"
#include "screens/crawl/detail/detail_panel.hpp"
#include "screens/crawl/panel/accept_dialog.hpp"
#include "screens/crawl/panel/panel_rules.hpp"
#include "screens/crawl/panel/right_panel.hpp"
#include "screens/crawl/tables/bot_hits_model.hpp"
#include "screens/crawl/tables/pages_model.hpp"
#include "ui/tab_strip.hpp"
#include "ui/toast.hpp"

namespace brinvalk::desktop::screens::crawl {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A double click on the split handle gives the panel its natural width again.
class HandleReset : public QObject {
 public:
  // The parent owns the filter, and the reset callback must stay callable for as long as that
  // parent keeps the filter alive.
  HandleReset(std::function<void()> reset, QObject* parent) : QObject(parent), reset_(std::move(reset)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonDblClick) {
      reset_();
      // Returning true swallows the double click, so the handle itself does not see it. Every
      // other event passes on, and dragging the handle works as before.
      return true;
    }
    return false;
  }

 private:
  std::function<void()> reset_;
};

// The step words differ from the enumerator names: "issues" opens Findings, "structure" opens
// Folders and "times" opens Speed. An unknown or empty word falls back to Summary, so a misspelt
// step raises no error.
RightTab right_tab_from_step(std::string_view value) {
  if (value == "issues") return RightTab::Findings;
  if (value == "bots") return RightTab::Bots;
  if (value == "structure") return RightTab::Folders;
  if (value == "times") return RightTab::Speed;
  return RightTab::Summary;
}

}  // namespace

// Needs hsplit_ to hold exactly one widget already. The panel is added second, and the stretch
// factors and handle(1), the handle in front of widget 1, rely on that index.
void CrawlScreen::build_right_panel() {
  PanelHooks hooks;
  hooks.changed = [this] { update_view(); };
  hooks.tab_chosen = [this](RightTab tab) { choose_right_tab(tab); };
  hooks.select_results_tab = [this](core::TabId tab, std::string id) { select_results_tab(tab, std::move(id)); };
  // The panel's accept hook carries only a rule, so no URL goes with it. The restore hook hands on
  // whatever URL it gets, and it runs at once without a dialog.
  hooks.accept = [this](std::string rule) { open_accept_dialog(std::move(rule), std::nullopt); };
  hooks.restore = [this](std::string rule, std::optional<std::string> url) {
    spawn_restore_finding(std::move(rule), std::move(url));
  };
  hooks.ai_fix = [this] { open_ai_fix_dialog(); };
  hooks.open_bot = [this](const std::string& bot) {
    // The card narrows the table to its bot; the filter shown stays.
    bot_hits_->choose_bot(bot);
    show_bot_hits_view(255);
  };
  hooks.open_rendering_settings = [this] {
    // Does nothing when the screen's top-level window is not the BrinvalkApp.
    if (auto* app = qobject_cast<app::BrinvalkApp*>(window())) app->dispatch(app::AppAction::ConfigSection2);
  };
  panel_ = new RightPanel(state_, std::move(hooks), hsplit_);
  right_panel_ = panel_;
  // These limits also bound what reset_right_width() can reach, since the splitter respects the
  // minimum and maximum width of its widgets.
  right_panel_->setMinimumWidth(340);
  right_panel_->setMaximumWidth(680);
  hsplit_->addWidget(right_panel_);
  // Extra width goes to the left side when the window grows; the panel keeps its own.
  hsplit_->setStretchFactor(0, 1);
  hsplit_->setStretchFactor(1, 0);
  hsplit_->handle(1)->installEventFilter(new HandleReset([this] { reset_right_width(); }, hsplit_));
}

// Works out the width from the tab strip's font and from whether there is log data, so the panel
// must be built first. The fraction is rounded up, not cut off.
void CrawlScreen::reset_right_width() {
  const int natural = static_cast<int>(std::ceil(right_panel_width(state_.has_log_data, panel_->strip()->font())));
  // A splitter that has not been laid out yet can report a small width, so the window's width
  // counts when it is larger. With a total of 1200 and a natural width of 420 the sizes become 780
  // and 420; a total below the natural width gives the left side 0, not a negative size.
  const int total = std::max(hsplit_->width(), window()->width());
  hsplit_->setSizes({std::max(0, total - natural), natural});
}

// Sets the tab even though the panel's hook has done so already, so a caller may come here without
// touching the state. The state has to be set before update_view() redraws from it. Only Bots
// needs the log summary as well.
void CrawlScreen::choose_right_tab(RightTab tab) {
  state_.right_tab = tab;
  if (tab == RightTab::Bots) spawn_log_summary_load(false);
  spawn_overview_reload();
  update_view();
}

// ---- accepted findings -------------------------------------------------------

void CrawlScreen::open_accept_dialog(std::string rule, std::optional<std::string> url) {
  // The crawl:: prefix picks the free function; without it the name would find this member and not
  // the dialog. The QPointer turns null when the screen is destroyed, so a dialog confirmed after
  // that does nothing.
  crawl::open_accept_dialog(this, std::move(rule), std::move(url),
                            [self = QPointer(this)](std::string r, std::optional<std::string> u, std::string note) {
                              if (self) self->confirm_accept_finding(std::move(r), std::move(u), std::move(note));
                            });
}

// The job owns the strings and its own handle from backend(), so it reads nothing of the screen
// while it runs. It is mutable because it moves the strings on into the call, which leaves them
// spent after one run.
void CrawlScreen::confirm_accept_finding(std::string rule, std::optional<std::string> url, std::string note) {
  app::run_in_background(
      this,
      [b = backend(), rule = std::move(rule), url = std::move(url), note = std::move(note)]() mutable {
        return b->accept_finding(std::move(rule), std::move(url), std::move(note));
      },
      [this](backend::Done done) { finding_change_done(done); });
}

// The counterpart of confirm_accept_finding(): it takes no note, and both end in
// finding_change_done().
void CrawlScreen::spawn_restore_finding(std::string rule, std::optional<std::string> url) {
  app::run_in_background(
      this,
      [b = backend(), rule = std::move(rule), url = std::move(url)]() mutable {
        return b->unaccept_finding(std::move(rule), std::move(url));
      },
      [this](backend::Done done) { finding_change_done(done); });
}

// A failure shows the error and reloads nothing, so the tables stay as they were. A success
// reloads the overview, the page table and the URL detail, since each is loaded separately.
void CrawlScreen::finding_change_done(const backend::Done& done) {
  if (!done) {
    ui::push_notification(
        window(), ui::NotificationKind::Error,
        qs(i18n::translate_key("crawl.accepted.failed", std::nullopt, {{"err", done.error()}})));
    return;
  }
  spawn_overview_reload();
  pages_->reload(false);
  detail_->reload();  // an accepted finding leaves the URL's list
}

// ---- AI-fix export -----------------------------------------------------------

void CrawlScreen::open_ai_fix_dialog() {
  // The export starts only after the confirmation and a chosen file. The screen may be gone by the
  // time the user confirms, and a cancelled file picker gives no path; both end here quietly.
  app::dialogs::open_confirmation(this, app::dialogs::Confirmation::AiFindingsExport, {}, [self = QPointer(this)] {
    if (!self) return;
    auto* app = qobject_cast<app::BrinvalkApp*>(self->window());
    if (!app) return;
    auto path = app->file_picker().save_file(app, labels::user_download_folder().string(), "brinvalk-ai-fix.zip");
    if (path) self->spawn_ai_fix_export(std::move(*path));
  });
}

void CrawlScreen::spawn_ai_fix_export(std::string path) {
  // Both lambdas keep a copy of the path: the job writes to it, and the completion needs it for
  // the message.
  app::run_file_job(
      this, [b = backend(), path]() mutable { return b->export_ai_fix(path); },
      [this, path](backend::Expected<backend::AiFixExport> done) {
        // The message names the first path the export reports, or the requested path when the list
        // is empty.
        if (done)
          ui::push_notification(
              window(), ui::NotificationKind::Success,
              qs(i18n::translate_key("app.export.ai_fix_done", std::nullopt,
                                     {{"path", done->paths.empty() ? path : done->paths.front()}})));
        else
          ui::push_notification(window(), ui::NotificationKind::Error,
                                qs(i18n::translate_key("app.job.export_failed", std::nullopt, {{"err", done.error()}})));
      });
}

// ---- screenshot steps ----------------------------------------------------------

bool CrawlScreen::stage_panel(std::string_view key, std::string_view value) {
  if (key == "rtab") {
    // Only the summary: the bot figures were loaded when the screen was shown.
    state_.right_tab = right_tab_from_step(value);
    spawn_overview_reload();
    update_view();
    return true;
  }
  if (key == "fitright") {
    reset_right_width();
    return true;
  }
  if (key == "ai-export-dialog") {
    open_ai_fix_dialog();
    return true;
  }
  if (key == "aiexport") {
    // Takes the value as the target path and goes past both the confirmation and the file picker.
    spawn_ai_fix_export(std::string(value));
    return true;
  }
  return false;
}

}  // namespace brinvalk::desktop::screens::crawl
