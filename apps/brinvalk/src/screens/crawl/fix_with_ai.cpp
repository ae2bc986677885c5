// "Fix with AI" of the URL detail: the findings brief of one URL, saved where
// the user chooses.
#include <QPointer>

#include "brinvalk/core/replacing_file.hpp"
#include "app/background.hpp"
#include "app/brinvalk_app.hpp"
#include "app/export_files.hpp"
#include "i18n/translate.hpp"
#include "screens/crawl/crawl_screen.hpp"
#include "screens/crawl/detail/detail_panel.hpp"
#include "ui/toast.hpp"

namespace brinvalk::desktop::screens::crawl {
namespace {

// The error object of core::replace_file is reduced to its message, so the caller's error branch
// gets plain text it can put in a notice.
backend::Done write_text(const std::string& path, const std::string& text) {
  if (auto ok = core::replace_file(path, text); !ok) return tl::unexpected(ok.error().message);
  return {};
}

}  // namespace

// Runs in two background steps, first the brief from the backend and then the write to disk, with
// the save dialog between them. The URL is copied into both, because the panel may show another
// page by the time an answer arrives.
void CrawlScreen::start_fix_with_ai(const std::string& url) {
  // A picker that is already set is kept; otherwise the app window's picker is looked up once and
  // remembered.
  if (!picker_)
    if (auto* app = qobject_cast<app::BrinvalkApp*>(window())) picker_ = &app->file_picker();
  if (!picker_) return;
  app::run_in_background(
      this, [b = backend(), url] { return b->ai_fix_prompt(url); },
      [this, url](backend::Expected<std::string> brief) {
        // Copied by value into the write's answer as well, which runs after this lambda has
        // returned.
        const auto failed = [this](const std::string& err) {
          ui::push_notification(window(), ui::NotificationKind::Error,
                                QString::fromStdString(i18n::translate_key("crawl.detail.fix_with_ai_failed",
                                                                           std::nullopt, {{"err", err}})));
        };
        if (!brief) {
          // Like a failed write: a page the user has left gets no notice.
          if (detail_->state().url != url) return;
          return failed(brief.error());
        }
        const auto path = picker_->save_file(window(), app::export_start_folder().string(), "brinvalk-fix-findings.md");
        // A cancelled save dialog ends the action without a notice.
        if (!path) return;
        // The brief is moved into the job, while the path is copied because the success notice
        // names it too.
        app::run_file_job(
            this, [path = *path, text = std::move(*brief)] { return write_text(path, text); },
            [this, url, path = *path, failed](backend::Done done) {
              // A page the user has left gets no notice.
              if (detail_->state().url != url) return;
              if (!done) return failed(done.error());
              ui::push_notification(window(), ui::NotificationKind::Success,
                                    QString::fromStdString(i18n::translate_key("crawl.detail.fix_with_ai_saved",
                                                                               std::nullopt, {{"path", path}})));
            });
      });
}

}  // namespace brinvalk::desktop::screens::crawl
